// The device page and the device-control panels in the main window, against the engine in this
// process on the simulated spectrometer: the grid's edits and additions leave as messages and
// come back as values, the panels load the configuration's controls, and a panel built through
// its menu is saved in the configuration file and loaded again from it.
#include "gui/config/DeviceControlFrame.h"
#include "gui/config/DeviceControlOptionForm.h"
#include "gui/config/DeviceProperty.h"

#include "components/MultyPanel.h"
#include "components/SpinEdit.h"
#include "experiment/Experiment.h"
#include "gui/editing/FormNewVariable.h"
#include "net/Server.h"
#include "platform/vcl/ScrollBar.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/core/TempDir.h"
#include "tests/gui/shell/MainWindowHarness.h"
#include "tests/gui/shell/ShellInput.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int RowOf(const SFrameDevProperty &grid, const std::string &device, const std::string &property) {
  for (std::size_t k = 0; k < grid.Rows().size(); ++k) {
    const auto &r = grid.Rows()[k];
    if (r.Device->Name == device && r.Property && r.Property->Name == property)
      return static_cast<int>(k) + 1;
  }
  return -1;
}

// The row made current with the keys and opened with Enter, as an operator does it.
void OpenEditorAt(SFrameDevProperty &grid, int row) {
  QWidget *w = grid.Widget();
  Press(w, 40, 30);
  Release(w, 40, 30);
  while (grid.Row() < row && grid.Row() + 1 < grid.RowCount()) {
    const int was = grid.Row();
    Key(w, Qt::Key_Down);
    if (grid.Row() == was)
      break;
  }
  Key(w, Qt::Key_Return, {}, "\r");
  QApplication::processEvents();
}

class DevicePropertyInWindow : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(h.WaitConfiguration());
    w.Show();
    w.pconExpTabs->SetActivePage(w.TabDevPars);
    ASSERT_TRUE(h.PumpUntil([&] { return !w.DevProperty->Rows().empty(); }));
    // The configuration's values reach the window after the devices have taken them.
    ASSERT_TRUE(h.PumpUntil([&] {
      const SPropImage *shown = w.DevProperty->Copy().FindPropImage("Source", "Attenuation");
      const SPropImage *held = w.SpecImage.FindPropImage("Source", "Attenuation");
      return shown && held && shown->Value == 20 && held->Value == 20;
    }));
  }
  SMainWindowHarness h;
  TFormCorvane &w = *h.Window;
};

TEST_F(DevicePropertyInWindow, GridEditComesBackAsTheNewValue) {
  SFrameDevProperty &grid = *w.DevProperty;
  EXPECT_EQ(grid.Parent(), w.TabDevPars);
  EXPECT_EQ(grid.Align(), alClient);
  EXPECT_EQ(grid.DeviceColor, TColor(0x77EEFF));
  EXPECT_EQ(grid.PropertyColor, TColor(0xDDF0FF));
  EXPECT_FALSE(grid.ShowExpInfo());
  const int row = RowOf(grid, "Field", "Field");
  ASSERT_GT(row, 0);
  OpenEditorAt(grid, row);
  auto *spin = dynamic_cast<SSpinEdit *>(grid.Editor());
  ASSERT_NE(spin, nullptr);
  EXPECT_DOUBLE_EQ(spin->GetValue(), 3480);
  h.ClearSent();
  QLineEdit *line = spin->Edit()->LineEdit();
  line->selectAll();
  line->del();
  Type(line, "3.39"); // in the kG the edit shows
  Key(line, Qt::Key_Return);
  QApplication::processEvents();
  // {10 i, 13 {10 j, 12 {9 v}}}
  const auto sent = h.SentOf(tcpSetParsCFG);
  ASSERT_FALSE(sent.empty());
  const SDecodedFrame &m = sent.back();
  ASSERT_NE(m.Find(10), nullptr);
  const auto *field = grid.Copy().FindDevice("Field");
  EXPECT_EQ(m.Find(10)->Int(), field->Index);
  const auto device = NestedItems(m.Find(13));
  ASSERT_NE(ItemIn(device, 10), nullptr);
  EXPECT_EQ(ItemIn(device, 10)->Int(), field->FindPropIndex("Field") >= 0 ? field->FindPropImage("Field")->Index : -1);
  const auto property = NestedItems(ItemIn(device, 12));
  ASSERT_NE(ItemIn(property, 9), nullptr);
  double v = 0;
  ASSERT_EQ(ItemIn(property, 9)->Bytes.size(), 8u);
  std::memcpy(&v, ItemIn(property, 9)->Bytes.data(), 8);
  EXPECT_EQ(v, 3390);
  // The engine sets it and reports it back: the grid and the window's image show it.
  EXPECT_TRUE(h.PumpUntil([&] { return grid.Copy().FindPropImage("Field", "Field")->Value == 3390; }));
  EXPECT_DOUBLE_EQ(w.SpecImage.FindPropImage("Field", "Field")->Value, 3390);
}

