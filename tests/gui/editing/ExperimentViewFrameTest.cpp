// The experiment view driven as an operator drives it: real clicks, double clicks and keys on the
// grid, its in-grid editors, the track bar and the menu's actions. Every message it sends is
// decoded by the independent item-tree decoder and applied by the experiment's own reader.
#include "gui/editing/ExperimentViewFrame.h"

#include "EditFixture.h"
#include "ExperimentViewFixture.h"
#include "NewVariableFixture.h"
#include "experiment/Experiment.h"
#include "gui/editing/DialogEditCondition.h"
#include "gui/editing/DialogEditParList.h"
#include "gui/editing/DialogEditParameter.h"
#include "gui/editing/DialogEditTransProperty.h"
#include "gui/editing/FormNewVariable.h"
#include "net/CommunicationInterface.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Form.h"
#include "tests/components/SmallFixture.h"
#include "tests/support/MatchesReference.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

using edittest::DecodeTree;
using expviewtest::Bound;
using expviewtest::FillThreeAxes;

namespace {

// Stands in for the connection to the engine: what the frame sends is kept for decoding and for
// applying later, and nothing changes the experiment by itself.
class RecordingClient : public SCommunicationInterface {
public:
  // The block arrives as a raw pointer and is owned from here on, so it stays readable after the
  // frame has finished and is freed when the list is cleared.
  void Send(SDataBlock *block) override {
    sent.emplace_back(block);
  }
  std::vector<std::unique_ptr<SDataBlock>> sent;
};

// The line the decoder writes at the start of each frame. A test that expects two messages must
// therefore repeat it before the second one.
const char *kHead = "frame 18 err 0 handle 0 tag 0\n";

// Each test acts on the grid or runs an action, reads the recorded messages through Sent(), and
// may play the engine's part with ApplySent(), which puts them into the experiment and shows it
// again. The lists, the property data and the client are declared before the host, so they outlive
// the frame that points to them.
class ExperimentViewFrame : public ::testing::Test {
protected:
  // The data is filled before the frame is given it, and the window is shown and activated before
  // the first key, since focus needs a visible, active window. The tests therefore start in tmEdit
  // with the ten rows of the sweep list.
  void SetUp() override {
    newvartest::Fill(spec, false);
    FillThreeAxes(&e.sweepAxes);
    host = std::make_unique<TForm>(nullptr);
    host->SetClientSize(420, 300);
    // The frame is created with the host as its owner and is not deleted here; it must not be used
    // once the host is reset.
    frame = new TframeExperimentView(host.get(), &client);
    frame->SetParent(host.get());
    frame->SetAlign(alClient);
    frame->SetSpecImage(&spec);
    host->Show();
    host->Widget()->activateWindow();
    QApplication::processEvents();
    frame->SetMode(tmEdit);
    Show();
  }
  // The hooks are static and would stay set for the next test. Several of them capture local
  // variables of the test body, which are gone by now, so they are cleared before the window is
  // destroyed.
  void TearDown() override {
    TPopupMenu::SetChooser(nullptr);
    SetMessageBoxHook(nullptr);
    TForm::SetModalHook(nullptr);
    host.reset();
  }
  // The experiment is locked while the frame takes over the list and handles the events that
  // follow. Tests call this after changing the list or the mode, because the frame builds its rows
  // from the list it is given.
  void Show() {
    SExperimentLock lock(e);
    frame->SetExperiment(&e.sweepAxes);
    QApplication::processEvents();
  }
  QWidget *Grid() const { return frame->DrawGrid->Widget(); }
  TRect Cell(int col, int row) const { return frame->DrawGrid->CellRect(col, row); }
  // Moves the selection without a mouse click, so no click handler runs and no editor opens by
  // accident.
  void Select(int row) {
    frame->DrawGrid->SetRow(row);
    frame->DrawGrid->SetFocus();
    QApplication::processEvents();
  }
  void ClickAt(int x, int y, Qt::MouseButton b = Qt::LeftButton) {
    Press(Grid(), x, y, b);
    Release(Grid(), x, y, b);
    QApplication::processEvents();
  }
  // Repeats the order Qt uses for a real double click: press, release, double click, release. The
  // first click also selects the row that the double click then edits.
  void DoubleClickAt(int x, int y) {
    ClickAt(x, y);
    Mouse(Grid(), QEvent::MouseButtonDblClick, Qt::LeftButton, x, y, Qt::LeftButton);
    Release(Grid(), x, y);
    QApplication::processEvents();
  }
  // Gives the tree of everything recorded so far, or an empty text when nothing was sent. It does
  // not clear the record, so a test clears client.sent before it looks at the next action.
  std::string Sent() {
    std::vector<const SDataBlock *> frames;
    for (const auto &b : client.sent)
      frames.push_back(b.get());
    std::string tree = frames.empty() ? "" : DecodeTree(frames);
    return tree;
  }
  // The engine's changes come back: the copy changes and the frame shows it again.
  void ApplySent() {
    // The messages stay recorded after they are applied; a second call without clearing would
    // apply them again.
    for (const auto &b : client.sent)
      edittest::Apply(e, *b);
    Show();
  }
  SExperiment e;
  SSpecImage spec;
  RecordingClient client;
  std::unique_ptr<TForm> host;
  TframeExperimentView *frame = nullptr;
};

} // namespace

