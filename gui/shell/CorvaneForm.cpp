// The main window's construction: its members, frames, controls, menus and actions, then the
// options applied (which creates or reaches the engine) and the start-up configuration.
#include "gui/shell/CorvaneForm.h"

#include "components/MultyPanel.h"
#include "components/Plot1D.h"
#include "components/SpinEdit.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "core/PerformanceCounter.h"
#include "experiment/Experiment.h"
#include "gui/shell/DataBaseFrame.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/OptionsForm.h"
#include "net/Server.h"
#include "options/OptionsFile.h"
#include "options/SaveFormatOptions.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Windows.h"

#include <cstdio>
#include <ctime>
#include <random>
#include <utility>

namespace {

// Keys into the options store, passed to its typed getters. The append key decides whether the two
// log files named by the next two keys survive a start.
constexpr int kOptAppendFile = 169, kOptClientLog = 165, kOptServerLog = 166, kOptCfgHistory = 11;
constexpr int kOptStartupMode = 88, kOptDatabaseDir = 5;

// A name's position is its counter's index: the constructor copies entry i to main counter i.
// Inserting a name in the middle would move the labels after it to the wrong counters. The length
// has to stay equal to the 20 of MainCounters and of the copying loop.
const char *const kMainCounterNames[20] = {
    "Scope update", "View update", "Scope data supply", "Exp visual supply", "Main messaging", "AWG", "DIGITIZER",
    "DIG_DEMOD", "DIG_TRANSFER", "DIG_AVERAGE", "DIG_SEND", "", "AWG-CALC", "AWG-ALL", "AWG-SEQ", "AWG-TRANS",
    "NI 60xx Arm to trigger", "", "", ""};

// Builds a spin edit owned by owner and shown inside parent; the caller still has to set its
// bounds. Type and limits go in before the value, so whatever checks the value setter makes
// already see the final range.
SSpinEdit *NewSpinEdit(TComponent *owner, TWinControl *parent, TValueType type, double value, double minimum,
                       double maximum, double step, const std::string &hint) {
  auto *e = new SSpinEdit(owner);
  e->SetParent(parent);
  e->SetValueType(type);
  e->SetMinValue(minimum);
  e->SetMaxValue(maximum);
  // A step of 0 or less leaves the control's own increments alone. The warm-up time passes 0.1 and
  // steps by that; the movable-pattern time passes 0 and keeps the defaults.
  if (step > 0) {
    e->SetMinIncrement(step);
    e->SetIncrement(step);
  }
  e->SetValue(value);
  if (!hint.empty()) {
    e->SetHint(hint);
    e->SetShowHint(true);
  }
  return e;
}

} // namespace

