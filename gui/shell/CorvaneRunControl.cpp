// The main window's run requests: Run, Tune, Finish, Pause, Terminate and the queue start, the
// infinite-scan, repeat-queue and storing toggles, automatic saving, Force Termination and Copy
// To Editor. Each press becomes daemon edits and a state request to the engine's experiment
// daemon; what the buttons show follows the daemon image the engine sends back.
#include "gui/shell/CorvaneForm.h"

#include "core/MessageIds.h"
#include "experiment/Experiment.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/OptionsForm.h"
#include "gui/shell/StorageStreamDialog.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/RichEdit.h"

#include <filesystem>

namespace {

// The options numbers index Options, the kState values are both what is requested of the daemon
// and what DaemonImage.GetState() is compared with, and the kItem values number the entries of a
// tcpEditDemon message. All of them are shared numbering with the engine or the options store, so
// changing one here alone sends a different setting.
enum : int32_t {
  kOptDirFormat = 7,
  kOptQueueDialog = 105,
  kOptAddToQueue = 106,
  kStateIdle = 4,
  kStateTune = 5,
  kStateRun = 6,
  kStateRunQueue = 7,
  kStatePause = 8,
  kItemAutoSave = 14,
  kItemTemplate = 18,
  kItemFolder = 29,
  kItemSubFolder = 30,
  kItemContinuous = 10,
  kItemRepeatQueue = 11,
  kItemFinish = 12,
  kItemStoring = 33,
  kItemScanStage = 15,
  kItemFinalStage = 16,
  kItemTimedStage = 17,
  kItemInterval = 19,
  // The MATLAB texts take consecutive item numbers counted up from this one, so kMatlabTextCount
  // must stay small enough to end before kItemFinalFormat at 31.
  kItemFirstMatlabText = 20,
  kItemFinalFormat = 31,
  kItemStreamFormat = 32,
  kLevelExpert = 3,
};

const char *const kExperimentDaemon = "experiment";

// Whether a folder lies at or below the root, compared lexically after both are made absolute
// and cleaned (the engine's own check is the one that counts; this one spares the round trip).
bool IsBelow(const std::string &root, const std::string &folder) {
  namespace fs = std::filesystem;
  // The error code overloads keep a missing or unreadable folder from throwing out of a button
  // press. With root /data, the folder /data/may/a gives the relative path may/a and passes, while
  // /data2 gives ../data2 and is refused because its first component is "..". An empty root
  // refuses everything.
  std::error_code ec;
  const fs::path r = fs::weakly_canonical(fs::absolute(root, ec), ec).lexically_normal();
  const fs::path f = fs::weakly_canonical(fs::absolute(folder, ec), ec).lexically_normal();
  const fs::path rel = f.lexically_relative(r);
  return !root.empty() && !rel.empty() && *rel.begin() != "..";
}

} // namespace

