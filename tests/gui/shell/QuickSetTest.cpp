// The quick-set page of the main window on the simulated spectrometer: the creation and edit
// dialogs, the key that never changes, the edit of the engine's experiment each entry sends
// (decoded byte by byte and applied by the engine), Apply all in key order and after a new
// experiment's load request, Get value, and the rows as drawn.
#include "tests/gui/shell/MainWindowHarness.h"

#include "core/MessageIds.h"
#include "experiment/Experiment.h"
#include "gui/shell/CustomDialogForm.h"
#include "gui/shell/FTPBrowser.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/TreeView.h"
#include "tests/components/SmallFixture.h"
#include "tests/support/MatchesReference.h"

#include <QApplication>
#include <QListWidget>

namespace {

// Drives the quick-set page through its actions and list clicks, then checks the entry map, the
// rows and the frames the window sends. SetUp loads a field sweep and clears the recorded frames,
// so a fixture test sees only what its own steps produce. A dialog's answer is installed before
// the action that opens it, because the action does not return until the dialog is answered.
// Entries added in code are followed by RebuildActiveVariableList before a row is clicked. Pushes
// are checked by unwrapping the nested item lists of a frame.
class QuickSetTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test runs
    // with w still null.
    ASSERT_TRUE(h.WaitConfiguration());
    w = h.Window.get();
    w->Show();
    w->pconExpTabs->SetActivePage(w->TabGlobalVar);
    w->SendItems(tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, "fieldsweep.tpl")});
    ASSERT_TRUE(h.PumpUntil([&] { return w->Experiments[0]->GetReady() == 1; }));
    QApplication::processEvents();
    h.ClearSent();
  }
  // The generic dialog answered with two texts (empty: leave the field), its caption kept.
  void Answer(const std::string &variable, const std::string &value, TModalResult result = mrOk) {
    h.ModalAnswer = [=, this](TForm &form) {
      auto *d = dynamic_cast<TCustomDialogForm *>(&form);
      // Another kind of form is cancelled, and caption and fields keep what an earlier dialog left
      // in them.
      if (!d)
        return mrCancel;
      d->FormShow(d);
      caption = d->Caption();
      // Read before the editors are touched, so fields holds what the dialog opened with and not
      // the answer typed below.
      fields = {d->Fields[0].Caption + "=" + d->Fields[0].Value, d->Fields[1].Caption + "=" + d->Fields[1].Value};
      if (!variable.empty())
        static_cast<TEdit *>(d->Rows[0].Editor)->SetText(variable);
      if (!value.empty())
        static_cast<TEdit *>(d->Rows[1].Editor)->SetText(value);
      if (result != mrOk)
        return result;
      // OK goes through the button, so the form's own click handling decides the result; other
      // results return above without it.
      d->OkButton->Click();
      return d->ModalResult();
    };
  }
  // Uses the centre of the row's rectangle in viewport coordinates, so the selection changes
  // through mouse events and not through SetItemIndex. The row must exist, since Qt's item() gives
  // null past the end.
  void ClickRow(int row) {
    QListWidget *list = w->lbActVar->ListWidget();
    const QRect r = list->visualItemRect(list->item(row));
    Press(list->viewport(), r.center().x(), r.center().y());
    Release(list->viewport(), r.center().x(), r.center().y());
    QApplication::processEvents();
  }
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (int i = 0; i < w->lbActVar->Items().Count(); ++i)
      keys.push_back(w->lbActVar->Items()[i]);
    return keys;
  }
  // The variable name and value text of a quick-set edit: [9 [2=256, 4 [18=name, 22 [58=value]]]].
  static std::pair<std::string, std::string> PushOf(const SDecodedFrame &f) {
    // A wrong type is reported here, a wrong shape by the empty pair, which can not equal the
    // names and values the tests expect.
    EXPECT_EQ(f.Type, tcpEditTPLEXPfile);
    if (f.Items.size() != 1 || f.Items[0].Tag != 9)
      return {};
    // The bytes of one level are again an item list, so decoding goes inward three times. Sizes
    // are compared exactly, so an extra item fails as well.
    auto panel = DecodeItemList(f.Items[0].Bytes);
    if (!panel || panel->size() != 2 || (*panel)[0].Tag != 2 || (*panel)[0].Int() != 256 || (*panel)[1].Tag != 4)
      return {};
    auto axis = DecodeItemList((*panel)[1].Bytes);
    if (!axis || axis->size() != 2 || (*axis)[0].Tag != 18 || (*axis)[1].Tag != 22)
      return {};
    auto variable = DecodeItemList((*axis)[1].Bytes);
    if (!variable || variable->size() != 1 || (*variable)[0].Tag != 58)
      return {};
    return {(*axis)[0].Bytes, (*variable)[0].Bytes};
  }
  using Pair = std::pair<std::string, std::string>;

  // Templates in a folder of their own: the field sweep as "fieldsweep.tpl".
  static void TemplateFolder(SOptionsStore &o) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("corvane-quickset-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(CORVANE_SOURCE_DIR "/examples/fieldsweep.exp", dir / "fieldsweep.tpl",
                               std::filesystem::copy_options::overwrite_existing);
    o.SetStringValue(2, dir.string());
  }
  SMainWindowHarness h{&TemplateFolder};
  // Borrowed from the harness in SetUp and valid only while the harness holds its window.
  TFormCorvane *w = nullptr;
  std::string caption;
  std::vector<std::string> fields;
};

