// The main window's experiment queue: adding the editor experiment to the engine's queue, and
// the queue template dialog that names the files of a queue run. The window never edits its
// queue copy: each action is one queue edit to the engine, whose answer rebuilds the list.
#include "gui/shell/CorvaneForm.h"

#include "core/MessageIds.h"
#include "core/PathHelpers.h"
#include "experiment/Experiment.h"
#include "gui/shell/DataPathFormat.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/OptionsForm.h"
#include "platform/vcl/PaneFileDialog.h"

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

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

} // namespace

void TFormCorvane::ExpAddExpToBatchExecute(TObject *) {
  if (Experiments.empty() || !Experiments[0])
    return;
  SExperiment &e = *Experiments[0];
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
  Options->SetStringValue(kOptLastSaveDir, QueueFolder());
  return true;
}
