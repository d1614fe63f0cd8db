// The main window: the one window that exists at start. It loads the options, creates the
// engine in this process or reaches a remote one through the GUI client, announces itself,
// pumps the engine's messages into its image copies and windows, deletes the child windows
// that tell it they closed, and takes everything down in order when it closes.
#pragma once
#include "components/CVNetForm.h"
#include "components/PlotOptions.h"
#include "core/FloatRect.h"
#include "engine/ExperimentDaemonImage.h"
#include "experiment/Job.h"
#include "gui/shell/MessagePump.h"
#include "gui/shell/PerformanceCounters.h"
#include "gui/shell/ViewPort.h"
#include "model/SpecImage.h"
#include "net/CommunicationInterface.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Gauges.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/StdCtrls.h"
#include "ppl/PulseConfig.h"
#include "storage/DataServerLink.h"
#include "storage/FileSaveService.h"
#include "storage/Matlab.h"
#include "storage/SaveFormat.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class SExperiment;
class SDaemon;
class SJob;
class TListBox;
class STCPIPSerialBlock;
class TDataListBox;
class TSpeedButton;
class SMailBox;
class SGUIClientInterface;
class SMultyPanel;
class SServer;
class SSpinEdit;
class TFormOptionsNew;
class TFormPassword;
class TImage;
class TSpeedButton;
class TFrame;
class TFrameAttached;
class TFormScope;
struct SViewPortOptions;
class TFrameDeviceControl;
class SFrameDevProperty;
class TRichEdit;
class TToolBar;
class TToolButton;
class TPaneFileDialog;
class TCheckBox;
class TRadioButton;
class SPattern;
class SPulseCommand;
class TFormDisplaySequence;
class TSDataBaseFrame;

// The private window message of child windows: the code in the low word of lParam.
inline constexpr uint32_t WM_CHILDWINDOW = WM_APP + 200;
inline constexpr uint32_t WM_CHILDWINDOW_IGNORED = WM_APP + 201;

// Child-window codes.
enum : int32_t {
  cwcSpectrometerConfig = 10,
  cwcPulseConfig = 20,
  cwcScope = 30,
  cwcNetworkMonitor = 40,
  cwcPassword = 50,
  cwcChat = 60,
  cwcDirectControl = 70,
  cwcSequence = 80,
  cwcCalibrations = 90,
  cwcScriptEditor = 100,
  cwcReferenceData = 110,
};

// Network roles (option 115) and the state of an unlinked client.
enum : int32_t { nrNoNetwork = 0, nrServer = 1, nrClient = 2, nrNotConnected = 3 };

class TFormCorvane : public TCVNetForm {
public:
  // The child windows the main window keeps a reference to; each is none while closed.
  enum SChild {
    chSpectrometerConfig,
    chPulseConfig,
    chNetworkMonitor,
    chPassword,
    chChat,
    chCalibrations,
    chScriptEditor,
    chReferenceData,
    chCount
  };
  // A window opened from the device menu (DDI list) or a plug-in's control window.
  struct SGUIDirectControl {
    std::string Name;
    std::string TypeName;
    std::string Caption;      // the menu entry's text before " form, " or " plugin"
    int32_t DeviceIndex = -1; // DDI entries: the device the window controls
    TCVNetForm *Window = nullptr; // owned by the main window while set
    TMenuItem *Item = nullptr;
  };

  // args: the command line after the program's name; exePath names the options file when no
  // "-I" argument does.
  TFormCorvane(TComponent *owner, const std::vector<std::string> &args, const std::string &exePath);
  ~TFormCorvane() override;

  // Applies the whole options store to the window, the GUI client and the engine.
  void ApplyOptions();
  // Creates (0, 1), keeps or deletes (2, 3) the in-process engine and configures it.
  void ManageLocalServer(int32_t mode);
  // Links the GUI client for a role (0 in-process, 1 and 2 over TCP, 3 disconnect) and, once
  // linked, announces the window and asks for the engine's state.
  void ConnectClient(int32_t mode);
  // "Corvane Server [name]", "Corvane Client [name]" or "Corvane Client (Disconnected)", and
  // the editor experiment's name.
  void UpdateCaption(const std::string &configName);

  STCPIPOptions GetTCPIPOptions() const;
  SInterfaceTCPIPOptions GetDataServerOptions() const;
  SSaveFormat GetSaveFormat() const;
  // The plot borders of printed pages; the rest keeps its defaults.
  SPrintOptions GetPrintOptions() const;
  // Writes the daemon settings of the options into the daemon image and returns it.
  SCustomExperimentDaemonImage &FillDaemonSettings();

