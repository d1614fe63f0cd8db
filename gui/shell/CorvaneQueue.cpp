// The main window's experiment queue: the queue page with its list of the engine's jobs, adding
// the editor experiment, removing, moving and emptying jobs, copying one back to the editor, the
// job options, and the queue template dialog that names the files of a queue run. The window
// never edits its queue copy: each action is one queue edit to the engine, whose answer rebuilds
// the list.
#include "gui/shell/CorvaneForm.h"

#include "core/MessageIds.h"
#include "core/PathHelpers.h"
#include "experiment/Experiment.h"
#include "core/MailBox.h"
#include "gui/shell/BatchOptionsForm.h"
#include "gui/shell/DataPathFormat.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/OptionsForm.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/PaneFileDialog.h"
#include "platform/vcl/ToolBar.h"

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// Turns clicks on the queue page into messages to the engine and reads the answers' result from
// Queue. The row selected in ListBoxQueue is the job's index both in Queue and in the edits sent.
// Edits go out as tcpEditBatch items, with a job's fields nested in an inner block, while copying
// a job to the editor sends its whole experiment under another message. The template dialog sends
// nothing: it fills the folder and file name boxes, from which QueueFolder puts together the path.
enum : int32_t {
  kOptExpDir = 4,
  kOptDirFormat = 7,
  kOptLastSaveDir = 9,
  // Items of a queue edit.
  kQueueJob = 0,
  kQueueRebuild = 1,
  kQueueSelect = 2,
  kQueueAppend = 3,
  kQueueDelete = 4,
  kQueueUp = 5,
  kQueueDown = 6,
  // Items of one job.
  kJobExperiment = 0,
  kJobName = 1,
  kJobStartRule = 2,
  kJobRepeat = 3,
  kJobStartTime = 4,
};

// One single-item queue edit.
SSerialBlock Item(int32_t tag, int32_t value) { return SSerialBlock(tag, value); }

} // namespace

