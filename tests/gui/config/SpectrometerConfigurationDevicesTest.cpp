// The configuration window's device and configuration pages: access levels, the device
// buttons, configuration keys, the title, the type catalogue and new devices, with the
// device-name rule.
#include "gui/shell/CustomDialogForm.h"
#include "tests/gui/config/ConfigFixture.h"

#include <QLineEdit>

using cfgtest::Choose;
using shelltest::Click;
using cfgtest::ConfigWindow;

namespace {

class DevicePage : public ConfigWindow {
protected:
  std::vector<bool> Enabled(std::initializer_list<TControl *> controls) {
    std::vector<bool> out;
    for (TControl *c : controls)
      out.push_back(c->Enabled());
    return out;
  }
  std::vector<bool> StateButtons() {
    return Enabled({window->btnDeviceDisable, window->btnDeviceSuspend, window->ButtonDeviceActivate,
                    window->ButonDeviceName});
  }
  void TypeInto(TEdit *edit, const std::string &text) {
    edit->SetText(text);
    QApplication::processEvents();
  }
  // The one device item list sent for Bridge.
  static std::string Device(const std::string &items) {
    return "frame 8 err 0 handle 0 tag 0\n  11 text 'Bridge'\n  13\n" + items;
  }
};

} // namespace

TEST_F(DevicePage, AccessLevelsEnableTheirControls) {
  Select(DeviceNode(1));
  struct Case {
    int32_t level;
    bool advanced, expert;
  };
  for (const Case &c : {Case{0, false, false}, Case{1, false, false}, Case{2, true, false}, Case{3, true, true}}) {
    window->SetAccessLevel(c.level);
    EXPECT_EQ(window->AccessLevel(), c.level < 1 ? 1 : c.level);
    const int shown = c.level < 1 ? 1 : c.level;
    EXPECT_EQ(Enabled({window->ToolButtonBasic, window->ToolButtonAdvanced, window->ToolButtonExpert}),
              (std::vector<bool>{true, true, true}));
    EXPECT_EQ(window->ToolButtonBasic->Down(), shown == 1);
    EXPECT_EQ(window->ToolButtonAdvanced->Down(), shown == 2);
    EXPECT_EQ(window->ToolButtonExpert->Down(), shown == 3);
    EXPECT_EQ(Enabled({window->ButtonLoadConfig, window->ButtonSaveConfig, window->ButtonSaveAsConfig,
                       window->ValueListEditor}),
              std::vector<bool>(4, c.advanced))
        << c.level;
    EXPECT_EQ(Enabled({window->EditNewDeviceName, window->ButtonCreateDevice, window->EditDeviceName,
                       window->ButtonDeviceCFGDelete, window->ButtonUpdateConfigKeys, window->ButtonSendAllKeys,
                       window->ButtonAddKeys, window->ButtonRemoveKeys}),
              std::vector<bool>(8, c.expert))
        << c.level;
  }
  // The first device never gets the state or rename buttons.
  Select(DeviceNode(0));
  EXPECT_EQ(StateButtons(), std::vector<bool>(4, false));
  // A click on a level button asks the main window for it.
  client.sent.clear();
  window->ToolButtonAdvanced->SetDown(true);
  window->RadioGroupAccessClick(window->ToolButtonAdvanced);
  ASSERT_EQ(client.pushed.size(), 1u);
  EXPECT_EQ(edittest::DecodeTree(*client.pushed[0]), "frame 40 err 0 handle 0 tag 0\n  1 int 2\n");
  EXPECT_TRUE(client.sent.empty());
}

TEST_F(DevicePage, StateButtonsFollowTheStatus) {
  window->SetAccessLevel(3);
  Select(DeviceNode(1));
  struct Case {
    int32_t state;
    std::vector<bool> buttons; // off, suspend, activate, rename
  };
  for (const Case &c : {Case{0, {false, false, true, true}}, Case{1, {true, false, true, true}},
                        Case{2, {true, false, true, true}}, Case{3, {true, false, true, true}},
                        Case{4, {true, true, false, true}}, Case{6, {true, true, false, true}},
                        Case{7, {true, true, false, true}}}) {
    spec.Devices[1]->State = c.state;
    window->UpdateDeviceButtons(spec.Devices[1].get());
    EXPECT_EQ(StateButtons(), c.buttons) << c.state;
  }
  // Each asks for its state under the device's name; nothing changes here until the echo.
  client.sent.clear();
  window->btnDeviceDisableClick(nullptr);
  window->btnDeviceSuspendClick(nullptr);
  window->ButtonDeviceActivateClick(nullptr);
  EXPECT_EQ(Sent(), Device("    8 int 0\n") + Device("    8 int 3\n") + Device("    8 int 4\n"));
  Select(Root());
  window->btnDeviceDisableClick(nullptr);
  EXPECT_EQ(Sent(), "");
}