// Follows the view state through three kinds of refresh: a variable gone, the same axis objects
// again, and new axis objects.
TEST_F(ExperimentViewFrame, RebuildKeepsTheRowAndTheCollapsedAxes) {
  ASSERT_EQ(frame->Rows().size(), 10u);
  Select(9);
  // A variable removed above: the same index, clamped to the last row.
  e.sweepAxes[2]->RemoveVariableByName("Atten");
  Show();
  // Row 9 was the last of ten; with nine rows left the selection moves to 8 instead of pointing
  // past the end.
  EXPECT_EQ(frame->DrawGrid->Row(), 8);
  // Collapsed stays collapsed while the axis object stays.
  Select(3);
  ASSERT_TRUE(frame->Run(eaAxisCollapse));
  // Nine rows are left after the removal, and collapsing the X axis hides its three variables: 9 -
  // 3 = 6.
  EXPECT_EQ(frame->Rows().size(), 6u);
  Show();
  EXPECT_EQ(frame->Rows().size(), 6u);
  // An axis re-created by a transfer comes back expanded.
  FillThreeAxes(&e.sweepAxes);
  Show();
  // Ten again: the refill has brought back the removed variable, and the new X axis object does
  // not carry the collapsed state of the old one.
  EXPECT_EQ(frame->Rows().size(), 10u);
  EXPECT_TRUE(client.sent.empty()); // expand and collapse are view only
}

// Tries each way in with no rows: the actions, clicks in both columns and near the right edge, a
// double click and Enter. None may look up a row or send anything.
TEST_F(ExperimentViewFrame, EmptyListDoesNothing) {
  SAxisVector empty;
  frame->SetExperiment(&empty);
  EXPECT_EQ(frame->DrawGrid->RowCount(), 0);
  for (int a = 0; a < eaCount; ++a)
    frame->Run(static_cast<SExpAction>(a));
  ClickAt(10, 10);
  DoubleClickAt(200, 10);
  ClickAt(410, 10);
  Key(Grid(), Qt::Key_Return, {}, "\r");
  // A null list is a state of its own besides an empty one, and adding a variable would need an
  // axis to add it to.
  frame->SetExperiment(nullptr);
  frame->Run(eaParamAdd);
  EXPECT_TRUE(client.sent.empty());
}

