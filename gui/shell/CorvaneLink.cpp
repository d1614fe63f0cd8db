// The main window's link to the engine: the options applied, the in-process engine created,
// configured or deleted by network role, and the GUI client linked and announced.
#include "gui/shell/CorvaneForm.h"

#include "core/MessageIds.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/GUIServiceTimer.h"
#include "gui/shell/OptionsForm.h"
#include "net/AccessPassword.h"
#include "net/Server.h"
#include "options/OptionsFile.h"
#include "options/SaveFormatOptions.h"

#include <algorithm>
#include <filesystem>
#include <memory>

namespace {

// Numbers under which the settings are kept in the options store. They have to agree with the
// store, as a changed number would read another setting.
enum : int {
  kOptCfgDir = 1,
  kOptTplDir = 2,
  kOptExpDir = 4,
  kOptPatternDir = 6,
  kOptDirFormat = 7,
  kOptLastSaveDir = 9,
  kOptScreenUpdate = 17,
  kOptCompressionScope = 18,
  kOptCompressionVB = 19,
  kOptCompressionSB = 20,
  kOptCompressionArray = 21,
  kOptShowTabs = 48,
  kOptNormalize = 84,
  kOptRole = 115,
  kOptPort = 116,
  kOptHost = 117,
  kOptClientList = 118,
  kOptTimeOut = 119,
  kOptDataServerIP = 121,
  kOptDataServerPort = 122,
  kOptStationID = 123,
  kOptDataServerHeader = 124,
  kOptDataServerProtocol = 125,
  kOptLog2Window = 167,
  kOptLog2File = 168,
  kOptStopOnError = 170,
  kOptQueueSize = 171,
  kOptShowFlags = 172,
  kOptPriority = 173,
  kOptExceptions = 174,
};

} // namespace

// Serves both the GUI client and the engine. They share every log setting except the file name,
// whose option number the caller passes: 165 for the client and 166 for the engine.
void TFormCorvane::ApplyLogOptions(SMailBox &mailbox, int32_t fileOption) {
  const SOptionsStore &o = *Options;
  mailbox.SetLogFile(o.GetBoolValue(kOptLog2File) ? o.GetStringValue(fileOption) : std::string());
  mailbox.SetDisplay(o.GetBoolValue(kOptLog2Window));
  mailbox.SetPriority(o.GetIntValue(kOptPriority));
  mailbox.SetShowFlags(uint32_t(o.GetIntValue(kOptShowFlags)));
  mailbox.ClearExceptions();
  mailbox.SetQueueSize(o.GetIntValue(kOptQueueSize));
  mailbox.SetStopOnError(o.GetBoolValue(kOptStopOnError));
  std::vector<std::string> senders;
  o.GetListValue(kOptExceptions, senders);
  mailbox.SetExceptions(senders);
}

// The order matters. A link of the old role is dropped before its engine may be deleted, and the
// engine is ready before the client links to it. The link is announced again even when the role is
// unchanged, so confirming the options brings an access level above 1 back to 1.
void TFormCorvane::ApplyOptions() {
  ApplyLogOptions(*Client, 165);
  const int32_t role = Options->GetIntValue(kOptRole);
  if (role != NetworkRole)
    ConnectClient(nrNotConnected);
  ManageLocalServer(role);
  ConnectClient(role);
  ApplyTabs();
  DaemonImage.normaliseData = Options->GetBoolValue(kOptNormalize) ? 1 : 0;
  ApplyViewOptions();
  ApplyQueueFolders();
  // The option is in seconds and the timer in milliseconds, so 0.5 gives 500.
  RefreshTimer->SetInterval(int(Options->GetDoubleValue(kOptScreenUpdate) * 1000.0));
}

void TFormCorvane::ApplyTabs() {
  const int32_t show = Options->GetIntValue(kOptShowTabs);
  const struct {
    int bit;
    TMenuItem *item;
    TTabSheet *tab;
  } tabs[] = {{0, mShowSetup, TabSetup}, {1, mShowVar, TabGlobalVar}, {2, mShowQUEUE, TabQueue},
              {3, mShowDevice, TabDevPars}, {5, mShowINI, TabIni}, {6, mShowLOG, TabLog},
              {7, mShowMode, tabMode}, {8, mShowDB, tabDatabase}};
  // Each page has its own bit, and the menu tick follows the same bit as the page. A value of 5,
  // which is bits 0 and 2, shows the setup and queue pages and hides the other six.
  for (const auto &t : tabs) {
    const bool on = (show >> t.bit) & 1;
    t.item->Checked = on;
    t.tab->SetTabVisible(on);
  }
}

