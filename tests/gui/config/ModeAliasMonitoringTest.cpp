// The operational-mode, alias and monitoring pages: what each button sends, what the engine
// makes of it, an "Add" of an existing name refused with its line chosen, and the property
// picker behind the "..." buttons. (The operational-mode frame of the main window has the
// suite "OperMode"; this page's is "OperModePage".)
#include "gui/editing/FormNewVariable.h"
#include "tests/gui/config/ListPageFixture.h"

using cfgtest::Choose;
using cfgtest::FillLists;
using cfgtest::ClickLine;
using cfgtest::ListPageWindow;
using cfgtest::TypeText;
using Cfg = TSpectrometerConfiguration;

namespace {

class OperModePage : public ListPageWindow {
protected:
  // One mode as the decoder prints it: its index in the list, then items 0 to 4 for ID, name,
  // script, default flag and execute flag. Mode(1, "Pulse", "Pulsed", "", 0, 0) starts with "
  // 1" and ends with "      4 int 0". A script must be passed with its line breaks already in
  // printed form, because the result is compared as plain text.
  static std::string Mode(int index, const std::string &id, const std::string &name, const std::string &script,
                          int isDefault, int execute) {
    return "    " + std::to_string(index) + "\n      0 text '" + id + "'\n      1 text '" + name + "'\n      2 text '" +
           script + "'\n      3 int " + std::to_string(isDefault) + "\n      4 int " + std::to_string(execute) + "\n";
  }
  // The first mode of FillLists. The doubled backslashes give the decoder's printed form of the
  // real CR and LF in the image's script.
  std::string CW() { return Mode(0, "CW", "Continuous", ".spec.Bridge.Power = 20;\\r\\n.spec.Bridge.Mode = 1;", 1, 1); }
};

class Alias : public ListPageWindow {
protected:
  // One alias under item 31. An empty definition or help still has its line, as '', so a new alias
  // also shows three items.
  static std::string Item(const std::string &name, const std::string &definition, const std::string &help) {
    return "  31\n    0 text '" + name + "'\n    1 text '" + definition + "'\n    2 text '" + help + "'\n";
  }
};

class Monitoring : public ListPageWindow {
protected:
  static std::string Item(const std::string &name, const std::string &device) {
    return "  24\n    0 text '" + name + "'\n    1 text '" + device + "'\n";
  }
};

} // namespace

// "Add" sends the new count under -1 and then the modes by index: with "CW" and "Pulse" present,
// "Tune" makes the count 3 and takes index 2.
TEST_F(OperModePage, AddSendsTheWholeListWithANewModeOfDefaults) {
  Open(Cfg::nkModes);
  EXPECT_EQ(window->PageControl->ActivePageIndex(), Cfg::pgModes);
  EXPECT_EQ(window->MemoInfo->Text(), "List of spectrometer operational modes. Each mode has a name, permission to run "
                                      "experiment and script that will be executed to activate the mode.");
  EXPECT_EQ(Lines(window->lbOpModes), (std::vector<std::string>{"CW", "Pulse"}));
  // The first mode is shown.
  EXPECT_EQ(window->lbOpModes->ItemIndex(), 0);
  EXPECT_TRUE(window->cbOpModeDefault->Checked());
  EXPECT_TRUE(window->cbOpModeExecute->Checked());
  EXPECT_EQ(window->eOpModeName->Text(), "Continuous");
  // The image breaks the script's lines with \r\n, while the memo gives them back as \n.
  EXPECT_EQ(window->mScript->Text(), ".spec.Bridge.Power = 20;\n.spec.Bridge.Mode = 1;");

  TypeText(window->eNewOpMode, "Tune");
  Press(window->btnModeAdd);
  SSpecImage engine;
  FillLists(engine);
  // ApplySent and Echo read the sent messages without taking them, but Sent takes them. Sent
  // therefore comes last; called earlier, it would leave nothing to apply.
  ApplySent(engine);
  Echo();
  EXPECT_EQ(Sent(), Message("  21\n    -1 int 3\n" + CW() + Mode(1, "Pulse", "Pulsed", "", 0, 0) +
                            Mode(2, "Tune", "", "", 0, 1)));
  ASSERT_EQ(engine.OperationalModes.size(), 3u);
  // A new mode has no name and no script, is not the default and may run experiments.
  EXPECT_TRUE(engine.OperationalModes[2].SameContent(SOperationalMode("Tune", "", false, true)));
  EXPECT_EQ(Lines(window->lbOpModes), (std::vector<std::string>{"CW", "Pulse", "Tune"}));
  EXPECT_EQ(window->lbOpModes->ItemIndex(), 0);
}