  // The command interpreter: one message from the engine (or the GUI's own log).
  void ProcessBlock(SDataBlock &block) override;
  // One pump run: the queued messages within the tick's budget, then the redraws.
  void ProcessMessages();
  void RefreshTimerTimer(TObject *sender);
  void Dispatch(TMessage &message) override;
  void OnChildWindowMessage(TMessage &message);
  void FormClose(TObject *sender, TCloseAction &action);

  // Sends an item list to the engine (packed, header current) through the GUI client.
  void SendItems(int32_t type, std::vector<SSerialBlock> items);
  // One line (sender "Corvane") on the GUI client's log.
  void Log(int32_t level, const std::string &text);
  // Access levels (CorvaneAccess.cpp). SetAccessLevel stores the level the engine granted
  // (0 Observer to 3 Expert), checks its access action, runs the state and access rule
  // (ApplyRunState) and the access gates.
  void SetAccessLevel(int32_t level);
  // The four access actions: a level request queued for the window itself.
  void AccessChangeExecute(TObject *sender);
  void PulseConfigExecute(TObject *sender);
  // A request for level 2 or 3: the password dialog for it, made or brought back in front.
  void ShowPasswordDialog(int32_t level);
  TFormPassword *PasswordDialog() const;
  // A control or action and the lowest level at which the engine takes what it sends, for the
  // controls ApplyRunState does not set: the rule enables each exactly when the level reaches
  // it. Windows add their level-only controls to AccessGates as they come.
  struct SAccessGate {
    TAction *Action;
    TControl *Control;
    int32_t Level;
  };
  std::vector<SAccessGate> AccessGates();
  void ApplyAccessRule();
  // Asks whether to save an experiment's unsaved data: false when the operator cancels, or
  // chose to save and the save did not go to the file-save service.
  virtual bool ConfirmUnsavedData(SExperiment *experiment);

  // ---- Information windows ----
  // The "Sample & Experiment Information" dialog on the daemon's sample information and the
  // editor experiment's information; OK sends both.
  void InformationButtonClick(TObject *sender);
  // The sample information to the daemon (item 34) and to the current experiment (item 5).
  void SendSampleInfo(const SInfoFields &list);
  // The experiment information to the current experiment (item 6).
  void SendExperimentInfo(const SInfoFields &list);
  TMenuItem *Information1 = nullptr; // "Information" of the "Experiment" menu

  // ---- Saving and transfers ----
  // The editor experiment's save dialog: true only when the files were handed to the
  // file-save service; false after Cancel, a refused overwrite, a failed request, and after
  // asking the engine to save (it saves on its own time).
  bool SaveExperimentDialog(SExperiment *experiment);
  // Mode 0 saves at target; 1 copies into the buffer under the name text; 2 hands to MATLAB
  // with the script text (1 and 2 through temporary files). True when every file was asked for.
  bool SaveThroughFileService(int32_t mode, const std::string &target, int32_t mask, const std::string &text);
  // A buffered data set written by this window.
  void SaveDataSetDialog(SExperiment *dataSet);
  // The folder the save dialogs offer: the queue folder and, with dated folders, its sub-folder.
  std::string DataFolderForSave() const;
  // The queue folders and option 9 after a save into the folder.
  void NoteSaveFolder(const std::string &chosenFolder);
  // A file of the file-save service is complete.
  void FinishFileTransfer(const SFileSaveTicket &ticket);
  void FileSaveMATLABExecute(TObject *sender);
  void SubmitDataSetToMatlab(SExperiment *dataSet);
  // The experiment's image into the MATLAB variable of option 129, then the script; the job.
  int SubmitToMatlab(SExperiment &experiment, const std::string &script);
  void FileSaveTCPIPExecute(TObject *sender);
  // The window's MATLAB link, made on first use.
  SMatlab &MatlabLink();