TEST_F(QuickSetTest, CreateReplacesASameKeyAndEditKeepsTheKey) {
  Answer("B", "3360 G");
  w->actActVarAdd->Execute();
  EXPECT_EQ(caption, "New QuickSet Variable");
  EXPECT_EQ(fields, (std::vector<std::string>{"Variable=", "Value="}));
  Answer("A", "1");
  w->actActVarAdd->Execute();
  // B was created first, yet A leads: rows follow the keys, not the order of creation. Row 1 is
  // therefore B in the clicks below.
  EXPECT_EQ(Keys(), (std::vector<std::string>{"A", "B"}));

  // An inactive B created again comes back active with the new value.
  ClickRow(1);
  w->actActVarActive->Execute();
  EXPECT_FALSE(w->ActiveVariables["B"].active);
  EXPECT_FALSE(w->actActVarActive->Checked());
  Answer("B", "3370 G");
  w->actActVarAdd->Execute();
  EXPECT_TRUE(w->ActiveVariables["B"].active);
  EXPECT_EQ(w->ActiveVariables["B"].value, "3370 G");
  EXPECT_EQ(Keys().size(), 2u);

  // Edit (a double click) opens on the entry and renames the variable under the same key.
  Answer("Wait", "");
  ClickRow(1);
  QListWidget *list = w->lbActVar->ListWidget();
  const QRect r = list->visualItemRect(list->item(1));
  Mouse(list->viewport(), QEvent::MouseButtonDblClick, Qt::LeftButton, r.center().x(), r.center().y(), Qt::LeftButton);
  Release(list->viewport(), r.center().x(), r.center().y());
  QApplication::processEvents();
  EXPECT_EQ(caption, "New active Variable");
  EXPECT_EQ(fields, (std::vector<std::string>{"Variable=B", "Value=3370 G"}));
  EXPECT_EQ(Keys(), (std::vector<std::string>{"A", "B"}));
  // The map is still asked for "B": the key came from the first variable name and stays, while the
  // variable inside the entry is now Wait.
  EXPECT_EQ(w->ActiveVariables["B"].variable, "Wait");
  // Cancel and Delete send nothing; Cancel changes nothing.
  Answer("X", "Y", mrCancel);
  w->actActVarEdit->Execute();
  EXPECT_EQ(w->ActiveVariables["B"].variable, "Wait");
  ClickRow(0);
  w->actActVarDelete->Execute();
  EXPECT_EQ(Keys(), (std::vector<std::string>{"B"}));
  // The selection moves to the row that took the deleted one's place, so the next action would act
  // on B.
  EXPECT_EQ(w->lbActVar->ItemIndex(), 0);
  EXPECT_TRUE(h.Decoded().empty());
  h.ModalAnswer = {};
}

TEST_F(QuickSetTest, ApplySendsTheVariablesValueAndTheEngineTakesIt) {
  // The repetition time is a variable of the parameter axis.
  w->AddActiveVariable("RepTime", "3 ms");
  w->RebuildActiveVariableList();
  ClickRow(0);
  w->actActVarPush->Execute();
  const std::vector<SDecodedFrame> sent = h.Decoded();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(PushOf(sent[0]), Pair("RepTime", "3 ms"));
  std::string text;
  // The frame alone proves only the request; here the change must come back into the window's
  // experiment. Only the start is compared, so text after "3 ms" is accepted, and a timeout prints
  // the last text read.
  EXPECT_TRUE(h.PumpUntil([&] {
    int32_t type = 0;
    return w->Experiments[0]->sweepAxes.GetVariableText("RepTime", type, text) && text.find("3 ms") == 0;
  })) << text;
}

