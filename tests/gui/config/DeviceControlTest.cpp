// The user device-control panels: their height and layout, the controls built for each kind,
// the values they send, the refresh after configuration messages, the menus and the options
// dialog, and the control list they send to the engine.
#include "gui/config/DeviceControlFrame.h"
#include "gui/config/DeviceControlOptionForm.h"
#include "gui/config/DevicePictures.h"

#include "components/SpinEdit.h"
#include "gui/editing/FormNewVariable.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/ScrollBar.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/components/SmallFixture.h"
#include "tests/gui/config/DeviceGridFixture.h"
#include "tests/gui/shell/FrameDecoder.h"
#include "tests/support/MatchesReference.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace devgridtest;

namespace {

// Builds one control record from its parts. The kind decides what the tests below expect: 0 an
// edit or a combo box, depending on the property's type, 1 a button that sends `value`, 2 a scroll
// bar from `minimum` to `maximum` in `steps` steps. Records that leave the numbers out get a zero
// range and two steps.
SCustomControl Record(int kind, const std::string &property, const std::string &device, const std::string &label,
                      double value = 0, double minimum = 0, double maximum = 0, int steps = 2) {
  SCustomControl c;
  c.Kind = kind;
  c.Property = property;
  c.Device = device;
  c.Label = label;
  c.Value = value;
  c.Minimum = minimum;
  c.Maximum = maximum;
  c.Steps = steps;
  return c;
}

// Wraps the records in the list type that LoadControls takes. The vector is taken by value and
// moved in, so a caller can pass a temporary or keep its own copy.
SCustomControls List(std::vector<SCustomControl> records) {
  SCustomControls l;
  l.Controls = std::move(records);
  return l;
}

// One of each kind, on the example devices.
SCustomControls ThreeKinds() {
  // Four records although there are three kinds: kind 0 appears twice, because "Attenuation" is a
  // number and becomes a spin edit while "Mode" is a choice and becomes a combo box. The tests
  // address them by position: 0 spin edit, 1 button, 2 scroll bar, 3 combo box. Changing the order
  // breaks the rectangle table and the delete tests.
  return List({Record(0, "Attenuation", "Source", "Att."), Record(1, "Attenuation", "Source", "Quiet", 40),
               Record(2, "Sweep", "Magnet", "Sweep", 0, 0, 1000, 10), Record(0, "Mode", "Source", "Mode")});
}

// A 300 by 120 panel on the three example devices, with its outgoing messages decoded into `sent`.
// Tests load records, work the Qt widgets or apply a message to `spec`, then look at `sent` and at
// the panel's Records. The dialog and menu hooks are static, so they are removed after each test.
class DeviceControlTest : public ::testing::Test {
protected:
  void SetUp() override {
    FillThree(spec);
    frame = new TFrameDeviceControl(host.Host(), &spec);
    frame->SetParent(host.Host());
    frame->SetBounds(0, 0, 300, 120);
    // The sender owns the message it is handed and deletes it after decoding. The header is copied
    // with its explicit size, so zero bytes in it do not cut the frame short.
    frame->Sender = [this](STCPIPSerialBlock *m) {
      sent.push_back(*DecodeFrame(std::string(m->Header, sizeof m->Header) + m->Payload));
      delete m;
    };
    QApplication::processEvents();
  }
  // Both hooks outlive the fixture object unless they are reset, and the modal one holds `this`. A
  // dialog opened by a later test would then call into a destroyed fixture.
  void TearDown() override {
    TForm::SetModalHook({});
    TPopupMenu::SetChooser({});
  }