  // ---- The experiment buffer and the file actions ----
  // The buffer page's data list: row i shows Experiments[i + 1].
  TDataListBox *DataView = nullptr;
  TPanel *PanelBuffer = nullptr;
  TSpeedButton *ButtonShowInWindow = nullptr;
  TComboBox *ComboTraceInWindow = nullptr; // the trace slot of the last view port
  bool ShowInWindow = false; // the selected and each new data set go to the last view port
  TAction *FileOpenExpOnly = nullptr, *FileLoadToBuffer = nullptr, *FileRenameData = nullptr,
          *ExpResetHasDataFlag = nullptr, *FileLoadIni = nullptr, *HelpAbout = nullptr;
  void FileNewExecute(TObject *sender);
  void FileOpenExpOnlyExecute(TObject *sender);
  void FileLoadToBufferExecute(TObject *sender);
  void FileRenameExpExecute(TObject *sender);
  void FileRenameDataExecute(TObject *sender);
  void FileBufferDeleteExecute(TObject *sender);
  void FileLoadIniExecute(TObject *sender);
  void FileSaveIniAsExecute(TObject *sender);
  void DataViewChange(TObject *sender);
  void ButtonShowInWindowClick(TObject *sender);
  void ComboTraceInWindowChange(TObject *sender);
  // Loads a header with its data into a new buffered data set named dataName (its own name
  // when empty), made unique. Throws when the file does not load; nothing is added then.
  void AddFileToBuffer(const std::string &file, const std::string &dataName);
  // The name, or base::1, base::2, ... (base: the part before the first "::"), that no entry of
  // the experiment list carries.
  std::string MakeUniqueDataName(const std::string &name) const;
  void RebuildDataList();
  SExperiment *SelectedDataSet() const;
  bool RemoveFromBuffer(SExperiment *dataSet);
  void ShowDataSetInLastView(SExperiment *dataSet, int32_t slot);
  bool IsEditorExperiment(const SExperiment *experiment) const;
  // The view ports showing a data set: the first, then the next after the last one found;
  // ViewPorts.size() after the last.
  std::size_t FindFirstViewShowing(const SExperiment *dataSet);
  std::size_t FindNextViewShowing();
  void ShowExperimentDeviceSettings(SExperiment *experiment);
  // The remote file browser on the engine's files: the chosen path after OK.
  bool BrowseRemote(const std::string &caption, int32_t kind, bool save, std::string &chosen);
  // The link settings the remote file browser starts from.
  STCPIPOptions BrowserOptions() const;
  // The start-up chooser (start-up mode 0 with an engine in this process): option 88 and the
  // configuration history follow its answer.
  void ShowStartupChooser();

  SInfoFields SampleInfo; // the sample information the save dialog starts from
  std::unique_ptr<SMatlab> Matlab;
  TAction *FileSaveMATLAB = nullptr, *FileSaveTCPIP = nullptr; // FileSaveAs is with the run-state actions
  // The selected buffered data set: saved, handed to MATLAB, its information window.
  TAction *FileDataSave = nullptr, *FileBufferSaveMATLAB = nullptr, *DataInfoAction = nullptr;

  // The members, in construction order.
  SSpecImage SpecImage;
  SPulseConfig PulseConfig;
  SCustomExperimentDaemonImage DaemonImage;
  SJobList Queue;
  SRemoteFileSave RemoteFileSave;
  std::vector<std::unique_ptr<SExperiment>> Experiments; // 0: the editor experiment
  std::vector<SGUIDirectControl> PluginControls;
  std::vector<SGUIDirectControl> DirectControls; // the DDI list
  std::string OptionsFile;
  std::string TempFolder;
  std::vector<std::string> ConfigHistory;
  std::string LastConfiguration;

  int32_t InstanceNumber = 0;
  int32_t NextWindowId = 100;
  int32_t NetworkRole = nrNotConnected;
  int32_t SuppressStoringWait = -1;
  int32_t AccessLevel = 1;
  bool ForcedClose = false;
  bool ControlUpdateGuard = false;

  std::unique_ptr<SServer> Engine;
  SGUIClientInterface *Client = nullptr; // owned
  TFormOptionsNew *Options = nullptr;    // owned through the component tree
  TForm *Children[chCount] = {};
  TFormScope *Scope = nullptr; // the scope frame on the split panel

  SPerformanceGroup PlotCounters{8};
  SPerformanceGroup MainCounters{20};