TEST_F(QuickSetTest, ApplyAllSendsTheActiveEntriesInKeyOrderAlsoAfterANewExperiment) {
  // Nothing active: nothing sent.
  w->AddActiveVariable("Wait", "7 ms");
  // Wait stays in the map, inactive, to the end of the test, so the counts below also show that it
  // is skipped: three entries, two pushes.
  w->ActiveVariables["Wait"].active = false;
  w->actActVarPushAll->Execute();
  EXPECT_TRUE(h.Decoded().empty());

  w->AddActiveVariable("B", "3360 G");
  w->AddActiveVariable("A", "x");
  w->RebuildActiveVariableList();
  w->actActVarPushAll->Execute();
  std::vector<SDecodedFrame> sent = h.Decoded();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(PushOf(sent[0]), Pair("A", "x"));
  EXPECT_EQ(PushOf(sent[1]), Pair("B", "3360 G"));

  // New Experiment: the load request, then the same pushes.
  h.ClearSent();
  h.ModalAnswer = [](TForm &f) {
    auto *b = dynamic_cast<TSimpleFTPBrowser *>(&f);
    if (!b)
      return mrCancel;
    b->FormShow(b);
    for (TTreeNode *n : b->TreeView->Roots())
      if (n->Data() < TSimpleFTPBrowser::kUnlisted) {
        b->TreeView->SetSelected(n);
        break;
      }
    b->Accept();
    return b->ModalResult();
  };
  w->FileNew->SetEnabled(true);
  w->FileNew->Execute();
  h.ModalAnswer = {};
  sent = h.Decoded();
  // The edits have to follow the load: sent before it, they would go to the experiment that is
  // being replaced.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].Type, tcpLoadTPLEXPfile);
  EXPECT_EQ(PushOf(sent[1]), Pair("A", "x"));
  EXPECT_EQ(PushOf(sent[2]), Pair("B", "3360 G"));
}

TEST_F(QuickSetTest, GetValueReadsTheEditorExperimentOrLeavesTheEntry) {
  w->AddActiveVariable("B", "old");
  w->AddActiveVariable("Nowhere", "kept");
  w->RebuildActiveVariableList();
  ClickRow(0);
  w->actActVarPull->Execute();
  int32_t type = 0;
  std::string text;
  // The expected text is read from the experiment, so the test does not depend on the field value
  // in the sweep file.
  ASSERT_TRUE(w->Experiments[0]->sweepAxes.GetVariableText("B", type, text));
  EXPECT_EQ(w->ActiveVariables["B"].value, text);
  ClickRow(1);
  w->actActVarPull->Execute();
  EXPECT_EQ(w->ActiveVariables["Nowhere"].value, "kept");
  // No selection: nothing at all.
  w->lbActVar->SetItemIndex(-1);
  for (TAction *a : {w->actActVarEdit, w->actActVarDelete, w->actActVarActive, w->actActVarPush, w->actActVarPull})
    a->Execute();
  EXPECT_EQ(w->ActiveVariables.size(), 2u);
  EXPECT_TRUE(h.Decoded().empty());
}

TEST(QuickSet, ValuesStartByTheRowsWidth) {
  // The offsets fit 35 percent of the width, held between 90 and 180: 400 gives 140, 257 gives
  // 89.95 and is raised to 90, 515 gives 180.25 and is cut to 180.
  const struct {
    int width, offset;
  } cases[] = {{200, 90}, {257, 90}, {400, 140}, {515, 180}, {600, 180}};
  for (const auto &c : cases)
    EXPECT_EQ(TFormCorvane::ActiveVariableValueOffset(c.width), c.offset) << c.width;
}

TEST_F(QuickSetTest, ThePageAsDrawn) {
  w->AddActiveVariable("B", "3360 G");
  w->AddActiveVariable("Wait", "7 ms");
  w->AddActiveVariable("A", "x");
  w->ActiveVariables["Wait"].active = false;
  w->RebuildActiveVariableList();
  // The rows are A, B, Wait, so this selects an active entry and leaves the inactive one
  // unselected in the image.
  ClickRow(1);
  EXPECT_TRUE(w->actActVarActive->Checked());
  EXPECT_TRUE(MatchesReference(w->TabGlobalVar->Widget()->grab().toImage(), "quickset-page", "tests/gui/shell/data"));
}

} // namespace