// The order of the steps matters. Options load first because later steps read them. Controls come
// before the client, and the client before the experiment frames and the pump. The editor
// experiment is in the list before ApplyOptions, and the start-up mode is looked at only after
// ApplyOptions has settled whether Engine exists.
TFormCorvane::TFormCorvane(TComponent *owner, const std::vector<std::string> &args, const std::string &exePath)
    : TCVNetForm(owner) {
  SetName("FormCorvane");
  SetCaption("Corvane");
  SetClientSize(1000, 700);
  // The instance number identifies this window to the engine: the first value of a generator
  // seeded from the time.
  std::minstd_rand random(static_cast<unsigned>(std::time(nullptr)));
  // The remainder keeps the number within 0 to 32767. A first generator value of 48271, for
  // instance, gives 48271 - 32768 = 15503.
  InstanceNumber = int32_t(random() % 32768);
  NextWindowId = 100;
  TempFolder = GetPrivateTempFolder();
  MainCounters.Reset();
  PlotCounters.Reset();
  for (int i = 0; i < 20; ++i)
    MainCounters.Counters[std::size_t(i)].Name = kMainCounterNames[i];
  // PlotStageNames needs at least eight entries, the size PlotCounters is built with.
  for (int i = 0; i < 8; ++i)
    PlotCounters.Counters[std::size_t(i)].Name = PlotStageNames[i];
  // The start value is not read afterwards; the call is made for the counter frequency, which both
  // groups then share so that their ticks convert to time alike.
  int64_t start = 0;
  StartPerformanceCounter(MainCounters.Frequency, start);
  PlotCounters.Frequency = MainCounters.Frequency;

  OptionsFile = OptionsFileName(args, exePath);
  Options = new TFormOptionsNew(this);
  Options->LoadOptions(OptionsFile);
  // Without the append option a session starts with fresh logs. The old files are deleted here,
  // before ApplyOptions applies the log settings. An option with no file name is skipped, and a
  // file that does not exist just makes the removal fail without effect.
  if (!Options->GetBoolValue(kOptAppendFile)) {
    for (int option : {kOptClientLog, kOptServerLog}) {
      const std::string file = Options->GetStringValue(option);
      if (!file.empty())
        std::remove(file.c_str());
    }
  }
  // The front entry of the history counts as the last configuration; start-up mode 2 loads that
  // one.
  Options->GetListValue(kOptCfgHistory, ConfigHistory);
  LastConfiguration = ConfigHistory.empty() ? std::string() : ConfigHistory.front();

  // NewAction attaches what it makes to this list, so the list has to exist before the first Build
  // call.
  Actions = new TActionList(this);
  Actions->SetName("ActionList");
  ProgramPath = exePath;
  // BuildControls comes first because it makes the panels and pages that other controls are placed
  // on. BuildMenus has to follow BuildRunPanel and BuildViewActions, since it puts actions such as
  // ActionRun and ActionViewport1 into the menus without making them itself.
  BuildControls();
  BuildRunPanel();
  BuildViewActions();
  BuildMenus();
  BuildSetupPanel();
  BuildScopeTrigger();
  BuildProgramPage();
  BuildRunControls();
  BuildQueuePage();
  BuildQuickSetPage();
  BuildWindowMenus();
  BuildViewPorts();
  BuildInstrumentWindows();
  BuildDeviceFrames();

  // Client and GUIClient point to the same object. The member serves this window; the other
  // pointer is set back to null in the destructor.
  Client = new SGUIClientInterface(this);
  GUIClient = Client;
  Client->SetName("Corvane GUI");
  SetGUIMailBox(Client);
  // Without an engine in this process (the client role) the program's lines go to the log too.
  SetMailBox(Client);
  BuildExperimentFrames(); // their edits go through the client
  // The pump holds a reference to the client, so it can only be made once the client exists. Its
  // blocks go to Route, which picks the window they are meant for, and its own remarks come back
  // through Log as notices.
  pump_ = std::make_unique<SMessagePump>(*Client);
  pump_->Process = [this](SDataBlock &b) { Route(b); };
  pump_->Log = [this](const std::string &line) { Log(mlNotice, line); };

  if (Application)
    Application->SetHintHidePause(3500);
  const std::time_t now = std::time(nullptr);
  char when[64] = {};
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &local);
  Client->Post("Corvane", mlNotice, "%s", when);
  Client->Post("Corvane", mlNotice, "Ver. %s is loaded.", GetProgramVersionText().c_str());
  LogList->Lines().Clear();
  mSaveFileList->Lines().Clear();
  Client->SetDisplayFlag();
  // The status line ends at 26 + 22 = 48 pixels, so this height leaves 24 below it.
  Panel2->SetHeight(72);

  // The editor experiment has to be entry 0: UpdateCaption reads the front of the list, and row i
  // of the buffer page shows entry i + 1. Adding it before ApplyOptions means the entry is there
  // when the engine is reached.
  auto editor = std::make_unique<SExperiment>();
  editor->SetLive(false);
  Experiments.push_back(std::move(editor));
  MultyPanel->doLayout();

  ApplyOptions();
  // Level 1 is also the member's initial value; the call is still needed because it runs the rules
  // that enable or disable controls. It therefore comes after the controls are built.
  SetAccessLevel(1);
  UpdateRunView();
  // The catalogue of the database folder, for user 1.
  DatabaseFrame = new TSDataBaseFrame(this);
  DatabaseFrame->SetName("DatabaseFrame");
  DatabaseFrame->SetParent(tabDatabase);
  DatabaseFrame->SetAlign(alClient);
  DatabaseFrame->SetDatabase(Options->GetDirectoryValue(kOptDatabaseDir), "1");

  // The start-up mode applies only when the engine runs in this process. A window that is merely a
  // client sends no load request here, so starting it does not replace the configuration of a
  // remote engine.
  if (Engine) {
    switch (Options->GetIntValue(kOptStartupMode)) {
    case 2:
      // Mode 2 asks the engine to load the last configuration by name, then enters that name in
      // the history option again.
      SendItems(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(512)), SSerialBlock(1, LastConfiguration)});
      Options->AddToFileList(kOptCfgHistory, LastConfiguration);
      break;
    case 0:
      ShowStartupChooser();
      break;
    default:
      // 1: the engine starts with an empty configuration.
      break;
    }
  }
  // Attached last, so FormClose is not called on a window that is still being built.
  OnClose = [this](TObject *sender, TCloseAction &action) { FormClose(sender, action); };
}