  // The value each sent message carries for the property, as the engine reads it.
  std::vector<double> SentValues(const std::string &device, const std::string &property) const {
    // Each frame is applied to a freshly filled image, so a value cannot carry over from the frame
    // before it. The result has one entry per sent message, whatever it was about: a message that
    // does not touch the property yields the example image's own value, such as 20 for
    // Attenuation. The property must exist in that image, since the lookup is dereferenced
    // unchecked.
    std::vector<double> values;
    for (const SDecodedFrame &f : sent) {
      SSpecImage s;
      FillThree(s);
      STCPIPSerialBlock m(tcpSetParsCFG);
      m.Data = f.Payload;
      s.ApplyParameters(m);
      values.push_back(s.FindPropImage(device, property)->Value);
    }
    return values;
  }
  // Sets a property of the panel's image as a configuration message does.
  void ApplyToSpec(const std::string &device, const std::string &property, const std::vector<SSerialBlock> &items) {
    // The change flags are cleared first, so that UpdateControls sees just what this message
    // changed. Flags left from an earlier call would refresh controls the test means to leave
    // alone.
    spec.ClearChanged();
    STCPIPSerialBlock m = PropertyMessage(device, property, items);
    spec.ApplyParameters(m);
    frame->UpdateControls();
    QApplication::processEvents();
  }
  // A click on the bar's right (or left) arrow: one step.
  static void ClickArrow(QScrollBar *q, bool right) {
    // Four pixels in from the end falls on the arrow rather than on the track, where a click would
    // move by a page.
    const int x = right ? q->width() - 4 : 4;
    Press(q, x, q->height() / 2);
    Release(q, x, q->height() / 2);
    QApplication::processEvents();
  }
  // A bad index throws instead of reading past the records. The result can still be null, for a
  // record whose kind builds no control.
  TControl *ControlAt(std::size_t k) const { return frame->Records.at(k).Control; }
  // Chooses the menu item with this caption the next time a menu opens.
  static void Choose(const std::string &caption) {
    // The chooser stays installed until the next Choose or TearDown. If no caption matches,
    // nothing is clicked and the menu closes without effect, so a misspelt caption shows up as a
    // missing result later in the test.
    TPopupMenu::SetChooser([caption](TPopupMenu &menu, int, int) {
      for (int i = 0; i < menu.Items()->Count(); ++i)
        if (menu.Items()->Items(i)->Caption == caption)
          menu.Items()->Items(i)->Click();
    });
  }
  // The position is in the panel's own coordinates and has to miss the controls for the panel's
  // menu to open. With the four example records, (250, 110) lies right of the combo box and below
  // the scroll bar.
  void RightClickPanel(int x, int y) {
    Press(frame->Panel->Widget(), x, y, Qt::RightButton);
    Release(frame->Panel->Widget(), x, y, Qt::RightButton);
    QApplication::processEvents();
  }
  // The picker answers "property@device" named `name`; the options dialog then gets `options`.
  void AnswerDialogs(const std::string &target, const std::string &name,
                     std::function<TModalResult(TFormDeviceControlOptions &)> options) {
    // One hook serves both dialogs, telling them apart by their type; any other form is cancelled.
    // The arguments are captured by value because the hook runs after this call has returned.
    TForm::SetModalHook([this, target, name, options](TForm &form) -> TModalResult {
      if (auto *picker = dynamic_cast<TNewVariable *>(&form)) {
        pickerMask = picker->FilterMask;
        picker->EditProperty->SetText(target);
        picker->EditVariable->SetText(name);
        return mrOk;
      }
      if (auto *dialog = dynamic_cast<TFormDeviceControlOptions *>(&form))
        return options(*dialog);
      return mrCancel;
    });
  }