// Needs the actions, buttons and popup that BuildRunPanel creates, so it must run after it.
// Setting the list's OnExecute also matters to ApplyRunState, which keeps the run actions disabled
// for as long as that handler is empty.
void TFormCorvane::BuildRunControls() {
  actStateButtons->OnExecute = [this](TAction *a, bool &handled) { actStateButtonsExecute(a, handled); };
  ButtonRun->OnClick = [this](TObject *s) { ButtonRunClick(s); };
  ButtonTune->OnClick = [this](TObject *s) { ButtonTuneClick(s); };
  ButtonFinish->OnClick = [this](TObject *s) { ButtonFinishClick(s); };
  ButtonPause->OnClick = [this](TObject *s) { ButtonPauseClick(s); };
  ButtonBatch->OnClick = [this](TObject *s) { ButtonBatchClick(s); };
  ExpInfiniteReps->OnExecute = [this](TObject *s) { ExpInfiniteRepsExecute(s); };
  BatchInfiniteRep->OnExecute = [this](TObject *s) { BatchInfiniteRepExecute(s); };
  ExpNoStoring->OnExecute = [this](TObject *s) { ExpNoStoringExecute(s); };
  if (!actFileAutoSave)
    actFileAutoSave = NewAction("actFileAutoSave", "Automatic saving");
  actFileAutoSave->OnExecute = [this](TObject *s) { actFileAutoSaveExecute(s); };
  actFileAutoSaveOptions = NewAction("actFileAutoSaveOptions", "Automatic saving options");
  actFileAutoSaveOptions->OnExecute = [this](TObject *s) { actFileAutoSaveOptionsExecute(s); };
  // Both beside the set-up page's saving controls.
  if (TWinControl *saving = SetupComboDataStream ? SetupComboDataStream->Parent() : nullptr) {
    int top = 4;
    // The two buttons stack 26 pixels apart, at top 4 and 30. Each forwards its click to its
    // action and follows the action's enabled state through the change listener, so ApplyRunState
    // has to deal with the action alone.
    for (TAction *a : {actFileAutoSave, actFileAutoSaveOptions}) {
      auto *b = new TSpeedButton(this);
      b->SetName("btn" + a->Name());
      b->SetParent(saving);
      b->SetCaption(a == actFileAutoSave ? "Auto save" : "Options...");
      b->SetHint(a->Caption());
      b->SetShowHint(true);
      b->SetBounds(276, top, 90, 22);
      b->OnClick = [a](TObject *) { a->Execute(); };
      a->AddChangeListener([a, b] { b->SetEnabled(a->Enabled()); });
      top += 26;
    }
  }
  if (!ExperimentCopyFromData)
    ExperimentCopyFromData = NewAction("ExperimentCopyFromData", "Copy To Editor");
  ExperimentCopyFromData->OnExecute = [this](TObject *s) { ExperimentCopyFromDataExecute(s); };
  // The storing menu's entries carry the wait count they stand for (-1 suppress storing).
  TMenuItem *items = SuppressStoringPopup->Items();
  // BuildRunPanel fills the popup without a -2 entry, so one is added here; the search first keeps
  // it from appearing twice.
  bool restart = false;
  for (int i = 0; i < items->Count(); ++i)
    restart = restart || items->Items(i)->Tag() == -2;
  if (!restart) {
    auto *m = new TMenuItem(this);
    m->Caption = "Restart scan";
    m->SetTag(-2);
    items->Add(m);
  }
  // The handlers are attached after the restart entry is added, so it gets one as well. The tag is
  // copied into the handler now, which means a tag changed later has no effect on what the entry
  // sends.
  for (int i = 0; i < items->Count(); ++i) {
    TMenuItem *m = items->Items(i);
    if (!m->IsLine())
      m->OnClick = [this, count = m->Tag()](TObject *) { ApplySuppressionWait(count); };
  }
}

void TFormCorvane::SendDaemonState(int32_t state) {
  SendItems(tcpDaemonState, {SSerialBlock(0, state), SSerialBlock(1, kExperimentDaemon)});
}

void TFormCorvane::CompileIfModified() {
  if (RichEditPPL && RichEditPPL->Modified())
    ButtonCompileClick(nullptr);
}

// A refusal is logged here, so callers simply return. They ask only when the directory format
// option is 0, the one case in which they send the folder at all.
bool TFormCorvane::QueueDirAllowed() {
  // In the server role the engine takes this window's folder as it is: keep it under the data
  // root the window pushed, as the engine keeps a remote client's.
  if (NetworkRole != nrServer || IsBelow(DaemonImage.autoSave.folder, eQueueDir->Text()))
    return true;
  Log(mlError, "The folder '" + eQueueDir->Text() + "' is outside the data folder '" + DaemonImage.autoSave.folder +
                   "'; the experiment is not started.");
  return false;
}

