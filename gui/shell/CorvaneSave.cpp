// Saving the engine's experiment (by the engine where it runs, or through the file-save
// service whose bytes this window writes), saving buffered data sets, the folder bookkeeping
// of a save, the unsaved-data question, and the transfers to MATLAB and remote processing.
#include "gui/shell/CorvaneForm.h"

#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "core/PathHelpers.h"
#include "experiment/Experiment.h"
#include "gui/shell/DataPathFormat.h"
#include "gui/shell/DataInfoFrame.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/OptionsForm.h"
#include "gui/shell/SaveFileDialog.h"
#include "gui/shell/StorageStreamDialog.h"
#include "options/SaveFormatOptions.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win/Windows.h"
#include "storage/Matlab.h"

#include <QCursor>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

enum : int32_t {
  kOptExpDir = 4,
  kOptDirFormat = 7,
  kOptLastSaveDir = 9,
  kOptAsciiExt = 83,
  kOptCopyToBuffer = 97,
  kOptCopyLimit = 98,
  kOptSaveToAscii = 99,
  kOptCopySampleDsc = 100,
  kOptPreferredFilter = 101,
  kOptMatlabIni = 127,
  kOptMatlabClose = 128,
  kOptMatlabVar = 129,
  kOptMatlabButtons = 131, // caption and script pairs up to 142
};

// Masks are sums of the format codes in kTransferList: 3 is exp plus d01, and 17 is exp plus
// ASCII. Their order must match the entries of SaveFilter, with MATLAB in third place for the
// editor; the buffer's list leaves that entry out, which moves "Experiment only" from fourth to
// third.
constexpr int32_t kEditorMasks[] = {3, 17, 32, 1, 8};
constexpr int32_t kBufferMasks[] = {3, 17, 1, 8};
constexpr int32_t kAsciiCopy = 16;
constexpr int32_t kTdmsCode = 8;
constexpr int32_t kOtherFilterMask = 8;

// The files the file-save service sends, in the order they are requested.
struct STransferFormat {
  int32_t Code;
  const char *Extension;
};
// The header is requested before the d01 file. FinishFileTransfer acts when the d01 is complete
// and loads the exp beside it, so it relies on that header being there already.
constexpr STransferFormat kTransferList[] = {{1, "exp"}, {2, "d01"}, {8, "tdms"}, {16, "dat"}, {32, "mat"}};

// Entries are caption and pattern pairs split by bars, and the dialog reports the choice as a
// position among them. Adding or moving an entry therefore means changing the mask tables too.
std::string SaveFilter(const std::string &asciiExt, bool withMatlab) {
  std::string f = "Experiment and data (*.exp/*.d01)|*.exp";
  f += "|Experiment and data in ASCII format (*.exp/*." + asciiExt + ")|*." + asciiExt;
  if (withMatlab)
    f += "|Experiment and data in MATLAB v5 format (*.mat)|*.mat";
  f += "|Experiment only (*.exp)|*.exp";
  f += "|Experiment and data in TDMS format (*.tdms)|*.tdms";
  return f;
}

template <std::size_t N> int32_t MaskOf(const int32_t (&masks)[N], int filterIndex, bool asciiCopy) {
  // The filter index counts from 1, so index 3 in the editor's table reads masks[2], which is 32.
  // Zero, a negative index or one past the table falls back to kOtherFilterMask instead of reading
  // outside the array.
  const int32_t mask = filterIndex >= 1 && std::size_t(filterIndex) <= N ? masks[filterIndex - 1] : kOtherFilterMask;
  return mask + (asciiCopy ? kAsciiCopy : 0);
}

// The path's components, lexically normalised ("." and ".." folded, no empty parts).
std::filesystem::path Normal(const std::string &path) {
  return std::filesystem::path(NormalizeDirectory(path)).lexically_normal();
}

// Whether path lies in base, compared by whole components; rest gets the part below base.
bool PathUnder(const std::string &base, const std::string &path, std::string *rest) {
  const std::filesystem::path b = Normal(base), p = Normal(path);
  // An empty base has no components, so without this test the loop would not run and every path
  // would count as lying under it.
  if (b.empty())
    return false;
  auto bi = b.begin(), pi = p.begin();
  for (; bi != b.end(); ++bi, ++pi) {
    // A path ending in a separator iterates with an empty last component. That one must not be
    // compared, or /data/ would fail to contain /data/x.
    if (bi->empty() && std::next(bi) == b.end())
      break; // a trailing separator
    if (pi == p.end() || *bi != *pi)
      return false;
  }
  if (rest) {
    std::filesystem::path r;
    // The empty component of a trailing separator is left out, since appending it would put a
    // slash at the end of rest.
    for (; pi != p.end(); ++pi)
      if (!pi->empty())
        r /= *pi;
    *rest = r.generic_string();
  }
  return true;
}

} // namespace