void TFormCorvane::BuildQueuePage() {
  TabQueue->SetHint("The queue of jobs. Allows to execute multiple experiments");
  // Takes the member pointer by reference and creates the action only if it is still null.
  // Caption, hint, category and handler are set either way, so an action made earlier ends up the
  // same as a new one.
  auto action = [this](TAction *&a, const std::string &name, const std::string &caption, const std::string &hint,
                       std::function<void()> run) {
    if (!a)
      a = NewAction(name, caption, hint);
    a->SetCaption(caption);
    a->SetHint(hint);
    a->SetCategory("Batch");
    a->OnExecute = [run = std::move(run)](TObject *) { run(); };
  };
  action(ExpAddExpToBatch, "ExpAddExpToBatch", "Add to Queue", "Add experiment from Editor to Queue",
         [this] { ExpAddExpToBatchExecute(nullptr); });
  action(ExpFromBatch, "ExpFromBatch", "Copy To Editor", "Copy experiment from Queue to Editor",
         [this] { ExpFromBatchExecute(nullptr); });
  action(ExpRemoveFromBatch, "ExpRemoveFromBatch", "Remove from Queue", "Remove experiment from Queue",
         [this] { SendItems(tcpEditBatch, {Item(kQueueDelete, ListBoxQueue->ItemIndex())}); });
  // Emptying is sent as one rebuild item with value 0, not as a delete for each job.
  action(ExpRemoveAllFromBatch, "ExpRemoveAllFromBatch", "Empty the Queue", "Remove all experiment from Queue",
         [this] { SendItems(tcpEditBatch, {Item(kQueueRebuild, 0)}); });
  action(ExpBatchUp, "ExpBatchUp", "Move Up", "Move experiment up in Queue", [this] {
    // ItemIndex is negative when no row is selected, and then nothing is sent.
    if (ListBoxQueue->ItemIndex() >= 0)
      SendItems(tcpEditBatch, {Item(kQueueUp, ListBoxQueue->ItemIndex())});
  });
  action(ExpBatchDn, "ExpBatchDn", "Move Down", "Move experiment down in Queue", [this] {
    if (ListBoxQueue->ItemIndex() >= 0)
      SendItems(tcpEditBatch, {Item(kQueueDown, ListBoxQueue->ItemIndex())});
  });
  action(BatchOptions, "BatchOptions", "Job Options", "Experiment options", [this] { BatchOptionsExecute(nullptr); });

  // The tool bar: the queue run and repeat buttons, then the queue edits.
  auto *bar = new TToolBar(this);
  bar->SetName("ToolBarQueue");
  bar->SetParent(TabQueue);
  bar->SetAlign(alTop);
  bar->SetHeight(26);
  bar->SetButtonSize(52, 22);
  // The table copies the action pointers, so it has to come after the actions are created:
  // NewToolButton turns a null pointer into a separator. ActionQueue and BatchInfiniteRep are not
  // created here and must already exist.
  const struct {
    TAction *action;
    const char *caption;
  } buttons[] = {{ActionQueue, "Queue"},       {BatchInfiniteRep, "Repeat"}, {ExpAddExpToBatch, "Add"},
                 {ExpFromBatch, "Copy"},       {ExpRemoveFromBatch, "Remove"}, {ExpRemoveAllFromBatch, "Empty"},
                 {nullptr, ""},                {BatchOptions, "Options"}};
  for (const auto &[a, caption] : buttons)
    NewToolButton(bar, a, caption, false);

  ListBoxQueue->OnDblClick = [this](TObject *) {
    // Without this test a double click with no job selected would log the notice of
    // BatchOptionsExecute.
    if (ListBoxQueue->ItemIndex() >= 0)
      BatchOptionsExecute(nullptr);
  };
  PopupMenuQueue = new TPopupMenu(this);
  PopupMenuQueue->SetName("PopupMenuQueue");
  // The casts give the separators the type TAction *; a bare nullptr has its own type, and the
  // element type of the list could not be deduced.
  for (TAction *a : {ExpBatchUp, ExpBatchDn, static_cast<TAction *>(nullptr), BatchOptions,
                     static_cast<TAction *>(nullptr), ExpRemoveFromBatch, ExpRemoveAllFromBatch}) {
    auto *m = new TMenuItem(this);
    if (a)
      m->SetAction(a);
    else
      m->Caption = "-";
    PopupMenuQueue->Items()->Add(m);
  }
  ListBoxQueue->OnMouseDown = [this](TObject *, TMouseButton button, TShiftState, int x, int y) {
    if (button != mbRight)
      return;
    // The mouse position is relative to the list box, while the menu is placed in screen
    // coordinates.
    const TPoint p = ListBoxQueue->ClientToScreen({x, y});
    PopupMenuQueue->Popup(p.x, p.y);
  };

  SpeedButtonQueueBrowse->SetEnabled(true);
  SpeedButtonQueueBrowse->SetHint("Select the folder and the file name template of the queue");
  SpeedButtonQueueBrowse->SetShowHint(true);
  SpeedButtonQueueBrowse->OnClick = [this](TObject *) { ChooseQueueTemplate(); };
}

// Makes a button that follows its action: a click executes the action, and the action's changes
// come back through the listener. A null action gives a separator. The quick-set page builds its
// bar with this too.
TToolButton *TFormCorvane::NewToolButton(TToolBar *bar, TAction *a, const std::string &caption, bool check) {
  auto *b = new TToolButton(this);
  b->SetParent(bar);
  if (!a) {
    b->SetStyle(tbsSeparator);
    return b;
  }
  b->SetName("btn" + a->Name());
  b->SetCaption(caption);
  b->SetHint(a->Hint().empty() ? a->Caption() : a->Hint());
  b->SetShowHint(true);
  if (check)
    b->SetStyle(tbsCheck);
  // The enabled state is copied once here because the listener reports only later changes.
  b->SetEnabled(a->Enabled());
  b->OnClick = [a](TObject *) { a->Execute(); };
  // The listener holds plain pointers to the button and the action, so the button must not be
  // deleted while the action can still change.
  a->AddChangeListener([a, b, check] {
    b->SetEnabled(a->Enabled());
    if (check)
      b->SetDown(a->Checked());
  });
  return b;
}

// The job's experiment goes to the engine, and Experiments[0] is not changed here. An empty
// selection or a job without an experiment does nothing.
void TFormCorvane::ExpFromBatchExecute(TObject *) {
  const SJob *job = ListBoxQueue ? Queue.GetJob(ListBoxQueue->ItemIndex()) : nullptr;
  if (!job || !job->experiment)
    return;
  auto *b = new STCPIPSerialBlock(tcpSendTPLEXPfile);
  job->experiment->Write(*b, 0);
  // The block must be finalized before it is sent. It is not deleted here, since Send receives the
  // plain pointer, just as PushActiveVariable hands over a released one.
  b->Finalize();
  Client->Send(b);
}