// With a directory format other than 0 the root folder is fixed and only the subfolder can be
// edited. With format 0 the operator edits the whole path, starting from the last one used.
void TFormCorvane::ApplyQueueFolders() {
  const int32_t format = Options->GetIntValue(kOptDirFormat);
  const std::string last = Options->GetStringValue(kOptLastSaveDir);
  eQueueSubFolder->SetEnabled(true);
  if (format != 0) {
    const std::string root = Options->GetDirectoryValue(kOptExpDir);
    eQueueDir->SetText(root);
    eQueueDir->SetEnabled(false);
    // The subfolder is what follows the root in the last save path. Root "/data" and last path
    // "/data/run1" give "/run1", while a path that does not begin with the root gives an empty
    // field.
    eQueueSubFolder->SetText(!root.empty() && last.rfind(root, 0) == 0 ? last.substr(root.size()) : std::string());
  } else {
    eQueueDir->SetEnabled(true);
    eQueueDir->SetText(last);
  }
}

STCPIPOptions TFormCorvane::GetTCPIPOptions() const {
  STCPIPOptions t;
  t.Host = Options->GetStringValue(kOptHost);
  t.Port = Options->GetIntValue(kOptPort);
  t.TimeOut = Options->GetIntValue(kOptTimeOut);
  return t;
}

SInterfaceTCPIPOptions TFormCorvane::GetDataServerOptions() const {
  SInterfaceTCPIPOptions d;
  d.host = Options->GetStringValue(kOptDataServerIP);
  d.port = Options->GetIntValue(kOptDataServerPort);
  d.header = Options->GetStringValue(kOptDataServerHeader);
  d.stationId = Options->GetIntValue(kOptStationID);
  d.protocol = Options->GetIntValue(kOptDataServerProtocol);
  return d;
}

SSaveFormat TFormCorvane::GetSaveFormat() const { return SaveFormatFromOptions(*Options); }

SPrintOptions TFormCorvane::GetPrintOptions() const {
  SPrintOptions p;
  p.horizontalMargin = float(Options->GetDoubleValue(108));
  p.verticalMargin = float(Options->GetDoubleValue(109));
  return p;
}

void TFormCorvane::DeleteEngine() {
  if (!Engine)
    return;
  // The engine's last lines (its threads stop as it goes) reach the GUI's log, never a freed
  // mailbox or nowhere.
  SetMailBox(Client);
  Engine->SetPeer(nullptr);
  // The client is unlinked only if this engine is its peer. Both directions are cut before the
  // reset, so neither side keeps a pointer to a deleted object.
  if (Client && Client->GetPeer() == Engine.get())
    Client->SetPeer(nullptr);
  Engine.reset();
}

// Makes the engine fit the role and then configures it. Working without a network keeps an
// existing engine but deactivates it, and the client roles delete it. The settings below are
// applied on every call, so a kept engine takes changed options too.
void TFormCorvane::ManageLocalServer(int32_t mode) {
  switch (mode) {
  case nrNoNetwork:
    if (Engine)
      Engine->Deactivate();
    else
      Engine = std::make_unique<SServer>(this, TempFolder, InstanceNumber);
    break;
  case nrServer:
    if (!Engine)
      Engine = std::make_unique<SServer>(this, TempFolder, InstanceNumber);
    break;
  case nrClient:
  case nrNotConnected:
    DeleteEngine();
    break;
  default:
    break;
  }
  if (!Engine)
    return;
  SServer &e = *Engine;
  ApplyLogOptions(e, 166);
  e.ConfigFolder = Options->GetDirectoryValue(kOptCfgDir);
  e.TemplateFolder = Options->GetDirectoryValue(kOptTplDir);
  e.PatternFolder = Options->GetDirectoryValue(kOptPatternDir);
  e.DataFolder = Options->GetDirectoryValue(kOptExpDir);
  e.OptionsFile = OptionsFile;
  // The daemon settings with the MATLAB texts, in place of a daemon edit message.
  e.ApplyDaemonSettings(FillDaemonSettings());
  e.SetDataServerOptions(GetDataServerOptions());
  // The service ticks run on the GUI's own timer, in the GUI thread.
  if (!e.ServiceTimer)
    e.SetServiceTimer(std::make_unique<SGUIServiceTimer>(e));
  e.SetServiceInterval(int32_t(Options->GetDoubleValue(kOptScreenUpdate) * 1000.0));
  // The access password's hash beside the options file; without the file no password is set
  // and levels 2 and 3 are refused.
  const std::string passwordFile = AccessPasswordPath(OptionsFile);
  // With the error code a failing file check does not throw. It counts as no file, and the engine
  // gets an empty name.
  std::error_code ec;
  e.SetAccessPasswordFile(std::filesystem::exists(passwordFile, ec) ? passwordFile : std::string());
  if (mode == nrNoNetwork) {
    // This is the engine's half of the in-process link. ConnectClient sets the client's half.
    e.SetPeer(Client);
  } else if (mode == nrServer) {
    // The list is emptied first, so that clients removed from the options do not stay allowed.
    // List and address are both set before the engine starts to listen.
    e.AllowedClients.clear();
    Options->GetListValue(kOptClientList, e.AllowedClients);
    e.SetAddress(Options->GetStringValue(kOptHost), Options->GetIntValue(kOptPort));
    // A failure to listen is logged and goes no further. The engine stays in existence, and the
    // caller goes on to connect the client.
    try {
      e.Activate();
    } catch (const std::exception &x) {
      Log(mlError, std::string("The engine cannot listen: ") + x.what());
    }
  }
}