TEST_F(DevicePropertyInWindow, AddToParametersAddsTheVariableToTheExperiment) {
  SFrameDevProperty &grid = *w.DevProperty;
  const int row = RowOf(grid, "Source", "Attenuation");
  ASSERT_GT(row, 0);
  grid.SetRow(row);
  h.ClearSent();
  grid.AddToExperimentClick(grid.PopupMenu()->Items()->Items(0));
  const auto sent = h.SentOf(tcpEditTPLEXPfile);
  ASSERT_EQ(sent.size(), 1u);
  const auto axis = NestedItems(sent[0].Find(9));
  ASSERT_NE(ItemIn(axis, 2), nullptr);
  EXPECT_EQ(ItemIn(axis, 2)->Int(), 0x100);
  const auto var = NestedItems(ItemIn(NestedItems(ItemIn(axis, 4)), 22));
  ASSERT_TRUE(ItemIn(var, 0) && ItemIn(var, 48) && ItemIn(var, 58));
  EXPECT_EQ(ItemIn(var, 0)->Bytes, "Attenuation");
  EXPECT_EQ(ItemIn(var, 48)->Bytes, "Attenuation@Source");
  EXPECT_EQ(ItemIn(var, 58)->Bytes, "20 dB");
}

TEST_F(DevicePropertyInWindow, RunStateAndObserverLockTheGridAndPanels) {
  w.ApplyRunState(6, 1, 1);
  EXPECT_TRUE(w.DevProperty->ReadOnly());
  EXPECT_FALSE(w.UserDevicePanel1->Records.at(0).Control->Enabled());
  w.ApplyRunState(4, 1, 0);
  EXPECT_TRUE(w.DevProperty->ReadOnly());
  w.ApplyRunState(4, 1, 1);
  EXPECT_FALSE(w.DevProperty->ReadOnly());
  EXPECT_TRUE(w.UserDevicePanel1->Records.at(0).Control->Enabled());
}

TEST_F(DevicePropertyInWindow, ExperimentDeviceSettingsFillExpInfo) {
  SExperiment dataSet;
  dataSet.AddDeviceSettings("Source", "Attenuation", "12 dB");
  dataSet.AddDeviceSettings("Field", "Field", "3.48 kG");
  dataSet.AddDeviceSettings("aliases", "B0", "3.48 kG"); // no such device: nothing
  w.ShowExperimentDeviceSettings(&dataSet);
  auto expInfo = [&](const std::string &d, const std::string &p) {
    return static_cast<SFrameDevProperty::SPropertyNodeInfo *>(w.DevProperty->Copy().FindPropImage(d, p))->ExpInfo;
  };
  EXPECT_EQ(expInfo("Source", "Attenuation"), "12 dB");
  EXPECT_EQ(expInfo("Field", "Field"), "3.48 kG");
  EXPECT_EQ(expInfo("Source", "Frequency"), "");
  w.ShowExperimentDeviceSettings(nullptr);
}

TEST_F(DevicePropertyInWindow, PanelsLoadTheConfigurationsControls) {
  TFrameDeviceControl *p1 = w.UserDevicePanel1, *p2 = w.UserDevicePanel2;
  ASSERT_TRUE(p1 && p2);
  EXPECT_EQ(p1->Name(), "UserDevicePanel1");
  EXPECT_EQ(p1->Tag(), 1106);
  EXPECT_EQ(p2->Tag(), 1108);
  EXPECT_EQ(p1->ControlListItem, 26);
  EXPECT_EQ(p2->ControlListItem, 25);
  EXPECT_EQ(p1->Owner(), w.MultyPanel);
  EXPECT_FALSE(p1->Visible());
  ASSERT_EQ(p1->Records.size(), 1u);
  const auto &r = p1->Records[0];
  EXPECT_EQ(r.Kind, 2);
  EXPECT_EQ(r.Label, "Attenuation, dB");
  EXPECT_EQ(r.Property, "Attenuation");
  EXPECT_EQ(r.Device, "Source");
  EXPECT_EQ(r.Steps, 60);
  auto *bar = dynamic_cast<TScrollBar *>(r.Control);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->Position(), 20);
  EXPECT_TRUE(p2->Records.empty());
  // The view actions show the panels in the split panel's right-hand group, each at its own
  // height beside the other.
  w.ActionCustomDeviceView1->Execute();
  EXPECT_TRUE(w.ActionCustomDeviceView1->Checked());
  EXPECT_TRUE(p1->Visible());
  w.ActionCustomDeviceView2->Execute();
  EXPECT_TRUE(p2->Visible());
  EXPECT_EQ(p1->Height(), 2 * 12 + 24);
  EXPECT_EQ(p2->Height(), 2 * 12);
  EXPECT_EQ(p2->Top(), p1->Top() + p1->Height() + 8);
  w.ActionCustomDeviceView1->Execute();
  w.ActionCustomDeviceView2->Execute();
  EXPECT_FALSE(p1->Visible());
  // A bar moved by the operator one step sets the attenuation in the engine. (The step comes as
  // the bar's own action, as a held arrow repeats on a loaded machine.)
  h.ClearSent();
  bar->Bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_TRUE(h.PumpUntil([&] { return w.SpecImage.FindPropImage("Source", "Attenuation")->Value == 21; }));
}