  // Declared before `host` so that it is destroyed after it: the panel placed in the host keeps a
  // pointer to this image.
  SSpecImage spec;
  SmallHost host{640, 400};
  TFrameDeviceControl *frame = nullptr;
  std::vector<SDecodedFrame> sent;
  // The filter the last picker was opened with; stays 0 if no picker was shown.
  uint32_t pickerMask = 0;
};

// Heights come in whole rows of 24. Four records take 120 at width 300 but 96 at 301, so the wider
// layout starts just above 300. An empty list still keeps one row of 24.
TEST_F(DeviceControlTest, AdjustHeightByCountAndWidth) {
  struct SCase {
    int records, width, height;
  };
  for (const SCase &c : {SCase{4, 301, 96}, SCase{4, 300, 120}, SCase{3, 400, 96}, SCase{5, 400, 96},
                         SCase{1, 400, 48}, SCase{0, 400, 24}}) {
    SCOPED_TRACE(testing::Message() << c.records << " at " << c.width);
    std::vector<SCustomControl> records(static_cast<std::size_t>(c.records), Record(1, "Attenuation", "Source", "b"));
    frame->LoadControls(List(records));
    // The cell starts only 5 high, so the expected height cannot be left over from the input. The
    // top must stay where it is; the height changes by moving the bottom.
    TRect cell{10, 20, 10 + c.width, 25};
    frame->AdjustHeight(cell);
    EXPECT_EQ(cell.Top, 20);
    EXPECT_EQ(cell.Height(), c.height);
  }
}

TEST_F(DeviceControlTest, ColumnsFilledTopToBottom) {
  std::vector<SCustomControl> five(5, Record(1, "Attenuation", "Source", "b", 1));
  frame->SetBounds(0, 0, 400, 99); // four rows
  // 99 / 24 gives four whole rows, so the fifth record opens a second column and each column is
  // 400 / 2 = 200 wide. The fourth record sits at 11 + 3 * 24 = 83.
  frame->LoadControls(List(five));
  EXPECT_EQ(ControlAt(3)->Left(), 10);
  EXPECT_EQ(ControlAt(3)->Top(), 11 + 3 * 24);
  EXPECT_EQ(ControlAt(4)->Left(), 200 + 10); // the top of the second column, half the width on
  EXPECT_EQ(ControlAt(4)->Top(), 11);
  EXPECT_EQ(ControlAt(4)->Width(), 180);
  // The tag ties a control to its record by index, so it has to follow the list order across
  // columns.
  for (std::size_t k = 0; k < 5; ++k)
    EXPECT_EQ(ControlAt(k)->Tag(), static_cast<int>(k));
  // Too low for one row: one row per column all the same.
  frame->SetBounds(0, 0, 400, 20);
  // One row makes five columns of 400 / 5 = 80, so the last control starts at 4 * 80 + 10 = 330.
  // The records are not loaded again here: the new bounds alone must lay the controls out.
  EXPECT_EQ(ControlAt(4)->Left(), 4 * 80 + 10);
  EXPECT_EQ(ControlAt(4)->Top(), 11);
  // A height of zero must also count as one row, or the column count would be divided by zero
  // rows.
  frame->SetBounds(0, 0, 400, 0);
  EXPECT_EQ(ControlAt(1)->Top(), 11);
}

TEST_F(DeviceControlTest, ControlRectanglesByKind) {
  struct SCase {
    int width;
    std::size_t record;
    TRect control, label; // an empty label: none
    const char *type;
  };
  // Controls start at 11 + 24 * row and labels one pixel lower, which gives the tops 11, 35, 59
  // and 83. The bar ends 10 short of the panel's width: 290 at 300 and 80 at 90. At 60 that would
  // be 50, left of its start, so it ends at 60 with no width instead of a negative one.
  const SCase cases[] = {
      {300, 0, {90, 11, 230, 33}, {10, 12, 90, 29}, "spin"},
      {300, 1, {10, 35, 230, 57}, {}, "button"},
      {300, 2, {60, 59, 290, 77}, {10, 60, 60, 77}, "bar"},
      {300, 3, {90, 83, 230, 0}, {10, 84, 90, 101}, "combo"},
      // Narrow: the edit and the button keep a usable width, the bar shrinks.
      {90, 0, {90, 11, 230, 33}, {10, 12, 90, 29}, "spin"},
      {10, 1, {10, 35, 230, 57}, {}, "button"},
      {90, 2, {60, 59, 80, 77}, {10, 60, 60, 77}, "bar"},
      {60, 2, {60, 59, 60, 77}, {10, 60, 60, 77}, "bar"},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " at " << c.width);
    frame->SetBounds(0, 0, c.width, 120);
    frame->LoadControls(ThreeKinds());
    const auto &r = frame->Records[c.record];
    ASSERT_NE(r.Control, nullptr);
    const TRect got = r.Control->BoundsRect();
    EXPECT_EQ(got.Left, c.control.Left);
    EXPECT_EQ(got.Top, c.control.Top);
    EXPECT_EQ(got.Right, c.control.Right);
    // A bottom of 0 in the table means the height is not checked, as for the combo box.
    if (c.control.Bottom) {
      EXPECT_EQ(got.Bottom, c.control.Bottom);
    }
    if (c.label.Right == 0) {
      EXPECT_EQ(r.ControlLabel, nullptr);
    } else {
      ASSERT_NE(r.ControlLabel, nullptr);
      EXPECT_EQ(r.ControlLabel->BoundsRect(), c.label);
      EXPECT_EQ(r.ControlLabel->Caption(), r.Label);
      EXPECT_EQ(r.ControlLabel->Hint(), r.Property + "@" + r.Device);
    }
    const std::string type = dynamic_cast<SSpinEdit *>(r.Control)    ? "spin"
                             : dynamic_cast<TComboBox *>(r.Control)  ? "combo"
                             : dynamic_cast<TScrollBar *>(r.Control) ? "bar"
                             : dynamic_cast<TButton *>(r.Control)    ? "button"
                                                                      : "?";
    EXPECT_EQ(type, c.type);
  }
  // A kind the panel does not know builds nothing.
  frame->LoadControls(List({Record(7, "Attenuation", "Source", "x")}));
  // The record stays in the list with a null Control, so code that walks Records has to allow for
  // that.
  EXPECT_EQ(frame->Records[0].Control, nullptr);
}