// With directory format 0 the folder field is the complete path. With any other format the
// subfolder is joined to it, unless that is empty. The null checks let this be called before the
// fields or options exist.
std::string TFormCorvane::DataFolderForSave() const {
  std::string folder = eQueueDir ? eQueueDir->Text() : std::string();
  const std::string sub = eQueueSubFolder ? eQueueSubFolder->Text() : std::string();
  if (Options && Options->GetIntValue(kOptDirFormat) != 0 && !sub.empty())
    folder = JoinPath(folder, sub);
  return folder;
}

void TFormCorvane::NoteSaveFolder(const std::string &chosenFolder) {
  std::string folder = chosenFolder;
  // The slash is added before the comparison and the storing, so the last save folder is kept in
  // one form whichever way the dialog gave it.
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  const int32_t format = Options->GetIntValue(kOptDirFormat);
  if (format == 0) {
    eQueueDir->SetText(folder);
    Options->SetStringValue(kOptLastSaveDir, folder);
    return;
  }
  // Only a folder inside the dated tree of the data root counts, matched by whole components.
  const std::string base = JoinPath(Options->GetStringValue(kOptExpDir), MakeDatePath(DateFolderCode(format)));
  std::string rest;
  if (!PathUnder(base, folder, &rest))
    return;
  eQueueSubFolder->SetText(StripLeadingBackslash(rest));
  Options->SetStringValue(kOptLastSaveDir, folder);
}

// Cancelling the dialog, refusing to overwrite or a failed request gives false, and
// ConfirmUnsavedData passes that on to whoever wanted to replace or run the experiment.
bool TFormCorvane::SaveExperimentDialog(SExperiment *experiment) {
  if (!experiment)
    return false;
  const std::string asciiExt = Options->GetStringValue(kOptAsciiExt);
  SSaveFileDialog dialog(this, SpecImage.SampleInfoOptions, SampleInfo, SpecImage.ExperimentInfoOptions,
                         experiment->experimentInfo);
  dialog.Title = "Save experiment";
  dialog.Filter = SaveFilter(asciiExt, true);
  dialog.DefaultExt = "exp";
  dialog.InitialDir = DataFolderForSave();
  dialog.ExperimentName = experiment->GetName();
  dialog.SetSaveASCII(Options->GetBoolValue(kOptSaveToAscii));
  dialog.SetCopySampleDescription(Options->GetBoolValue(kOptCopySampleDsc));
  dialog.FilterIndex = Options->GetIntValue(kOptPreferredFilter);
  if (!dialog.Execute())
    return false;
  // The extension is forced to exp whichever filter was chosen. This header name stands for the
  // whole set, and the names of the other formats are derived from it by changing the extension.
  const std::string header = ChangeExtension(dialog.FileName, "exp");
  if (FileExists(header) &&
      MessageDlg("Do you want to overwrite file ?", mtConfirmation, mbYes | mbNo) != mrYes)
    return false;
  // The name, file name and descriptions go to the engine ahead of any save request, so the files
  // it renders carry what the operator just entered.
  SendItems(tcpEditTPLEXPfile, {SSerialBlock(SExperiment::sidExpName, dialog.ExperimentName)});
  SendItems(tcpEditTPLEXPfile, {SSerialBlock(SExperiment::sidFileName, header)});
  if (dialog.CopySampleDescription())
    SendSampleInfo(dialog.SampleInfo);
  SendExperimentInfo(dialog.ExperimentInfo);
  NoteSaveFolder(ExtractDirectory(dialog.FileName));
  Options->SetIntValue(kOptPreferredFilter, dialog.FilterIndex);
  const int32_t mask = MaskOf(kEditorMasks, dialog.FilterIndex, dialog.SaveASCII());

  // The engine's own save writes every format but TDMS; that one always comes through the
  // file-save service, which renders it.
  const int32_t localMask = mask & ~kTdmsCode;
  std::string name = header;
  // In the server role PathUnder also rewrites name: with the data root /data, the file
  // /data/x/run.exp becomes x/run.exp. Without a network that call is skipped and name stays the
  // full path. A header outside the root makes this false, and the window then writes the files
  // itself.
  const bool local = Engine && (NetworkRole == nrNoNetwork ||
                                (NetworkRole == nrServer &&
                                 PathUnder(Options->GetStringValue(kOptExpDir), header, &name)));
  if (local && localMask != 0) {
    // In process the engine writes where the operator chose; as a TCP client of its own engine
    // this window names the file under the engine's data root, where alone it saves.
    SendItems(tcpLocalDataSave, {SSerialBlock(0, localMask), SSerialBlock(1, name)});
    if (mask & kTdmsCode)
      SaveThroughFileService(0, header, kTdmsCode, "");
    return false;
  }
  // Elsewhere the engine renders the files and this window writes them with the operator's
  // own rights.
  if (!SaveThroughFileService(0, header, mask, "")) {
    // Reached when a ticket could not be made. Formats whose tickets were valid have been
    // requested all the same, so some of the files may still arrive.
    MessageDlg("One or multiple files were not saved. See the Log for details.", mtError, mbOK);
    return false;
  }
  if (dialog.CopySampleDescription())
    SampleInfo = dialog.SampleInfo;
  return true;
}