// Where the double click lands decides what is edited. The edit state and the spin edit's tag
// agree: 1 is the size, 2 the repetitions, and 0 means no editor is open.
TEST_F(ExperimentViewFrame, DoubleClickEditsSizeOrRepetitions) {
  const int col0 = frame->DrawGrid->ColWidths(0);
  // The X axis in tmEdit: left of column 0 + 100 the size, further right the repetitions
  // (refused for an X axis).
  TRect x = Cell(1, 3);
  // 50 is left of the border at 100, so this is the size; the clicks at 120 further down are right
  // of it and mean the repetitions.
  DoubleClickAt(col0 + 50, x.Top + 5);
  EXPECT_EQ(frame->EditState(), 1);
  EXPECT_TRUE(frame->SpinEditInGrid->Visible());
  EXPECT_EQ(frame->SpinEditInGrid->Tag(), 1);
  // Enter sends the size.
  frame->SpinEditInGrid->SetValue(32);
  Key(frame->SpinEditInGrid->Edit()->Widget(), Qt::Key_Return, {}, "\r");
  // Item 28 carries the size. The axis is addressed by its type, 2048 for X, under panel 9.
  EXPECT_EQ(Sent(), std::string(kHead) + "  9\n    2 int 2048\n    4\n      28 int 32\n");
  EXPECT_FALSE(frame->SpinEditInGrid->Visible());
  EXPECT_EQ(frame->EditState(), 0);
  // The frame only asks for the change; the copy has the new size once the message has been
  // applied.
  ApplySent();
  EXPECT_EQ(e.sweepAxes[1]->size, 32);
  client.sent.clear();
  // The parameter axis: repetitions in every mode.
  for (STreeMode m : {tmEdit, tmRun, tmTune}) {
    frame->SetMode(m);
    // Shown again after each mode change, and the cell is looked up after that, so the click uses
    // the current layout.
    Show();
    const TRect p = Cell(1, 7);
    DoubleClickAt(col0 + 120, p.Top + 5);
    EXPECT_EQ(frame->EditState(), 2) << m;
    EXPECT_EQ(frame->SpinEditInGrid->Tag(), 2);
    // Escape closes the editor without sending, which the empty record at the end confirms for the
    // whole loop.
    Key(frame->SpinEditInGrid->Edit()->Widget(), Qt::Key_Escape);
    EXPECT_EQ(frame->EditState(), 0);
  }
  // A signal axis: only in tmEdit and tmTune.
  for (STreeMode m : {tmEdit, tmRun, tmTune}) {
    frame->SetMode(m);
    Show();
    const TRect t = Cell(1, 0);
    DoubleClickAt(col0 + 120, t.Top + 5);
    // In tmRun the double click on the signal axis opens nothing; Escape then goes to an editor
    // that is already closed and must have no effect.
    EXPECT_EQ(frame->EditState(), m == tmRun ? 0 : 2) << m;
    Key(frame->SpinEditInGrid->Edit()->Widget(), Qt::Key_Escape);
  }
  EXPECT_TRUE(client.sent.empty());
}

// Typing 25 passes through the value 2. The engine must get one message with 25 after Enter, not
// one for each digit.
TEST_F(ExperimentViewFrame, RepetitionsInRunSendOneMessagePerValue) {
  frame->SetMode(tmRun);
  Show();
  Select(7);
  DoubleClickAt(frame->DrawGrid->ColWidths(0) + 120, Cell(1, 7).Top + 5);
  ASSERT_EQ(frame->EditState(), 2);
  QWidget *edit = frame->SpinEditInGrid->Edit()->LineEdit();
  // The editor opens with the current value in it; without clearing, the digits would be typed
  // next to that value.
  frame->SpinEditInGrid->Edit()->SetText("");
  Type(edit, "25");
  Key(edit, Qt::Key_Return, {}, "\r");
  // Item 31 carries the repetitions, and 256 is the parameter axis.
  EXPECT_EQ(Sent(), std::string(kHead) + "  9\n    2 int 256\n    4\n      31 int 25\n");
}

// The property behind the parameter decides the editor: a list property gets the combo, anything
// else the text edit. Enter on the grid opens whichever fits the selected row.
TEST_F(ExperimentViewFrame, InGridValueEditors) {
  // A parameter with a list property on the parameter axis: the combo sends at once.
  SPropImage &mode = *spec.Devices[0]->Properties[3]; // "Mode", write only
  // The flags are replaced, not added to, which makes this property a list that can take the three
  // entries below.
  mode.TypeFlags = SPropImage::tfList;
  for (const char *t : {"off", "on", "auto"})
    mode.AddListItem(t, "");
  e.sweepAxes[2]->GetVariable(0)->propertyIndex = 3; // "Atten" now drives Mode
  Show();
  Select(8);
  Key(Grid(), Qt::Key_Return, {}, "\r");
  ASSERT_TRUE(frame->ComboInGrid->Visible());
  frame->ComboInGrid->ComboBox()->setCurrentIndex(2);
  // In Qt setCurrentIndex does not emit activated, which stands for a choice by the user, so the
  // signal is emitted by hand.
  frame->ComboInGrid->ComboBox()->activated(2);
  QApplication::processEvents();
  // The index of the entry is sent as text, not its caption: auto is the third entry, so the value
  // is '2'.
  EXPECT_EQ(Sent(), std::string(kHead) + "  9\n    2 int 256\n    4\n      18 text 'Atten'\n      22\n"
                                         "        58 text '2'\n");
  EXPECT_FALSE(frame->ComboInGrid->Visible());
  client.sent.clear();
  // Any other parameter: the text edit; Enter sends the text, Escape nothing.
  Select(4);
  Key(Grid(), Qt::Key_Return, {}, "\r");
  ASSERT_TRUE(frame->EditInGrid->Visible());
  frame->EditInGrid->SetText("1 dB to 5 dB");
  Key(frame->EditInGrid->Widget(), Qt::Key_Escape, {}, QString(QChar(27)));
  EXPECT_FALSE(frame->EditInGrid->Visible());
  // Escape drops the text, so the editor is opened and filled a second time before Enter may send
  // it.
  EXPECT_TRUE(client.sent.empty());
  Key(Grid(), Qt::Key_Return, {}, "\r");
  ASSERT_TRUE(frame->EditInGrid->Visible());
  frame->EditInGrid->SetText("1 dB to 5 dB");
  Key(frame->EditInGrid->Widget(), Qt::Key_Return, {}, "\r");
  // The text goes out as it was typed; the frame does not replace it with a converted or corrected
  // value.
  EXPECT_EQ(Sent(), std::string(kHead) + "  9\n    2 int 2048\n    4\n      18 text 'Field'\n      22\n"
                                         "        58 text '1 dB to 5 dB'\n");
  ApplySent();
  EXPECT_EQ(e.sweepAxes[1]->GetVariable(0)->valueText, "1 dB to 5 dB");
}