TEST_F(DevicePage, RenamesFollowTheDeviceNameRule) {
  window->SetAccessLevel(3);
  Select(DeviceNode(1));
  client.sent.clear();
  for (const char *bad : {"a b", "x@y", "a.b", ""}) {
    TypeInto(window->EditDeviceName, bad);
    Click(window->ButonDeviceName);
    EXPECT_EQ(boxes.back(), "Warning: The device name may hold letters, digits and '_' only.") << bad;
  }
  EXPECT_EQ(Sent(), "");
  TypeInto(window->EditDeviceName, "Bridge_2");
  Click(window->ButonDeviceName);
  EXPECT_EQ(Sent(), Device("    4 text 'Bridge_2'\n"));
}

TEST_F(DevicePage, KeysGoOutAtOnceOrAllTogether) {
  window->SetAccessLevel(3);
  Select(DeviceNode(1));
  TValueListEditor &list = *window->ValueListEditor;
  ASSERT_EQ(list.KeyCount(), 2);
  EXPECT_EQ(list.Keys(1), "Port");
  EXPECT_EQ(list.Values("Rate"), "9600");
  client.sent.clear();
  // Edited with "Update ..." down: at once.
  window->ValueListEditorValidate(&list, 1, 1, "Port", "COM2");
  EXPECT_EQ(Sent(), Device("    20\n      0 text 'Port'\n      1 text 'COM2'\n"));
  // Raised: nothing until "Send all", which sends every key in list order, in one message.
  window->ButtonUpdateConfigKeys->SetDown(false);
  list.SetValues("Rate", "19200");
  window->ValueListEditorValidate(&list, 1, 2, "Rate", "19200");
  EXPECT_EQ(Sent(), "");
  Click(window->ButtonSendAllKeys);
  EXPECT_EQ(Sent(), Device("    20\n      1 text 'COM1'\n      0 text 'Port'\n"
                           "    20\n      1 text '19200'\n      0 text 'Rate'\n"));

  // Add and delete through the input dialog.
  std::vector<std::string> dialogs;
  modal = [&](TForm &f) {
    auto *d = dynamic_cast<TCustomDialogForm *>(&f);
    if (!d)
      return mrCancel;
    dialogs.push_back(d->Caption() + " | " + d->Fields[0].Caption + " = " + d->Fields[0].Value);
    d->Fields[0].Value = "Parity";
    return mrOk;
  };
  Click(window->ButtonAddKeys);
  list.SetRow(2);
  Click(window->ButtonRemoveKeys);
  EXPECT_EQ(dialogs, (std::vector<std::string>{"Create new configuration key | New key = Key",
                                               "Delete configuration key | Key = Rate"}));
  EXPECT_EQ(Sent(), Device("    18\n      0 text 'Parity'\n      1 text ''\n      2 text ''\n") +
                        Device("    19 text 'Parity'\n"));
  modal = nullptr; // cancelled: nothing
  Click(window->ButtonAddKeys);
  EXPECT_EQ(Sent(), "");

  // A click on a key row shows its help; the title row leaves the memo as it is.
  const TRect port = list.CellRect(1, 1), title = list.CellRect(0, 0);
  shelltest::ClickAt(list.Widget(), port.Left + 4, port.Top + 4);
  EXPECT_EQ(window->memoHelp->Text(), "Serial port\n\nof the bridge");
  shelltest::ClickAt(list.Widget(), title.Left + 4, title.Top + 4);
  EXPECT_EQ(window->memoHelp->Text(), "Serial port\n\nof the bridge");
}

TEST_F(DevicePage, KeysFollowTheBroadcast) {
  Select(DeviceNode(1));
  SDeviceImage &bridge = *spec.Devices[1];
  bridge.Keys["Port"].Value = "COM3";
  bridge.Keys["Port"].Changed = 1;
  Refresh();
  EXPECT_EQ(window->ValueListEditor->Values("Port"), "COM3");
  bridge.Keys.erase("Rate");
  bridge.Changed[SDeviceImage::diKeyCount] = 1;
  Refresh();
  EXPECT_EQ(window->ValueListEditor->KeyCount(), 1);
}

