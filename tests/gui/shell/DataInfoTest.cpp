// The experiment information frame: the section texts, the preview of a file (name, sample
// description, sweep and program sections, the plot loaded on demand), a borrowed experiment,
// and damaged files that leave the plot empty.
#include "gui/shell/DataInfoFrame.h"
#include "gui/shell/OpenFileDialog.h"

#include "experiment/Experiment.h"
#include "tests/gui/shell/SaveFixture.h"
#include "tests/gui/shell/ShellInput.h"
#include "tests/components/SmallFixture.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTabBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A stand-in data view that records what the frame asks of it.
class TestView : public SDataInfoView {
public:
  // The panel is created with the page as its owner; this class keeps a plain pointer and does not
  // delete it.
  explicit TestView(TWinControl *page) : panel_(new TPanel(page)) {}
  TControl *Control() override { return panel_; }
  // Clearing empties the list, so shown tells what the view displays now and is not a history of
  // calls.
  void ClearData() override { shown.clear(); }
  void ShowExperiment(SExperiment &e) override { shown.push_back(e.GetName()); }
  std::vector<std::string> shown;

private:
  TPanel *panel_;
};

struct Preview : ::testing::Test {
  void SetUp() override {
    // Installed before the frame is built, so the frame gets its view from here and the cast in
    // View() holds.
    TFrameDataInfo::SetViewFactory([](TWinControl *page, const SDataInfoPlotOptions &) {
      return std::make_unique<TestView>(page);
    });
    // The process id keeps test programs running at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("corvane-preview-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    frame = std::make_unique<TFrameDataInfo>(nullptr, SDataInfoPlotOptions{});
  }
  void TearDown() override {
    // The frame goes first, while the factory it was built with and the files it may have open
    // still exist.
    frame.reset();
    TFrameDataInfo::SetViewFactory({});
    fs::remove_all(dir);
  }
  std::string Write(const std::string &name, const std::string &text) {
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // on disk before its path is returned. Binary mode keeps the damaged bytes as they are.
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
  TestView &View() { return static_cast<TestView &>(*frame->View()); }
  fs::path dir;
  std::unique_ptr<TFrameDataInfo> frame;
};

} // namespace

// The heading is matched without regard to case, so "[sweep]" finds "[SWEEP]". Lines that are
// empty or hold just spaces drop out, indentation stays, and no line break follows the last line.
// A missing section gives an empty text.
TEST(DataInfo, SectionTextRunsToTheNextSectionOrTheEnd) {
  const std::vector<std::string> lines = {"[general]", "name = x", "[SWEEP]", "", "a = 1", "  b = 2", "   ",
                                          "[program]", "signal s", "", "    detect s"};
  EXPECT_EQ(TFrameDataInfo::SectionText(lines, "[sweep]"), "a = 1\n  b = 2");
  EXPECT_EQ(TFrameDataInfo::SectionText(lines, "[program]"), "signal s\n    detect s") << "blank lines drop";
  EXPECT_EQ(TFrameDataInfo::SectionText(lines, "[missing]"), "");
}

