// The configuration window's property page: what each control sends (to the device by name,
// the property by index), and how the page shows list, numeric and read-only properties.
#include "platform/vcl/CheckBox.h"
#include "tests/gui/config/ConfigFixture.h"

#include <QCheckBox>
#include <QLineEdit>

using cfgtest::Choose;
using cfgtest::ConfigWindow;

namespace {

class PropertyPage : public ConfigWindow {
protected:
  // Selects the child of Bridge whose text begins with start: "Freq " needs its trailing space, or
  // "Freq-Offset" would match as well. Selecting a node sends an information request of its own,
  // so the record is cleared afterwards and Sent() then holds just what the control under test
  // sends.
  void Open(const std::string &start) {
    Select(Child(DeviceNode(1), start));
    client.sent.clear();
  }
  // A value typed into a spin edit and committed with Enter.
  void Commit(TWinControl *control, const QString &text) {
    // The value, load and unload editors are spin edits or combo boxes depending on the selected
    // property, hence the check. A failed ASSERT leaves only this helper; the test itself goes on.
    auto *e = dynamic_cast<SSpinEdit *>(control);
    ASSERT_NE(e, nullptr);
    shelltest::TypeInto(e, text);
  }
  void TypeInto(TEdit *edit, const QString &text) {
    QLineEdit *line = edit->LineEdit();
    edit->SetFocus();
    // The old text is removed first, so that the typed text replaces it; Return then commits the
    // edit.
    line->selectAll();
    line->del();
    Type(line, text);
    Key(line, Qt::Key_Return);
    QApplication::processEvents();
  }
  // The selected property's load and unload actions, shown as the echo would.
  void LoadActions(int32_t flags) {
    // Overwrites all the type flags in the image, then refills the page from them. The load and
    // unload editors are disabled without their "Set value" flag; 0x120 sets both, 0x20 for load
    // and 0x100 for unload.
    window->GetSelectedProperty()->TypeFlags = flags;
    window->ShowPropertyEditor(window->GetSelectedProperty(), 1);
  }
  void Click(TCheckBox *box) {
    box->Box()->click();
    QApplication::processEvents();
  }
  // The one property item sent for Bridge's property of that index.
  static std::string Item(int index, const std::string &item) {
    // The device goes by name, then a nested block holds the property's index under 10 and the
    // changed item under 12. Only the first line of item gets its indentation here; an item of
    // several lines brings its own for the rest.
    return "frame 8 err 0 handle 0 tag 0\n  11 text 'Bridge'\n  13\n    10 int " + std::to_string(index) +
           "\n    12\n      " + item + "\n";
  }
};

} // namespace

TEST_F(PropertyPage, EachControlSendsItsItem) {
  struct Case {
    const char *what;
    const char *property;
    std::function<void()> act;
    std::string item;
  };
  // Flags that the edits must respect: "hidden" expects 0x1102, with 0x100 still in it, and "table
  // based" 0x2100, where the linear flag has given way but 0x100 stays.
  BridgeProp(0).TypeFlags = 0x100 | SPropImage::tfLinear; // unload "Set value" already
  BridgeProp(0).Changed[SPropImage::piTypeFlags] = 1;
  Refresh();
  // The lambdas capture by reference and look up the window's editors when they run, after Open,
  // because a change between list and numeric property changes the editor's type. Sending does not
  // alter the image: "unload set value" expects 256 and "load set value" right after it 32, not
  // 288. LoadActions does alter it, so the cases that use it come after those that expect
  // Freq-Offset's flags.
  const std::vector<Case> cases = {
      {"hidden", "Freq ", [&] { Choose(window->ComboBoxAppearence, 1); }, "4 int " + std::to_string(0x1102)},
      {"unload set value", "Freq-Offset", [&] { Choose(window->ComboBoxConfigUnload, 1); }, "4 int 256"},
      {"load set value", "Freq-Offset", [&] { Choose(window->ComboBoxConfigLoad, 2); }, "4 int 32"},
      {"use scale", "Freq-Offset", [&] { Click(window->cbUseScale1); }, "4 int 4"},
      {"use scale on a list", "Mode", [&] { Click(window->CheckBoxUseScale2); }, "4 int 1"},
      {"table based", "Freq ", [&] { Choose(window->cbScaleType, 1); }, "4 int " + std::to_string(0x2100)},
      {"value", "Freq-Offset", [&] { Commit(window->EditPropValue, "25"); }, "9 double 25.0"},
      {"maximum", "Freq-Offset", [&] { Commit(window->EditPropMax, "50"); }, "17 double 50.0"},
      {"minimum", "Freq-Offset", [&] { Commit(window->EditPropMin, "-50"); }, "18 double -50.0"},
      {"increment", "Freq-Offset", [&] { Commit(window->EditPropIncrement, "2 Hz"); }, "29 double 2.0"},
      {"load value", "Freq-Offset", [&] { LoadActions(0x120), Commit(window->EditLoadValue, "3"); }, "12 double 3.0"},
      {"unload value", "Freq-Offset", [&] { LoadActions(0x120), Commit(window->EditUnloadValue, "4"); },
       "14 double 4.0"},
      {"input unit", "Freq-Offset", [&] { TypeInto(window->EditScaleUnit, "G"); }, "22 text 'G'"},
      {"table file", "Freq-Offset", [&] { TypeInto(window->eScaleTableFile, "cal.txt"); }, "27 text 'cal.txt'"},
      {"reset with the scale off", "Freq-Offset", [&] { shelltest::Click(window->btnReset); }, "29 double 0.01"},
      {"list value", "Mode", [&] { Choose(static_cast<TComboBox *>(window->EditPropValue), 2); }, "9 double 2.0"},
      {"list load value", "Mode", [&] { Choose(static_cast<TComboBox *>(window->EditLoadValue), 1); }, "12 double 1.0"},
  };
  for (const Case &c : cases) {
    Open(c.property);
    c.act();
    const int index = window->GetSelectedProperty()->Index;
    EXPECT_EQ(Sent(), Item(index, c.item)) << c.what;
  }
  // A and B go out together, the current pair.
  Open("Freq ");
  Commit(window->EditScaleA, "2");
  // Only A was typed, yet B's current 0.0 goes with it under item 23.
  EXPECT_EQ(Sent(), Item(0, "23\n        -1 int 2\n        0 double 2.0\n        1 double 0.0")) << "A";
}

