// The main window's entries that open the windows around it: options, chat, network monitor,
// script editor, reference data and help; the DDI and Plugins menus filled at run time; the
// "ini" page that shows configuration files as text; the device grid's two events.
#include "gui/config/CalibrationForm.h"
#include "gui/config/SpectrometerConfigurationForm.h"
#include "gui/editing/ExperimentEditMessage.h"
#include "gui/editing/PulseConfigForm.h"
#include "gui/shell/ChatForm.h"
#include "gui/shell/CommandInterpreter.h"
#include "gui/shell/CorvaneForm.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/NetMonitorForm.h"
#include "gui/shell/OptionsForm.h"
#include "gui/shell/ScriptEditorForm.h"
#include "gui/views/FormInfo.h"
#include "gui/views/FormScope.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// If this option holds a name, the "ini" page shows that file in place of OptionsFile.
constexpr int kOptOptionsFile = 3;

// Reads a file whole and unchanged, line ends included. An empty file and a missing one both give
// an empty text, and only the found flag tells them apart.
std::string ReadFileText(const std::string &file, bool &found) {
  std::ifstream in(file, std::ios::binary);
  found = bool(in);
  if (!found)
    return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The manual's address: key "ManualAddress" of section "Installation" in the options file.
std::string ManualAddress(const std::string &optionsFile) {
  bool found = false;
  // A file that cannot be opened reads as empty text, so the loop finds nothing and the result is
  // empty.
  std::istringstream in(ReadFileText(optionsFile, found));
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    // The file is read in binary mode, so lines with Windows ends still carry a carriage return.
    // Left in place, it would spoil the comparison with the section name and end up in the
    // address.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.empty() && line.front() == '[') {
      // Each line that begins with a bracket opens or closes the search. The section name must
      // match exactly, including upper and lower case.
      inSection = line == "[Installation]";
      continue;
    }
    if (!inSection)
      continue;
    // Only the first equals sign divides key and value, so "ManualAddress=a=b" gives "a=b". The
    // first matching line wins, and a blank before the equals sign keeps the key from matching.
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos && line.substr(0, eq) == "ManualAddress")
      return line.substr(eq + 1);
  }
  return {};
}

bool IsWebAddress(const std::string &url) {
  auto starts = [&](const char *p) { return url.size() > std::strlen(p) && url.compare(0, std::strlen(p), p) == 0; };
  return starts("http://") || starts("https://");
}

} // namespace