std::string TFormCorvane::NewTransferBase() {
  // A base name made exclusively in the private temporary folder, each extension of the
  // transfer list reserved beside it, so that two transfers never share a file.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // mkstemps replaces the X characters inside this string, so pattern holds the real file name
    // afterwards. The 4 is the length of the ".exp" suffix that it must leave alone.
    std::string pattern = JoinPath(TempFolder, "CVCLtmpXXXXXX.exp");
    const int fd = ::mkstemps(pattern.data(), 4);
    // Failure to make even the first file points to the folder and not to a name clash, so further
    // attempts are given up and the error below is logged.
    if (fd < 0)
      break;
    ::close(fd);
    bool reserved = true;
    std::vector<std::string> made{pattern};
    for (const STransferFormat &f : kTransferList) {
      // The exp file was already created by mkstemps, and opening it exclusively again would fail.
      if (f.Code == 1)
        continue;
      const std::string name = ChangeExtension(pattern, f.Extension);
      // O_EXCL makes the open fail if the name exists, which is what turns it into a reservation.
      // The descriptor is closed at once because the empty file alone holds the name, and mode
      // 0600 keeps the contents to the owner.
      const int other = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (other < 0) {
        reserved = false;
        break;
      }
      ::close(other);
      made.push_back(name);
    }
    if (reserved)
      return pattern.substr(0, pattern.size() - 4);
    // Another attempt starts from a new random name, so the files of this one are removed. The
    // list holds just those created here; the file that blocked the reservation belongs to someone
    // else and stays.
    for (const std::string &m : made)
      ::unlink(m.c_str());
  }
  Log(mlError, "No temporary file could be made in " + TempFolder + ".");
  return std::string();
}

// Any one name of the set is enough, as the others differ from it only in extension. Results of
// unlink are ignored, so files already gone do no harm.
void TFormCorvane::DeleteTransferFiles(const std::string &anyOfThem) {
  for (const STransferFormat &f : kTransferList)
    ::unlink(ChangeExtension(anyOfThem, f.Extension).c_str());
}

// Modes 1 and 2 transfer into temporary files, for the buffer and for MATLAB, and ignore target;
// text is then the buffer name or the script. Any other mode writes beside target and ignores
// text. The modes come back in the ticket, where FinishFileTransfer chooses what to do next.
bool TFormCorvane::SaveThroughFileService(int32_t mode, const std::string &target, int32_t mask,
                                          const std::string &text) {
  std::string base = target;
  if (mode == 1 || mode == 2) {
    base = NewTransferBase();
    if (base.empty())
      return false;
    // NewTransferBase returns the name without its extension; it is put back so that base has the
    // same form as a chosen target when ChangeExtension is applied.
    base += ".exp";
  }
  bool failed = false;
  for (const STransferFormat &f : kTransferList) {
    if (!(mask & f.Code))
      continue;
    SFileSaveTicket ticket = RemoteFileSave.CreateTicket(f.Code, ChangeExtension(base, f.Extension));
    // One refused ticket marks the whole save as failed but does not keep the remaining formats
    // from being requested.
    if (!ticket.valid) {
      failed = true;
      continue;
    }
    // The name or script must be attached before the ticket is written into the message.
    if (mode == 1)
      RemoteFileSave.SetBufferName(ticket, text);
    else if (mode == 2)
      RemoteFileSave.SetScript(ticket, text);
    auto *b = new STCPIPSerialBlock(tcpDataTransfer);
    ticket.Write(*b);
    b->Finalize();
    Client->Send(b);
  }
  if (mode == 1 || mode == 2) {
    // The reserved names no ticket took go now; the others when their transfer ends.
    for (const STransferFormat &f : kTransferList)
      if (!(mask & f.Code))
        ::unlink(ChangeExtension(base, f.Extension).c_str());
  }
  // True means that every wanted format was requested, not that its file is on disk: writing takes
  // place as the replies arrive, and completion is handled in FinishFileTransfer.
  return !failed;
}