  // Controls and actions.
  TActionList *Actions = nullptr;
  TAction *ActionRun = nullptr, *ActionTune = nullptr, *ExpUserTermination = nullptr;
  TAction *DeviceConfig = nullptr, *PulseConfigAction = nullptr, *ScopeWindow = nullptr, *NetworkMonitor = nullptr;
  TAction *ActionChat = nullptr, *SequenceWindow = nullptr, *OptionCalibration = nullptr, *ScriptEditor = nullptr;
  TAction *HelpInfo = nullptr, *ActionViewport1 = nullptr, *ActionCustomDeviceView1 = nullptr,
          *ActionCustomDeviceView2 = nullptr, *FileBufferDelete = nullptr, *ActionLogView = nullptr;
  TAction *NETConnectClientAction = nullptr, *NETDisconnectClientAction = nullptr, *FileExit = nullptr;
  TAction *AccessObserver = nullptr, *AccessGreen = nullptr, *AccessYellow = nullptr, *AccessRed = nullptr;
  TMainMenu *MainMenu = nullptr;
  TMenuItem *NETConnectClient1 = nullptr, *NETDisconnectClient1 = nullptr, *DDIMenu = nullptr, *PluginsMenu = nullptr;
  TMenuItem *mShowSetup = nullptr, *mShowVar = nullptr, *mShowQUEUE = nullptr, *mShowDevice = nullptr,
            *mShowINI = nullptr, *mShowLOG = nullptr, *mShowMode = nullptr, *mShowDB = nullptr;
  TPanel *PanelLeft = nullptr, *Panel2 = nullptr, *Panel3 = nullptr, *PanelPlots = nullptr, *PanelVarPatterns = nullptr;
  TPageControl *pconExpTabs = nullptr, *pconLogs = nullptr;
  TTabSheet *TabExp = nullptr, *TabPpl = nullptr, *TabSetup = nullptr, *TabGlobalVar = nullptr, *TabQueue = nullptr,
            *TabDevPars = nullptr, *TabData = nullptr, *TabIni = nullptr, *TabLog = nullptr, *tabMode = nullptr,
            *tabDatabase = nullptr, *tsCommands = nullptr;
  TGroupBox *GroupBox1 = nullptr, *GroupBox3 = nullptr, *GroupMovablePattern = nullptr;
  SMultyPanel *MultyPanel = nullptr;
  TMemo *LogList = nullptr, *mSaveFileList = nullptr;
  TEdit *eErrStBar = nullptr, *eQueueDir = nullptr, *eQueueSubFolder = nullptr;
  TComboBox *cbConsoleCmd = nullptr;
  TCGauge *ProgressGauge = nullptr;
  TTimer *RefreshTimer = nullptr;
  SSpinEdit *EditTrigger = nullptr, *EditTriggers = nullptr, *SetupWarmUpEditScans = nullptr,
            *SetupWarmUpEditTime = nullptr, *eMovablePatternTime = nullptr;
  double SplitRatio = 0.5;

  // Run state: the run panel, the actions the daemon state and the level enable, the time panel.
  // The state and access rule, with the daemon state, the editor experiment's readiness and
  // the access level.
  void ApplyRunState(int32_t state, int32_t ready, int32_t level);
  // A daemon image update from the engine.
  void UpdateDaemonInfo(SDataBlock &block);
  // Chooses the time panel's mode ('+', '-', '>', 't', 'o', 'e').
  void SetTimePanelMode(char mode);
  TActionList *actStateButtons = nullptr; // its OnExecute sends the run requests
  TPanel *panExpButtons = nullptr, *panExpErrors = nullptr;
  TLabel *TimePanel = nullptr;
  TSpeedButton *ButtonRun = nullptr, *ButtonFinish = nullptr, *ButtonPause = nullptr, *ButtonTune = nullptr,
               *ButtonBatch = nullptr;
  TImage *ImageCVlogo = nullptr;
  TMemo *lbErrorDisplay = nullptr, *mScriptList = nullptr;
  TAction *ActionFinish = nullptr, *ActionPause = nullptr, *ActionTerminate = nullptr, *ActionReset = nullptr,
          *ActionQueue = nullptr, *ExpInfiniteReps = nullptr, *ExpNoStoring = nullptr, *BatchInfiniteRep = nullptr;
  // Actions of windows built elsewhere that the rule also enables; each none until it exists.
  TAction *FileNew = nullptr, *FileSaveIniAs = nullptr, *FileRenameExp = nullptr, *ExpSaveAllExp = nullptr,
          *actFileAutoSave = nullptr, *FileSaveAs = nullptr, *ExperimentCopyFromData = nullptr,
          *ExpAddExpToBatch = nullptr, *ExpRemoveFromBatch = nullptr, *ExpRemoveAllFromBatch = nullptr,
          *ExpFromBatch = nullptr, *ExpRevert = nullptr;
  TPopupMenu *TimePanelPopup = nullptr, *SuppressStoringPopup = nullptr;
  // The glyphs the rule chose: run button 0 run, 1 stop, 2 off; tune button 0, 1 tuning.
  int32_t RunGlyph = 2, TuneGlyph = 0;
  // The experiment view frames: the main axis list on the "exp" page, the set-up axis list on
  // the "setup" page (CorvaneExperiment.cpp); the page change lays out the shown one again.
  void BuildExperimentFrames();
  void pconExpTabsChange(TObject *sender);
  class TframeExperimentView *ExpParTreeView = nullptr, *SetupParTreeView = nullptr;
  char TimeMode = '+';