// Single handler for every action of the list. An action it does not know leaves handled false, so
// an action added to the list needs its own branch here.
void TFormCorvane::actStateButtonsExecute(TAction *action, bool &handled) {
  handled = true;
  ClearErrorStatusBar();
  const bool userPath = Options->GetIntValue(kOptDirFormat) == 0;
  if (action == ActionRun) {
    // Compiling comes before the edits and the state request, so that a changed pulse program is
    // submitted ahead of the start.
    CompileIfModified();
    if (userPath) {
      if (!QueueDirAllowed())
        return;
      SendItems(tcpEditDemon, {SSerialBlock(kItemFolder, eQueueDir->Text())});
    }
    SendItems(tcpEditDemon, {SSerialBlock(kItemTemplate, eQueueTemplate->Text())});
    SendItems(tcpEditDemon, {SSerialBlock(kItemSubFolder, eQueueSubFolder->Text())});
    // Start is requested only if there is an experiment in the editor and the unsaved-data
    // question lets it go on; a Cancel there ends the press without a state request.
    if (!Experiments.empty() && ConfirmUnsavedData(Experiments[0].get()))
      SendDaemonState(kStateRun);
  } else if (action == ActionTune) {
    CompileIfModified();
    if (!Experiments.empty() && ConfirmUnsavedData(Experiments[0].get()))
      SendDaemonState(kStateTune);
  } else if (action == ActionFinish) {
    // Finish is a toggle: the opposite of the daemon's current flag is sent, so a second press
    // withdraws the first. The check mark is set at once and set again from the image when the
    // daemon reports the item.
    const int32_t finish = DaemonImage.finish.load() == 0 ? 1 : 0;
    SendItems(tcpEditDemon, {SSerialBlock(kItemFinish, finish)});
    ActionFinish->SetChecked(finish != 0);
  } else if (action == ActionTerminate || action == ActionReset) {
    SendDaemonState(kStateIdle);
  } else if (action == ActionPause) {
    SendDaemonState(kStatePause);
  } else if (action == ActionQueue) {
    // The template dialog and the folder check both come before the first message, so backing out
    // or being refused leaves the daemon's settings untouched.
    if (Options->GetBoolValue(kOptQueueDialog) && !ChooseQueueTemplate())
      return;
    if (userPath && !QueueDirAllowed())
      return;
    SendItems(tcpEditDemon, {SSerialBlock(kItemTemplate, eQueueTemplate->Text())});
    SendItems(tcpEditDemon, {SSerialBlock(kItemSubFolder, eQueueSubFolder->Text())});
    if (userPath)
      SendItems(tcpEditDemon, {SSerialBlock(kItemFolder, eQueueDir->Text())});
    // With an empty queue a non-zero option adds the editor's experiment first. A value of 1
    // leaves the new job as it was added, 5 edits item 3 of job 0 to 5, and -1 edits it to 0.
    // Index 0 is right because the queue was empty before the addition.
    const int32_t add = Options->GetIntValue(kOptAddToQueue);
    if (Queue.GetCount() == 0 && add != 0) {
      ExpAddExpToBatchExecute(nullptr);
      if (add != 1) {
        SSerialBlock job(0);
        job.PackOne(SSerialBlock(3, add == -1 ? int32_t(0) : add));
        SendItems(tcpEditBatch, {SSerialBlock(2, int32_t(0)), job});
      }
    }
    // Sent last, so the queue starts with the template, folders and job edits already delivered.
    SendDaemonState(kStateRunQueue);
  } else {
    handled = false;
  }
}

// One button both starts and stops: in idle it runs, in any other state it terminates.
// ApplyRunState changes the caption to match and disables the button below idle.
void TFormCorvane::ButtonRunClick(TObject *) {
  (DaemonImage.GetState() == kStateIdle ? ActionRun : ActionTerminate)->Execute();
}

void TFormCorvane::ButtonTuneClick(TObject *) {
  (DaemonImage.GetState() == kStateIdle ? ActionTune : ActionTerminate)->Execute();
}

void TFormCorvane::ButtonFinishClick(TObject *) { ActionFinish->Execute(); }
void TFormCorvane::ButtonPauseClick(TObject *) { ActionPause->Execute(); }
void TFormCorvane::ButtonBatchClick(TObject *) { ActionQueue->Execute(); }

// The mark flips before the daemon answers; UpdateDaemonInfo then sets it to the value the daemon
// reports for the item.
void TFormCorvane::ExpInfiniteRepsExecute(TObject *) {
  ExpInfiniteReps->SetChecked(!ExpInfiniteReps->Checked());
  SendItems(tcpEditDemon, {SSerialBlock(kItemContinuous, int32_t(ExpInfiniteReps->Checked() ? 1 : 0))});
}

