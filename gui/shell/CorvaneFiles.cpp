// The main window's experiment buffer and file actions: new experiment from a template, loading
// to the editor and to the buffer, renaming, deleting, the buffer page's data list and its
// show-in-window switch, revert, mark saved, loading a configuration and saving all
// configurations under a new name. Buffered experiments are the window's own; only what is
// loaded to the editor travels to the engine.
#include "gui/shell/CorvaneForm.h"

#include "gui/shell/AboutBox.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "experiment/Experiment.h"
#include "gui/shell/CustomDialogForm.h"
#include "gui/shell/DataListBox.h"
#include "gui/shell/FTPBrowser.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/OpenFileDialog.h"
#include "gui/shell/OptionsForm.h"
#include "gui/shell/SplashScreen.h"
#include "net/Server.h"
#include "options/SaveFormatOptions.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"

#include <cstdio>
#include <stdexcept>

namespace {

// Keys into the options store; the history and last-folder entries are read back under the same
// number they are written with.
constexpr int kOptLastOpenDirectory = 10, kOptCfgHistory = 11, kOptStartupMode = 88;
constexpr int32_t kLevelAdvanced = 2;
// The folder kind is used twice, by the remote browser to pick where to look and as item 0 of the
// load message, so both must get the same value for the chosen path to be found.
constexpr int32_t kFolderConfigurations = 0, kFolderTemplates = 2;
constexpr int32_t kSaveAllConfigurations = 512;

// Keeps the trailing slash: "/data/a/x.exp" gives "/data/a/", and a bare "x.exp" gives an empty
// string.
std::string FolderOf(const std::string &file) {
  const std::size_t slash = file.find_last_of('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// One field, shown with its window and button captions; the typed text after OK.
bool AskText(TComponent *owner, const std::string &window, const std::string &field, const std::string &ok,
             std::string &value) {
  // The incoming value is the text the field starts with. It is overwritten only after OK, so a
  // cancelled dialog leaves the caller's string as it was.
  TCustomDialogForm dialog(owner);
  dialog.Fields.emplace_back(field, value);
  dialog.SetCaptions(window, ok, "Cancel");
  if (dialog.ShowModal() != mrOk)
    return false;
  value = dialog.Fields[0].Value;
  return true;
}

// The exception report at an action's boundary.
void ReportError(TObject *sender, const std::exception &x) {
  // Application may be null, in which case the text goes to a plain message box instead.
  if (Application)
    Application->HandleException(sender, x);
  else
    MessageDlg(x.what(), mtError, mbOK);
}

} // namespace

// Creates the actions first, then the buffer page, then the menu entries, since the menu items
// take the actions as arguments. FileBufferDelete, FileExit, mSaveFileList and the main menu must
// exist before the call, because they are only adjusted here.
void TFormCorvane::BuildFileActions() {
  FileNew = NewAction("FileNew", "&New Experiment", "Select template");
  FileNew->SetShortCut("Ctrl+N");
  FileNew->OnExecute = [this](TObject *s) { FileNewExecute(s); };
  FileOpenExpOnly = NewAction("FileOpenExpOnly", "Load to Editor");
  FileOpenExpOnly->SetShortCut("Ctrl+L");
  FileOpenExpOnly->OnExecute = [this](TObject *s) { FileOpenExpOnlyExecute(s); };
  FileLoadToBuffer = NewAction("FileLoadToBuffer", "&Load to Buffer");
  FileLoadToBuffer->OnExecute = [this](TObject *s) { FileLoadToBufferExecute(s); };
  FileRenameExp = NewAction("FileRenameExp", "Rename Experiment");
  FileRenameExp->OnExecute = [this](TObject *s) { FileRenameExpExecute(s); };
  FileRenameData = NewAction("FileRenameData", "Rename Experiment");
  FileRenameData->OnExecute = [this](TObject *s) { FileRenameDataExecute(s); };
  FileBufferDelete->SetCaption("&Delete Experiment");
  FileBufferDelete->OnExecute = [this](TObject *s) { FileBufferDeleteExecute(s); };
  ExpRevert = NewAction("ExpRevert", "Revert");
  ExpRevert->OnExecute = [this](TObject *) { SendItems(tcpRevertTPLEXPfile, {SSerialBlock(0, std::string())}); };
  ExpResetHasDataFlag = NewAction("ExpResetHasDataFlag", "Mark Data As Saved");
  // Sends item 3 with the value 0 in the edit message; renaming the editor experiment uses the
  // same message with item 0. The window's own copy is not touched.
  ExpResetHasDataFlag->OnExecute = [this](TObject *) { SendItems(tcpEditTPLEXPfile, {SSerialBlock(3, int32_t(0))}); };
  FileLoadIni = NewAction("FileLoadIni", "Load Configurations", "Load pulse and device configurations");
  FileLoadIni->OnExecute = [this](TObject *s) { FileLoadIniExecute(s); };
  FileSaveIniAs = NewAction("FileSaveIniAs", "Save Configuration As ...");
  FileSaveIniAs->OnExecute = [this](TObject *s) { FileSaveIniAsExecute(s); };
  FileExit->SetCaption("E&xit");
  HelpAbout = NewAction("HelpAbout", "About...");
  HelpAbout->OnExecute = [this](TObject *) {
    TAboutBox about(this);
    about.Version->SetCaption("Version " + GetProgramVersionText());
    about.User->SetCaption("User: " + CurrentUserName() + ".");
    about.CenterOver(nullptr);
    about.ShowModal();
  };

  // The buffer page: the switch and target trace above the data list.
  PanelBuffer = new TPanel(this);
  PanelBuffer->SetName("PanelBuffer");
  PanelBuffer->SetParent(TabData);
  PanelBuffer->SetHeight(28);
  PanelBuffer->SetAlign(alTop);
  PanelBuffer->SetBevelOuter(bvNone);
  ButtonShowInWindow = new TSpeedButton(this);
  ButtonShowInWindow->SetName("ButtonShowInWindow");
  ButtonShowInWindow->SetParent(PanelBuffer);
  ButtonShowInWindow->SetBounds(4, 3, 60, 22);
  ButtonShowInWindow->SetCaption("Show");
  // A group index other than 0 makes the button latch, and AllowAllUp lets a second click release
  // it, which a group of one button would otherwise refuse.
  ButtonShowInWindow->SetGroupIndex(300);
  ButtonShowInWindow->SetAllowAllUp(true);
  ButtonShowInWindow->SetHint("Show experiment in the second viewport");
  ButtonShowInWindow->SetShowHint(true);
  ButtonShowInWindow->OnClick = [this](TObject *s) { ButtonShowInWindowClick(s); };
  ComboTraceInWindow = new TComboBox(this);
  ComboTraceInWindow->SetName("ComboTraceInWindow");
  ComboTraceInWindow->SetParent(PanelBuffer);
  ComboTraceInWindow->SetStyle(csDropDownList);
  ComboTraceInWindow->SetBounds(70, 3, 50, 22);
  // The captions count from 1 but the slot passed to the view port is the item index, so choosing
  // "3" targets slot 2.
  for (const char *t : {"1", "2", "3", "4"})
    ComboTraceInWindow->Items().Add(t);
  ComboTraceInWindow->SetItemIndex(0);
  ComboTraceInWindow->SetHint("Target Trace");
  ComboTraceInWindow->SetShowHint(true);
  ComboTraceInWindow->OnChange = [this](TObject *s) { ComboTraceInWindowChange(s); };
  mSaveFileList->SetHeight(90);
  mSaveFileList->SetAlign(alBottom);
  DataView = new TDataListBox(this);
  DataView->SetName("DataView");
  DataView->SetParent(TabData);
  // Fills what the aligned controls on the page leave free.
  DataView->SetAlign(alClient);
  DataView->SetHeadCount(1);
  DataView->OnSelect = [this](TObject *s) { DataViewChange(s); };
  // On after start.
  ShowInWindow = false;
  // The handler inverts the flag, so calling it with the flag false turns the switch on and
  // presses the button in one step, keeping the two in agreement.
  ButtonShowInWindowClick(nullptr);

  // The file menu, before what is there already (Delete, Exit); the experiment menu's revert
  // and mark saved at its end.
  TMenuItem *file = MainMenu->Items()->Count() > 0 ? MainMenu->Items()->Items(0) : nullptr;
  if (file) {
    int at = 0;
    // A null action makes a separator line. The running index puts the entries at 0, 1, 2 and so
    // on in call order, and the ten inserted here push the entries already present down to index
    // 10 and beyond.
    auto insert = [&](TAction *a, const std::string &name) {
      auto *m = new TMenuItem(this);
      m->SetName(name);
      if (a)
        m->SetAction(a);
      else
        m->Caption = "-";
      file->Insert(at++, m);
    };
    insert(FileNew, "FileNew1");
    insert(FileOpenExpOnly, "FileOpenExpOnly1");
    insert(FileLoadToBuffer, "FileLoadToBuffer1");
    insert(nullptr, "N10");
    insert(FileRenameExp, "FileRenameExp1");
    insert(FileRenameData, "FileRenameData1");
    insert(nullptr, "N11");
    insert(FileLoadIni, "FileLoadIni1");
    insert(FileSaveIniAs, "FileSaveIniAs1");
    insert(nullptr, "N12");
  }
  TMenuItem *root = MainMenu->Items();
  // Help is taken to be the last top-level menu and the experiment menu the second one, so the
  // order of the main menu matters here.
  if (TMenuItem *help = root->Count() > 0 ? root->Items(root->Count() - 1) : nullptr) {
    auto *m = new TMenuItem(this);
    m->SetName("HelpAbout1");
    m->SetAction(HelpAbout);
    help->Add(m);
  }
  if (TMenuItem *exp = MainMenu->Items()->Count() > 1 ? MainMenu->Items()->Items(1) : nullptr) {
    for (TAction *a : {ExpRevert, ExpResetHasDataFlag}) {
      auto *m = new TMenuItem(this);
      m->SetName(a->Name() + "1");
      m->SetAction(a);
      exp->Add(m);
    }
  }
}

// Starts from the stored connection options and changes only a copy, so browsing leaves the
// settings themselves alone.
STCPIPOptions TFormCorvane::BrowserOptions() const {
  STCPIPOptions o = GetTCPIPOptions();
  // In process the browser shares the engine; in the server role it reaches the engine where
  // it listens.
  if (Client && !Client->IsConnected())
    o.Peer = Client->GetPeer();
  // A port of 0 means the engine is not listening, and the configured port then stays.
  if (Engine && Engine->ListeningPort() != 0)
    o.Port = Engine->ListeningPort();
  return o;
}

// Returns false when nothing was chosen, and callers then send nothing. The file name comes back
// in chosen.
bool TFormCorvane::BrowseRemote(const std::string &caption, int32_t kind, bool save, std::string &chosen) {
  return BrowseRemoteFile(this, BrowserOptions(), caption, kind, save, chosen, Client, AccessLevel);
}

void TFormCorvane::FileNewExecute(TObject *) {
  std::string path;
  if (!BrowseRemote("Select experiment template", kFolderTemplates, false, path))
    return;
  // Item 0 is the folder kind and item 1 the path within it. This goes out before the quick-set
  // variables, so that they meet the new experiment and not the one it replaces.
  SendItems(tcpLoadTPLEXPfile, {SSerialBlock(0, kFolderTemplates), SSerialBlock(1, path)});
  // The quick-set variables apply to the experiment the engine loads first.
  actActVarPushAllExecute(nullptr);
}

// Reads a local file into a temporary experiment and sends that to the engine. Experiments[0] is
// not changed here; it follows when the engine reports the experiment back through
// ApplyEditorExperiment.
void TFormCorvane::FileOpenExpOnlyExecute(TObject *) {
  SOpenFileDialog dialog(this);
  dialog.Title = "Open Experiment File";
  dialog.Filter = "Experiment files (*.exp)|*.exp|Template Files (*.tpl)|*.tpl|MATLAB Files (*.mat)|*.mat|All Files "
                  "(*.*)|*.*";
  dialog.InitialDir = Options->GetStringValue(kOptLastOpenDirectory);
  if (!dialog.Execute())
    return;
  // Remembered as soon as a file is picked, so the next dialog opens there even if loading then
  // fails.
  Options->SetStringValue(kOptLastOpenDirectory, FolderOf(dialog.FileName));
  try {
    SExperiment e;
    e.SetInfoFields(SpecImage.SampleInfoOptions, SpecImage.ExperimentInfoOptions);
    // The false asks for the settings without the measured data; AddFileToBuffer passes true to
    // get both.
    if (!e.Load(dialog.FileName, false))
      throw std::runtime_error("The file " + dialog.FileName + " is not an experiment header.");
    auto *b = new STCPIPSerialBlock(tcpSendTPLEXPfile);
    e.Write(*b, 0);
    b->Finalize();
    Client->Send(b);
  } catch (const std::exception &x) {
    ReportError(this, x);
  }
}

// Loads each selected file as a data set of its own. The first one that fails ends the loop.
void TFormCorvane::FileLoadToBufferExecute(TObject *) {
  SOpenFileDialog dialog(this);
  dialog.Title = "Open Experiment File";
  dialog.Filter = "Exp Files (*.exp)|*.exp|Template Files (*.tpl)|*.tpl|All Files (*.*)|*.*";
  dialog.InitialDir = Options->GetStringValue(kOptLastOpenDirectory);
  dialog.AllowMultiSelect = true;
  if (!dialog.Execute())
    return;
  Options->SetStringValue(kOptLastOpenDirectory, FolderOf(dialog.FileName));
  bool added = false;
  try {
    for (const std::string &file : dialog.Files) {
      AddFileToBuffer(file, "");
      added = true;
    }
  } catch (const std::exception &x) {
    // The files before it stay in the buffer.
    ReportError(this, x);
    // Leaves before the copy step, so after a failure nothing is sent to the editor, even if
    // earlier files were added.
    return;
  }
  // Only the last file added is copied to the editor: with a, b and c selected, c is sent. Index 0
  // is the editor experiment, so a size above 1 means that back() is a buffered one.
  if (dialog.CopyFlag && added && Experiments.size() > 1) {
    auto *b = new STCPIPSerialBlock(tcpSendTPLEXPfile);
    Experiments.back()->Write(*b, 0);
    b->Finalize();
    Client->Send(b);
  }
}

// Adds one file as a new data set at the end of the buffer and as the last row of the list. It
// throws before anything is added when the file cannot be read at all, so callers must be ready to
// catch. An empty dataName means the experiment's own name is used.
void TFormCorvane::AddFileToBuffer(const std::string &file, const std::string &dataName) {
  std::vector<std::string> devices;
  SpecImage.GetDeviceNames(devices);
  auto e = std::make_unique<SExperiment>();
  e->SetLive(false);
  e->SetDeviceText(devices);
  e->SetInfoFields(SpecImage.SampleInfoOptions, SpecImage.ExperimentInfoOptions);
  if (!e->Load(file, true)) {
    // A template, or a header whose data is missing or does not match: its settings still
    // compare. A file that is no header at all is refused.
    e = std::make_unique<SExperiment>();
    // The replacement is a fresh object, so nothing half read by the failed attempt remains, and
    // it needs the same preparation as the first.
    e->SetLive(false);
    e->SetDeviceText(devices);
    e->SetInfoFields(SpecImage.SampleInfoOptions, SpecImage.ExperimentInfoOptions);
    if (!e->Load(file, false))
      throw std::runtime_error("The file " + file + " is not an experiment header.");
    Log(mlNotice, "The file " + file + " is in the buffer without data.");
  }
  e->UpdateSignalAxisText();
  // The name is settled before the experiment joins the list, otherwise it could clash with
  // itself.
  e->name = MakeUniqueDataName(dataName.empty() ? std::string(e->GetName()) : dataName);
  // The plain pointer is taken before the move empties e. It stays valid when the vector grows,
  // because only the owning pointers are moved, not the experiment.
  SExperiment *added = e.get();
  Experiments.push_back(std::move(e));
  SDataListItem row;
  row.Name = added->name;
  row.FileName = added->headerFileName;
  // The row points to the experiment without owning it, so whoever erases an experiment has to
  // refresh the list as well.
  row.Data = added;
  DataView->AddItem(row);
  if (ShowInWindow)
    ShowDataSetInLastView(added, 0);
}

// Cuts the name at its first "::" and adds the lowest free counter. If "run" and "run::1" exist,
// both "run" and "run::1" become "run::2", never "run::1::1". The editor experiment's name counts
// as taken too.
std::string TFormCorvane::MakeUniqueDataName(const std::string &name) const {
  const std::size_t cut = name.find("::");
  const std::string base = cut == std::string::npos ? name : name.substr(0, cut);
  auto taken = [this](const std::string &n) {
    for (const auto &e : Experiments)
      if (e && e->name == n)
        return true;
    return false;
  };
  std::string candidate = base;
  for (int counter = 1; taken(candidate); ++counter) {
    // Large enough: two colons, at most ten digits and the terminator make 13 characters.
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "::%i", counter);
    candidate = base + suffix;
  }
  return candidate;
}

void TFormCorvane::RebuildDataList() {
  const int32_t selected = DataView->SelectedPosition();
  DataView->Clear();
  // Starts at 1 because index 0 is the editor experiment, which has no row. Row r therefore stands
  // for Experiments[r + 1], and SelectedDataSet relies on this.
  for (std::size_t i = 1; i < Experiments.size(); ++i) {
    SDataListItem row;
    row.Name = Experiments[i]->name;
    row.FileName = Experiments[i]->headerFileName;
    row.Data = Experiments[i].get();
    DataView->AddItem(row);
  }
  // Clamps the old position to the shorter list. With three rows and the last one (2) selected,
  // deleting it leaves two rows and selects row 1; an empty list gives -1.
  DataView->SetSelectedPosition(std::min<int32_t>(selected, DataView->Count() - 1));
  DataView->Grid->Invalidate();
}

// Null when there is no list, no selection, or a row without a matching experiment, so callers
// have to test the result.
SExperiment *TFormCorvane::SelectedDataSet() const {
  const int32_t r = DataView ? DataView->SelectedPosition() : -1;
  if (r < 0 || std::size_t(r) + 1 >= Experiments.size())
    return nullptr;
  return Experiments[std::size_t(r) + 1].get();
}

bool TFormCorvane::IsEditorExperiment(const SExperiment *e) const {
  return e && !Experiments.empty() && Experiments.front().get() == e;
}

// Starts a search whose position is kept in members, so only one can run at a time; a second call
// restarts it. A result equal to ViewPorts.size() means no view was found.
std::size_t TFormCorvane::FindFirstViewShowing(const SExperiment *dataSet) {
  viewSearch_ = dataSet;
  viewSearchAt_ = 0;
  return FindNextViewShowing();
}

std::size_t TFormCorvane::FindNextViewShowing() {
  while (viewSearchAt_ < ViewPorts.size()) {
    // The position moves on before the test, so the next call continues behind the view just
    // returned. With three ports and the data set in 0 and 2, the calls return 0, 2 and then 3,
    // the end mark.
    const std::size_t k = viewSearchAt_++;
    if (ViewPorts[k] && ViewPorts[k]->ShowsExperiment(viewSearch_))
      return k;
  }
  return ViewPorts.size();
}

// Takes the traces out of the views before erasing, because the erase destroys the experiment they
// draw from. The pointer must not be used after a true result. False means that it is not among
// the buffered experiments.
bool TFormCorvane::RemoveFromBuffer(SExperiment *dataSet) {
  // No view port keeps a trace into it.
  for (std::size_t k = FindFirstViewShowing(dataSet); k < ViewPorts.size(); k = FindNextViewShowing())
    ViewPorts[k]->RemoveExperiment(dataSet);
  // Index 0 is skipped, so the editor experiment can't be erased here.
  for (std::size_t i = 1; i < Experiments.size(); ++i) {
    if (Experiments[i].get() != dataSet)
      continue;
    Experiments.erase(Experiments.begin() + std::ptrdiff_t(i));
    // The rows still hold a pointer to the destroyed experiment and the later ones have moved up
    // by one, so the list is refilled at once.
    RebuildDataList();
    return true;
  }
  return false;
}

void TFormCorvane::FileBufferDeleteExecute(TObject *) {
  if (SExperiment *e = SelectedDataSet())
    RemoveFromBuffer(e);
}

void TFormCorvane::FileRenameExpExecute(TObject *) {
  std::string name = Experiments.empty() ? std::string() : Experiments.front()->name;
  if (!AskText(this, "Rename Experiment", "Experiment name", "Rename", name))
    return;
  // Only the request is sent; the local name stays until the engine reports the change.
  SendItems(tcpEditTPLEXPfile, {SSerialBlock(0, name)});
}

// Buffered data belongs to the window, so the name is changed directly and no message is sent.
void TFormCorvane::FileRenameDataExecute(TObject *) {
  SExperiment *e = SelectedDataSet();
  if (!e)
    return;
  std::string name = e->name;
  if (!AskText(this, "Rename Data", "Data name", "Rename", name))
    return;
  e->name = name;
  RebuildDataList();
  // Trace titles follow.
  for (const auto &view : ViewPorts)
    if (view)
      view->UpdateView();
}

// With the switch off, selecting a row changes nothing in the views.
void TFormCorvane::DataViewChange(TObject *) {
  if (ShowInWindow)
    ShowDataSetInLastView(SelectedDataSet(), ComboTraceInWindow->ItemIndex());
}

void TFormCorvane::ButtonShowInWindowClick(TObject *) {
  // Only flips the flag and the button. The view changes with the next selection or the next file
  // loaded, and switching off does not remove what is shown.
  ShowInWindow = !ShowInWindow;
  ButtonShowInWindow->SetDown(ShowInWindow);
}

void TFormCorvane::ComboTraceInWindowChange(TObject *) {
  SExperiment *e = SelectedDataSet();
  // Works whether or not the switch is on. The last argument tells the view port whether the
  // source is the editor experiment.
  if (ViewPorts.size() >= 2 && ViewPorts.back() && e)
    ViewPorts.back()->SetTraceSource(e, ComboTraceInWindow->ItemIndex(), IsEditorExperiment(e));
  UpdateViewModes();
}

// The device page follows the data set even when there is no second view port to draw it in. A
// null data set only refreshes the view modes.
void TFormCorvane::ShowDataSetInLastView(SExperiment *dataSet, int32_t slot) {
  if (dataSet)
    ShowExperimentDeviceSettings(dataSet);
  // With a single port the last one would be port 0, which follows the editor experiment, so
  // buffered data is not put there.
  if (ViewPorts.size() < 2 || !ViewPorts.back())
    return;
  // A combo box without a selection reports -1, which becomes slot 0 here.
  if (dataSet)
    ViewPorts.back()->SetTraceSource(dataSet, slot < 0 ? 0 : slot, IsEditorExperiment(dataSet));
  UpdateViewModes();
}

void TFormCorvane::FileLoadIniExecute(TObject *) {
  std::string path;
  if (!BrowseRemote("Select configuration file", kFolderConfigurations, false, path))
    return;
  SendItems(tcpLoadCFGCFPfile, {SSerialBlock(0, kFolderConfigurations), SSerialBlock(1, path)});
  // Enters the history when the load is requested, without waiting for the engine's answer.
  Options->AddToFileList(kOptCfgHistory, path);
}

void TFormCorvane::FileSaveIniAsExecute(TObject *) {
  // Checked before the browser opens, so the user is not asked for a name that would then go
  // unused.
  if (AccessLevel < kLevelAdvanced) {
    Log(mlWarning, "Saving the configurations needs access level 2 (Advanced).");
    return;
  }
  std::string path;
  if (!BrowseRemote("Save All Configs as ...", kFolderConfigurations, true, path))
    return;
  // Item 0 carries the save-all value where the load message has the folder kind.
  SendItems(tcpSaveCFGCFPfile, {SSerialBlock(0, kSaveAllConfigurations), SSerialBlock(1, path)});
}

void TFormCorvane::ShowStartupChooser() {
  TSplashScreen chooser(this);
  chooser.TCPIPOptions = BrowserOptions();
  chooser.Link = Client;
  chooser.AccessLevel = AccessLevel;
  // The callback captures this window and lives only as long as the local dialog, so it can't
  // outlast what it refers to.
  chooser.Browse = [this](std::string &chosen) {
    return BrowseRemote("Select configuration", kFolderConfigurations, false, chosen);
  };
  std::vector<std::string> history;
  Options->GetListValue(kOptCfgHistory, history);
  for (const std::string &name : history)
    chooser.AddHistoryEntry(name);
  chooser.CenterOver(this);
  chooser.ShowModal();
  // The outcome is read from the dialog's members, not from ShowModal's return value. This method
  // only records the choice and sends no load request itself.
  Options->SetIntValue(kOptStartupMode, chooser.Result);
  Options->AddToFileList(kOptCfgHistory, chooser.ChosenName);
}