// Five steps over 0 to 10 are 2 apart and give positions 0 to 4, so the maximum itself is never
// sent. Going back, a value is divided by the step, rounded down and held within the bar: 3
// becomes position 1, 10 and 20 become 4.
TEST_F(DeviceControlTest, ScrollBarSendsStepsBelowTheMaximum) {
  frame->LoadControls(List({Record(2, "Attenuation", "Source", "Att", 0, 0, 10, 5)}));
  auto *bar = dynamic_cast<TScrollBar *>(ControlAt(0));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->Max(), 4);
  // The property's 20 dB lies beyond the bar's range: the last position, and nothing sent.
  EXPECT_EQ(bar->Position(), 4);
  EXPECT_TRUE(sent.empty());
  QScrollBar *q = bar->Bar();
  // Home moves the bar from 4 to 0 and sends 0. Four of the five clicks then send 2, 4, 6 and 8;
  // the fifth finds the bar at its end and sends nothing.
  Key(q, Qt::Key_Home);
  for (int k = 0; k < 5; ++k)
    ClickArrow(q, true);
  EXPECT_EQ(SentValues("Source", "Attenuation"), (std::vector<double>{0, 2, 4, 6, 8}));
  // A display value of 10 is the last position; one of 3 the position below it.
  sent.clear();
  ApplyToSpec("Source", "Attenuation", {SSerialBlock(9, 10.0)});
  EXPECT_EQ(bar->Position(), 4);
  ApplyToSpec("Source", "Attenuation", {SSerialBlock(9, 3.0)});
  EXPECT_EQ(bar->Position(), 1);
  // Moving the bar to match the image must not send the value back to the engine.
  EXPECT_TRUE(sent.empty());
}

TEST_F(DeviceControlTest, ScrollBarWithoutStepsOrSpanRunsClean) {
  struct SCase {
    const char *name;
    double minimum, maximum;
    int steps;
  };
  // Zero or negative steps leave no valid step size, and equal limits give a step of zero. Each
  // would upset the division that turns a value into a position.
  for (const SCase &c : {SCase{"no steps", 0, 10, 0}, SCase{"negative steps", 0, 10, -3},
                         SCase{"no span", 5, 5, 5}}) {
    SCOPED_TRACE(c.name);
    sent.clear();
    frame->LoadControls(List({Record(2, "Attenuation", "Source", "Att", 0, c.minimum, c.maximum, c.steps)}));
    auto *bar = dynamic_cast<TScrollBar *>(ControlAt(0));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Position(), 0);
    EXPECT_GE(bar->Max(), 0);
    ApplyToSpec("Source", "Attenuation", {SSerialBlock(9, 7.0)});
    EXPECT_EQ(bar->Position(), 0);
    Key(bar->Bar(), Qt::Key_End);
    ClickArrow(bar->Bar(), true);
    ClickArrow(bar->Bar(), false);
    // Sending nothing is accepted too; what is ruled out is a value other than the minimum, such
    // as one that is not a number.
    for (double v : SentValues("Source", "Attenuation"))
      EXPECT_EQ(v, c.minimum);
  }
}