// The bar counts from 1 and the axis position from 0, so position 5 of 16 shows as 6, and a bar
// value of 9 is sent as 8 in item 29.
TEST_F(ExperimentViewFrame, TrackBarWhileTuning) {
  frame->SetMode(tmTune);
  Show();
  Select(3);
  ASSERT_TRUE(frame->TrackBar->Visible());
  EXPECT_EQ(frame->TrackBarRow(), 3);
  EXPECT_EQ(frame->TrackBar->Max(), 16);
  EXPECT_EQ(frame->TrackBar->Value(), 6);
  EXPECT_TRUE(client.sent.empty()); // placing the thumb sends nothing
  frame->TrackBar->SetPos(9);
  // The handler is called directly with the value, as dragging the thumb would do.
  frame->TrackBarChangedValue(frame->TrackBar, 9);
  EXPECT_EQ(Sent(), std::string(kHead) + "  9\n    2 int 2048\n    4\n      29 int 8\n");
  client.sent.clear();
  // Arrow keys move the row, not past either end.
  uint16_t up = VK_UP;
  // The key is passed by reference, so it needs a variable rather than the constant itself.
  frame->TrackBarKeyDown(frame->TrackBar, up, {});
  EXPECT_EQ(frame->DrawGrid->Row(), 2);
  // Row 2 is a variable, and the bar belongs to a sweep axis, so leaving row 3 hides it.
  EXPECT_FALSE(frame->TrackBar->Visible());
  // No track bar on the parameter and the signal axis.
  Select(7);
  EXPECT_FALSE(frame->TrackBar->Visible());
  Select(0);
  EXPECT_FALSE(frame->TrackBar->Visible());
  Select(9);
  Key(Grid(), Qt::Key_Down);
  // Row 9 is the last one, and Down must leave the selection there.
  EXPECT_EQ(frame->DrawGrid->Row(), 9);
}

// The bar lies over the grid as a control of its own and does not scroll with the cells, so the
// frame has to hide and place it when the top row changes.
TEST_F(ExperimentViewFrame, ScrollingHidesAndShowsTheTrackBar) {
  // A low window keeps the ten rows from fitting, otherwise the grid could not scroll.
  host->SetClientSize(420, 24 * 4);
  QApplication::processEvents();
  frame->SetMode(tmTune);
  Show();
  Select(3);
  ASSERT_TRUE(frame->TrackBar->Visible());
  // With row 5 on top, the selected row 3 is above the visible part and the bar has no cell to
  // cover.
  frame->DrawGrid->SetTopRow(5);
  EXPECT_FALSE(frame->TrackBar->Visible());
  frame->DrawGrid->SetTopRow(0);
  EXPECT_TRUE(frame->TrackBar->Visible());
  // The cell's top is relative to the grid, so the grid's own top is added; the extra pixel keeps
  // the bar off the row's upper line.
  EXPECT_EQ(frame->TrackBar->Top(), frame->DrawGrid->Top() + Cell(1, 3).Top + 1);
}