// A configuration folder of its own, so that saving writes nowhere near the examples.
class DeviceControlSaving : public ::testing::Test {
protected:
  TempDir cfg;
  std::unique_ptr<SMainWindowHarness> h;
  void SetUp() override {
    h = HarnessOnExampleCopy(cfg.Path());
    ASSERT_TRUE(h->WaitConfiguration());
  }
  // Adds a control through the panel's menu, answering the picker and the options dialog.
  void AddThroughMenu(TFrameDeviceControl &panel, const std::string &target, const std::string &name,
                      int kind, double value) {
    h->ModalAnswer = [=](TForm &form) -> TModalResult {
      if (auto *picker = dynamic_cast<TNewVariable *>(&form)) {
        picker->EditProperty->SetText(target);
        picker->EditVariable->SetText(name);
        return mrOk;
      }
      if (auto *d = dynamic_cast<TFormDeviceControlOptions *>(&form)) {
        d->ComboControlOptions->SetItemIndex(kind);
        d->ComboControlOptionsChange(nullptr);
        d->EditValue->SetValue(value);
        shelltest::Click(d->BitBtn1);
        return d->ModalResult();
      }
      return mrCancel;
    };
    TPopupMenu::SetChooser([](TPopupMenu &menu, int, int) { menu.Items()->Items(0)->Click(); });
    Press(panel.Panel->Widget(), 5, 5, Qt::RightButton);
    Release(panel.Panel->Widget(), 5, 5, Qt::RightButton);
    TPopupMenu::SetChooser({});
    h->ModalAnswer = {};
  }
  std::vector<std::string> ReadSections(const std::string &file, const std::vector<std::string> &keys) {
    std::string cmd = std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR + "/tests/interop/read_cfg_sections.py " + file;
    for (const std::string &k : keys)
      cmd += " '" + k + "'";
    std::vector<std::string> lines;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
      return lines;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
      std::string l(line);
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
        l.pop_back();
      lines.push_back(l);
    }
    EXPECT_EQ(pclose(p), 0);
    return lines;
  }
};

TEST_F(DeviceControlSaving, PanelBuiltThroughTheMenuIsSavedAndReloaded) {
  TFormCorvane &w = *h->Window;
  // Control lists are an Expert's edit, in the engine and in the menus.
  w.Engine->LocalContext->AccessLevel.store(3);
  w.SetAccessLevel(3);
  AddThroughMenu(*w.UserDevicePanel1, "Frequency@Source", "Freq", 0, 0);
  AddThroughMenu(*w.UserDevicePanel2, "Attenuation@Source", "Quiet", 1, 40);
  ASSERT_TRUE(h->PumpUntil([&] {
    return w.SpecImage.UserControls.Size() == 2 && w.SpecImage.ScopeControls.Size() == 1;
  }));
  // The engine's list came back and the panels were rebuilt from it.
  ASSERT_EQ(w.UserDevicePanel1->Records.size(), 2u);
  EXPECT_EQ(w.UserDevicePanel1->Records[1].Label, "Freq");
  ASSERT_EQ(w.UserDevicePanel2->Records.size(), 1u);
  EXPECT_DOUBLE_EQ(w.UserDevicePanel2->Records[0].Value, 40);
  w.SendItems(tcpSaveCFGCFPfile, {SSerialBlock(0, int32_t(512)), SSerialBlock(1, std::string("saved.cfg"))});
  const std::string file = cfg.File("saved.cfg");
  ASSERT_TRUE(h->PumpUntil([&] { return std::filesystem::exists(file); }));
  h->PumpUntil([] { return false; }, 300); // the write finishes
  const auto lines = ReadSections(file, {"UserControls:controln", "UserControls:control0", "UserControls:control1",
                                         "ScopeWindow:controln", "ScopeWindow:control0"});
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "UserControls:controln=2");
  EXPECT_EQ(lines[1].rfind("UserControls:control0=2,Attenuation\\, dB,Attenuation@Source", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("UserControls:control1=0,Freq,Frequency@Source", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "ScopeWindow:controln=1");
  EXPECT_EQ(lines[4].rfind("ScopeWindow:control0=1,Quiet,Attenuation@Source", 0), 0u) << lines[4];
  // Loading the saved file gives the same controls.
  const std::vector<SCustomControl> before1(w.UserDevicePanel1->Records.begin(), w.UserDevicePanel1->Records.end());
  const std::vector<SCustomControl> before2(w.UserDevicePanel2->Records.begin(), w.UserDevicePanel2->Records.end());
  w.UserDevicePanel1->ClearControls();
  w.UserDevicePanel2->ClearControls();
  w.SendItems(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(512)), SSerialBlock(1, std::string("saved.cfg"))});
  ASSERT_TRUE(h->PumpUntil([&] { return w.UserDevicePanel1->Records.size() == 2 && w.UserDevicePanel2->Records.size() == 1; }));
  for (std::size_t k = 0; k < 2; ++k)
    EXPECT_TRUE(w.UserDevicePanel1->Records[k].SameContent(before1[k])) << k;
  EXPECT_TRUE(w.UserDevicePanel2->Records[0].SameContent(before2[0]));
}

} // namespace