TEST_F(DeviceControlTest, SpinEditAndChoiceSendTheirValues) {
  frame->LoadControls(ThreeKinds());
  auto *spin = dynamic_cast<SSpinEdit *>(ControlAt(0));
  ASSERT_NE(spin, nullptr);
  EXPECT_DOUBLE_EQ(spin->GetValue(), 20);
  EXPECT_EQ(spin->Unit(), L"dB");
  QLineEdit *line = spin->Edit()->LineEdit();
  // The old text is removed first, otherwise "12" would be added to the displayed 20.
  line->selectAll();
  line->del();
  Type(line, "12");
  Key(line, Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_FALSE(sent.empty());
  // Only the last message is compared, since typing and Return may send more than one.
  EXPECT_DOUBLE_EQ(SentValues("Source", "Attenuation").back(), 12);
  sent.clear();
  auto *combo = dynamic_cast<TComboBox *>(ControlAt(3));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->ItemIndex(), 1);
  // This style has an edit field, which the typing below needs; a pure list would have no line
  // edit.
  EXPECT_EQ(combo->Style(), csDropDown);
  QLineEdit *edit = combo->ComboBox()->lineEdit();
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  edit->del();
  Type(edit, "Of");
  EXPECT_TRUE(sent.empty()); // "", "O", "Of": no item's text
  Type(edit, "f");
  // The value of a choice is the index of its item, and "Off" is item 2. Exactly one message goes
  // out, at the letter that completes the text.
  EXPECT_EQ(SentValues("Source", "Mode"), (std::vector<double>{2}));
}

TEST_F(DeviceControlTest, ActionButtonSendsItsValueOnEveryClick) {
  frame->LoadControls(ThreeKinds());
  auto *button = dynamic_cast<TButton *>(ControlAt(1));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Caption(), "Quiet");
  // The second click sends 40 again although the value has not changed since the first; a button
  // is an action, not a state.
  for (int k = 0; k < 2; ++k) {
    Press(button->Widget(), 5, 5);
    Release(button->Widget(), 5, 5);
  }
  EXPECT_EQ(SentValues("Source", "Attenuation"), (std::vector<double>{40, 40}));
  // The message names the device and the property.
  ASSERT_EQ(sent[0].Items.size(), 2u);
  EXPECT_EQ(sent[0].Items[0].Tag, 11);
  EXPECT_EQ(sent[0].Items[0].Bytes, "Source");
  EXPECT_EQ(sent[0].Items[1].Tag, 13);
}

TEST_F(DeviceControlTest, NumberTurningIntoChoiceSwapsTheControl) {
  frame->LoadControls(ThreeKinds());
  ASSERT_NE(dynamic_cast<SSpinEdit *>(ControlAt(0)), nullptr);
  // The message turns the property into a list: item 4 carries the type flags, 5 the texts and 9
  // the value, here index 1, "High".
  SSerialBlock texts(5);
  SerializeStringList(texts, {"Low", "High"});
  ApplyToSpec("Source", "Attenuation", {SSerialBlock(4, int32_t(SPropImage::tfList)), texts, SSerialBlock(9, 1.0)});
  // The control is fetched again because the panel has replaced it; the pointer to the former spin
  // edit must not be used any more.
  auto *combo = dynamic_cast<TComboBox *>(ControlAt(0));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->Items().Count(), 2);
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(combo->Left(), 90);
  ASSERT_NE(frame->Records[0].ControlLabel, nullptr);
  ApplyToSpec("Source", "Attenuation", {SSerialBlock(4, int32_t(0)), SSerialBlock(9, 30.0)});
  auto *spin = dynamic_cast<SSpinEdit *>(ControlAt(0));
  ASSERT_NE(spin, nullptr);
  EXPECT_DOUBLE_EQ(spin->GetValue(), 30);
  EXPECT_TRUE(sent.empty());
  // An unchanged property is not touched: its edit keeps what the operator typed.
  spin->SetValue(31);
  // With no flags set, UpdateControls skips the property, so the edit shows 31 while the image
  // still holds 30.
  spec.ClearChanged();
  frame->UpdateControls();
  EXPECT_DOUBLE_EQ(spin->GetValue(), 31);
}

TEST_F(DeviceControlTest, ControlListGoesUnderThePanelsItem) {
  for (int32_t item : {26, 25}) {
    SCOPED_TRACE(item);
    sent.clear();
    frame->ControlListItem = item;
    const SCustomControls written = ThreeKinds();
    frame->LoadControls(written);
    frame->SendControlList();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Type, tcpSetParsCFG);
    ASSERT_EQ(sent[0].Items.size(), 1u);
    EXPECT_EQ(sent[0].Items[0].Tag, item);
    // The payload is put back into a block with the same tag and read by the list's own reader, so
    // writing and reading are checked against each other for both items.
    SSerialBlock b(item);
    b.Data = sent[0].Items[0].Bytes;
    SCustomControls read;
    read.ReadFromBlock(b);
    ASSERT_EQ(read.Size(), written.Size());
    for (std::size_t k = 0; k < read.Size(); ++k)
      EXPECT_TRUE(read.Controls[k].SameContent(written.Controls[k])) << k;
  }
}