// TearDown does only what FormClose has not already done, so a window destroyed without a normal
// close is still taken down in order. It runs while the members and the component tree still
// exist.
TFormCorvane::~TFormCorvane() {
  TearDown();
  // The frames and controls go with the component tree; nothing may reach the client after it.
  GUIClient = nullptr;
}

// Makes a named action owned by the window and adds it to Actions, which must already exist. The
// caller sets OnExecute. Without a hint text the action's hint is left as it was.
TAction *TFormCorvane::NewAction(const std::string &name, const std::string &caption, const std::string &hint) {
  auto *a = new TAction(this);
  a->SetName(name);
  a->SetCaption(caption);
  if (!hint.empty())
    a->SetHint(hint);
  a->SetActionList(Actions);
  return a;
}

// Assigning the page control is what adds the sheet, at the end, so the order of the calls is the
// order of the tabs from left to right.
TTabSheet *TFormCorvane::NewTab(TPageControl *pages, const std::string &name, const std::string &caption) {
  auto *t = new TTabSheet(this);
  t->SetName(name);
  t->SetCaption(caption);
  t->SetPageControl(pages);
  return t;
}

// Makes the containers and the first controls on them; several pages stay empty here and are
// filled by later Build steps. The controls are owned by the window, except LogList, which belongs
// to MultyPanel.
void TFormCorvane::BuildControls() {
  PanelLeft = new TPanel(this);
  PanelLeft->SetName("PanelLeft");
  PanelLeft->SetParent(this);
  // The gauge and status line inside start at 4 and are 372 wide, ending at 376, which leaves a
  // margin of 4 on both sides.
  PanelLeft->SetWidth(380);
  PanelLeft->SetAlign(alLeft);
  PanelLeft->SetBevelOuter(bvNone);

  Panel2 = new TPanel(this);
  Panel2->SetName("Panel2");
  Panel2->SetParent(PanelLeft);
  Panel2->SetAlign(alTop);
  Panel2->SetBevelOuter(bvNone);
  ProgressGauge = new TCGauge(this);
  ProgressGauge->SetName("ProgressGauge");
  ProgressGauge->SetParent(Panel2);
  ProgressGauge->SetBounds(4, 4, 372, 18);
  ProgressGauge->SetHint("Overall progress");
  ProgressGauge->SetForeColor(15909827);
  eErrStBar = new TEdit(this);
  eErrStBar->SetName("eErrStBar");
  eErrStBar->SetParent(Panel2);
  eErrStBar->SetBounds(4, 26, 372, 22);
  eErrStBar->SetReadOnly(true);
  eErrStBar->SetHint("Double click to clear");
  // The colour is reset along with the text, so that a highlight set for an error does not stay
  // behind on an empty line.
  eErrStBar->OnDblClick = [this](TObject *) {
    eErrStBar->SetText("");
    eErrStBar->SetColor(clBtnFace);
  };

  pconExpTabs = new TPageControl(this);
  pconExpTabs->SetName("pconExpTabs");
  pconExpTabs->SetParent(PanelLeft);
  pconExpTabs->SetAlign(alClient);
  TabExp = NewTab(pconExpTabs, "TabExp", "exp");
  TabPpl = NewTab(pconExpTabs, "TabPpl", "ppl");
  TabSetup = NewTab(pconExpTabs, "TabSetup", "setup");
  TabGlobalVar = NewTab(pconExpTabs, "TabGlobalVar", "quickset");
  TabQueue = NewTab(pconExpTabs, "TabQueue", "queue");
  TabDevPars = NewTab(pconExpTabs, "TabDevPars", "devices");
  TabData = NewTab(pconExpTabs, "TabData", "buffer");
  TabIni = NewTab(pconExpTabs, "TabIni", "ini");
  TabLog = NewTab(pconExpTabs, "TabLog", "scripts");
  tabMode = NewTab(pconExpTabs, "tabMode", "modes");
  tabDatabase = NewTab(pconExpTabs, "tabDatabase", "database");
  pconExpTabs->SetActivePage(TabExp);

  // The experiment page's small groups: the scope trigger and the movable patterns.
  GroupBox1 = new TGroupBox(this);
  GroupBox1->SetName("GroupBox1");
  GroupBox1->SetParent(TabExp);
  GroupBox1->SetCaption("Scope trigger");
  GroupBox1->SetHeight(48);
  GroupBox1->SetAlign(alBottom);
  EditTrigger = NewSpinEdit(this, GroupBox1, vtInt, 0, 0, 2147483647, 1,
                            "Sequential number of pulse to which the scope trigger will be aligned");
  EditTrigger->SetBounds(8, 18, 120, 22);
  PanelVarPatterns = new TPanel(this);
  PanelVarPatterns->SetName("PanelVarPatterns");
  PanelVarPatterns->SetParent(TabExp);
  PanelVarPatterns->SetHeight(48);
  PanelVarPatterns->SetAlign(alBottom);
  // Hidden until there is a movable pattern to adjust; UpdateMovablePatternPanel decides when it
  // shows.
  PanelVarPatterns->SetVisible(false);
  GroupMovablePattern = new TGroupBox(this);
  GroupMovablePattern->SetName("GroupMovablePattern");
  GroupMovablePattern->SetParent(PanelVarPatterns);
  GroupMovablePattern->SetCaption("Movable pattern");
  GroupMovablePattern->SetAlign(alClient);
  eMovablePatternTime = NewSpinEdit(this, GroupMovablePattern, vtFloat, 0, 0, 1, 0, "");
  eMovablePatternTime->SetBounds(8, 18, 120, 22);

  Panel3 = new TPanel(this);
  Panel3->SetName("Panel3");
  Panel3->SetParent(TabPpl);
  Panel3->SetHeight(32);
  Panel3->SetAlign(alTop);
  // Nothing here compares the count with the program's; the hint tells the operator to keep the
  // two equal.
  EditTriggers = NewSpinEdit(this, Panel3, vtInt, 1, 1, 1000, 1, "Number of triggers in PPL program and here HAS to be the same");
  EditTriggers->SetBounds(4, 4, 120, 22);

  GroupBox3 = new TGroupBox(this);
  GroupBox3->SetName("GroupBox3");
  GroupBox3->SetParent(TabSetup);
  GroupBox3->SetCaption("Warm-up");
  GroupBox3->SetHeight(48);
  GroupBox3->SetAlign(alBottom);
  SetupWarmUpEditScans = NewSpinEdit(this, GroupBox3, vtInt, 1, 1, 2147483647, 1, "");
  SetupWarmUpEditScans->SetBounds(8, 18, 100, 22);
  SetupWarmUpEditTime = NewSpinEdit(this, GroupBox3, vtFloat, 0, 0, 1000, 0.1, "");
  SetupWarmUpEditTime->SetUnit(L"s");
  SetupWarmUpEditTime->SetBounds(116, 18, 100, 22);

  eQueueDir = new TEdit(this);
  eQueueDir->SetName("eQueueDir");
  eQueueDir->SetParent(TabQueue);
  eQueueDir->SetBounds(4, 4, 360, 22);
  eQueueSubFolder = new TEdit(this);
  eQueueSubFolder->SetName("eQueueSubFolder");
  eQueueSubFolder->SetParent(TabQueue);
  eQueueSubFolder->SetBounds(4, 30, 360, 22);

  mSaveFileList = new TMemo(this);
  mSaveFileList->SetName("mSaveFileList");
  mSaveFileList->SetParent(TabData);
  mSaveFileList->SetAlign(alClient);
  mSaveFileList->SetReadOnly(true);

  pconLogs = new TPageControl(this);
  pconLogs->SetName("pconLogs");
  pconLogs->SetParent(PanelLeft);
  pconLogs->SetHeight(60);
  pconLogs->SetAlign(alBottom);
  tsCommands = NewTab(pconLogs, "tsCommands", "console");
  cbConsoleCmd = new TComboBox(this);
  cbConsoleCmd->SetName("cbConsoleCmd");
  cbConsoleCmd->SetParent(tsCommands);
  cbConsoleCmd->SetAlign(alTop);
  cbConsoleCmd->Items().Add("help();");
  pconLogs->SetActivePage(tsCommands);

  // The plot area: view ports, the scope and the log in the split panel.
  PanelPlots = new TPanel(this);
  PanelPlots->SetName("PanelPlots");
  PanelPlots->SetParent(this);
  PanelPlots->SetAlign(alClient);
  PanelPlots->SetBevelOuter(bvNone);
  MultyPanel = new SMultyPanel(this);
  MultyPanel->SetName("MultyPanel");
  MultyPanel->SetParent(PanelPlots);
  MultyPanel->SetAlign(alClient);
  MultyPanel->SetSplitRatio(SplitRatio);
  // The log starts hidden inside the split panel, and the custom alignment leaves its position to
  // that panel's layout.
  LogList = new TMemo(MultyPanel);
  LogList->SetName("LogList");
  LogList->SetParent(MultyPanel);
  LogList->SetAlign(alCustom);
  LogList->SetTag(1099);
  LogList->SetVisible(false);
  LogList->SetScrollBars(ssVertical);
  LogList->SetReadOnly(true);
  TFont mono;
  mono.Name = "Courier New";
  mono.Size = 11;
  LogList->SetFont(mono);

  RefreshTimer = new TTimer(this);
  RefreshTimer->SetName("RefreshTimer");
  // An interval of 200 ms gives five refreshes a second.
  RefreshTimer->SetInterval(200);
  RefreshTimer->OnTimer = [this](TObject *sender) { RefreshTimerTimer(sender); };
}