TEST_F(OperModePage, AnEmptyOrExistingIdSendsNothingAndChoosesThatMode) {
  Open(Cfg::nkModes);
  Press(window->btnModeAdd);
  EXPECT_EQ(Sent(), "");
  TypeText(window->eNewOpMode, "Pulse");
  Press(window->btnModeAdd);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(spec.OperationalModes.size(), 2u);
  EXPECT_EQ(window->lbOpModes->ItemIndex(), 1);
  EXPECT_EQ(window->eOpModeName->Text(), "Pulsed");
  EXPECT_FALSE(window->cbOpModeExecute->Checked());
  // The comparison is exact.
  TypeText(window->eNewOpMode, "pulse");
  Press(window->btnModeAdd);
  // No Echo ran before this check, so "Add" puts the mode into the window's own image at once,
  // whereas "Apply" leaves that image to the engine's copy.
  EXPECT_EQ(spec.OperationalModes.size(), 3u);
}

// No count under -1 is sent here: index 1 alone tells the engine which mode to change, and its
// list keeps its length.
TEST_F(OperModePage, ApplySendsThatModeAloneWithItsFiveItems) {
  Open(Cfg::nkModes);
  ClickLine(window->lbOpModes, 1);
  // "Pulse" starts with both flags off, so one click on each box makes them 1 in the message.
  Press(window->cbOpModeDefault);
  Press(window->cbOpModeExecute);
  TypeText(window->eOpModeName, "Pulsed 2");
  TypeText(window->mScript, "a = 1;\nb = 2;");
  Press(window->btnOpModeChange);
  SSpecImage engine;
  FillLists(engine);
  ApplySent(engine);
  EXPECT_EQ(Sent(), Message("  21\n" + Mode(1, "Pulse", "Pulsed 2", "a = 1;\\r\\nb = 2;", 1, 1)));
  // The window's image waits for the engine's copy; the engine changes no other mode.
  EXPECT_EQ(spec.OperationalModes[1].Name, "Pulsed");
  EXPECT_TRUE(engine.OperationalModes[0].SameContent(spec.OperationalModes[0]));
  SOperationalMode changed("Pulse", "Pulsed 2", true, true);
  changed.StartScript = "a = 1;\r\nb = 2;";
  EXPECT_TRUE(engine.OperationalModes[1].SameContent(changed));
  EXPECT_EQ(engine.OperationalModes.size(), 2u);
}

TEST_F(OperModePage, RemoveTakesTheChosenModeAndRemoveAllEmptiesTheList) {
  Open(Cfg::nkModes);
  // Index -1 means that no line is chosen. Remove must then send nothing, not fall back to the
  // first mode.
  window->lbOpModes->SetItemIndex(-1);
  Press(window->btnModeRemove);
  EXPECT_EQ(Sent(), "");
  ClickLine(window->lbOpModes, 0);
  Press(window->btnModeRemove);
  Echo();
  // A removal sends the remaining list with its new count, and the indexes close up: "Pulse" goes
  // from 1 to 0.
  EXPECT_EQ(Sent(), Message("  21\n    -1 int 1\n" + Mode(0, "Pulse", "Pulsed", "", 0, 0)));
  EXPECT_EQ(Lines(window->lbOpModes), std::vector<std::string>{"Pulse"});
  EXPECT_EQ(window->eOpModeName->Text(), "Pulsed");
  Press(window->btnModeRemoveAll);
  Echo();
  EXPECT_EQ(Sent(), Message("  21\n    -1 int 0\n"));
  EXPECT_TRUE(Lines(window->lbOpModes).empty());
  // The buttons act only on the mode page's node.
  Open(Cfg::nkAliases);
  // The handler is called directly because the aliases node is now selected. Open has emptied the
  // sent messages, so the check below speaks for this call alone.
  window->OpModeStateModify(window->btnModeRemoveAll);
  EXPECT_EQ(Sent(), "");
}

