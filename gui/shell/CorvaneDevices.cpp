// The main window's device page and its two device-control panels: the property grid on the
// "devices" tab, fed with every configuration message and turned into messages by the window,
// the panels in the split panel's right-hand group, and the values an experiment recorded.
#include "gui/shell/CorvaneForm.h"

#include "components/MultyPanel.h"
#include "experiment/Experiment.h"
#include "gui/config/DeviceControlFrame.h"
#include "gui/config/DeviceProperty.h"

namespace {

enum : int32_t { kStateRun = 6, kLevelObserver = 0, kLevelExpert = 3 };

} // namespace

void TFormCorvane::BuildDeviceFrames() {
  DevProperty = new SFrameDevProperty(this);
  DevProperty->SetName("DevProperty");
  DevProperty->SetParent(TabDevPars);
  DevProperty->SetAlign(alClient);
  DevProperty->DeviceColor = 0x77EEFF;
  DevProperty->PropertyColor = 0xDDF0FF;
  DevProperty->OnPropertyChanged = [this](TObject *grid, int i, int j, double value) {
    DevPropertyPropertyChanged(grid, i, j, value);
  };
  DevProperty->OnAddParameter = [this](TObject *grid, const std::string &property, const std::string &device,
                                       const std::string &value, int destination) {
    DeviceEditFrameAddParameter(grid, property, device, value, destination);
  };
  DevProperty->SetShowExpInfo(false); // "Hide Exp Info": two half-width columns to start with

  auto panel = [this](const char *name, int tag, int32_t listItem, TAction *action) {
    auto *p = new TFrameDeviceControl(MultyPanel, &SpecImage);
    p->SetName(name);
    p->SetParent(MultyPanel);
    p->SetAlign(alCustom);
    p->SetTag(tag);
    p->SetVisible(false);
    p->ControlListItem = listItem;
    AttachedFrames.push_back(p);
    action->SetChecked(false);
    action->SetEnabled(true); // off until the panel exists
    return p;
  };
  UserDevicePanel1 = panel("UserDevicePanel1", 1106, SSpecImage::siUserControls, ActionCustomDeviceView1);
  UserDevicePanel2 = panel("UserDevicePanel2", 1108, SSpecImage::siScopeControls, ActionCustomDeviceView2);
}

void TFormCorvane::DeviceFramesFollow(STCPIPSerialBlock &message, bool wholeConfiguration) {
  if (DevProperty)
    DevProperty->PropertyChanged(message);
  bool reloaded = false;
  if (UserDevicePanel1 && (wholeConfiguration || SpecImage.Changed[SSpecImage::siUserControls])) {
    UserDevicePanel1->LoadControls(SpecImage.UserControls);
    reloaded = true;
  }
  if (UserDevicePanel2 && (wholeConfiguration || SpecImage.Changed[SSpecImage::siScopeControls])) {
    UserDevicePanel2->LoadControls(SpecImage.ScopeControls);
    reloaded = true;
  }
  for (TFrameAttached *frame : AttachedFrames)
    frame->UpdateControls();
  if (reloaded && MultyPanel)
    MultyPanel->doLayout(); // a panel's height follows its list
}

void TFormCorvane::ApplyDeviceFramesState(int32_t state, int32_t level) {
  const bool locked = state == kStateRun || level == kLevelObserver;
  if (DevProperty)
    DevProperty->SetReadOnly(locked);
  for (TFrameDeviceControl *p : {UserDevicePanel1, UserDevicePanel2}) {
    if (!p)
      continue;
    p->SetEnabled(!locked);
    // The engine takes a changed control list from an Expert only.
    for (TPopupMenu *menu : {p->FrameMenu, p->ControlMenu})
      for (int k = 0; k < menu->Items()->Count(); ++k)
        menu->Items()->Items(k)->Enabled = level >= kLevelExpert;
  }
}

void TFormCorvane::DeleteDeviceFrames() {
  AttachedFrames.clear();
  if (DevProperty)
    DevProperty->Clear();
  delete DevProperty;
  DevProperty = nullptr;
  delete UserDevicePanel2;
  UserDevicePanel2 = nullptr;
  delete UserDevicePanel1;
  UserDevicePanel1 = nullptr;
}

void TFormCorvane::ShowExperimentDeviceSettings(SExperiment *experiment) {
  if (!experiment || !DevProperty)
    return;
  for (const SDeviceSettings &s : experiment->deviceSettings)
    DevProperty->SetPropertyExpInfo(s.deviceName, s.key, s.value);
  DevProperty->Invalidate();
}