// Makes the remaining actions, then the menu tree that shows them. Actions from the earlier Build
// steps are used without a null check, both in the disabling loop and in the item helper, so a
// missing one would crash here.
void TFormCorvane::BuildMenus() {
  ExpUserTermination = NewAction("ExpUserTermination", "Force Termination");
  ExpUserTermination->OnExecute = [this](TObject *) {
    Client->SetFlags(SMailBox::kRequestStop);
    Client->Post("Corvane", mlError, "User termination");
    // Set before Close so that the close handling already sees that this is a forced end.
    ForcedClose = true;
    Close();
  };
  FileExit = NewAction("FileExit", "Exit");
  FileExit->OnExecute = [this](TObject *) { Close(); };
  FileBufferDelete = NewAction("FileBufferDelete", "Delete from Buffer");
  DeviceConfig = NewAction("DeviceConfig", "Spectrometer Configuration");
  PulseConfigAction = NewAction("PulseConfig", "Pulse Configuration");
  ScopeWindow = NewAction("ScopeWindow", "Scope", "Scope window");
  NetworkMonitor = NewAction("NetworkMonitor", "Network Monitor");
  ActionChat = NewAction("ActionChat", "Chat");
  SequenceWindow = NewAction("SequenceWindow", "Sequence Viewer", "Sequence visualization (tune mode)");
  SequenceWindow->OnExecute = [this](TObject *sender) { ViewPortSelectionExecute(sender); };
  OptionCalibration = NewAction("OptionCalibration", "Calibration tables");
  ScriptEditor = NewAction("ScriptEditor", "Script Editor");
  HelpInfo = NewAction("HelpInfo", "Reference Data");
  HelpInfo->SetShortCut("Ctrl+R");
  NETConnectClientAction = NewAction("NETConnectClient", "Connect Client");
  // The role comes from option 115 at the moment of the click, so a changed option takes effect on
  // the next connect. Without an options form it falls back to role 0, the engine in this process.
  NETConnectClientAction->OnExecute = [this](TObject *) { ConnectClient(Options ? Options->GetIntValue(115) : 0); };
  NETDisconnectClientAction = NewAction("NETDisconnectClient", "Disconnect Client");
  // Disconnecting goes through the same method: nrNotConnected is the mode that drops the link.
  NETDisconnectClientAction->OnExecute = [this](TObject *) { ConnectClient(nrNotConnected); };
  // The windows that these actions open come later; until then they are off.
  for (TAction *a : {DeviceConfig, PulseConfigAction, ScopeWindow, NetworkMonitor,
                     ActionChat, OptionCalibration, ScriptEditor, HelpInfo, ActionCustomDeviceView1,
                     ActionCustomDeviceView2})
    a->SetEnabled(false);
  FileBufferDelete->SetEnabled(true);

  MainMenu = new TMainMenu(this);
  MainMenu->SetName("MainMenu");
  // Makes an entry with no action behind it: a submenu, a page switch, or a separator when the
  // caption is "-".
  auto menu = [this](TMenuItem *parent, const std::string &name, const std::string &caption) {
    auto *m = new TMenuItem(this);
    m->SetName(name);
    m->Caption = caption;
    parent->Add(m);
    return m;
  };
  // The item takes its caption and state from the action, so enabling the action enables the entry
  // too. Its name is the action's with "1" added: FileExit gives FileExit1. Adding one action
  // twice through this helper would produce two items with the same name.
  auto item = [this](TMenuItem *parent, TAction *action) {
    auto *m = new TMenuItem(this);
    m->SetName(action->Name() + "1");
    m->SetAction(action);
    parent->Add(m);
    return m;
  };
  TMenuItem *root = MainMenu->Items();
  TMenuItem *file = menu(root, "File1", "File");
  item(file, FileBufferDelete);
  menu(file, "N1", "-");
  item(file, FileExit);
  TMenuItem *exp = menu(root, "Experiment1", "Experiment");
  item(exp, ActionRun);
  item(exp, ActionTerminate);
  item(exp, ActionTune);
  item(exp, ActionPause);
  menu(exp, "N2", "-");
  item(exp, ExpInfiniteReps);
  item(exp, ExpNoStoring);
  menu(exp, "N3", "-");
  item(exp, ExpUserTermination);
  TMenuItem *cfg = menu(root, "Configuration1", "Configuration");
  item(cfg, DeviceConfig);
  item(cfg, PulseConfigAction);
  item(cfg, OptionCalibration);
  BuildAccessActions(cfg);
  // The Devices and Plugins menus start empty. Their pointers are kept because the entries are
  // rebuilt whenever the engine sends a new configuration or plug-in list.
  DDIMenu = menu(root, "DDI1", "Devices");
  PluginsMenu = menu(root, "Plugins1", "Plugins");
  TMenuItem *net = menu(root, "Network1", "Network");
  NETConnectClient1 = item(net, NETConnectClientAction);
  NETDisconnectClient1 = item(net, NETDisconnectClientAction);
  item(net, NetworkMonitor);
  item(net, ActionChat);
  TMenuItem *win = menu(root, "Window1", "Window");
  item(win, ActionViewport1);
  item(win, WindowAddSecondView);
  item(win, actWindowLink);
  item(win, ScopeWindow);
  item(win, SequenceWindow);
  item(win, ActionCustomDeviceView1);
  item(win, ActionCustomDeviceView2);
  item(win, ActionLogView);
  item(win, ScriptEditor);
  TMenuItem *tabs = menu(win, "ShowTabs1", "Pages");
  mShowSetup = menu(tabs, "mShowSetup", "Show Setup");
  mShowVar = menu(tabs, "mShowVar", "Show QuickSet");
  mShowDevice = menu(tabs, "mShowDevice", "Show Devices");
  mShowQUEUE = menu(tabs, "mShowQUEUE", "Show Queue");
  mShowMode = menu(tabs, "mShowMode", "Show Modes");
  mShowINI = menu(tabs, "mShowINI", "Show Ini Files");
  mShowLOG = menu(tabs, "mShowLOG", "Show Scripts");
  mShowDB = menu(tabs, "mShowDB", "Show Database");
  TMenuItem *showAll = menu(tabs, "mShowAll", "Show All");
  // These entries share one click handler, which gets the clicked item as its sender; the tag
  // tells them apart. A new page entry needs its own tag here, and -1 is taken by "Show All".
  const std::pair<TMenuItem *, int> tabTags[] = {{mShowSetup, 2}, {mShowVar, 3},  {mShowDevice, 5}, {mShowQUEUE, 4},
                                                 {mShowMode, 10},  {mShowINI, 8},  {mShowLOG, 9},    {mShowDB, 11},
                                                 {showAll, -1}};
  for (const auto &[m, tag] : tabTags) {
    m->SetTag(tag);
    m->OnClick = [this](TObject *sender) { ShowControlPageTabs(sender); };
  }
  TMenuItem *help = menu(root, "Help1", "Help");
  item(help, HelpInfo);
  // These two steps add their entries to menus made above, so they run after the tree is built and
  // before the window takes the menu.
  BuildSaveActions();
  BuildFileActions();
  SetMenu(MainMenu);
}