// The data set is held by this window, so its files are written directly and at once, without the
// engine or tickets.
void TFormCorvane::SaveDataSetDialog(SExperiment *dataSet) {
  if (!dataSet)
    return;
  const std::string asciiExt = Options->GetStringValue(kOptAsciiExt);
  SSaveFileDialog dialog(this, SpecImage.SampleInfoOptions, SampleInfo, SpecImage.ExperimentInfoOptions,
                         dataSet->experimentInfo);
  dialog.Title = "Save experiment";
  dialog.Filter = SaveFilter(asciiExt, false);
  dialog.DefaultExt = "exp";
  dialog.InitialDir = Options->GetStringValue(kOptLastSaveDir);
  dialog.ExperimentName = dataSet->GetName();
  dialog.SetSaveASCII(Options->GetBoolValue(kOptSaveToAscii));
  dialog.SetCopySampleDescription(Options->GetBoolValue(kOptCopySampleDsc));
  dialog.FilterIndex = Options->GetIntValue(kOptPreferredFilter);
  if (!dialog.Execute())
    return;
  Options->SetIntValue(kOptPreferredFilter, dialog.FilterIndex);
  const int32_t mask = MaskOf(kBufferMasks, dialog.FilterIndex, dialog.SaveASCII());
  SSaveFormat format = GetSaveFormat();
  // The ASCII file takes the operator's extension, or dat if none is set. A mask of 17 with the
  // extension txt gives name.exp and name.txt. MATLAB is missing here just as it is missing from
  // the dialog's filter.
  const std::pair<int32_t, std::string> outputs[] = {
      {1, "exp"}, {2, "d01"}, {16, asciiExt.empty() ? std::string("dat") : asciiExt}, {8, "tdms"}};
  std::vector<std::pair<int32_t, std::string>> files;
  for (const auto &[code, ext] : outputs)
    if (mask & code)
      files.emplace_back(code, ChangeExtension(dialog.FileName, ext));
  // One question for all the files that exist; No saves none of them.
  bool exists = false;
  for (const auto &f : files)
    exists = exists || FileExists(f.second);
  if (exists && MessageDlg("Do you want to overwrite file ?", mtConfirmation, mbYes | mbNo) != mrYes)
    return;
  bool failed = false;
  for (const auto &[code, name] : files) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    bool ok = bool(out);
    if (ok) {
      // The format settings are read once and reused, so the flags have to be set anew for each
      // file to the single code being written.
      format.flags = uint32_t(code);
      ok = dataSet->SaveFormatToStream(code, out, format);
      // Closed before the check because buffered data is written out at this point; a full disk
      // may show up only here, after SaveFormatToStream has reported success.
      out.close();
      ok = ok && !out.fail();
    }
    // A file that fails is logged by name and the loop goes on, so the others are still written
    // and one message at the end covers them all.
    if (!ok) {
      Client->Post("Corvane", mlError, "The data set is not saved as '%s'.", name.c_str());
      failed = true;
    }
  }
  if (failed)
    MessageDlg("One or multiple files were not saved. See the Log for details.", mtError, mbOK);
}

// True means the caller may go on and replace or run the experiment. A null experiment, or a data
// state other than 1, has nothing to ask about.
bool TFormCorvane::ConfirmUnsavedData(SExperiment *experiment) {
  if (!experiment || experiment->dataState != 1)
    return true;
  const TModalResult answer =
      MessageDlg(std::string("Experiment '") + experiment->GetName() + "' contains unsaved data.\nDo you want to save them ?",
                 mtConfirmation, mbYes | mbNo | mbCancel);
  // The save dialog's own result is the answer, so cancelling it counts the same as cancelling
  // this question.
  if (answer == mrYes)
    return SaveExperimentDialog(experiment);
  if (answer == mrNo) {
    // Declining moves the state from 1 to 2, so the question is not repeated for the same data on
    // the next press.
    experiment->SetDataState(2);
    return true;
  }
  return false;
}