void TFormCorvane::BuildWindowMenus() {
  // The opener is a replaceable function. HelpHelpExecute checks that it is set before each use.
  OpenUrl = [](const std::string &url) { return QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };

  OptionsDialog = NewAction("OptionsDialog", "&Options");
  OptionsDialog->OnExecute = [this](TObject *s) { OptionsDialogExecute(s); };
  ActionChat->SetCaption("CV Chat");
  ActionChat->SetHint("Show Chat window");
  ActionChat->OnExecute = [this](TObject *s) { ActionChatExecute(s); };
  NetworkMonitor->SetHint("Show Network monitor");
  NetworkMonitor->OnExecute = [this](TObject *s) { NetworkMonitorExecute(s); };
  ScriptEditor->OnExecute = [this](TObject *s) { ScriptEditorExecute(s); };
  HelpInfo->OnExecute = [this](TObject *s) { HelpInfoExecute(s); };
  PulseConfigAction->OnExecute = [this](TObject *s) { PulseConfigExecute(s); };
  DeviceConfig->OnExecute = [this](TObject *s) { DeviceConfigExecute(s); };
  OptionCalibration->OnExecute = [this](TObject *s) { OptionCalibrationExecute(s); };
  for (TAction *a : {ActionChat, NetworkMonitor, ScriptEditor, HelpInfo, PulseConfigAction, DeviceConfig,
                     OptionCalibration})
    a->SetEnabled(true);
  NETUpdateClient = NewAction("NETUpdateClient", "Update client", "Reload info from server");
  NETUpdateClient->OnExecute = [this](TObject *s) { NETUpdateClientExecute(s); };
  // Connecting and disconnecting go through the pump as the window's own link-state requests.
  NETConnectClientAction->OnExecute = [this](TObject *) { Client->PushIncoming(NewLocalClientState(Client, 0, 1)); };
  NETDisconnectClientAction->OnExecute = [this](TObject *) {
    Client->PushIncoming(NewLocalClientState(Client, 0, 0));
  };
  HelpHelp = NewAction("HelpHelp", "Help");
  HelpHelp->SetShortCut("Ctrl+H");
  HelpHelp->OnExecute = [this](TObject *s) { HelpHelpExecute(s); };

  // Ties a new menu item to an action and names it after that action, so "HelpHelp" gives
  // "HelpHelp1". A negative position appends, while 0 puts the item at the top of its menu.
  auto item = [this](TMenuItem *parent, TAction *action, int at = -1) {
    auto *m = new TMenuItem(this);
    m->SetName(action->Name() + "1");
    m->SetAction(action);
    if (at < 0)
      parent->Add(m);
    else
      parent->Insert(at, m);
    return m;
  };
  // A menu that is not found is skipped, and its action then exists without a menu item.
  if (TMenuItem *cfg = MainMenu->Items()->Find("Configuration1"))
    item(cfg, OptionsDialog);
  if (TMenuItem *net = MainMenu->Items()->Find("Network1"))
    item(net, NETUpdateClient, 0);
  if (TMenuItem *help = MainMenu->Items()->Find("Help1"))
    item(help, HelpHelp, 0);
  DDIMenu->Caption = "DDI";
  DDIMenu->SetName("MenuDevice");
  PluginsMenu->SetName("MenuPlugins");

  // The "ini" page.
  ComboBoxIni = new TComboBox(this);
  ComboBoxIni->SetName("ComboBoxIni");
  ComboBoxIni->SetParent(TabIni);
  ComboBoxIni->SetStyle(csDropDownList);
  ComboBoxIni->SetAlign(alTop);
  for (const char *e : {"Device", "Pulse", "Server", "Client"})
    ComboBoxIni->Items().Add(e);
  ComboBoxIni->SetItemIndex(-1); // nothing shown until the operator picks an entry
  // Connected only after the index has been set, so building the page cannot send a file request.
  ComboBoxIni->OnChange = [this](TObject *s) { ComboBoxIniChange(s); };
  EditIniFileName = new TEdit(this);
  EditIniFileName->SetName("EditIniFileName");
  EditIniFileName->SetParent(TabIni);
  EditIniFileName->SetAlign(alTop);
  // Controls aligned to the top are stacked by their top position, and 30 puts this field below
  // the combo box.
  EditIniFileName->SetTop(30);
  EditIniFileName->SetReadOnly(true);
  EditIniFileName->SetText("Select the configuration file");
  MemoIniView = new TMemo(this);
  MemoIniView->SetName("MemoIniView");
  MemoIniView->SetParent(TabIni);
  MemoIniView->SetAlign(alClient);
  MemoIniView->SetReadOnly(true);
  MemoIniView->SetScrollBars(ssBoth);
}

// A dialog left in any way other than OK applies nothing, so the link and the engine stay as they
// are.
void TFormCorvane::OptionsDialogExecute(TObject *) {
  if (Options->Execute() == mrOk)
    ApplyOptions();
}

// --- chat, monitor, client actions --------------------------------------------------------

// A child window's action, first half: while its window is open (the action checked) choosing it
// asks for the window to close through the child-window message; a window still kept comes to
// the front. True when the caller is to make the window.
bool TFormCorvane::ChildActionMakes(TAction *action, int slot, int closeCode, bool showKept) {
  if (action->Checked()) {
    PostMessage(this, WM_CHILDWINDOW, 0, closeCode);
    return false;
  }
  // Reached when the window exists but its action is not checked. It gets the focus, and it is
  // shown first only if the caller asked for that.
  if (TForm *kept = Children[slot]) {
    if (showKept)
      kept->Show();
    kept->SetFocus();
    return false;
  }
  return true;
}

void TFormCorvane::ActionChatExecute(TObject *) {
  if (ChildActionMakes(ActionChat, chChat, cwcChat))
    ShowNewChild(ActionChat, chChat, new TFormChat(this));
}

void TFormCorvane::PulseConfigExecute(TObject *) {
  if (!ChildActionMakes(PulseConfigAction, chPulseConfig, cwcPulseConfig))
    return;
  auto *window = new TFormPulseConfig(this);
  // The window works on the main form's own objects through pointers, so it sees every later
  // update. They are set before it is shown, because it has no data of its own until then.
  window->PulseConfig = &PulseConfig;
  window->SpecImage = &SpecImage;
  window->BrowserOptions = BrowserOptions();
  ShowNewChild(PulseConfigAction, chPulseConfig, window);
  window->SetAccessLevel(AccessLevel);
}

