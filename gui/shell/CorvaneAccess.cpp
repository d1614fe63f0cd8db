// The main window's access levels. The engine grants them: the four access actions queue a
// request for the window itself, Observer and Basic go to the engine at once, Advanced and Expert
// through the password dialog, whose text goes to the engine in the login and nowhere else. The
// level the engine answers with is applied over every control that would send what the engine
// refuses below it.
#include "components/SpinEdit.h"
#include "gui/shell/ConfigWindows.h"
#include "gui/shell/CommandInterpreter.h"
#include "gui/shell/CorvaneForm.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/PasswordForm.h"
#include "gui/shell/ScriptEditorForm.h"
#include "core/MailBox.h"
#include "experiment/Experiment.h"
#include "net/AccessTable.h"

namespace {

constexpr int32_t kItemLevel = 24, kItemPassword = 25; // of tcpPeerThreadConfig
constexpr int kAccessGroup = 12;

} // namespace

void TFormCorvane::BuildAccessActions(TMenuItem *menu) {
  auto action = [this](const std::string &name, const std::string &caption) {
    TAction *a = NewAction(name, caption);
    a->SetCategory("Access");
    a->SetGroupIndex(kAccessGroup);
    a->OnExecute = [this](TObject *sender) { AccessChangeExecute(sender); };
    return a;
  };
  AccessObserver = action("AccessObserver", "Observer Mode");
  AccessGreen = action("AccessGreen", "Bacic Access");
  AccessYellow = action("AccessYellow", "Advanced Access");
  AccessRed = action("AccessRed", "Expert Access");
  auto *line = new TMenuItem(this);
  line->SetName("NAccess");
  line->Caption = "-";
  menu->Add(line);
  for (TAction *a : {AccessObserver, AccessGreen, AccessYellow, AccessRed}) {
    auto *m = new TMenuItem(this);
    m->SetName(a->Name() + "1");
    m->SetAction(a);
    menu->Add(m);
  }
}

void TFormCorvane::AccessChangeExecute(TObject *sender) {
  const int32_t level = sender == AccessRed ? alExpert : sender == AccessYellow ? alAdvanced
                                                     : sender == AccessGreen  ? alBasic
                                                                              : alObserver;
  // The request goes into the window's own queue; the interpreter takes it at the next tick.
  if (Client)
    Client->PushIncoming(NewLocalClientState(Client, 1, level));
}

TFormPassword *TFormCorvane::PasswordDialog() const { return dynamic_cast<TFormPassword *>(Children[chPassword]); }

void TFormCorvane::ShowPasswordDialog(int32_t level) {
  TFormPassword *dialog = PasswordDialog();
  if (!dialog) {
    if (Children[chPassword])
      DeleteChild(chPassword, nullptr);
    dialog = new TFormPassword(this, level);
    Children[chPassword] = dialog;
  } else {
    dialog->SetRequestedLevel(level);
  }
  dialog->Show();
}

void TFormCorvane::ApplyLevelFromChild(uint32_t wParam) {
  int32_t level = (wParam & 0xFFFF) != 0 ? alBasic : alObserver;
  std::string password;
  bool login = false;
  // Only a dialog whose OK was pressed is evaluated; one that is still open goes unread.
  if (TFormPassword *dialog = PasswordDialog())
    if (dialog->OkPressed() && (dialog->RequestedLevel() == alAdvanced || dialog->RequestedLevel() == alExpert)) {
      level = dialog->RequestedLevel();
      password = dialog->TakeTypedText();
      login = true;
    }
  if (Children[chPassword])
    DeleteChild(chPassword, nullptr);
  // Observer and Basic are granted at once, so the window takes them now; the higher levels
  // wait for the engine's answer (a wrong password gives Observer, none set keeps the level).
  if (!login)
    SetAccessLevel(level);
  // Without a link the login would wait in the client's queue for whichever engine comes next.
  if (!Client || !(Client->IsConnected() || Client->GetPeer() != nullptr)) {
    if (login)
      Log(mlWarning, "No engine is linked; the access level stays " + AccessLevelName(AccessLevel) + ".");
    WipeText(password);
    return;
  }
  std::vector<SSerialBlock> items{SSerialBlock(kItemLevel, level)};
  if (login)
    items.emplace_back(kItemPassword, password);
  WipeText(password);
  SendItems(tcpPeerThreadConfig, std::move(items));
}

void TFormCorvane::SetAccessLevel(int32_t level) {
  AccessLevel = level < alObserver ? alObserver : level > alExpert ? alExpert : level;
  const std::pair<TAction *, int32_t> marks[] = {
      {AccessObserver, alObserver}, {AccessGreen, alBasic}, {AccessYellow, alAdvanced}, {AccessRed, alExpert}};
  for (auto [action, mark] : marks)
    if (action && mark != AccessLevel)
      action->SetChecked(false);
  for (auto [action, mark] : marks)
    if (action && mark == AccessLevel)
      action->SetChecked(true);
  const SExperiment *editor = Experiments.empty() ? nullptr : Experiments[0].get();
  ApplyRunState(DaemonImage.GetState(), editor ? editor->GetReady() : 0, AccessLevel);
  ApplyAccessRule();
  if (auto *pulse = dynamic_cast<SPulseConfigView *>(Children[chPulseConfig]))
    pulse->SetAccessLevel(AccessLevel);
  // An open script editor runs scripts only from Experts, as the engine takes them.
  if (auto *scripts = dynamic_cast<TFormScriptEditor *>(Children[chScriptEditor]))
    scripts->SetAccessLevel(AccessLevel);
  ApplyInstrumentAccess();
  if (auto *config = dynamic_cast<SSpectrometerConfigView *>(Children[chSpectrometerConfig]))
    config->SetAccessLevel(AccessLevel);
}

std::vector<TFormCorvane::SAccessGate> TFormCorvane::AccessGates() {
  // The state and access rule sets the controls that the run state decides too (and the
  // experiment page's level-only ones); these are the rest.
  return {
      // Basic: the queue folders go to the daemon.
      {nullptr, eQueueDir, alBasic},
      {nullptr, eQueueSubFolder, alBasic},
      // Basic: the queue edits the state rule leaves alone, the auto-save settings and the
      // quick-set edits of the experiment.
      {ExpBatchUp, nullptr, alBasic},
      {ExpBatchDn, nullptr, alBasic},
      {BatchOptions, nullptr, alBasic},
      {actFileAutoSaveOptions, nullptr, alBasic},
      {actActVarPush, nullptr, alBasic},
      {actActVarPushAll, nullptr, alBasic},
  };
}

void TFormCorvane::ApplyAccessRule() {
  for (const SAccessGate &g : AccessGates()) {
    const bool on = AccessLevel >= g.Level;
    if (g.Action)
      g.Action->SetEnabled(on);
    if (g.Control)
      g.Control->SetEnabled(on);
  }
}