// Item 30 opens the message and one item 31 follows for each alias, with no count or index. The
// order is that of the map's keys, not of adding, so "Gate" goes between "B0" and "P".
TEST_F(Alias, EveryChangeSendsTheWholeMap) {
  Open(Cfg::nkAliases);
  EXPECT_EQ(window->PageControl->ActivePageIndex(), Cfg::pgAliases);
  EXPECT_EQ(window->MemoInfo->Text(), "List aliases for devices.");
  EXPECT_EQ(Lines(window->lbAliases), (std::vector<std::string>{"B0", "P"}));
  EXPECT_EQ(window->eAliasName->Text(), "B0");
  EXPECT_EQ(window->eAliasDefinition->Text(), "Freq@Bridge");
  EXPECT_EQ(window->eAliasHelp->Text(), "Centre");

  TypeText(window->eNewAliasName, "Gate");
  Press(window->btnAliasNew);
  Echo();
  EXPECT_EQ(Sent(), Message("  30 empty\n" + Item("B0", "Freq@Bridge", "Centre") + Item("Gate", "", "") +
                            Item("P", "Power@Bridge", "")));
  EXPECT_EQ(Lines(window->lbAliases), (std::vector<std::string>{"B0", "Gate", "P"}));

  ClickLine(window->lbAliases, 1);
  TypeText(window->eAliasDefinition, "Signal@Bridge");
  TypeText(window->eAliasHelp, "gate, in V");
  Press(window->btnAliasApply);
  Echo();
  EXPECT_EQ(Sent(), Message("  30 empty\n" + Item("B0", "Freq@Bridge", "Centre") +
                            Item("Gate", "Signal@Bridge", "gate, in V") + Item("P", "Power@Bridge", "")));

  // Removing one after the other: the last removal sends item 30 alone.
  for (const char *gone : {"B0", "Gate"}) {
    ClickLine(window->lbAliases, 0);
    ASSERT_EQ(window->eAliasName->Text(), gone);
    Press(window->btnAliasDelete);
    Echo();
    Sent();
  }
  ClickLine(window->lbAliases, 0);
  Press(window->btnAliasDelete);
  Echo();
  EXPECT_EQ(Sent(), Message("  30 empty\n"));
  EXPECT_TRUE(spec.Aliases.empty());
  EXPECT_TRUE(Lines(window->lbAliases).empty());
  Press(window->btnAliasDelete);
  EXPECT_EQ(Sent(), "");
}

TEST_F(Alias, AddOfAnExistingNameIsRefusedAndChoosesIt) {
  Open(Cfg::nkAliases);
  TypeText(window->eNewAliasName, "P");
  Press(window->btnAliasNew);
  EXPECT_EQ(Sent(), "");
  // A new alias starts with an empty definition, so the old value here proves that the entry was
  // not replaced.
  EXPECT_EQ(spec.Aliases["P"].Value, "Power@Bridge");
  EXPECT_EQ(window->lbAliases->ItemIndex(), 1);
  EXPECT_EQ(window->eAliasName->Text(), "P");
  EXPECT_EQ(window->eAliasDefinition->Text(), "Power@Bridge");
  // An empty name, and Apply with no alias chosen, send nothing either.
  TypeText(window->eNewAliasName, "");
  Press(window->btnAliasNew);
  window->lbAliases->SetItemIndex(-1);
  TypeText(window->eAliasDefinition, "Freq@Bridge");
  Press(window->btnAliasApply);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(spec.Aliases.size(), 2u);
  // "Delete all" needs no chosen line: the index is still -1, yet item 30 goes out with no alias
  // after it.
  Press(window->btnAliasDeleteAll);
  EXPECT_EQ(Sent(), Message("  30 empty\n"));
}

TEST_F(Alias, ThePickerWritesIntoItsButtonsEditAndSendsNothing) {
  uint32_t mask = 0;
  bool deviceView = false;
  std::string answer = "Signal@Bridge";
  TModalResult result = mrOk;
  // Plays the user in the picker. The locals are captured by reference, so changing `answer` or
  // `result` later is enough to set up the next press. A form of another type is cancelled.
  modal = [&](TForm &f) {
    auto *picker = dynamic_cast<TNewVariable *>(&f);
    if (!picker)
      return mrCancel;
    mask = picker->FilterMask;
    deviceView = picker->cbShowExtended->Checked();
    // The text is set whatever the result, so after a cancel the picker does hold a new property
    // and the window has to ignore it.
    picker->EditProperty->SetText(answer);
    return result;
  };
  Open(Cfg::nkAliases);
  Press(window->btnAliasDefinition);
  EXPECT_EQ(mask, 4097u);
  EXPECT_TRUE(deviceView);
  EXPECT_EQ(window->eAliasDefinition->Text(), "Signal@Bridge");
  // Cancel leaves the edit alone.
  result = mrCancel;
  answer = "Power@Bridge";
  Press(window->btnAliasDefinition);
  EXPECT_EQ(window->eAliasDefinition->Text(), "Signal@Bridge");
  // The scheme page's buttons each fill their own input.
  result = mrOk;
  Open(Cfg::nkSchemes);
  // Button 1 must fill input 1 and leave input 0 empty. The text it brings is the `answer` set for
  // the cancelled round.
  Press(window->btnAcqSchemePhysChannel[1]);
  EXPECT_EQ(window->eAcqSchChannel[1]->Text(), "Power@Bridge");
  EXPECT_EQ(window->eAcqSchChannel[0]->Text(), "");
  EXPECT_EQ(Sent(), "");
}