  // View ports and live data: view port k owns the request ids 20 k to 20 k + 19.
  std::vector<std::unique_ptr<SViewPort>> ViewPorts;
  // Makes a view port on the split panel for a request base (a data view frame; tests put
  // their own).
  std::function<std::unique_ptr<SViewPort>(TFormCorvane &window, int32_t base)> NewViewPort;
  SLiveView *ScopeView = nullptr; // the scope's trace reader while the scope exists; not owned
  // Routes one data update to the view port, scope or plug-in window owning its id; the rest
  // are withdrawn.
  void RouteDataUpdate(SDataBlock &block);
  void UpdateRunView();
  // An editor experiment update from the engine, and the panels rebuilt from that experiment.
  void ApplyEditorExperiment(SDataBlock &block);
  void RefreshExperimentPanels();
  int32_t ViewBufferSelection(int32_t viewPort) const;
  void UpdateViewModes();
  // "Select Data" of the view port whose data-selection button is the control: the editor
  // experiment and the buffered data sets, each on the trace chosen for it.
  void SelectViewData(TObject *control);
  void LinkViewScales(const SFloatRect &box);
  void ViewPortSelectionExecute(TObject *sender);
  // The data viewer settings of the options (colours, trace styles, grid, hints, scaling,
  // marker) and the print options, as every view port takes them.
  SViewPortOptions GetViewOptions() const;
  // The view ports take them and rebuild; the scope takes the print options.
  void ApplyViewOptions();
  // The sequence viewer on the split panel while its action is checked; it gets the engine's
  // sequence messages.
  TFormDisplaySequence *SequenceDisplay = nullptr;
  void OpenSequenceDisplay();
  // Deletes the viewer, unchecks its action and ends its subscription to sequence messages.
  void CloseSequenceDisplay();
  void ShowControlPageTabs(TObject *sender);
  void Panel6Resize(TObject *sender);
  void Panel9Resize(TObject *sender);
  TAction *ActionPrinterSetup = nullptr; // does nothing: each print dialog chooses its printer
  TAction *WindowAddSecondView = nullptr, *actWindowLink = nullptr, *ActionWindow25 = nullptr,
          *ActionWindow50 = nullptr, *ActionWindow75 = nullptr;
  TPanel *Panel6 = nullptr, *Panel9 = nullptr;
  TEdit *eQueueTemplate = nullptr;
  TComboBox *ComboVarPatterns = nullptr;
  TLabel *Label5 = nullptr;
  TSpeedButton *SampleInfoButton = nullptr, *SpeedButtonQueueBrowse = nullptr;
  int32_t LastRunState = 0, LastReady = 0;
  int64_t ScopeTicks = 0, ScopeCalls = 0;

  // ---- The set-up page, the console line and the performance log (CorvaneSetupPanel.cpp) ----
  void BuildSetupPanel();
  void SetupComboDataStreamChange(TObject *sender);
  void cbSetup_donotsaveClick(TObject *sender);
  void SetupWarmUpOptionClick(TObject *sender);
  void SetupWarmUpEditScansValueModified(TObject *sender);
  void SetupWarmUpEditTimeValueModified(TObject *sender);
  void cbSequenceOnHardwareChange(TObject *sender);
  void EditConsoleKeyDown(TObject *sender, uint16_t &key, TShiftState shift);
  void PerformanceLogShowExecute(TObject *sender);
  void PerformanceResetCountersExecute(TObject *sender);
  // Rebuilds the stream-axis list from the editor experiment's sweep axes and selects the axis
  // of that type code (the last entry when none has it).
  void FillStreamAxisList(int32_t streamAxis);
  // Shows the editor experiment's program and set-up values (all, or those it just changed);
  // nothing is sent for them.
  void RefreshSetupControls(bool all);
  TComboBox *cbSequenceOnHardware = nullptr, *SetupComboDataStream = nullptr;
  std::vector<int32_t> StreamAxisCodes; // the type code of each SetupComboDataStream item
  TCheckBox *cbSetup_donotsave = nullptr;
  TRadioButton *SetupWarmUpOption1 = nullptr, *SetupWarmUpOption2 = nullptr, *SetupWarmUpOption3 = nullptr;
  TAction *PerformanceLogShow = nullptr, *PerformanceResetCounters = nullptr;

  // ---- Scope trigger and movable patterns (CorvaneScopeTrigger.cpp) ----
  void BuildScopeTrigger();
  void RadioBScopeStartClick(TObject *sender);
  void RadioBScopeEndClick(TObject *sender);
  void EditTriggerChange(TObject *sender);
  void ComboVarPatternsChange(TObject *sender);
  void eMovablePatternTimeChange(TObject *sender);
  // The pattern and pulse command of the selected movable-pattern entry, or null.
  SPattern *FindMovablePattern(bool &isTrail);
  SPulseCommand *FindMovablePatternCommand();
  TRadioButton *RadioBScopeStart = nullptr, *RadioBScopeEnd = nullptr;