void TFormCorvane::ShowChatMessage(SDataBlock &block) {
  STCPIPSerialBlock msg(block);
  std::vector<SSerialBlock> items;
  msg.Unpack(items);
  std::string nickname, text;
  // Items with other tags are ignored. A missing name or text stays empty, and of repeated tags
  // the last one counts.
  for (const SSerialBlock &i : items) {
    if (i.Tag == 0)
      nickname = i.Data;
    else if (i.Tag == 1)
      text = i.Data;
  }
  // An incoming message opens the chat window if there is none. The cast below relies on the chat
  // slot holding nothing but a TFormChat.
  if (!Children[chChat])
    ShowNewChild(ActionChat, chChat, new TFormChat(this));
  static_cast<TFormChat *>(Children[chChat])->AddMessage(nickname, text);
}

void TFormCorvane::NetworkMonitorExecute(TObject *) {
  // Passes true so that a kept but hidden monitor is shown again and not merely given the focus.
  if (!ChildActionMakes(NetworkMonitor, chNetworkMonitor, cwcNetworkMonitor, true))
    return;
  auto *monitor = new TFormNetworkMonitor(this);
  ShowNewChild(NetworkMonitor, chNetworkMonitor, monitor);
  if (Scope)
    Scope->SetTCPIPOptions(GetTCPIPOptions());
  // The client learns of the monitor only after the window has been placed in its slot and shown.
  Client->SetNetworkMonitor(monitor);
}

// Asks for the configuration, experiment and daemon data again with messages that carry no items.
// Unlike a new link, it does not ask for the queue or the plug-ins.
void TFormCorvane::NETUpdateClientExecute(TObject *) {
  for (int32_t type : {tcpInfoCFGCFPfile, tcpInfoTPLEXPfile, tcpInfoExpDaemon})
    SendItems(type, {});
}

void TFormCorvane::ScriptEditorExecute(TObject *) {
  // Choosing this action again does not close the editor, as it would with the chat or
  // configuration windows. An editor that exists is brought to the front with its text untouched.
  if (TForm *kept = Children[chScriptEditor]) {
    kept->Show();
    kept->SetFocus();
    return;
  }
  auto *editor = new TFormScriptEditor(this);
  editor->SetAccessLevel(AccessLevel);
  ShowNewChild(ScriptEditor, chScriptEditor, editor);
}

void TFormCorvane::DeviceConfigExecute(TObject *) {
  if (!ChildActionMakes(DeviceConfig, chSpectrometerConfig, cwcSpectrometerConfig))
    return;
  auto *window = new TSpectrometerConfiguration(this, Client);
  window->TCPIPOptions = BrowserOptions();
  // The window gets the current copy before it is shown, and ApplySpecImage and ApplySpecUpdate
  // keep it in step afterwards.
  window->SetSpecImage(&SpecImage, 1);
  ShowNewChild(DeviceConfig, chSpectrometerConfig, window);
  window->SetAccessLevel(AccessLevel);
}

void TFormCorvane::OptionCalibrationExecute(TObject *) {
  if (!ChildActionMakes(OptionCalibration, chCalibrations, cwcCalibrations))
    return;
  auto *window = new TFormCalibrations(this, Client);
  window->SetSpecImage(&SpecImage, true);
  ShowNewChild(OptionCalibration, chCalibrations, window);
}

void TFormCorvane::HelpInfoExecute(TObject *) {
  // The reference window is made at the first request and reused after that, so this action shows
  // it and does not act as a switch.
  if (!Children[chReferenceData]) {
    Children[chReferenceData] = new TFormRefData(this);
    HelpInfo->SetChecked(true);
  }
  Children[chReferenceData]->Show();
  Children[chReferenceData]->SetFocus();
}

// Prefers a help file beside the program and turns to the on-line manual only when there is none.
// A local file that fails to open does not lead on to the manual.
void TFormCorvane::HelpHelpExecute(TObject *) {
  std::filesystem::path help(ProgramPath);
  help.replace_extension(".chm");
  std::error_code ec;
  // An empty program path is ruled out first, because replacing its extension would give ".chm", a
  // name looked up in the current folder. The error code turns a failing check into a plain no.
  if (!ProgramPath.empty() && std::filesystem::is_regular_file(help, ec)) {
    if (OpenUrl && OpenUrl(QUrl::fromLocalFile(QString::fromStdString(help.string())).toString().toStdString()))
      Client->Post("Corvane", mlNotice, "HelpHelpExecute: %s help file loaded.", help.string().c_str());
    else
      Client->Post("Corvane", mlWarning, "HelpHelpExecute: Help library hhctrl.ocx was not found");
    return;
  }
  const std::string url = ManualAddress(Options->IniFileName);
  if (url.empty()) {
    Log(mlNotice, "No address of the on-line manual is set (\"ManualAddress\" in section \"Installation\" of the "
                  "options file).");
    return;
  }
  // Only web addresses: the setting must not start a program.
  if (!IsWebAddress(url)) {
    Log(mlWarning, "The manual's address \"" + url + "\" is not an http:// or https:// address and is not opened.");
    return;
  }
  if (!OpenUrl || !OpenUrl(url))
    Log(mlWarning, "The on-line manual at " + url + " could not be opened.");
}