TEST_F(Preview, AFileShowsItsSummaryAndLoadsItsDataOnlyOnThePlotPage) {
  const std::string file = savetest::SavedExample(dir);
  frame->SetFile(file);
  EXPECT_EQ(frame->EditName->Text(), "Field sweep");
  EXPECT_EQ(frame->LabelFileName->Caption(), file);
  EXPECT_EQ(frame->MemoExpDescription->Text(), "transient = T,1,1,sig\nsweep0 = X,256,1,B\nsweep1 = P,1,2,RepTime");
  EXPECT_FALSE(frame->MemoPPL->Text().empty());
  EXPECT_EQ(frame->MemoFullText->Text(), "") << "the whole text waits for its page";
  EXPECT_EQ(frame->Experiment(), nullptr) << "not loaded while the summary shows";
  // True even before an experiment is loaded: previewing a file makes the frame the owner, unlike
  // the borrowed experiment further down.
  EXPECT_TRUE(frame->OwnsExperiment());
  // The "Text" tab clicked as an operator would.
  auto *tabs = frame->PageControl->Widget()->findChild<QTabBar *>();
  ASSERT_NE(tabs, nullptr);
  // The frame gets a size and is shown so that the tab bar is laid out and tabRect returns a place
  // that can be clicked.
  frame->Widget()->resize(300, 400);
  frame->Widget()->show();
  QApplication::processEvents();
  shelltest::ClickAt(tabs, tabs->tabRect(1).center().x(), tabs->tabRect(1).center().y());
  ASSERT_EQ(frame->PageControl->ActivePage(), frame->TabSheetText);
  EXPECT_NE(frame->MemoFullText->Text().find("[general]"), std::string::npos);
  EXPECT_EQ(frame->Experiment(), nullptr) << "nor while the text shows";
  frame->PageControl->SetActivePage(frame->TabSheetPlot);
  // The page was chosen from code, so the change handler is called by hand. The click on the
  // "Text" tab above needed no such call.
  frame->PageControlChange(nullptr);
  ASSERT_NE(frame->Experiment(), nullptr);
  EXPECT_EQ(View().shown, std::vector<std::string>{"Field sweep"});

  // Another file while "Plot" is active loads at once; a missing one changes nothing.
  const std::string other =
      Write("other.exp", "[general]\nversion = 1.1\nname = Other\n\n[sample_info]\nsample_info = Cu\n\n[sweep]\n"
                         "transient = T,1,1,sig\n");
  frame->SetFile(other);
  EXPECT_EQ(frame->EditName->Text(), "Other");
  EXPECT_EQ(frame->MemoSampleDescription->Text(), "Cu");
  EXPECT_EQ(frame->MemoExpDescription->Text(), "transient = T,1,1,sig") << "the last section runs to the end";
  // The path does not exist, so the name, and with it the preview, stays with the file shown
  // before.
  frame->SetFile((dir / "nothing.exp").string());
  EXPECT_EQ(frame->EditName->Text(), "Other");
}

TEST_F(Preview, DamagedFilesLeaveThePlotEmpty) {
  // With the plot page active, SetFile tries to load the data at once, so every damaged file below
  // goes through the loader and not just through the summary.
  frame->PageControl->SetActivePage(frame->TabSheetPlot);
  // A 0-byte header, a header whose data file is cut short, and bytes that are no header.
  std::ifstream in(CORVANE_SOURCE_DIR "/examples/fieldsweep.exp", std::ios::binary);
  // The inner parentheses keep this from being read as a function declaration; the empty braces
  // stand for the end iterator.
  std::string header((std::istreambuf_iterator<char>(in)), {});
  const std::string cut = Write("cut.exp", header);
  // The header copied into cut.exp is whole; its data file of the same base name holds just 17
  // bytes, so the failure comes from the data.
  Write("cut.d01", std::string(17, '\x01'));
  // The junk text begins with a NUL, so its length of 14 has to be given; without it the string
  // would be empty and repeat the first case.
  for (const std::string &f : {Write("empty.exp", ""), cut, Write("junk.exp", std::string("\0\xff[\n=\n[general", 14))}) {
    frame->SetFile(f);
    EXPECT_EQ(frame->Experiment(), nullptr) << f;
    EXPECT_TRUE(View().shown.empty()) << f;
  }
  // The loop ends on junk.exp, whose content yields no name, so the edit falls back to "unknown".
  EXPECT_EQ(frame->EditName->Text(), "unknown");
}