// Builds one block on the heap: the items are packed, the header is finalized to match them, and
// the client gets the block. It is neither touched nor deleted after Send. Unlike Log, this does
// not check Client, so it may be called only once the client exists.
void TFormCorvane::SendItems(int32_t type, std::vector<SSerialBlock> items) {
  auto *b = new STCPIPSerialBlock(type);
  b->Pack(items);
  b->Finalize();
  Client->Send(b);
}

// Without a client the line is silently dropped, so early calls do no harm. The text is passed as
// an argument to "%s", so a percent sign in it is printed and not read as a format.
void TFormCorvane::Log(int32_t level, const std::string &text) {
  if (Client)
    Client->Post("Corvane", level, "%s", text.c_str());
}


// An engine in this process takes precedence over the link state. With one, a configuration "test"
// and an editor experiment "T1" give "Corvane Server [test] T1". Without an engine or a link,
// configName is ignored.
void TFormCorvane::UpdateCaption(const std::string &configName) {
  std::string caption;
  if (Engine)
    caption = "Corvane Server [" + configName + "]";
  else if (Client && Client->IsConnected())
    caption = "Corvane Client [" + configName + "]";
  else
    caption = "Corvane Client (Disconnected)";
  // The list is still empty early in construction, so the experiment's name is added only when
  // entry 0 exists.
  if (!Experiments.empty() && Experiments.front())
    caption += std::string(" ") + Experiments.front()->GetName();
  SetCaption(caption);
}