TEST_F(PropertyPage, AListPropertyGetsChoicesAndFixedLimits) {
  Open("Mode");
  for (TWinControl *editor : {window->EditPropValue, window->EditLoadValue, window->EditUnloadValue}) {
    // The cast tells which editor the page put up; the static_casts further down rely on this
    // check.
    auto *box = dynamic_cast<TComboBox *>(editor);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->Items().Count(), 3);
    EXPECT_EQ(box->Items()[2], "High");
  }
  EXPECT_EQ(static_cast<TComboBox *>(window->EditPropValue)->ItemIndex(), 1);
  EXPECT_EQ(static_cast<TComboBox *>(window->EditLoadValue)->ItemIndex(), 0); // 5 is outside the list
  EXPECT_EQ(static_cast<TComboBox *>(window->EditUnloadValue)->ItemIndex(), 2);
  // The limits are the first and last index of the three choices, 0 and 2, and cannot be edited.
  EXPECT_DOUBLE_EQ(window->EditPropMin->GetValue(), 0);
  EXPECT_DOUBLE_EQ(window->EditPropMax->GetValue(), 2);
  for (SSpinEdit *e : {window->EditPropMin, window->EditPropMax, window->EditPropIncrement})
    EXPECT_FALSE(e->Enabled());
  EXPECT_EQ(window->EditPropMin->BackgroundColor(), clBtnFace);
  EXPECT_TRUE(window->EditPropMin->Unit().empty());
  EXPECT_EQ(window->lNativeValue->Caption(), "Set value: 1");
  // To a numeric property and back: the editors follow.
  Open("Freq-Offset");
  // The same window members now hold spin edits, so a pointer taken while the list was shown must
  // not be used here.
  EXPECT_NE(dynamic_cast<SSpinEdit *>(window->EditPropValue), nullptr);
  EXPECT_NE(dynamic_cast<SSpinEdit *>(window->EditLoadValue), nullptr);
  EXPECT_TRUE(window->EditPropMin->Enabled());
  EXPECT_DOUBLE_EQ(static_cast<SSpinEdit *>(window->EditPropValue)->GetValue(), 12);
  // Back on the list, the increment and scale show the list's own, not Freq-Offset's.
  BridgeProp(3).DisplayUnit = "kHz";
  // Gives Freq-Offset a unit, a table file and a step unlike the list's. Opening it first puts
  // them into the shared controls, so anything Mode fails to refill would show as "kHz",
  // "offset.tab" or 2 instead of 0.5.
  BridgeProp(3).Annotation = "offset.tab";
  BridgeProp(3).Step = 2;
  Open("Freq-Offset");
  Open("Mode");
  EXPECT_NE(dynamic_cast<TComboBox *>(window->EditUnloadValue), nullptr);
  EXPECT_DOUBLE_EQ(window->EditPropIncrement->GetValue(), 0.5);
  EXPECT_TRUE(window->EditPropIncrement->Unit().empty());
  EXPECT_EQ(window->EditScaleUnit->Text(), "");
  EXPECT_EQ(window->eScaleTableFile->Text(), "");
  EXPECT_TRUE(client.sent.empty());
}

TEST_F(PropertyPage, ReadOnlyPropertyAndTheLoadEditorsState) {
  Open("Signal");
  EXPECT_EQ(window->PageControl->ActivePageIndex(), TSpectrometerConfiguration::pgPropRead);
  EXPECT_EQ(window->eReadValue->Text(), "250 mV");
  // The load editor only for "Set value", the unload editor likewise.
  struct Case {
    int32_t flags;
    bool load, unload;
  };
  Open("Freq-Offset");
  // 0x10 is a flag that enables neither editor, so the load editor has to follow the 0x20 bit and
  // not just any flag being set.
  for (const Case &c : {Case{0x00, false, false}, Case{0x10, false, false}, Case{0x20, true, false},
                        Case{0x100, false, true}}) {
    LoadActions(c.flags);
    EXPECT_EQ(window->EditLoadValue->Enabled(), c.load) << c.flags;
    EXPECT_EQ(window->EditUnloadValue->Enabled(), c.unload) << c.flags;
  }
}

TEST_F(PropertyPage, ABroadcastRefillsOnlyWhatChanged) {
  Open("Freq-Offset");
  // Kept across the refresh below, which therefore has to fill this editor in place and not put up
  // a new one.
  auto *value = static_cast<SSpinEdit *>(window->EditPropValue);
  // The maximum the user is typing stays; the new value shows.
  window->EditPropMax->Edit()->LineEdit()->setText("77");
  BridgeProp(3).Value = 30;
  // Only the value is flagged as changed. A refresh that refilled the whole page would overwrite
  // the 77, which was set without Enter and is not in the image.
  BridgeProp(3).Changed[SPropImage::piValue] = 1;
  Refresh();
  EXPECT_DOUBLE_EQ(value->GetValue(), 30);
  EXPECT_EQ(window->EditPropMax->Edit()->LineEdit()->text(), "77");
  // Filling an editor from the image must not count as a user's edit, or a broadcast would be
  // answered with a message to the engine.
  EXPECT_TRUE(client.sent.empty());
}