TEST_F(Preview, ABorrowedExperimentIsShownAndNotDeleted) {
  // A local object declared before the form, so it outlives the form. Were the form to delete it,
  // the program would free memory that did not come from new.
  SExperiment e;
  ASSERT_TRUE(e.Load(CORVANE_SOURCE_DIR "/examples/fieldsweep.exp", false));
  // Points to a file that was never written, so the text page has nothing to read and must say so,
  // while the name still comes from the experiment in memory.
  e.headerFileName = (dir / "never-saved.exp").string();
  TFormDataInfo form(nullptr, SDataInfoPlotOptions{}, &e);
  EXPECT_EQ(form.Caption(), e.headerFileName);
  EXPECT_EQ(form.Frame->EditName->Text(), "Field sweep");
  form.Frame->PageControl->SetActivePage(form.Frame->TabSheetText);
  form.Frame->PageControlChange(nullptr);
  EXPECT_EQ(form.Frame->MemoFullText->Text(), "This experiment is not saved.");
  EXPECT_EQ(form.Frame->MemoExpDescription->Text(), "");
  EXPECT_FALSE(form.Frame->OwnsExperiment());
  form.Frame->PageControl->SetActivePage(form.Frame->TabSheetPlot);
  form.Frame->PageControlChange(nullptr);
  EXPECT_EQ(static_cast<TestView &>(*form.Frame->View()).shown, std::vector<std::string>{"Field sweep"});
}

TEST_F(Preview, TheOpenDialogPreviewsTheFileUnderTheCursorAndGoesOnAfterADamagedOne) {
  const std::string file = savetest::SavedExample(dir);
  const std::string junk = Write("junk.exp", std::string("\0\xff[\n=\n[general", 14));
  std::vector<std::string> names;
  // Starts as true, so the check at the end also fails if the hook never ran.
  bool copyDown = true;
  // The hook runs while Execute is still waiting in the dialog. It has to do all the clicking
  // itself and end with reject, which is what makes Execute return false.
  SOpenFileDialog::SetShownHook([&](QFileDialog &d) {
    auto *pane = d.findChild<QWidget *>("PreviewPane");
    QLineEdit *name = nullptr; // the name line: read-only, where the plot's edits take input
    if (pane)
      for (QLineEdit *e : pane->findChildren<QLineEdit *>())
        if (e->isReadOnly() && !name)
          name = e;
    auto *copy = d.findChild<QToolButton *>("CopyToggle");
    copyDown = copy && copy->isChecked();
    auto *list = d.findChild<QListView *>("listView");
    // A click on each file's row, once the folder's listing (made in the background) has it.
    std::string last;
    // The good file comes back after the damaged one, which shows that the failed preview leaves
    // nothing behind that blocks the next.
    for (const std::string &f : {file, junk, file}) {
      const std::string want = f == junk ? "unknown" : "Field sweep";
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      const QString base = QString::fromStdString(fs::path(f).filename().string());
      // The row may not be listed yet, and the preview may follow the click later, so the search
      // and the click are repeated until the expected name appears or ten seconds have passed.
      do {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QAbstractItemModel *model = list ? list->model() : nullptr;
        // The model is looked up again on each round and may be absent; then the loop does nothing
        // and the outer one tries again.
        for (int r = 0; model && r < model->rowCount(list->rootIndex()); ++r) {
          const QModelIndex row = model->index(r, 0, list->rootIndex());
          if (row.data().toString() != base)
            continue;
          const QPoint at = list->visualRect(row).center();
          Press(list->viewport(), at.x(), at.y());
          Release(list->viewport(), at.x(), at.y());
          QApplication::processEvents();
        }
        last = name ? name->text().toStdString() : "no pane";
      } while (last != want && std::chrono::steady_clock::now() < end);
      // The last text seen is stored even after a timeout, so a failure shows in the final
      // comparison, with what the pane held instead.
      names.push_back(last);
    }
    d.reject();
  });
  SOpenFileDialog dialog(nullptr);
  dialog.Filter = "Experiment files (*.exp)|*.exp";
  dialog.InitialDir = dir.string();
  EXPECT_FALSE(dialog.Execute());
  // The hook captures locals of this test by reference, so it must be removed before they go out
  // of scope.
  SOpenFileDialog::SetShownHook({});
  EXPECT_FALSE(copyDown) << "the toggle starts up";
  EXPECT_EQ(names, (std::vector<std::string>{"Field sweep", "unknown", "Field sweep"}));
}