// Called with the ticket of a finished transfer. Only format 2, the d01 data file, leads to
// further steps, because an experiment can be loaded once its data is there; the other formats
// just get the notice at the end.
void TFormCorvane::FinishFileTransfer(const SFileSaveTicket &ticket) {
  const std::string &path = ticket.fileName;
  if (ticket.format == 2) {
    const std::string header = ChangeExtension(path, "exp");
    if (ticket.mode == 1) {
      // A copy for the buffer: loaded under its name, then its temporary files go.
      try {
        AddFileToBuffer(header, ticket.bufferName);
      } catch (const std::exception &x) {
        Log(mlError, std::string("The copied experiment does not load: ") + x.what());
      }
      // Runs after a failed load too, since the exception was caught above; otherwise the
      // temporary files would be left behind.
      DeleteTransferFiles(path);
    }
    if (ticket.mode == 2) {
      auto e = std::make_unique<SExperiment>();
      bool loaded = false;
      try {
        loaded = e->Load(header, true);
      } catch (const std::exception &x) {
        Log(mlError, std::string("The transferred experiment does not load: ") + x.what());
      }
      // The files are dropped whether or not the load succeeded. The submission works from the
      // loaded object, not from the files, so it can follow their removal.
      DeleteTransferFiles(path);
      if (loaded)
        SubmitToMatlab(*e, ticket.script);
    }
    if (ticket.mode != 1 && ticket.mode != 2 && Options->GetBoolValue(kOptCopyToBuffer)) {
      // A plain save: a copy into the buffer too, unless its data file is above the size limit.
      const double limitKB = Options->GetDoubleValue(kOptCopyLimit);
      std::error_code ec;
      const std::uintmax_t bytes = std::filesystem::file_size(path, ec);
      // A limit of 0 or less means no limit. The size is cut to whole kilobytes, so with a limit
      // of 1000 a file of 1024500 bytes counts as 1000 and is still loaded. If the size cannot be
      // read and a limit is set, the copy is skipped.
      if (limitKB <= 0 || (!ec && double(bytes / 1024) <= limitKB)) {
        try {
          AddFileToBuffer(header, "");
        } catch (const std::exception &x) {
          Log(mlError, std::string("The saved experiment does not load into the buffer: ") + x.what());
        }
      }
    }
  }
  Client->Post("Corvane", mlNotice, "File '%s'is saved.", path.c_str());
}

// The link is made on first use and kept in the window, so all submissions go through the same
// object.
SMatlab &TFormCorvane::MatlabLink() {
  if (!Matlab)
    Matlab = std::make_unique<SMatlab>();
  return *Matlab;
}

// Returns false on cancel and leaves script as it was. The dialog keeps its own size but opens at
// the mouse pointer.
bool TFormCorvane::ChooseMatlabScript(std::string &script) {
  TfMATLABscript dialog(this);
  const QPoint at = QCursor::pos();
  dialog.SetBounds(at.x(), at.y(), dialog.Width(), dialog.Height());
  // Each button takes two consecutive options, the caption and then the script: button 0 uses 131
  // and 132, button 5 uses 141 and 142.
  for (int i = 0; i < 6; ++i)
    dialog.SetButton(i, Options->GetStringValue(kOptMatlabButtons + 2 * i),
                     Options->GetStringValue(kOptMatlabButtons + 2 * i + 1));
  if (dialog.ShowModal() != mrOk)
    return false;
  script = dialog.Script();
  return true;
}

// The editor's data is with the engine, so the script travels in the ticket while the exp and d01
// files (mask 3) are fetched to temporary files; FinishFileTransfer then loads them and submits
// the script. The target is empty because mode 2 makes its own names.
void TFormCorvane::FileSaveMATLABExecute(TObject *) {
  std::string script;
  if (ChooseMatlabScript(script))
    SaveThroughFileService(2, "", 3, script);
}

// A buffered data set is already in this process, so it is submitted directly and needs no
// transfer.
void TFormCorvane::SubmitDataSetToMatlab(SExperiment *dataSet) {
  if (!dataSet)
    return;
  std::string script;
  if (!ChooseMatlabScript(script))
    return;
  SubmitToMatlab(*dataSet, script);
}