// Variables move within their axis by name, axes move by type, and a move past the end of an axis
// sends nothing.
TEST_F(ExperimentViewFrame, MoveActions) {
  Select(1); // the first variable
  frame->Run(eaParamMoveUp);
  Select(2); // the last one of its axis
  frame->Run(eaParamMoveDn);
  EXPECT_TRUE(client.sent.empty());
  Select(5);
  frame->Run(eaParamMoveUp);
  // Item 23 moves the named variable up one place, so Phase changes places with Field.
  EXPECT_EQ(Sent(), std::string(kHead) + "  9\n    2 int 2048\n    4\n      23 text 'Phase'\n");
  ApplySent();
  EXPECT_EQ(e.sweepAxes[1]->GetVariable(0)->name, "Phase");
  client.sent.clear();
  Select(3);
  frame->Run(eaParamMoveDn);
  // An axis move needs no address and body: item 7 holds the type of the axis to move down.
  EXPECT_EQ(Sent(), std::string(kHead) + "  9\n    7 int 2048\n");
  // The set-up frame never moves axes.
  client.sent.clear();
  // Tag 1 makes this the set-up frame. The same row that has just sent a move now sends nothing in
  // either direction.
  frame->SetTag(1);
  Select(3);
  frame->Run(eaParamMoveUp);
  frame->Run(eaParamMoveDn);
  EXPECT_TRUE(client.sent.empty());
}

// The dialog runs through the modal hook, which fills in the name and accepts in place of the
// operator.
TEST_F(ExperimentViewFrame, EditVariable) {
  std::string shown;
  SetMessageBoxHook([&](const std::string &text, TMsgDlgType, TMsgDlgButtons) {
    shown = text;
    return mrOk;
  });
  // A pulse-program parameter is not re-assigned.
  Bound(e.sweepAxes[2], "Loop", 1, kDevicePPLVariable, -7);
  Show();
  // The added variable is the eleventh row, after the parameter axis's own two.
  Select(10);
  frame->Run(eaParamEdit);
  EXPECT_EQ(shown, "This is a special variable defined in PPL.\nRe-assignement of this variable is not allowed.");
  EXPECT_TRUE(client.sent.empty());
  // A rename alone still sends kind and target.
  TForm::SetModalHook([](TForm &f) {
    // Any other dialog is cancelled, so a wrong one can't pass as the expected edit.
    auto *d = dynamic_cast<TNewVariable *>(&f);
    if (!d)
      return mrCancel;
    d->EditVariable->SetText("Field2");
    return mrOk;
  });
  Select(4);
  frame->Run(eaParamEdit);
  // The variable is addressed by its old name in item 18, while item 0 in the body holds the new
  // one. Kind (1) and target (48) go along though only the name was changed.
  EXPECT_EQ(Sent(), std::string(kHead) + "  9\n    2 int 2048\n    4\n      18 text 'Field'\n      22\n"
                                         "        1 int 1\n        0 text 'Field2'\n        48 text 'Field@Dev'\n");
}

// Moving a variable to another axis type is a delete and a create in one message: item 21 takes it
// off the old axis, item 5 addresses the new axis and makes it if it is missing, and 19 with 22
// adds the variable there.
TEST_F(ExperimentViewFrame, AxisTypeOfAVariable) {
  // A variable of the Y axis to the X axis, which the experiment does not hold yet.
  e.sweepAxes[1]->SetType(atY);
  Show();
  Select(4);
  frame->Run(eaAxisX);
  const std::string tree = Sent();
  // Searching backwards from position 0 makes this a test for the start of the text. The
  // variable's own items follow and are checked below by applying the message.
  EXPECT_EQ(tree.rfind(std::string(kHead) + "  9\n    2 int 4096\n    4\n      21 text 'Field'\n    5 int 2048\n"
                                             "    4\n      19 int 0\n      22\n",
                       0),
            0u)
      << tree;
  ApplySent();
  SAxis *x = e.sweepAxes.FindAxis(atX, false);
  // After applying, the variable must be on the new axis and gone from the old one, neither lost
  // nor doubled.
  ASSERT_NE(x, nullptr);
  ASSERT_NE(x->FindVariable("Field"), nullptr);
  EXPECT_EQ(e.sweepAxes.FindAxis(atY, false)->FindVariable("Field"), nullptr);
  // An axis row: [2 old, 4 [27 new]], always under panel 9.
  client.sent.clear();
  frame->SetTag(1);
  // The tag is 1 here, which would give other edits panel 10, yet the type change still goes out
  // under 9.
  Select(3);
  frame->Run(eaAxisZ);
  // On an axis row the axis itself changes its type: item 27 holds the new one, and the address
  // still uses the old one.
  EXPECT_EQ(Sent(), std::string(kHead) + "  9\n    2 int 4096\n    4\n      27 int 8192\n");
}