// Item 22 opens the message and each channel follows as an item 24, again in key order: "Field"
// comes before "Temp" although it was added later.
TEST_F(Monitoring, EveryChangeSendsTheWholeMap) {
  Open(Cfg::nkMonitoring);
  EXPECT_EQ(window->PageControl->ActivePageIndex(), Cfg::pgMonitoring);
  EXPECT_EQ(window->MemoInfo->Text(), "Monitoring channels.");
  EXPECT_EQ(Lines(window->lbMonitors), std::vector<std::string>{"Temp"});
  EXPECT_EQ(window->eMonitoringID->Text(), "Temp");
  EXPECT_EQ(window->eMonitoringDevice->Text(), "Signal@Bridge");

  TypeText(window->eNewMonitorName, "Field");
  Press(window->btnAddNewMonitor);
  Echo();
  EXPECT_EQ(Sent(), Message("  22 empty\n" + Item("Field", "") + Item("Temp", "Signal@Bridge")));
  EXPECT_EQ(Lines(window->lbMonitors), (std::vector<std::string>{"Field", "Temp"}));

  // "Mode" and "Period" take no part: a channel is a name and a device.
  ClickLine(window->lbMonitors, 0);
  Choose(window->cbMonitoringMode, 2);
  EXPECT_EQ(Sent(), "");
  TypeText(window->eMonitoringDevice, "Freq@Bridge");
  Press(window->btnMonitorApply);
  Echo();
  EXPECT_EQ(Sent(), Message("  22 empty\n" + Item("Field", "Freq@Bridge") + Item("Temp", "Signal@Bridge")));

  ClickLine(window->lbMonitors, 1);
  Press(window->btnMonitorDelete);
  Echo();
  EXPECT_EQ(Sent(), Message("  22 empty\n" + Item("Field", "Freq@Bridge")));
  Press(window->btnMonitorDeleteAll);
  Echo();
  EXPECT_EQ(Sent(), Message("  22 empty\n"));
  EXPECT_TRUE(Lines(window->lbMonitors).empty());
}

TEST_F(Monitoring, AddOfAnExistingNameIsRefusedAndChoosesIt) {
  spec.Monitoring["Arm"].Name = "Arm";
  Refresh();
  Open(Cfg::nkMonitoring);
  EXPECT_EQ(window->lbMonitors->ItemIndex(), 0);
  TypeText(window->eNewMonitorName, "Temp");
  Press(window->btnAddNewMonitor);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(spec.Monitoring["Temp"].Device, "Signal@Bridge");
  EXPECT_EQ(window->lbMonitors->ItemIndex(), 1);
  EXPECT_EQ(window->eMonitoringDevice->Text(), "Signal@Bridge");
  // A broadcast of other parts keeps the chosen line and the typed device.
  TypeText(window->eMonitoringDevice, "Freq@Bridge");
  // The flag marks the configuration name as changed, not the channels. The typed device was never
  // applied, so a reload of the page would put "Signal@Bridge" back into the edit.
  spec.Changed[SSpecImage::siConfigName] = 1;
  Refresh();
  EXPECT_EQ(window->lbMonitors->ItemIndex(), 1);
  EXPECT_EQ(window->eMonitoringDevice->Text(), "Freq@Bridge");
  // Apply and delete with no line chosen send nothing.
  window->lbMonitors->SetItemIndex(-1);
  Press(window->btnMonitorApply);
  Press(window->btnMonitorDelete);
  EXPECT_EQ(Sent(), "");
}
