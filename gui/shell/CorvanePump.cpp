// The main window's message side: the refresh timer's pump run, the routing of each message to
// the window it is addressed to, and the messages child windows post when they close.
#include "gui/shell/CorvaneForm.h"

#include "components/MultyPanel.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "core/PerformanceCounter.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/OptionsForm.h"
#include "gui/views/FormScope.h"
#include "net/Server.h"
#include "platform/vcl/Forms.h"

#include <exception>

void TFormCorvane::RefreshTimerTimer(TObject *) {
  try {
    ProcessMessages();
  } catch (const std::exception &e) {
    Log(mlNotice, std::string("Error '") + e.what() + "' during command processing.");
  }
}

void TFormCorvane::ProcessMessages() {
  if (!pump_ || tornDown_)
    return;
  int64_t frequency = 0, start = 0;
  StartPerformanceCounter(frequency, start);
  const int before = pump_->StatusCountdown();
  pump_->Tick();
  // The status line clears itself a while after the last log line, unless it shows an error.
  if (before > 0 && pump_->StatusCountdown() == 0 && eErrStBar->Color() != clRed) {
    eErrStBar->SetText("");
    eErrStBar->SetColor(clBtnFace);
  }
  try {
    // The plots that report a pending update redraw here.
    if (Scope)
      Scope->RedrawIfRequired();
    for (const std::unique_ptr<SViewPort> &view : ViewPorts)
      view->RedrawIfRequired();
  } catch (const std::exception &e) {
    Log(mlNotice, std::string("Error '") + e.what() + "' during command visual updating.");
  }
  MainCounters.Add(4, ElapsedPerformanceTicks(start));
}

void TFormCorvane::Route(SDataBlock &block) {
  if (block.Handle != 0 && block.Handle != int32_t(Handle())) {
    // Every DDI window with that handle gets it; none: dropped without a line.
    for (SGUIDirectControl &d : DirectControls)
      if (d.Window && int32_t(d.Window->Handle()) == block.Handle)
        d.Window->ProcessBlock(block);
    return;
  }
  ProcessBlock(block);
}

void TFormCorvane::Dispatch(TMessage &message) {
  if (message.Msg == WM_CHILDWINDOW || message.Msg == WM_CHILDWINDOW_IGNORED) {
    OnChildWindowMessage(message);
    return;
  }
  TCVNetForm::Dispatch(message);
}

void TFormCorvane::DeleteChild(SChild which, TAction *action) {
  TForm *w = Children[which];
  Children[which] = nullptr;
  delete w;
  if (action)
    action->SetChecked(false);
}

void TFormCorvane::OnChildWindowMessage(TMessage &message) {
  if (message.Msg != WM_CHILDWINDOW)
    return; // WM_APP+201 is taken and ignored
  const int32_t code = int32_t(uint32_t(message.LParam) & 0xFFFF);
  switch (code) {
  case cwcSpectrometerConfig:
    DeleteChild(chSpectrometerConfig, DeviceConfig);
    break;
  case cwcPulseConfig:
    DeleteChild(chPulseConfig, PulseConfigAction);
    break;
  case cwcScope:
    if (Scope)
      Scope->SetActive(false);
    ScopeWindow->SetChecked(false);
    if (MultyPanel)
      MultyPanel->doLayout();
    break;
  case cwcNetworkMonitor:
    if (Children[chNetworkMonitor]) {
      Client->SetNetworkMonitor(nullptr);
      if (Scope)
        Scope->SetTCPIPOptions(GetTCPIPOptions()); // drops the monitor from the scope's link
      DeleteChild(chNetworkMonitor, nullptr);
    }
    NetworkMonitor->SetChecked(false);
    break;
  case cwcPassword:
    ApplyLevelFromChild(uint32_t(message.WParam));
    break;
  case cwcChat:
    DeleteChild(chChat, ActionChat);
    break;
  case cwcDirectControl: {
    // The closing window names itself by its id; without one every DDI window goes.
    const int32_t id = int32_t(uint32_t(message.WParam) & 0xFFFFFFFFu);
    for (SGUIDirectControl &d : DirectControls) {
      if (!d.Window || (id != 0 && d.Window->WindowId != id))
        continue;
      TCVNetForm *w = d.Window;
      d.Window = nullptr;
      delete w;
    }
    break;
  }
  case cwcSequence:
    CloseSequenceDisplay();
    break;
  case cwcCalibrations:
    DeleteChild(chCalibrations, OptionCalibration);
    break;
  case cwcScriptEditor:
    DeleteChild(chScriptEditor, ScriptEditor);
    break;
  case cwcReferenceData:
    DeleteChild(chReferenceData, HelpInfo);
    break;
  default:
    break;
  }
}