TEST_F(ExperimentViewFrame, AddVariable) {
  // Makes a hook that plays the operator: it selects the tree node whose text begins with the
  // prefix and accepts. The prefix is captured by value because the hook runs long after this call
  // has returned.
  auto choose = [](const std::string &prefix) {
    return [prefix](TForm &f) {
      auto *d = dynamic_cast<TNewVariable *>(&f);
      if (!d)
        return mrCancel;
      d->cbShowExtended->SetChecked(true);
      // The extended entries are part of the tree only after the filter has been applied again, so
      // this comes before the search for the node.
      d->ShowFilterClick(nullptr);
      for (int i = 0; i < d->DeviceTreeView->Count(); ++i)
        if (d->DeviceTreeView->Node(i)->Text().rfind(prefix, 0) == 0)
          d->DeviceTreeView->SetSelected(d->DeviceTreeView->Node(i));
      if (prefix == "-") {
        // A target that names no known device or property, written over whatever the tree offered.
        d->EditProperty->SetText("Nothing@Nowhere");
      }
      return mrOk;
    };
  };
  Select(4);
  TForm::SetModalHook(choose("-"));
  frame->Run(eaParamAdd);
  // The dialog was accepted, but a target that can't be resolved must not reach the engine.
  EXPECT_TRUE(client.sent.empty()); // the target resolves to nothing
  TForm::SetModalHook(choose("Attenuation"));
  frame->Run(eaParamAdd);
  // Row 4 is a variable of the X axis, so the new one goes to that axis. Item 19 makes it, and its
  // kind, name, target and first value follow in 22.
  EXPECT_EQ(Sent(), std::string(kHead) + "  9\n    2 int 2048\n    4\n      19 int 0\n      22\n        1 int 1\n"
                                         "        0 text 'Attenuation'\n        48 text 'Attenuation@Source'\n"
                                         "        58 text '20 dB'\n");
  ApplySent();
  ASSERT_NE(e.sweepAxes[1]->FindVariable("Attenuation"), nullptr);
  // Cancel sends nothing.
  client.sent.clear();
  TForm::SetModalHook([](TForm &) { return mrCancel; });
  frame->Run(eaParamAdd);
  EXPECT_TRUE(client.sent.empty());
}

// The hook reads the answer by reference, so the same hook says no first and yes after the
// assignment below.
TEST_F(ExperimentViewFrame, DeleteOnlyOnYes) {
  TModalResult answer = mrNo;
  std::string asked;
  SetMessageBoxHook([&](const std::string &text, TMsgDlgType, TMsgDlgButtons) {
    asked = text;
    return answer;
  });
  Select(5);
  frame->Run(eaParamDelete);
  EXPECT_EQ(asked, "You are going to delete variable.\nAre you sure ?");
  // After No the variable is untouched and still selected, so the second run asks about the same
  // one.
  EXPECT_TRUE(client.sent.empty());
  answer = mrYes;
  frame->Run(eaParamDelete);
  EXPECT_EQ(Sent(), std::string(kHead) + "  9\n    2 int 2048\n    4\n      21 text 'Phase'\n");
}