// Links the client for a role and, once there is a link, announces it: the peer settings first,
// then the access level, then the requests for the engine's current data. Without a link nothing
// is announced.
void TFormCorvane::ConnectClient(int32_t mode) {
  switch (mode) {
  case nrNoNetwork:
    if (Engine)
      Client->SetPeer(Engine.get());
    break;
  case nrServer:
  case nrClient: {
    // In the server role the client reaches the engine where it listens (a port of 0 in the
    // options lets the engine take a free one).
    int32_t port = Options->GetIntValue(kOptPort);
    // With port 0 in the options and an engine that took port 50123, the client connects to 50123.
    if (mode == nrServer && Engine && Engine->ListeningPort() != 0)
      port = Engine->ListeningPort();
    Client->TimeOut = Options->GetIntValue(kOptTimeOut);
    Client->SetAddress(Options->GetStringValue(kOptHost), port);
    Client->Connect();
    break;
  }
  case nrNotConnected:
    Client->Disconnect();
    Client->SetPeer(nullptr);
    break;
  default:
    break;
  }
  const bool connected = Client->IsConnected();
  NETConnectClientAction->SetEnabled(!connected);
  NETDisconnectClientAction->SetEnabled(connected);
  UpdateCaption(SpecImage.ConfigName);
  // An in-process engine counts as a link even if the client reports no connection. In all other
  // cases the role falls back to not connected, so a later ApplyOptions with a real role starts
  // with a clean disconnect.
  if (!(connected || (mode == nrNoNetwork && Engine))) {
    NetworkRole = nrNotConnected;
    return;
  }
  auto peer = [this](int32_t item, int32_t value) {
    auto *b = new STCPIPSerialBlock(tcpPeerThreadConfig, item, value);
    Client->Send(b);
  };
  auto compression = [this](int option) { return Options->GetIntValue(option); };
  peer(0, 0xFFFF);
  peer(1, InstanceNumber);
  peer(16, compression(kOptCompressionScope) & 0xFFFF);
  peer(17, compression(kOptCompressionVB) & 0xFFFF);
  peer(18, compression(kOptCompressionSB) & 0xFFFF);
  peer(19, compression(kOptCompressionArray) & 0xFFFF);
  peer(20, compression(kOptCompressionScope) >> 8);
  peer(22, compression(kOptCompressionSB) >> 8);
  peer(21, compression(kOptCompressionVB) >> 8);
  peer(23, compression(kOptCompressionArray) >> 8);
  Client->Send(new STCPIPSerialBlock(tcpPeerThreadConfig, 2, "Main form"));
  // The login: Observer and Basic are granted at once; the higher levels need the password,
  // which the operator enters again after a new link.
  int32_t level = AccessLevel;
  // Levels 0 and 1 are sent as they are. A level of 3 becomes 1 both in this window and in the
  // message, so the two sides agree.
  if (level > 1) {
    Log(mlWarning, "The access level is Basic after the new link; enter the password again for a higher level.");
    level = 1;
    SetAccessLevel(1);
  }
  peer(24, level);
  for (int32_t type : {tcpInfoCFGCFPfile, tcpInfoTPLEXPfile, tcpInfoExpDaemon, tcpInfoBatch}) {
    auto *b = new SDataBlock(type);
    b->Payload.assign(4, '\0');
    b->BuildHeader();
    Client->Send(b);
  }
  Client->Send(new STCPIPSerialBlock(tcpInfoPlugins, 0, std::string()));
  // Set last, once the link has been announced. ApplyOptions compares the next chosen role with
  // it.
  NetworkRole = mode;
}
