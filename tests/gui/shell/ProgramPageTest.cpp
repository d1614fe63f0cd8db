// The "ppl" page of the main window and the log pages' clean actions: the caret label, the
// program sent for compiling (typed with real keys, decoded by the test-side reader), the old
// syntax converted, and each clean action emptying its own memo only.
#include "tests/gui/shell/MainWindowHarness.h"

#include "components/SpinEdit.h"
#include "core/MessageIds.h"
#include "experiment/Experiment.h"
#include "gui/editing/FormPhaseCycle.h"
#include "platform/vcl/PaneFileDialog.h"
#include "platform/vcl/RichEdit.h"
#include "tests/components/SmallFixture.h"
#include "tests/support/MatchesReference.h"

#include <QApplication>
#include <QPlainTextEdit>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

class ProgramPageTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(h.WaitConfiguration());
    w = h.Window.get();
    w->Show();
    w->pconExpTabs->SetActivePage(w->TabPpl);
    QApplication::processEvents();
    h.ClearSent();
  }
  // Types the program as a user does.
  void TypeProgram(const QString &text) {
    QPlainTextEdit *e = w->RichEditPPL->TextEdit();
    w->RichEditPPL->SetFocus();
    QApplication::processEvents();
    Key(e, Qt::Key_A, Qt::ControlModifier);
    Key(e, Qt::Key_Delete);
    for (const QString &line : text.split('\n')) {
      Type(e, line);
      Key(e, Qt::Key_Return);
    }
    QApplication::processEvents();
  }
  // The program lines (item 7) and trigger count (item 19) of the one message sent.
  void ExpectProgramSent(const std::vector<std::string> &lines, int32_t triggers) {
    const std::vector<SDecodedFrame> sent = h.DecodedWithoutLiveData();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Type, tcpEditTPLEXPfile);
    ASSERT_EQ(sent[0].Items.size(), 2u);
    EXPECT_EQ(sent[0].Items[0].Tag, 7);
    EXPECT_EQ(sent[0].Items[1].Tag, 19);
    EXPECT_EQ(sent[0].Items[1].Int(), triggers);
    auto list = DecodeItemList(sent[0].Items[0].Bytes);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), lines.size() + 1);
    EXPECT_EQ((*list)[0].Tag, -1);
    EXPECT_EQ((*list)[0].Int(), int32_t(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ((*list)[i + 1].Tag, int32_t(i));
      EXPECT_EQ((*list)[i + 1].Bytes, lines[i]);
    }
  }
  SMainWindowHarness h;
  TFormCorvane *w = nullptr;
};

TEST_F(ProgramPageTest, CaretLabelShowsLineAndColumn) {
  TypeProgram("detect\nmw 10n\nd1 = 2u");
  QPlainTextEdit *e = w->RichEditPPL->TextEdit();
  Key(e, Qt::Key_Up);
  Key(e, Qt::Key_Home);
  QApplication::processEvents();
  EXPECT_EQ(w->LabelPPLline->Caption(), "line  3:1");
  Key(e, Qt::Key_End);
  EXPECT_EQ(w->LabelPPLline->Caption(), "line  3:8");
  // The page as the user sees it: the typed program, the caret's label and the trigger count.
  QApplication::processEvents();
  EXPECT_TRUE(MatchesReference(w->TabPpl->Widget()->grab().toImage(), "ppl-page", "tests/gui/shell/data"));
}

TEST_F(ProgramPageTest, CompileSendsTheLinesAndTriggersAndClearsModified) {
  TypeProgram("detect\nmw 10n");
  w->EditTriggers->SetValue(2);
  EXPECT_TRUE(w->RichEditPPL->Modified());
  Press(w->ButtonCompile->Widget(), 10, 10);
  Release(w->ButtonCompile->Widget(), 10, 10);
  QApplication::processEvents();
  ExpectProgramSent({"detect", "mw 10n", ""}, 2);
  EXPECT_FALSE(w->RichEditPPL->Modified());
}