// QuickSet entries go to the callback and never to the engine, while flags and axis types are sent
// as messages.
TEST_F(ExperimentViewFrame, QuickSetFlagsAndTypes) {
  std::vector<std::string> got;
  frame->OnNewQuickSet = [&](int i, const std::string &n, const std::string &t) {
    got = {std::to_string(i), n, t};
  };
  e.sweepAxes[2]->GetVariable(0)->SetValueText("10 dB, 20 dB");
  Select(8);
  frame->Run(eaParamAddQuickVar);
  EXPECT_EQ(got, (std::vector<std::string>{"0", "Atten", "10 dB, 20 dB"}));
  EXPECT_TRUE(client.sent.empty());
  Select(3);
  struct Case {
    SExpAction a;
    int flags;
  } cases[] = {{eaAxisRandom, 1}, {eaAxisFlyBack, 2}, {eaAxisForce2Pause, 4}};
  // Nothing is applied between the cases, so the axis keeps its flags at 0 and each message holds
  // one bit alone: 1, 2 or 4.
  for (const auto &c : cases) {
    client.sent.clear();
    frame->Run(c.a);
    EXPECT_EQ(Sent(), std::string(kHead) + "  9\n    2 int 2048\n    4\n      26 int " + std::to_string(c.flags) + "\n");
  }
  client.sent.clear();
  frame->Run(eaAxisY);
  EXPECT_EQ(Sent(), std::string(kHead) + "  9\n    2 int 2048\n    4\n      27 int 4096\n");
  client.sent.clear();
  frame->Run(eaParamAddActive); // shown, but has no operation
  // Running a disabled action is allowed and does nothing.
  EXPECT_FALSE(frame->Action(eaParamAddActive)->Enabled());
  EXPECT_TRUE(client.sent.empty());
}

// The callbacks replace the real dialogs and write down which one was asked for, with the panel it
// was given.
TEST_F(ExperimentViewFrame, DialogsGetTheFramesPanel) {
  std::vector<std::string> opened;
  frame->Dialogs.sweep = [&](SParameter &p, SPropImage &, int tag) { opened.push_back("sweep " + p.name + " " + std::to_string(tag)); };
  frame->Dialogs.selection = [&](SParameter &p, SPropImage &, int tag) { opened.push_back("select " + p.name + " " + std::to_string(tag)); };
  frame->Dialogs.property = [&](SVariable &v, bool signal, int tag) {
    opened.push_back("property " + v.name + (signal ? " signal " : " ") + std::to_string(tag));
  };
  frame->Dialogs.condition = [&](SVariable &v, int tag) { opened.push_back("condition " + v.name + " " + std::to_string(tag)); };
  frame->Dialogs.tableLoader = [&](SAxis *a, const SSpecImage *s, int tag) {
    opened.push_back(std::string("loader ") + (a ? "axis " : "") + (s ? "spec " : "") + std::to_string(tag));
  };
  // The frame's tag 1 becomes 10 in each entry below: the dialogs are given the panel number, not
  // the frame's own tag.
  frame->SetTag(1);
  // The menu's entry on a parameter row.
  Select(4);
  frame->Run(eaMagicButton);
  Select(3);
  frame->Run(eaParamListEdit);
  // A click in the last 20 pixels (the row's edit button): the dialog of the row's kind; nothing
  // on an axis row or for an unbound variable.
  for (int row : {1, 3, 5, 6, 8})
    ClickAt(frame->DrawGrid->ClientWidth() - 5, Cell(1, row).Top + 5);
  // Seven attempts give five entries: the clicks on row 3, an axis, and row 5, the unbound
  // variable, open nothing.
  EXPECT_EQ(opened, (std::vector<std::string>{"sweep Field 10", "loader axis spec 10", "property Sig signal 10",
                                              "condition Stop 10", "sweep Atten 10"}));
  // None in tmRun.
  opened.clear();
  frame->SetMode(tmRun);
  // The same click opened the sweep dialog before, so it is the mode that stops it here.
  ClickAt(frame->DrawGrid->ClientWidth() - 5, Cell(1, 8).Top + 5);
  frame->Run(eaMagicButton);
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(client.sent.empty());
}

TEST_F(ExperimentViewFrame, RightClickShowsTheRefinedMenu) {
  std::vector<std::string> shown;
  // Takes the place of the popup window and notes the entries an operator would see: separators
  // and hidden entries are skipped, disabled ones are marked.
  TPopupMenu::SetChooser([&](TPopupMenu &menu, int, int) {
    for (int i = 0; i < menu.Items()->Count(); ++i) {
      TMenuItem *it = menu.Items()->Items(i);
      if (!it->IsLine() && it->ShownVisible())
        shown.push_back(it->ShownCaption() + (it->ShownEnabled() ? "" : " (off)"));
    }
  });
  ClickAt(30, Cell(0, 1).Top + 5, Qt::RightButton);
  // The right click has to select its row first, because the menu is made for the selected row.
  EXPECT_EQ(frame->DrawGrid->Row(), 1);
  // Sig is the first variable of its axis, so the entry for moving up is shown but switched off.
  EXPECT_EQ(shown, (std::vector<std::string>{"Move &up (off)", "Move d&own", "&Edit variable", "&Delete variable",
                                             "Add QuickSet"}));
}

