// The editor experiment as the engine reports it: what each changed part of it changes in the
// main window (panels, view port 0, caption, run state, the error list and the page controls),
// and the two experiment view frames that show its axis lists.
#include "components/SpinEdit.h"
#include "core/MailBox.h"
#include "experiment/Experiment.h"
#include "experiment/Object.h"
#include "gui/editing/ExperimentViewFrame.h"
#include "gui/shell/CorvaneForm.h"
#include "gui/shell/GUIClient.h"
#include "gui/views/FormScope.h"
#include "platform/vcl/RadioGroup.h"

#include <sstream>

namespace {

constexpr int32_t kMaxErrorLine = 1023;
// Read-status bits of new values (sweep positions, repetitions, variable values): the frames
// redraw the cells that changed.
constexpr int32_t kValueBits = 0x11890;

// The update guard for a scope: change handlers send nothing while it is set.
class SUpdateGuard {
public:
  explicit SUpdateGuard(bool &guard) : guard_(guard), old_(guard) { guard_ = true; }
  ~SUpdateGuard() { guard_ = old_; }
  SUpdateGuard(const SUpdateGuard &) = delete;
  SUpdateGuard &operator=(const SUpdateGuard &) = delete;

private:
  bool &guard_;
  bool old_;
};

} // namespace

void TFormCorvane::ApplyEditorExperiment(SDataBlock &block) {
  if (Experiments.empty() || !Experiments[0])
    return;
  SExperiment &e = *Experiments[0];
  STCPIPSerialBlock msg(block);
  e.SetLive(false);
  int32_t status = e.Read(msg);
  if (status & SExperiment::esFailed) {
    Log(mlWarning, "Transfer error: " + e.GetErrorItems());
    e.ClearChanged();
    return;
  }
  auto changed = [&e](int item) { return e.itemFlags[item] == kItemChanged; };
  if (status & 0x20050) {
    RefreshExperimentPanels();
    status &= ~0x208d0;
  }
  if ((status & SExperiment::esSweepPositions) && !ViewPorts.empty())
    ViewPorts[0]->SyncWithExperiment(e);
  if (status & kValueBits)
    for (TframeExperimentView *frame : {ExpParTreeView, SetupParTreeView})
      if (frame)
        frame->UpdateChangedValues();
  if (changed(SExperiment::sidExpName))
    UpdateCaption(SpecImage.ConfigName);
  if (status & SExperiment::esWarmUp) {
    SUpdateGuard guard(ControlUpdateGuard);
    SetupWarmUpEditScans->SetValue(e.warmUpScans);
    SetupWarmUpEditTime->SetValue(e.warmUpTime);
  }
  if (status & SExperiment::esScope) {
    SUpdateGuard guard(ControlUpdateGuard);
    EditTrigger->SetValue(e.scopePosition);
    (e.scopeOnStart ? RadioBScopeStart : RadioBScopeEnd)->SetChecked(true);
  }
  if ((status & SExperiment::esScopeIntegration) && Scope) {
    // Each integration or baseline window the experiment changed, in the scope's order.
    using SSetter = void (TFormScope::*)(int);
    const std::pair<int, SSetter> setters[] = {
        {sidIFirstPoint, &TFormScope::SetBoxcarStart},    {sidIWidth, &TFormScope::SetBoxcarWidth},
        {sidBOption, &TFormScope::SetBaselineMode},       {sidBFirstPoint, &TFormScope::SetBaseline1Start},
        {sidBWidth, &TFormScope::SetBaseline1Width},      {sidBFirstPoint1, &TFormScope::SetBaseline2Start},
        {sidBWidth1, &TFormScope::SetBaseline2Width}};
    const SScopeIntegration &windows = e.scopeIntegration;
    for (const auto &[item, setter] : setters)
      if (windows.itemFlags[item] != 0)
        (Scope->*setter)(windows.value[item]);
  }
  if (changed(SExperiment::sidExpState))
    ApplyRunState(DaemonImage.GetState(), e.GetReady(), AccessLevel);
  if (changed(SExperiment::sidProgText) || changed(SExperiment::sidTriggers)) {
    SUpdateGuard guard(ControlUpdateGuard);
    EditTriggers->SetValue(e.GetTriggers());
  }
  if (changed(SExperiment::sidStreams))
    e.UpdateSignalAxisText();
  if (changed(SExperiment::sidDeviceSettings))
    ShowExperimentDeviceSettings(&e);
  if (changed(SExperiment::sidErrorEx)) {
    auto &lines = lbErrorDisplay->Lines();
    lines.Clear();
    lines.Add("Experiment errors:");
    std::istringstream text(e.errorText);
    for (std::string line; std::getline(text, line);)
      lines.Add(line.substr(0, kMaxErrorLine));
  }
  RefreshSetupControls(false);
  e.ClearChanged();
}

void TFormCorvane::BuildExperimentFrames() {
  ExpParTreeView = new TframeExperimentView(this, Client);
  ExpParTreeView->SetName("ExpParTreeView");
  ExpParTreeView->SetParent(TabExp);
  ExpParTreeView->SetAlign(alClient);
  ExpParTreeView->SetTag(0);
  ExpParTreeView->SetSpecImage(&SpecImage);
  ExpParTreeView->SetPulseConfig(&PulseConfig);
  ExpParTreeView->OnNewQuickSet = [this](int, const std::string &variable, const std::string &value) {
    NewActiveVariableDialog(variable, value);
  };
  // The set-up list has no pulse-shape parameters to look up.
  SetupParTreeView = new TframeExperimentView(this, Client);
  SetupParTreeView->SetName("SetupParTreeView");
  SetupParTreeView->SetParent(TabSetup);
  SetupParTreeView->SetAlign(alClient);
  SetupParTreeView->SetTag(1);
  SetupParTreeView->SetSpecImage(&SpecImage);
  pconExpTabs->OnChange = [this](TObject *sender) { pconExpTabsChange(sender); };
}

void TFormCorvane::pconExpTabsChange(TObject *) {
  // A page's frame may have been resized while hidden.
  TTabSheet *page = pconExpTabs->ActivePage();
  if (page == TabSetup && SetupParTreeView)
    SetupParTreeView->FrameResize();
  else if (page == TabExp && ExpParTreeView)
    ExpParTreeView->FrameResize();
}

void TFormCorvane::RefreshExperimentPanels() {
  if (Experiments.empty() || !Experiments[0])
    return;
  SExperiment &editor = *Experiments[0];
  {
    SExperimentLock lock(editor);
    if (ExpParTreeView) {
      ExpParTreeView->SetExperiment(&editor.sweepAxes);
      ExpParTreeView->RestoreSelection();
    }
    if (SetupParTreeView) {
      SetupParTreeView->SetExperiment(&editor.setupAxes);
      SetupParTreeView->RestoreSelection();
    }
    FillStreamAxisList(editor.streamAxis);
  }
  // Rebuilt streams are picked up by the view ports that show the editor experiment.
  for (const std::unique_ptr<SViewPort> &view : ViewPorts)
    if (view->ShowsExperiment(&editor))
      view->SetTraceSource(&editor, 0, true);
  UpdateRunView();
}