void TFormCorvane::BatchOptionsExecute(TObject *) {
  const int32_t selected = ListBoxQueue ? ListBoxQueue->ItemIndex() : -1;
  const SJob *job = Queue.GetJob(selected);
  if (!job) {
    Log(mlNotice, "First select the job then press options.");
    return;
  }
  TFormBatchOptions dialog(this, *job);
  // ActionQueue is tested after the dialog closes, so a queue action disabled while the dialog was
  // open still drops the edit.
  if (dialog.ShowModal() != mrOk || !ActionQueue->Enabled())
    return;
  const SJob &edited = dialog.Job;
  int32_t start = edited.startTime;
  // Without Apply only the selected job is edited; with it the same settings go to each job down
  // to the end. Under kStartAtTime the start time grows by RepeatTime per job: with row 2 of five
  // jobs selected, a start of 1000 and a RepeatTime of 600, rows 2, 3 and 4 get 1000, 1600 and
  // 2200.
  for (int32_t index = selected; index < Queue.GetCount(); ++index) {
    SSerialBlock inner(kQueueJob);
    inner.Pack({SSerialBlock(kJobRepeat, edited.repeatCount), SSerialBlock(kJobStartRule, edited.startRule),
                SSerialBlock(kJobStartTime, start), SSerialBlock(kJobName, dialog.EditFileName->Text())});
    // The select item comes first and names the job to which the fields in the second block
    // belong.
    SendItems(tcpEditBatch, {Item(kQueueSelect, index), inner});
    if (!dialog.Apply)
      break;
    if (edited.startRule == SJob::kStartAtTime)
      start += dialog.RepeatTime;
  }
}

void TFormCorvane::ExpAddExpToBatchExecute(TObject *) {
  if (Experiments.empty() || !Experiments[0])
    return;
  SExperiment &e = *Experiments[0];
  // e is a reference, so the sample information is stored in the editor experiment itself and not
  // just in the queued job.
  e.sampleInfo = DaemonImage.sampleInfo;
  SSerialBlock experiment(kJobExperiment);
  e.Write(experiment, 0);
  SSerialBlock job(kQueueAppend);
  job.PackOne(experiment);
  SendItems(tcpEditBatch, {job});
}

std::string TFormCorvane::QueueFolder() const {
  const int32_t format = Options->GetIntValue(kOptDirFormat);
  const std::string sub = eQueueSubFolder->Text();
  // The subfolder counts only with a nonzero folder format; with format 0 any text left in its box
  // is ignored.
  return format != 0 && !sub.empty() ? JoinPath(eQueueDir->Text(), sub) : eQueueDir->Text();
}

bool TFormCorvane::ChooseQueueTemplate() {
  TPaneFileDialog dialog(nullptr);
  dialog.SaveMode = true;
  dialog.Title = "Select template filename for queue. Incremental index will be appended to distinquish files.";
  dialog.Filter = "Exp Files (*.exp|*.exp|Template Files (*.tpl)|*.tpl|All Files (*.*)|*.*";
  dialog.InitialDir = QueueFolder();
  dialog.FileName = eQueueTemplate->Text();
  if (!dialog.Execute())
    return false;
  const int32_t format = Options->GetIntValue(kOptDirFormat);
  eQueueTemplate->SetText(ExtractFileName(dialog.FileName));
  const std::string chosen = NormalizeDirectory(ExtractDirectory(dialog.FileName));
  // With format 0 the chosen folder is taken as it is. Otherwise the folder is the experiment
  // directory plus the dated part, and the dialog's choice supplies just the subfolder below it.
  if (format == 0) {
    eQueueDir->SetText(chosen);
  } else {
    const std::string dated = MakeDatePath(DateFolderCode(format));
    const std::string folder = JoinPath(Options->GetDirectoryValue(kOptExpDir), dated);
    eQueueDir->SetText(folder);
    if (!ForceDirectories(folder)) {
      // The run that follows is refused by the engine; the operator learns why here.
      Log(mlError, "The data folder '" + folder + "' could not be created.");
      eQueueSubFolder->SetText("");
    } else if (const std::size_t at = chosen.find(dated); !dated.empty() && at != std::string::npos) {
      eQueueSubFolder->SetText(StripLeadingBackslash(chosen.substr(at + dated.size())));
    }
  }
  // QueueFolder reads the boxes, so this has to follow the changes to them.
  Options->SetStringValue(kOptLastSaveDir, QueueFolder());
  return true;
}