// The frame as an operator sees it, in each mode, and the set-up list.
TEST_F(ExperimentViewFrame, Pictures) {
  const char *folder = "tests/gui/editing/data";
  // Pending events are handled before the grab, so the picture has the latest layout and painting
  // in it.
  auto grab = [&] {
    QApplication::processEvents();
    return frame->Widget()->grab().toImage();
  };
  Select(3);
  EXPECT_TRUE(MatchesReference(grab(), "expview-edit", folder));
  // Other values than in the fixture, so that the run and tune pictures show a different progress.
  // They stay in place for both pictures.
  e.sweepAxes[2]->currentRepetition = 1;
  e.sweepAxes[1]->position = 10;
  frame->SetMode(tmRun);
  Show();
  EXPECT_TRUE(MatchesReference(grab(), "expview-run", folder));
  frame->SetMode(tmTune);
  Show();
  Select(3);
  EXPECT_TRUE(MatchesReference(grab(), "expview-tune", folder));
  // The set-up frame: the three set-up axes with a variable each.
  SAxisVector &setup = e.setupAxes;
  setup.DeleteAll();
  for (int32_t type : {atSetup | 1, atSetup | 2, atSetup | 3})
    Bound(setup.CreateAxis(1, nullptr, type), type == (atSetup | 2) ? "Wait" : "Level", 1, 0, 0);
  // The tag and the mode are set before the list is handed over, so the rows are drawn for the
  // set-up frame from the start.
  frame->SetTag(1);
  frame->SetMode(tmEdit);
  {
    // Show() always passes the sweep axes, so the set-up list is handed over here under its own
    // lock.
    SExperimentLock lock(e);
    frame->SetExperiment(&e.setupAxes);
  }
  EXPECT_TRUE(MatchesReference(grab(), "expview-setup", folder));
}

// The keys lead to the same actions as the menu, including the question before a delete, which the
// hook answers with Yes.
TEST_F(ExperimentViewFrame, ShortCutsOnTheGrid) {
  SetMessageBoxHook([](const std::string &, TMsgDlgType, TMsgDlgButtons) { return mrYes; });
  Select(5);
  Key(Grid(), Qt::Key_U, Qt::ControlModifier);
  Key(Grid(), Qt::Key_Delete, Qt::ControlModifier);
  // The move is not applied to the copy, so Phase is still in row 5 when the delete key arrives,
  // and both messages name it.
  EXPECT_EQ(Sent(), std::string(kHead) + "  9\n    2 int 2048\n    4\n      23 text 'Phase'\n" + kHead +
                        "  9\n    2 int 2048\n    4\n      21 text 'Phase'\n");
  // Not in tmRun, where the actions are hidden.
  client.sent.clear();
  frame->SetMode(tmRun);
  Show();
  Select(5);
  // A hidden action must not be reachable by its key either, or a variable could be deleted during
  // a run.
  Key(Grid(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_TRUE(client.sent.empty());
}

// The same panel rule as with the callbacks, but with the real dialogs: the hook tells them apart
// by class and reads the panel from the form's tag.
TEST_F(ExperimentViewFrame, StandardDialogsCarryThePanel) {
  frame->UseStandardDialogs();
  std::vector<std::string> opened;
  TForm::SetModalHook([&](TForm &f) {
    const char *kind = dynamic_cast<TEditParameterDialog *>(&f)        ? "sweep"
                       : dynamic_cast<TEditTransPropertyDialog *>(&f) ? "transient"
                       : dynamic_cast<TEditConditionDialog *>(&f)     ? "condition"
                       : dynamic_cast<TEditParListDialog *>(&f)       ? "loader"
                                                                      : "other";
    opened.push_back(std::string(kind) + " " + std::to_string(f.Tag()));
    // Cancelling keeps the dialogs from sending anything, as only their opening is checked.
    return mrCancel;
  });
  frame->SetTag(1);
  for (int row : {1, 4, 6})
    ClickAt(frame->DrawGrid->ClientWidth() - 5, Cell(1, row).Top + 5);
  Select(3);
  frame->Run(eaParamListEdit);
  // Rows 1, 4 and 6 are a signal variable, a parameter and a decision, so each opens a different
  // dialog; the table loader comes last, from the axis row.
  EXPECT_EQ(opened, (std::vector<std::string>{"transient 10", "sweep 10", "condition 10", "loader 10"}));
}