  // ---- The "ppl" page and the log pages' actions (CorvaneProgramPage.cpp) ----
  void BuildProgramPage();
  // The caret's "line %2i:%i" under the program.
  void RichEditPPLSelectionChange(TObject *sender);
  // Sends the program and the trigger count for the engine to compile.
  void ButtonCompileClick(TObject *sender);
  // The same for a program of the old syntax, its "'" removed first.
  void btnPLL2p6Click(TObject *sender);
  // The phase-cycle generator, modal; nothing is taken from it.
  void ppl_PhaseCycleBtnClick(TObject *sender);
  void ClearErrorStatusBar();
  // Empties one log memo while the log shows no lines.
  void CleanLogMemo(TMemo *memo);
  std::vector<std::string> ProgramLines();
  TRichEdit *RichEditPPL = nullptr;
  TLabel *LabelPPLline = nullptr;
  TButton *ButtonCompile = nullptr, *btnPLL2p6 = nullptr, *ppl_PhaseCycleBtn = nullptr;
  // The editor experiment with the program as edited, written as a template on the local disk.
  void FileSaveProgramExecute(TObject *sender);
  // The log memo into a text file.
  void FileSaveLogExecute(TObject *sender);
  TAction *ErrorLogClean1 = nullptr, *LogCleanSaveFiles = nullptr, *LogCleanScriptHistory = nullptr,
          *FileSaveProgram = nullptr, *FileSaveLog = nullptr;

  // ---- Run requests, the queue start and the toggles (CorvaneRunControl.cpp, CorvaneQueue.cpp) ----
  void BuildRunControls();
  // Every action of actStateButtons ends here; handled is false for one it does not know.
  void actStateButtonsExecute(TAction *action, bool &handled);
  void ButtonRunClick(TObject *sender);
  void ButtonTuneClick(TObject *sender);
  void ButtonFinishClick(TObject *sender);
  void ButtonPauseClick(TObject *sender);
  void ButtonBatchClick(TObject *sender);
  void ExpInfiniteRepsExecute(TObject *sender);
  void BatchInfiniteRepExecute(TObject *sender);
  void ExpNoStoringExecute(TObject *sender);
  // A storing choice by its menu tag (0 suppress, 1 to 5 wait 1, 2, 3, 5, 10 scans, 6 restart).
  void SuppressWaitClick(TObject *sender);
  // Stores the wait count (-1 suppress, n scans, -2 restart) and sends it.
  void ApplySuppressionWait(int32_t count);
  void actFileAutoSaveExecute(TObject *sender);
  void ExperimentCopyFromDataExecute(TObject *sender);
  // The queue template dialog; false when the operator cancelled.
  virtual bool ChooseQueueTemplate();
  // Adds the editor experiment, with the daemon's sample information, to the engine's queue.
  void ExpAddExpToBatchExecute(TObject *sender);
  // The queue folder: eQueueDir, with the sub-folder below it for dated folders.
  std::string QueueFolder() const;

  // ---- The queue page (CorvaneQueue.cpp) ----
  void BuildQueuePage();
  void ExpFromBatchExecute(TObject *sender);
  // Job Options on the selected job; on OK, the job edits for it (and the jobs below it).
  void BatchOptionsExecute(TObject *sender);
  // A tool button that runs the action and follows its state (a check button its check; none:
  // a separator).
  TToolButton *NewToolButton(TToolBar *bar, TAction *action, const std::string &caption, bool check);
  TPopupMenu *PopupMenuQueue = nullptr;
  TAction *ExpBatchUp = nullptr, *ExpBatchDn = nullptr, *BatchOptions = nullptr;

  // ---- The quick-set page (CorvaneQuickSet.cpp) ----
  struct SActiveVariable {
    std::string variable; // an experiment variable's name
    std::string value;    // the value text applied to it
    bool active = true;   // applied by "Apply all variables"
  };
  void BuildQuickSetPage();
  // The creation dialog, filled with the two texts.
  void NewActiveVariableDialog(const std::string &variable, const std::string &value);
  // Stores an active entry under the key variable, replacing one with the same key.
  void AddActiveVariable(const std::string &variable, const std::string &value);
  // The entry's value as an edit of the engine's current experiment.
  void PushActiveVariable(const SActiveVariable &entry);
  void RebuildActiveVariableList();
  void actActVarPushAllExecute(TObject *sender);
  // Where a row's value text starts, from the row's left edge.
  static int ActiveVariableValueOffset(int rowWidth);
  // The entry of lbActVar's selected row, or null.
  SActiveVariable *SelectedActiveVariable();
  std::map<std::string, SActiveVariable> ActiveVariables; // by key, byte order
  TListBox *lbActVar = nullptr;
  TAction *actActVarAdd = nullptr, *actActVarEdit = nullptr, *actActVarDelete = nullptr, *actActVarActive = nullptr,
          *actActVarPush = nullptr, *actActVarPushAll = nullptr, *actActVarPull = nullptr;
  // "Automatic saving options": the daemon's auto-save settings in their dialog, sent on OK.
  void actFileAutoSaveOptionsExecute(TObject *sender);
  TAction *actFileAutoSaveOptions = nullptr;