TEST_F(DevicePage, TitleAndTheTypeCatalogue) {
  window->SetAccessLevel(3);
  Select(Root());
  EXPECT_EQ(window->dev_VendorCombo->Items().Count(), 3); // "*", Acme, Sim
  EXPECT_EQ(window->dev_VendorCombo->Items()[1], "Acme");
  auto lines = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < window->ListBoxDevice->Items().Count(); ++i)
      out.push_back(window->ListBoxDevice->Items()[i]);
    return out;
  };
  EXPECT_EQ(lines(), (std::vector<std::string>{"Dummy  -- Generic", "Dummy  -- Source", "Scope  -- Digitizer"}));
  Choose(window->dev_VendorCombo, 1); // Acme, any class
  EXPECT_EQ(lines(), (std::vector<std::string>{"Dummy  -- Source", "Scope  -- Digitizer"}));
  Choose(window->dev_ClassCombo, 2); // Acme, Generic (its class list: *, Digitizer, Generic, Source)
  EXPECT_EQ(lines(), std::vector<std::string>{});
  Choose(window->dev_ClassCombo, 3); // Acme, Source
  EXPECT_EQ(lines(), (std::vector<std::string>{"Dummy"}));
  Choose(window->dev_VendorCombo, 0); // any vendor, Source
  EXPECT_EQ(lines(), (std::vector<std::string>{"Dummy  -- Acme"}));
  Choose(window->dev_ClassCombo, 0);
  // The driver: the first row in table order for vendor "*".
  window->ListBoxDevice->SetItemIndex(1);
  window->ListBoxDeviceClick(nullptr);
  EXPECT_EQ(window->dev_EditDLL->Text(), "Driver: DUMMY");

  client.sent.clear();
  window->EditName->SetText("Lab bench");
  Click(window->SpeedButtonApplyName);
  EXPECT_EQ(Sent(), "frame 8 err 0 handle 0 tag 0\n  0 text 'Lab bench'\n");
}

TEST_F(DevicePage, NewDevicesFromTheCatalogue) {
  window->SetAccessLevel(3);
  Select(Root());
  client.sent.clear();
  // No line chosen, the placeholder, or no name: nothing at all.
  Click(window->ButtonCreateDevice);
  window->ListBoxDevice->SetItemIndex(2);
  Click(window->ButtonCreateDevice);
  TypeInto(window->EditNewDeviceName, "");
  Click(window->ButtonCreateDevice);
  EXPECT_EQ(Sent(), "");
  EXPECT_TRUE(boxes.empty());
  // A name outside the rule, or one already used: a warning, nothing sent.
  for (const char *bad : {"a b", "x@y", "a.b"}) {
    TypeInto(window->EditNewDeviceName, bad);
    Click(window->ButtonCreateDevice);
    EXPECT_EQ(boxes.back(), "Warning: The device name may hold letters, digits and '_' only.") << bad;
  }
  TypeInto(window->EditNewDeviceName, "Bridge");
  Click(window->ButtonCreateDevice);
  EXPECT_EQ(boxes.back(), "Warning: Device with this name is already in the configuration.");
  EXPECT_EQ(Sent(), "");
  TypeInto(window->EditNewDeviceName, "Scope_1");
  Click(window->ButtonCreateDevice);
  EXPECT_EQ(Sent(), "frame 8 err 0 handle 0 tag 0\n  14 text 'Scope_1@@@ACME_SCOPE'\n");
  EXPECT_EQ(window->EditNewDeviceName->Text(), "Scope_1");
  // A line that matches no row: the driver "?".
  window->ListBoxDevice->Items().Add("Nothing  -- Here");
  window->ListBoxDevice->SetItemIndex(3);
  window->ListBoxDeviceClick(nullptr);
  EXPECT_EQ(window->dev_EditDLL->Text(), "Driver: ?");
  TypeInto(window->EditNewDeviceName, "Other");
  Click(window->ButtonCreateDevice);
  EXPECT_EQ(Sent(), "frame 8 err 0 handle 0 tag 0\n  14 text 'Other@@@?'\n");
}