void TFormCorvane::BatchInfiniteRepExecute(TObject *) {
  BatchInfiniteRep->SetChecked(!BatchInfiniteRep->Checked());
  SendItems(tcpEditDemon, {SSerialBlock(kItemRepeatQueue, int32_t(BatchInfiniteRep->Checked() ? 1 : 0))});
}

// Sends 0 when storing is being suppressed now, otherwise the last chosen wait count, for example
// 5 after "Wait 5 scans" or -1 for plain suppression.
void TFormCorvane::ExpNoStoringExecute(TObject *) {
  // The check mark follows the daemon image when it comes back.
  SendItems(tcpEditDemon, {SSerialBlock(kItemStoring, ExpNoStoring->Checked() ? int32_t(0) : SuppressStoringWait)});
}

void TFormCorvane::SuppressWaitClick(TObject *sender) {
  // The choices by their place in the menu: suppress, wait 1, 2, 3, 5 or 10 scans, restart.
  static constexpr int32_t kCounts[] = {-1, 1, 2, 3, 5, 10, -2};
  const auto *item = dynamic_cast<const TMenuItem *>(sender);
  const int tag = item ? item->Tag() : -1;
  // The tag here is a position, not a count: position 4 gives 5 scans. A sender that is no menu
  // item, or a tag outside 0 to 6, gives 0, which means storing is not suppressed.
  ApplySuppressionWait(tag >= 0 && tag < 7 ? kCounts[tag] : 0);
}

// The count is remembered first because ExpNoStoringExecute sends the remembered value. When
// suppression is already on, executing the action would switch it off, so the new count is sent
// directly instead.
void TFormCorvane::ApplySuppressionWait(int32_t count) {
  SuppressStoringWait = count;
  if (ExpNoStoring->Checked())
    SendItems(tcpEditDemon, {SSerialBlock(kItemStoring, SuppressStoringWait)});
  else
    ExpNoStoring->Execute();
}

// Works on all the automatic saving together: if any kind is on it sends 0, and if none is on it
// sends 1.
void TFormCorvane::actFileAutoSaveExecute(TObject *) {
  SendItems(tcpEditDemon, {SSerialBlock(kItemAutoSave, int32_t(DaemonImage.IsAnySaveOn() ? 0 : 1))});
}

void TFormCorvane::actFileAutoSaveOptionsExecute(TObject *) {
  // The dialog starts from the settings last received from the daemon. OK changes nothing locally;
  // the result goes out as a daemon edit, and the image follows when the engine reports back.
  TStorageStreamForm dialog(this, DaemonImage.autoSave);
  dialog.SetMatlabTextsEnabled(AccessLevel >= kLevelExpert);
  if (dialog.ShowModal() != mrOk)
    return;
  const SAutoSaveOptions &r = dialog.Result();
  std::vector<SSerialBlock> items = {SSerialBlock(kItemFinalStage, r.finalStage),
                                     SSerialBlock(kItemTimedStage, r.timedStage),
                                     SSerialBlock(kItemScanStage, r.scanStage), SSerialBlock(kItemInterval, r.interval)};
  // The engine refuses the whole edit when it holds an item above the sender's level.
  if (AccessLevel >= kLevelExpert)
    for (int i = 0; i < SAutoSaveOptions::kMatlabTextCount; ++i)
      items.emplace_back(kItemFirstMatlabText + i, r.matlabTexts[std::size_t(i)]);
  items.emplace_back(kItemFinalFormat, r.finalFormat);
  items.emplace_back(kItemStreamFormat, r.streamFormat);
  SendItems(tcpEditDemon, std::move(items));
}

// Replaces the editor's experiment with the selected data set, so the question about unsaved data
// is about the experiment being replaced, not the one copied. The data set must be written before
// Finalize closes the message, and Finalize must come before Send.
void TFormCorvane::ExperimentCopyFromDataExecute(TObject *) {
  SExperiment *data = SelectedDataSet();
  if (!data || Experiments.empty() || !ConfirmUnsavedData(Experiments[0].get()))
    return;
  auto *b = new STCPIPSerialBlock(tcpSendTPLEXPfile);
  data->Write(*b, 0);
  b->Finalize();
  Client->Send(b);
}