  // Windows around the main window: options, chat, network monitor, script editor, help and
  // reference data, the "ini" page, the DDI and plug-in menus, the device grid's two events.
  void OptionsDialogExecute(TObject *sender);
  void ActionChatExecute(TObject *sender);
  bool ChildActionMakes(TAction *action, int slot, int closeCode, bool showKept = false);
  // The second half: the new window takes its slot, shows (through its own Show where it has
  // one) and checks its action.
  template <class Form> void ShowNewChild(TAction *action, int slot, Form *window) {
    Children[slot] = window;
    window->Show();
    action->SetChecked(true);
  }
  // A chat line from the engine: opens the chat window when it is closed.
  void ShowChatMessage(SDataBlock &block);
  void NetworkMonitorExecute(TObject *sender);
  void NETUpdateClientExecute(TObject *sender);
  void ScriptEditorExecute(TObject *sender);
  // "Spectrometer Configuration": opens the configuration window on the window's image, focuses
  // it when open, or closes it (code 10) while the action is checked.
  void DeviceConfigExecute(TObject *sender);
  // "Calibration tables": the calibrations window on the window's image with a fresh table copy
  // (code 90 closes it).
  void OptionCalibrationExecute(TObject *sender);
  void HelpInfoExecute(TObject *sender);
  void HelpHelpExecute(TObject *sender);
  // The DDI menu from the spectrometer image's direct controls (a whole configuration arrived).
  void RebuildDirectControls();
  struct SPluginEntry {
    std::string Name, TypeName, Title;
  };
  // The Plugins menu from the engine's plug-in list (the list was reset).
  void RebuildPluginControls(const std::vector<SPluginEntry> &plugins);
  void DirectControlClick(TObject *sender);
  void PluginControlClick(TObject *sender);
  // The window a DDI or plug-in entry of a type opens, given its window id; types without a
  // maker open nothing. The windows register their makers as they come.
  using TControlWindowMaker = std::function<TCVNetForm *(TFormCorvane &owner, const SGUIDirectControl &entry, int32_t windowId)>;
  std::map<std::string, TControlWindowMaker> DirectControlWindows, PluginWindows;
  // The operational-mode panel and the makers of the instrument windows.
  void BuildInstrumentWindows();
  // The access level on the instrument windows and the mode panel.
  void ApplyInstrumentAccess();
  // The mode panel's buttons, after a whole configuration or a change of the modes.
  void RefreshOperationalModes(bool whole);
  class TframeOpMode *OpModeFrame = nullptr;
  void ComboBoxIniChange(TObject *sender);
  // A tcpFTPfile reply: the configuration texts of the "ini" page by request tag.
  void IniFileReply(SDataBlock &block);
  // The device grid's events: a committed edit of property j of device i, and a property to add
  // to the experiment (destination 0) or before or after the set-up (1, 2) with its value text.
  void DevPropertyPropertyChanged(TObject *grid, int i, int j, double value);
  void DeviceEditFrameAddParameter(TObject *grid, const std::string &property, const std::string &device,
                                   const std::string &value, int destination);
  // The desktop's opener of help files and addresses (tests record instead).
  std::function<bool(const std::string &url)> OpenUrl;
  std::string ProgramPath;
  TAction *OptionsDialog = nullptr, *NETUpdateClient = nullptr, *HelpHelp = nullptr;
  TComboBox *ComboBoxIni = nullptr;
  TEdit *EditIniFileName = nullptr;
  TMemo *MemoIniView = nullptr;
  std::string IniTexts[3]; // device, pulse, server
  TSDataBaseFrame *DatabaseFrame = nullptr; // the database page

  // ---- The device page and the device-control panels (CorvaneDevices.cpp) ----
  void BuildDeviceFrames();
  // A configuration message the image has read: the grid reads it too, the panels reload
  // their lists (a whole configuration, or a list it changed) and every attached frame
  // refreshes. Before the image's change flags are cleared.
  void DeviceFramesFollow(STCPIPSerialBlock &message, bool wholeConfiguration);
  // Read-only grid and disabled panels while an experiment runs and for an observer.
  void ApplyDeviceFramesState(int32_t state, int32_t level);
  // The grid emptied and the frames freed, when the window closes.
  void DeleteDeviceFrames();
  SFrameDevProperty *DevProperty = nullptr;
  TFrameDeviceControl *UserDevicePanel1 = nullptr, *UserDevicePanel2 = nullptr;
  // The frames that refresh their controls after every configuration message.
  std::vector<TFrameAttached *> AttachedFrames;