TEST_F(ProgramPageTest, OldSyntaxLosesEveryQuoteAndIsSentAsCompileSends) {
  struct SCase {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {{"a = 'x'\n'mw' 'p'", {"a = x", "mw p", ""}}, {"detect", {"detect", ""}}};
  for (const SCase &c : cases) {
    TypeProgram(QString::fromStdString(c.text));
    EXPECT_TRUE(w->RichEditPPL->Modified());
    h.ClearSent();
    w->eErrStBar->SetText("old error");
    Press(w->btnPLL2p6->Widget(), 10, 10);
    Release(w->btnPLL2p6->Widget(), 10, 10);
    QApplication::processEvents();
    ExpectProgramSent(c.want, int32_t(w->EditTriggers->GetValue()));
    EXPECT_FALSE(w->RichEditPPL->Modified());
    EXPECT_EQ(w->eErrStBar->Text(), "");
    // The editor shows the converted text once the engine answers; until then it is unchanged.
    EXPECT_EQ(w->RichEditPPL->Text(), c.text + "\n");
  }
}

TEST_F(ProgramPageTest, ThePhaseCycleButtonShowsTheGeneratorModallyAndSendsNothing) {
  std::string caption;
  int shown = 0;
  h.ModalAnswer = [&](TForm &form) {
    ++shown;
    auto *generator = dynamic_cast<TPhaseCycleForm *>(&form);
    if (generator)
      caption = generator->Caption();
    return mrOk;
  };
  Press(w->ppl_PhaseCycleBtn->Widget(), 10, 10);
  Release(w->ppl_PhaseCycleBtn->Widget(), 10, 10);
  QApplication::processEvents();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(caption, "Phase Cycling Scheme Generator");
  EXPECT_EQ(w->ppl_PhaseCycleBtn->Hint(), "Phase cycling generator");
  EXPECT_TRUE(h.Decoded().empty());
}

TEST_F(ProgramPageTest, EachCleanActionEmptiesItsOwnMemo) {
  w->LogList->Lines().Add("log line");
  w->mSaveFileList->Lines().Add("saved line");
  const int logLines = w->LogList->Lines().Count();
  w->LogCleanSaveFiles->Execute();
  EXPECT_EQ(w->mSaveFileList->Lines().Count(), 0);
  EXPECT_EQ(w->LogList->Lines().Count(), logLines);
  w->mSaveFileList->Lines().Add("saved line");
  w->ErrorLogClean1->Execute();
  EXPECT_EQ(w->LogList->Lines().Count(), 0);
  EXPECT_EQ(w->mSaveFileList->Lines().Count(), 1);
  // The log shows lines again afterwards.
  EXPECT_TRUE(w->Client->DisplayFlag());
  w->Log(mlNotice, "after the clean");
  EXPECT_TRUE(h.PumpUntil([&] { return h.LogHas("after the clean"); }));
}

TEST_F(ProgramPageTest, SaveLogWritesTheMemoWithLineFeeds) {
  const std::string file = (h.Folder / "saved.log").string();
  std::string title;
  TPaneFileDialog::SetHook([&](TPaneFileDialog &d) {
    title = d.Title;
    d.FileName = file;
    return true;
  });
  w->LogList->Lines().Clear();
  w->LogList->Lines().Add("first line");
  w->LogList->Lines().Add("second line");
  w->FileSaveLog->Execute();
  TPaneFileDialog::SetHook({});
  EXPECT_EQ(title, "Save error log");
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "first line\nsecond line\n");
  EXPECT_TRUE(w->Client->DisplayFlag());
}

TEST_F(ProgramPageTest, TemplateHoldsTheEditedProgramAndTheEditorKeepsTheEngines) {
  const std::vector<std::string> before = w->Experiments[0]->programText;
  TypeProgram("detect\nmw 10n");
  const std::string file = (h.Folder / "mine.tpl").string();
  TPaneFileDialog::SetHook([&](TPaneFileDialog &d) {
    d.FileName = (h.Folder / "mine").string();
    return true;
  });
  w->FileSaveProgram->Execute();
  // Cancelled: nothing written, the editor copy untouched as well.
  TPaneFileDialog::SetHook([](TPaneFileDialog &) { return false; });
  w->FileSaveProgram->Execute();
  TPaneFileDialog::SetHook({});
  EXPECT_EQ(w->Experiments[0]->programText, before);
  EXPECT_TRUE(h.Decoded().empty()) << "saving a template sends nothing";
  ASSERT_TRUE(std::filesystem::exists(file));

  // An outside reader takes the template's sections (the program section holds bare lines).
  const std::string script = "import configparser,sys\n"
                             "c=configparser.ConfigParser(strict=False,interpolation=None,allow_no_value=True)\n"
                             "c.read(sys.argv[1])\n"
                             "print(' '.join(s for s in ('general','program') if c.has_section(s)))\n";
  const std::string command = std::string(CORVANE_PYTHON) + " -c \"" + script + "\" '" + file + "' > '" +
                              (h.Folder / "sections.txt").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream sections(h.Folder / "sections.txt");
  std::string line;
  std::getline(sections, line);
  EXPECT_EQ(line, "general program");

  // Our own loader reads the edited program back.
  SExperiment loaded;
  ASSERT_NO_THROW(loaded.Load(file, false));
  EXPECT_EQ(loaded.programText, (std::vector<std::string>{"detect", "mw 10n"}));
}

} // namespace