TEST_F(DeviceControlTest, DeleteAllSendsAnEmptyList) {
  frame->LoadControls(ThreeKinds());
  Choose("Delete all");
  RightClickPanel(250, 110);
  EXPECT_TRUE(frame->Records.empty());
  ASSERT_EQ(sent.size(), 1u);
  // An empty list is still a message: a single item with tag 0 and the count 0. `count` starts at
  // -1 so that a value that was never read cannot pass for 0.
  SSerialBlock b(26);
  b.Data = sent[0].Items.at(0).Bytes;
  std::vector<SSerialBlock> items;
  b.Unpack(items);
  ASSERT_EQ(items.size(), 1u);
  int32_t count = -1;
  EXPECT_TRUE(items[0].GetValue(count));
  EXPECT_EQ(items[0].Tag, 0);
  EXPECT_EQ(count, 0);
}

TEST_F(DeviceControlTest, AddControlOnlyOnOk) {
  // Cancel in the options dialog: nothing added, nothing sent.
  AnswerDialogs("Attenuation@Source", "Att", [](TFormDeviceControlOptions &) { return mrCancel; });
  Choose("Add control");
  RightClickPanel(250, 100);
  EXPECT_EQ(pickerMask, 0x2u);
  EXPECT_TRUE(frame->Records.empty());
  EXPECT_TRUE(sent.empty());
  // A property the image does not hold, or no "@": the dialog never opens.
  bool opened = false;
  for (const char *target : {"Nothing@Source", "Attenuation"}) {
    AnswerDialogs(target, "x", [&](TFormDeviceControlOptions &) {
      opened = true;
      return mrOk;
    });
    Choose("Add control");
    RightClickPanel(250, 100);
  }
  EXPECT_FALSE(opened);
  EXPECT_TRUE(sent.empty());
  // OK: a scroll bar with the dialog's numbers, sent as the whole list.
  AnswerDialogs("Attenuation@Source", "Att", [](TFormDeviceControlOptions &d) {
    // Entry 2 is the scroll bar. The change handler is called directly, and it switches the
    // fields: steps can be edited, the button's value cannot.
    d.ComboControlOptions->SetItemIndex(2);
    d.ComboControlOptionsChange(d.ComboControlOptions);
    EXPECT_TRUE(d.EditSteps->Enabled());
    EXPECT_FALSE(d.EditValue->Enabled());
    EXPECT_DOUBLE_EQ(d.EditMax->GetValue(), 60);
    d.EditMax->SetValue(30);
    d.EditSteps->SetValue(6);
    d.EditLabel->SetText("Attenuation");
    // The result comes from a real click on the button, so the test also covers that the button
    // closes the dialog with OK.
    Press(d.BitBtn1->Widget(), 5, 5);
    Release(d.BitBtn1->Widget(), 5, 5);
    return d.ModalResult();
  });
  Choose("Add control");
  RightClickPanel(250, 100);
  ASSERT_EQ(frame->Records.size(), 1u);
  const auto &r = frame->Records[0];
  EXPECT_EQ(r.Kind, 2);
  EXPECT_EQ(r.Label, "Attenuation");
  EXPECT_EQ(r.Device, "Source");
  EXPECT_EQ(r.Property, "Attenuation");
  EXPECT_DOUBLE_EQ(r.Minimum, 0);
  EXPECT_DOUBLE_EQ(r.Maximum, 30);
  EXPECT_EQ(r.Steps, 6);
  ASSERT_NE(dynamic_cast<TScrollBar *>(r.Control), nullptr);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Items.at(0).Tag, 26);
}