// --- DDI and plug-in menus ----------------------------------------------------------------

void TFormCorvane::RebuildDirectControls() {
  // The old menu items, windows and entries all go before new ones are made, so no entry is left
  // pointing to a deleted item or window. Deleting the null window of an entry that was never
  // opened does nothing.
  DDIMenu->Clear();
  for (SGUIDirectControl &d : DirectControls)
    delete d.Window;
  DirectControls.clear();
  std::vector<SDirectControl> list;
  SpecImage.GetDirectControls(list);
  for (const SDirectControl &c : list) {
    SGUIDirectControl d;
    d.TypeName = c.Control;
    // The second control text is the caption when there is one, otherwise the type name is. An
    // entry with only "X" for a device named "Magnet" reads "X form, Magnet" in the menu.
    d.Caption = c.Control2.empty() ? c.Control : c.Control2;
    d.DeviceIndex = c.DeviceIndex;
    d.Name = SpecImage.GetDeviceName(c.DeviceIndex);
    auto *m = new TMenuItem(this);
    m->Caption = d.Caption + " form, " + d.Name;
    // All items share one handler, which finds its entry by comparing the sender with the stored
    // item.
    m->OnClick = [this](TObject *s) { DirectControlClick(s); };
    DDIMenu->Add(m);
    d.Item = m;
    DirectControls.push_back(std::move(d));
  }
}

// Builds the menu from the list given, in the same order. Plug-in windows that were open are
// deleted and not made again, so the operator has to reopen them.
void TFormCorvane::RebuildPluginControls(const std::vector<SPluginEntry> &plugins) {
  PluginsMenu->Clear();
  for (SGUIDirectControl &d : PluginControls)
    delete d.Window;
  PluginControls.clear();
  for (const SPluginEntry &p : plugins) {
    SGUIDirectControl d;
    d.Name = p.Name;
    d.TypeName = p.TypeName;
    d.Caption = p.Title;
    auto *m = new TMenuItem(this);
    m->Caption = p.Title + " plugin";
    m->OnClick = [this](TObject *s) { PluginControlClick(s); };
    PluginsMenu->Add(m);
    d.Item = m;
    PluginControls.push_back(std::move(d));
  }
}

// The first click on an item makes its window, and later clicks hide or show that same window,
// which keeps its contents.
void TFormCorvane::DirectControlClick(TObject *sender) {
  for (SGUIDirectControl &d : DirectControls) {
    if (d.Item != sender)
      continue;
    if (d.Window) {
      d.Window->SetVisible(!d.Window->Visible());
      return;
    }
    const auto maker = DirectControlWindows.find(d.TypeName);
    if (maker == DirectControlWindows.end())
      return; // a type without a window opens nothing
    d.Window = maker->second(*this, d, NextWindowId);
    if (!d.Window)
      return;
    // The number moves on only when a window was really made. After a window made with 40 the next
    // one gets 50, which leaves ten ids for each.
    NextWindowId += 10;
    d.Window->Show();
    return;
  }
}

// Works like the DDI handler but takes its makers from PluginWindows. Both draw on the same
// NextWindowId, so a plug-in window and a field window do not start from the same id.
void TFormCorvane::PluginControlClick(TObject *sender) {
  for (SGUIDirectControl &d : PluginControls) {
    if (d.Item != sender)
      continue;
    if (d.Window) {
      d.Window->SetVisible(!d.Window->Visible());
      return;
    }
    const auto maker = PluginWindows.find(d.TypeName);
    if (maker == PluginWindows.end())
      return;
    d.Window = maker->second(*this, d, NextWindowId);
    if (!d.Window)
      return;
    NextWindowId += 10;
    d.Window->Show();
    return;
  }
}