  // ---- Image updates from the engine (CorvaneImages.cpp) ----
  // A whole configuration: both images read it, the pulse configuration window refreshes, the
  // caption, the DDI menu and the movable patterns are rebuilt.
  void ApplySpecImage(STCPIPSerialBlock &message);
  // A spectrometer image update: the configuration and plug-in windows follow it.
  void ApplySpecUpdate(STCPIPSerialBlock &message);
  // The calibrations window takes a fresh copy when the tables or classes changed (`whole`: a
  // whole configuration arrived).
  void RefreshCalibrationWindow(bool whole);
  // A pulse configuration update: the movable patterns follow a new command list or values.
  void ApplyPulseUpdate(STCPIPSerialBlock &message);
  // ComboVarPatterns from every movable pattern side with room to move; the first selected.
  void RebuildMovablePatterns();
  // PanelVarPatterns: shown while idle or tuning when there is a movable pattern.
  void UpdateMovablePatternPanel(int32_t state);
  // The queue copy and ListBoxQueue, one line per job.
  void ApplyQueueUpdate(STCPIPSerialBlock &message);
  // "n. name (count time(s) start-rule)", the start time in the C library's asctime layout.
  static std::string QueueJobLine(const SJob &job, int32_t number);
  // ActionQueue and ButtonBatch: a queue to run (or a run that adds to it) while idle.
  void UpdateQueueAction(int32_t state, int32_t level);
  void ApplyPluginUpdate(STCPIPSerialBlock &message);
  // The plug-in image of that name; with create, a new one of a known type when none exists.
  SDaemon *FindPluginImage(const std::string &name, const std::string &typeName, bool create);
  TCVNetForm *FindPluginWindow(const std::string &name, const std::string &typeName);
  // The plug-in window whose ten request ids hold the id.
  TCVNetForm *FindAttachedWindowById(int32_t id);
  // Each entry of a folder listing as a log line ("[folder]" or "file").
  void ShowFolderListing(STCPIPSerialBlock &message);
  // A device information text for the configuration window, when it is open.
  void ShowDeviceInfoText(const std::string &text);
  std::vector<std::unique_ptr<SDaemon>> PluginImages;
  TListBox *ListBoxQueue = nullptr;

  SMessagePump &Pump() { return *pump_; }

private:
  void BuildControls();
  void BuildMenus();
  void BuildRunPanel();
  void BuildViewActions();
  // View port 0 and the scope on the split panel.
  void BuildViewPorts();
  // The saving, transfer and information items of the menus.
  void BuildSaveActions();
  // The buffer page and the file actions.
  void BuildFileActions();
  const SExperiment *viewSearch_ = nullptr;
  std::size_t viewSearchAt_ = 0;
  std::string NewTransferBase();
  void DeleteTransferFiles(const std::string &anyOfThem);
  bool ChooseMatlabScript(std::string &script);
  void BuildWindowMenus();
  TAction *NewAction(const std::string &name, const std::string &caption, const std::string &hint = "");
  TTabSheet *NewTab(TPageControl *pages, const std::string &name, const std::string &caption);
  // Hands a message to the window it is addressed to: a DDI window by handle, else this one.
  void Route(SDataBlock &block);
  void ApplyLogOptions(SMailBox &mailbox, int32_t fileOption);
  void ApplyTabs();
  void ApplyQueueFolders();
  void SendProgram(const std::vector<std::string> &lines);
  void SendDaemonState(int32_t state);
  void CompileIfModified();
  // False (logged) when the folder Run or Queue would send lies outside the data root.
  bool QueueDirAllowed();
  // A save dialog run until the operator picks a new name or agrees to replace a file.
  bool AskSaveName(TPaneFileDialog &dialog);
  void DeleteChild(SChild which, TAction *action);
  TCVNetForm *ChildNetForm(SChild which) const;
  void RefreshPulseConfigWindow(int32_t mask);
  // Code 50: the level asked for (the dialog's when its OK was pressed) goes to the engine.
  void ApplyLevelFromChild(uint32_t wParam);
  void BuildAccessActions(TMenuItem *menu);
  // The close from step 3 on (idempotent; the destructor runs what FormClose did not).
  void TearDown();
  void WriteStatistics();
  // One error line straight into the client log file (the window no longer shows lines).
  void WriteCloseError(const std::string &text);
  void DeleteEngine();

  std::unique_ptr<SMessagePump> pump_;
  bool tornDown_ = false;
};