TEST_F(DeviceControlTest, DeleteControlByTheLastMousePosition) {
  struct SCase {
    const char *name;
    int dx, dy; // from the second control's top-left corner; w, h: its size
    bool right, bottom;
    bool deletes;
  };
  // The edges count as inside. The second control covers (10, 35) to (230, 57), so (230, 57)
  // deletes it while (9, 35) and (10, 58) hit nothing.
  const SCase cases[] = {
      {"top-left corner", 0, 0, false, false, true},   {"bottom-right corner", 0, 0, true, true, true},
      {"left of it", -1, 0, false, false, false},      {"below it", 0, 1, false, true, false},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    frame->LoadControls(ThreeKinds());
    const TControl *target = ControlAt(1);
    const int x = target->Left() + (c.right ? target->Width() : 0) + c.dx;
    const int y = target->Top() + (c.bottom ? target->Height() : 0) + c.dy;
    MoveTo(frame->Panel->Widget(), x, y, Qt::NoButton);
    EXPECT_EQ(frame->MouseX, x);
    EXPECT_EQ(frame->MouseY, y);
    // The handler goes by the mouse position the panel stored at the last move, not by the menu
    // item passed in. A hit sends the shortened list once; a miss sends nothing.
    frame->DeleteControlClick(frame->ControlMenu->Items()->Items(0));
    QApplication::processEvents();
    EXPECT_EQ(frame->Records.size(), c.deletes ? 3u : 4u);
    EXPECT_EQ(sent.size(), c.deletes ? 1u : 0u);
    if (c.deletes) {
      EXPECT_EQ(frame->Records[1].Label, "Sweep"); // the rest moved up
    }
  }
  // A right click on a control's own widget opens the control menu for that control.
  frame->LoadControls(ThreeKinds());
  auto *bar = dynamic_cast<TScrollBar *>(ControlAt(2));
  ASSERT_NE(bar, nullptr);
  Choose("Delete control");
  // The point is relative to the bar. Taken as a panel position, (20, 5) would lie above the first
  // row and delete nothing, so the click has to be matched to the bar itself.
  QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(20, 5), bar->Bar()->mapToGlobal(QPoint(20, 5)));
  QApplication::sendEvent(bar->Bar(), &e);
  QApplication::processEvents();
  ASSERT_EQ(frame->Records.size(), 3u);
  EXPECT_EQ(frame->Records[2].Label, "Mode");
}

TEST_F(DeviceControlTest, DisablingLeavesTheLabels) {
  frame->LoadControls(ThreeKinds());
  frame->SetEnabled(false);
  for (const auto &r : frame->Records) {
    EXPECT_FALSE(r.Control->Enabled());
    // The button has no separate label, so its pointer is null.
    if (r.ControlLabel) {
      EXPECT_TRUE(r.ControlLabel->Enabled());
    }
  }
  frame->SetEnabled(true);
  for (const auto &r : frame->Records)
    EXPECT_TRUE(r.Control->Enabled());
}

TEST_F(DeviceControlTest, Pictures) {
  frame->SetBounds(0, 0, 300, 120);
  frame->LoadControls(ThreeKinds());
  QApplication::processEvents();
  EXPECT_TRUE(MatchesReference(frame->Widget()->grab().toImage(), "devpanel_one_column", "tests/gui/config/data"));
  // 60 / 24 gives two rows, so the four records move into two columns without being loaded again.
  frame->SetBounds(0, 0, 560, 60);
  QApplication::processEvents();
  EXPECT_TRUE(MatchesReference(frame->Widget()->grab().toImage(), "devpanel_two_columns", "tests/gui/config/data"));
  SCustomControl record = Record(0, "Attenuation", "Source", "Att.");
  TFormDeviceControlOptions dialog(nullptr, spec.FindPropImage("Source", "Attenuation"), record);
  dialog.ComboControlOptions->SetItemIndex(2);
  dialog.ComboControlOptionsChange(nullptr);
  dialog.Show();
  QApplication::processEvents();
  EXPECT_TRUE(MatchesReference(dialog.Widget()->grab().toImage(), "devpanel_options", "tests/gui/config/data"));
}

} // namespace

namespace {

// The pictures the real-display run also writes, here over the test image.
TEST(DeviceControlPictures, GridPanelsAndDialog) {
  SSpecImage spec;
  FillThree(spec);
  std::vector<std::string> names;
  TakeDevicePictures(spec, [&](const std::string &name, const QImage &picture) {
    names.push_back(name);
    EXPECT_TRUE(MatchesReference(picture, name, "tests/gui/config/data"));
  });
  // The callback compares just the pictures it is given. The list of names catches one that is
  // missing, repeated or out of order.
  EXPECT_EQ(names, (std::vector<std::string>{"devices-grid", "devices-grid-spin", "devices-grid-choice", "devices-panel",
                                             "devices-panel-columns", "devices-control-options"}));
}

} // namespace