// --- the "ini" page ------------------------------------------------------------------------

void TFormCorvane::ComboBoxIniChange(TObject *sender) {
  // Runs in two ways. With a sender the operator has chosen an entry and the file is requested;
  // with null a reply has arrived and the stored text is shown.
  const int entry = ComboBoxIni->ItemIndex();
  if (entry < 0)
    return;
  if (entry == 3) {
    // The options file of this window, read from the local disk.
    const std::string file = Options->GetStringValue(kOptOptionsFile).empty() ? OptionsFile
                                                                              : Options->GetStringValue(kOptOptionsFile);
    EditIniFileName->SetText(file);
    bool found = false;
    MemoIniView->SetText(ReadFileText(file, found));
    return;
  }
  // The third name stays empty because this window does not know the engine's options file. The
  // request then goes by its kind alone.
  const std::string names[3] = {SpecImage.ConfigFileName, PulseConfig.GetFileName(), std::string()};
  if (sender) {
    // The operator chose: ask the engine; the reply fills the memo.
    static constexpr int32_t kKinds[3] = {0, 1, 4};
    auto *b = new STCPIPSerialBlock(tcpFTPfile_request);
    b->Pack({SSerialBlock(0, kKinds[entry]), SSerialBlock(1, names[entry])});
    // The entry number travels with the request and comes back in the reply, where IniFileReply
    // uses it to choose the text to fill. Choosing "Server" sends kind 4 with tag 2.
    b->RequestTag = entry;
    b->Finalize();
    Client->Send(b);
    MemoIniView->SetText("");
    return;
  }
  EditIniFileName->SetText(names[entry]);
  MemoIniView->SetText(IniTexts[entry]);
}

void TFormCorvane::IniFileReply(SDataBlock &block) {
  const int32_t tag = block.RequestTag;
  // Only the tags 0 to 2 have a stored text, so this test also keeps the index below within
  // bounds.
  if (tag < 0 || tag > 2)
    return;
  // A text file read in binary mode by a Windows engine may come padded with NULs.
  IniTexts[tag] = block.ErrorCode == 0 ? block.Payload.substr(0, block.Payload.find('\0')) : std::string();
  if (tag == 2 && block.ErrorCode == 0 && block.Payload.empty())
    Log(mlNotice, "The engine names no options file.");
  // The text is stored in any case but shown only if its entry is still selected, so a late reply
  // does not overwrite another file. Null is passed because a sender would request the file again,
  // and each reply would then cause a new request.
  if (ComboBoxIni->ItemIndex() == tag)
    ComboBoxIniChange(nullptr);
}

// --- the device grid's events ---------------------------------------------------------------

void TFormCorvane::DevPropertyPropertyChanged(TObject *, int i, int j, double value) {
  // Sends one changed device value to the engine and leaves the local copy alone. Device 2,
  // property 5 and value 1.5 go out as item 10 with 2, and an item 13 that holds 10 with 5 and,
  // nested in 12, the value 1.5 under 9.
  SendItems(tcpSetParsCFG,
            {SSerialBlock(10, int32_t(i)),
             expedit::Nested(13, {SSerialBlock(10, int32_t(j)), expedit::Nested(12, {SSerialBlock(9, value)})})});
}

void TFormCorvane::DeviceEditFrameAddParameter(TObject *, const std::string &property, const std::string &device,
                                               const std::string &value, int placement) {
  // Experiment parameters change only while no experiment runs.
  if (DaemonImage.GetState() >= 5)
    return;
  // Placement 0 goes to the sweep panel, and every other placement goes to the setup panel. There
  // 1 and 2 choose the axes 0x100001 and 0x100002, while the remaining values, 0 among them, use
  // 256.
  const int32_t panel = placement == 0 ? expedit::kPanelSweep : expedit::kPanelSetup;
  const int32_t axis = placement == 1 ? 0x100001 : placement == 2 ? 0x100002 : 256;
  // The new variable is named after the property and aimed at property and device together, so
  // "Field" on "Magnet" gets the target "Field@Magnet". The value travels as the text that was
  // typed.
  auto m = expedit::AxisEdit(panel, axis,
                             expedit::NewVariablePath({SSerialBlock(expedit::kVarKind, int32_t(expedit::kKindParameter)),
                                                       SSerialBlock(expedit::kVarName, property),
                                                       SSerialBlock(expedit::kVarTarget, property + "@" + device),
                                                       SSerialBlock(expedit::kVarValueText, value)}));
  Client->Send(m.release());
}