int TFormCorvane::SubmitToMatlab(SExperiment &experiment, const std::string &script) {
  SMatlab &m = MatlabLink();
  // The format and the start and close scripts are read from the options at every submission, so a
  // changed setting counts from the next job on.
  m.saveFormat = GetSaveFormat();
  // The texts run once when a fresh MATLAB child starts and before it ends.
  m.initScript = Options->GetStringValue(kOptMatlabIni);
  m.closeScript = Options->GetStringValue(kOptMatlabClose);
  // The result is the job number, or -1 when the job was not taken. Nothing is queued in that
  // case; the operator has to submit again.
  const int job = m.SubmitExperiment(Options->GetStringValue(kOptMatlabVar), experiment, script, true);
  if (job == -1)
    Log(mlNotice, "MATLAB server is busy. Submit new calculations later.");
  return job;
}

void TFormCorvane::FileSaveTCPIPExecute(TObject *) { SendItems(tcpExpTransfer, {SSerialBlock(0, int32_t(512))}); }

void TFormCorvane::BuildSaveActions() {
  FileSaveAs = NewAction("FileSaveAs", "&Save Experiment As...", "Save experiment from Editor");
  FileSaveAs->SetShortCut("Ctrl+S");
  // The experiment is looked up when the action runs, not when it is built. An empty list passes
  // null, which SaveExperimentDialog turns into a plain false.
  FileSaveAs->OnExecute = [this](TObject *) {
    SaveExperimentDialog(Experiments.empty() ? nullptr : Experiments.front().get());
  };
  FileSaveMATLAB = NewAction("FileSaveMATLAB", "Transfer to MATLAB", "Transfer experiment to MATLAB");
  FileSaveMATLAB->OnExecute = [this](TObject *s) { FileSaveMATLABExecute(s); };
  FileSaveTCPIP = NewAction("FileSaveTCPIP", "Transfer to remote processing");
  FileSaveTCPIP->OnExecute = [this](TObject *s) { FileSaveTCPIPExecute(s); };
  // The buffer's own: its selected data set saved or handed to MATLAB here, and its information.
  FileDataSave = NewAction("FileDataSave", "Save Experiment As ...", "Save experiment from Buffer");
  FileDataSave->OnExecute = [this](TObject *) {
    if (SExperiment *d = SelectedDataSet())
      SaveDataSetDialog(d);
  };
  FileBufferSaveMATLAB = NewAction("FileBufferSaveMATLAB", "Transfer Buffer to MATLAB");
  // The selection may be null; SubmitDataSetToMatlab checks for it before opening the script
  // dialog.
  FileBufferSaveMATLAB->OnExecute = [this](TObject *) { SubmitDataSetToMatlab(SelectedDataSet()); };
  DataInfoAction = NewAction("DataInfoAction", "Experiment Info", "Information");
  DataInfoAction->OnExecute = [this](TObject *) {
    SExperiment *d = SelectedDataSet();
    if (!d)
      return;
    TFormDataInfo info(this, GetViewOptions(), d); // the data viewer settings and print options
    info.ShowModal();
  };
  // Printing goes through each plot's own print dialog: the printer is chosen there.
  ActionPrinterSetup = NewAction("ActionPrinterSetup", "Print Setup");
  ActionPrinterSetup->OnExecute = [](TObject *) {};
  TMenuItem *root = MainMenu->Items();
  // The actions exist even if the menu entry is not found, so code that enables or executes them
  // does not depend on the menu.
  if (TMenuItem *file = root->Find("File1")) {
    int at = 0;
    // A null in the list stands for a separator line. Counting at up from 0 puts the entries in
    // this order at the top of the File menu, ahead of those already there, and the closing null
    // separates the two groups.
    for (TAction *a : {FileSaveAs, FileSaveMATLAB, FileSaveTCPIP, static_cast<TAction *>(nullptr), FileDataSave,
                       FileBufferSaveMATLAB, DataInfoAction, static_cast<TAction *>(nullptr), ActionPrinterSetup,
                       static_cast<TAction *>(nullptr)}) {
      if (!a) {
        auto *line = new TMenuItem(this);
        line->Caption = "-";
        file->Insert(at++, line);
        continue;
      }
      auto *m = new TMenuItem(this);
      m->SetName(a->Name() + "1");
      // The item is tied to the action rather than given its own handler, so a press goes through
      // the action's OnExecute set above.
      m->SetAction(a);
      file->Insert(at++, m);
    }
  }
  if (TMenuItem *exp = root->Find("Experiment1")) {
    Information1 = new TMenuItem(this);
    Information1->SetName("Information1");
    Information1->Caption = "Information";
    Information1->OnClick = [this](TObject *sender) { InformationButtonClick(sender); };
    exp->Add(Information1);
  }
}
