/*
 * Builds and tears down the engine object, routes what it sends and turns each incoming request
 * into a handler call. A request enters through ProcessBlock, in-process by way of
 * ProcessLocalBlock, passes the access check and then a switch on its message type. Replies and
 * broadcasts meet in the two-argument Post, which queues for the writer thread while TCP is active
 * and otherwise dispatches in-process or drops. Members are linked by raw pointers, so the
 * constructor makes a target before its user, and the destructor joins the threads before it frees
 * what they use.
 */
#include "net/Server.h"

#include "core/CVException.h"
#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "devices/Spectrometer.h"
#include "engine/Demon.h"
#include "engine/PausableThread.h"
#include "engine/ServerPost.h"
#include "net/AccessTable.h"
#include "experiment/Experiment.h"
#include "platform/win/Windows.h"
#include "ppl/Compiler.h"
#include "storage/BufferedSaveStream.h"
#include "storage/Matlab.h"

#include <exception>

SServer::SServer(void *, const std::string &tempFolder, int32_t guiId) {
  // The engine writes its data files: a file-size limit must fail a save, not end the process
  // in the middle of one.
  IgnoreFileSizeSignal();
  SaveStream = std::make_unique<SBufferedSaveStream>();
  TempFolder = tempFolder;
  SetName("Server");
  SetMailBox(this);
  LocalGuiId = guiId;
  LocalContext = std::make_unique<SServerContext>();
  LocalContext->AccessLevel = 1; // the window's start level
  Spectrometer = std::make_unique<SSpectrometer>();
  Compiler = std::make_unique<SCompiler>();
  // The daemon keeps no ownership of the compiler, the spectrometer or the save stream set below;
  // they are made before it and must outlive it.
  Daemon = std::make_unique<SDemon>(Compiler.get(), Spectrometer.get(), nullptr, "experiment");
  Daemon->SetSaveStream(SaveStream.get());
  Experiment = std::make_unique<SExperiment>();
  Experiment->SetStoragePath(tempFolder);
  Experiment->SetLive(true);
  ServiceInterval = 500;
  Matlab = std::make_unique<SMatlab>();
  SetMatlabService(Matlab.get());
  // Made after Daemon and Experiment because the thread works through this server as its host and
  // reaches the daemon's experiment there.
  FileSaveThread = std::make_unique<SFileSaveServerThread>(*this);
  Spectrometer->SetSequencePoster(this);
  // The engine's floors below post to every client through this.
  SetPostAllHook([this](std::unique_ptr<SDataBlock> message) { PostAll(message.release()); });
}

// Joins the worker but leaves the thread object in the daemon, so the daemon itself can still be
// used afterwards.
void SServer::StopWorker(SDaemon &daemon) {
  if (!daemon.worker)
    return;
  // A paused worker sleeps and would not look at a terminate flag, so a plain Terminate and
  // WaitFor could wait forever; a pausable thread therefore gets its own stop call.
  if (auto *p = dynamic_cast<SPausableThread *>(daemon.worker.get()))
    p->StopAndJoin();
  else {
    daemon.worker->Terminate();
    daemon.worker->WaitFor();
  }
}

SServer::~SServer() {
  // Nothing may reach a member once it goes: first the service ticks, then every worker
  // (a paused one is woken so it sees its terminate flag), then the file-save thread.
  StopService();
  if (ServiceTimer)
    ServiceTimer->Stop();
  ServiceTimer.reset();
  // Only the workers end here. The daemon objects stay until the file-save thread is joined, since
  // a save in progress still reads the experiment through the daemon.
  if (Daemon)
    StopWorker(*Daemon);
  for (auto &plugin : Plugins)
    if (plugin)
      StopWorker(*plugin);
  FileSaveThread.reset();
  // The spectrometer lives on until its configuration is unloaded below; detached here, it can no
  // longer show a sequence through a server being torn down.
  if (Spectrometer)
    Spectrometer->SetSequencePoster(nullptr);
  // No connection may still be dispatching, and the writer goes with them.
  Deactivate();
  {
    // The writer thread still runs at this point and may look at TcpServer, so the pointer changes
    // only under its lock.
    std::lock_guard<std::mutex> l(tcpServerLock_);
    TcpServer.reset();
  }
  if (WriteThread) {
    WriteThread->Terminate();
    {
      // Setting the flag under the lock the writer waits with closes the gap between its test of
      // the flag and its sleep; without it the notify could fall into that gap and WaitFor would
      // hang.
      std::lock_guard<TCriticalSection> l(OutgoingLock);
      stopWriter_ = true;
    }
    outgoingReady_.notify_all();
    WriteThread->WaitFor();
    WriteThread.reset();
  }
  // Plug-ins go before the configuration is unloaded, because unloading deletes devices that
  // daemons use.
  Plugins.clear();
  if (Spectrometer)
    Spectrometer->UnloadConfiguration();
  // The daemon holds pointers to Compiler, Spectrometer and SaveStream, so it goes before all
  // three.
  Daemon.reset();
  // Nothing computes pulse patterns any more.
  if (GetMatlabService() == Matlab.get())
    SetMatlabService(nullptr);
  Matlab.reset();
  Compiler.reset();
  Spectrometer.reset();
  Experiment.reset();
  LocalContext.reset();
  SaveStream.reset();
  // The hook captured this and must be emptied before the object is gone.
  SetPostAllHook({});
  if (GetMailBox() == this)
    SetMailBox(nullptr);
}

SDaemon *SServer::ActiveDaemon() const {
  if (Daemon && Daemon->IsActive())
    return Daemon.get();
  for (const auto &plugin : Plugins) {
    if (!plugin)
      continue;
    // The state is read once, so the three comparisons judge the same value even if the worker
    // changes it meanwhile.
    const int32_t s = plugin->GetState();
    if (s == SDaemon::dsTune || s == SDaemon::dsRun || s == SDaemon::dsPause)
      return plugin.get();
  }
  return nullptr;
}

// The answer describes the moment of the call only; nothing here keeps a daemon from starting
// afterwards.
bool SServer::ConfigurationChangeAllowed(const char *what) {
  SDaemon *active = ActiveDaemon();
  if (!active)
    return true;
  Post("Server", mlError, "%s is refused while %s is active.", what, active->GetName().c_str());
  return false;
}

consoleparserspc::SRValue SServer::SpectrometerCommand(std::string path, consoleparserspc::CNFunctionArguments &args,
                                                      std::ostream &out) {
  if (!Spectrometer)
    return consoleparserspc::SRValue(consoleparserspc::vtError);
  return Spectrometer->DoTextCommand(std::move(path), args, out);
}

// Works on the same spectrometer object as SpectrometerCommand but enters through DoCommand
// instead of DoTextCommand.
consoleparserspc::SRValue SServer::PulseConfigCommand(std::string path, consoleparserspc::CNFunctionArguments &args,
                                                     std::ostream &out) {
  if (!Spectrometer)
    return consoleparserspc::SRValue(consoleparserspc::vtError);
  return Spectrometer->DoCommand(std::move(path), args, out);
}

consoleparserspc::SRValue SServer::DaemonCommand(std::string path, consoleparserspc::CNFunctionArguments &args,
                                                std::ostream &out) {
  if (!Daemon)
    return consoleparserspc::SRValue(consoleparserspc::vtError);
  return Daemon->DoTextCommand(std::move(path), args, out);
}

void SServer::PostConsoleMessage(const char *sender, int32_t level, const std::string &text) {
  // The text goes through "%s" so that a percent sign in console output is not read as a format.
  Post(sender, level, "%s", text.c_str());
}

const std::string &SServer::FolderOfKind(int32_t kind) const {
  // Static, because the function returns a reference and the default case needs a string that
  // outlives the call.
  static const std::string none;
  // Only the low byte selects the folder, so flags in the higher bits do no harm: 0x0103 gives 3
  // and thus DataFolder.
  switch (kind & 0xFF) {
  case 0:
  case 1:
    return ConfigFolder;
  case 2:
    return TemplateFolder;
  case 3:
    return DataFolder;
  case 4:
  case 5:
    return PatternFolder;
  default:
    return none;
  }
}

// With folder "/data", the names "a.cfg" and "/a.cfg" both give "/data/a.cfg". Parts such as ".."
// pass through unchanged.
std::string SServer::MakePath(int32_t kind, const std::string &name) const {
  const std::string &folder = FolderOfKind(kind);
  if (folder.empty())
    return name;
  if (name.empty())
    return folder;
  if (name[0] == '\\' || name[0] == '/')
    return folder + name;
  return folder + "/" + name;
}

void SServer::Post(SDataBlock *block, int32_t mask) {
  if (!block)
    return;
  // Stored before the paths divide, because over TCP the mask is read only later, when the queued
  // block is fanned out.
  block->SubscriptionMask = mask;
  if (IsTcpActive()) {
    // The writer routes it: by its target connection, else by the mask.
    PushOutgoing(block);
    return;
  }
  if (!Peer && !block->TargetInterface) {
    // No in-process client and no TCP server: nothing would ever take it from the queue.
    droppedPosts_.fetch_add(1);
    delete block;
    return;
  }
  block->SenderInterface = this;
  Dispatch(block);
}

// In-process, a null requester leaves the block without a target, so Post falls back to the peer
// or drops it.
void SServer::PostTo(SDataBlock *block, int32_t mask, SCommunicationInterface *requester) {
  if (!block)
    return;
  // Over TCP the dispatcher has addressed it to the asking connection already.
  if (!IsTcpActive())
    block->TargetInterface = requester;
  Post(block, mask);
}

void SServer::Deliver(const SMessage &message) {
  auto *block = new STCPIPSerialBlock(tcpLogMessage);
  SerializeMessage(message, *block);
  block->Finalize();
  // Post takes the block and may already have freed it on return, so the file line below is
  // written from message.
  Post(block, 1);
  if (IsLogToFile())
    WriteToLogFile(message);
}

void SServer::ProcessLocalBlock(SDataBlock *block) {
  // ProcessBlock does not take the block over; this owner frees it on every way out, including an
  // exception.
  std::unique_ptr<SDataBlock> owned(block);
  if (!owned)
    return;
  try {
    ProcessBlock(*owned, nullptr);
  } catch (const std::exception &x) {
    Post("Server", mlError, "Error '%s' during command execution.", x.what());
  } catch (...) {
    Post("Server", mlError, "Error during command execution.");
  }
}

// A ClientId of 3 reaches that connection alone; -1 names none, and the subscription mask decides
// over TCP.
void SServer::AddressReply(STCPIPSerialBlock &reply, const SServerContext *context) {
  reply.SetTarget(context ? context->ClientId : -1);
}

void SServer::UnknownCommand(const SDataBlock &block) {
  // The code is printed in hexadecimal without a prefix, so type 200 reads c8, whereas the refusal
  // line in AccessAllowed prints the type in decimal.
  Post("STCPIPServerThread", mlNotice, "Unknown command. Code %0x. Length %d.",
       unsigned(block.MessageType), int(block.Payload.size()));
}

void SServer::ProcessBlock(SDataBlock &block, SServerContext *context) {
  if (!AccessAllowed(block, context))
    return;
  DispatchRequest(block, context);
}

bool SServer::AccessAllowed(const SDataBlock &block, const SServerContext *context) {
  const SServerContext &who = context ? *context : *LocalContext;
  // The needed level can depend on which plug-in a request names, so the check gets a lookup from
  // plug-in name to type name; an unknown name yields an empty string.
  const int32_t need = RequiredAccessLevel(block, [this](const std::string &name) {
    const SDaemon *plugin = FindPlugin(name);
    return plugin ? plugin->typeName : std::string();
  });
  // Loaded once, so the comparison and the warning use the same level even if a login changes it
  // in between. Equal levels pass: 2 against a need of 2 is allowed, 1 is refused.
  const int32_t have = who.AccessLevel.load();
  if (have >= need)
    return true;
  Post("Server", mlWarning, "Client %s: %s (type %d) needs access level %d (%s), the client has %d (%s); refused.",
       who.Label().c_str(), MessageTypeName(block.MessageType), int(block.MessageType), int(need),
       AccessLevelName(need).c_str(), int(have), AccessLevelName(have).c_str());
  return false;
}

// Calling this directly bypasses the access check; ProcessBlock is the way in. Handlers that read
// items get the block wrapped as a serial block, while the file requests get the raw block.
void SServer::DispatchRequest(SDataBlock &block, SServerContext *context) {
  switch (block.MessageType) {
  // Dropped silently, unlike an unknown type, which is logged by the default case.
  case tcpUndefined:
    return;
  case tcpPeerThreadConfig: {
    STCPIPSerialBlock request(block);
    HandlePeerConfig(request, context);
    return;
  }
  case tcpDataUpdateRequest: {
    STCPIPSerialBlock request(block);
    HandleDataUpdateRequest(request, context);
    return;
  }
  case tcpChatMessage: {
    STCPIPSerialBlock request(block);
    HandleChat(request);
    return;
  }
  case tcpEditServer: {
    STCPIPSerialBlock request(block);
    ApplyServerSettings(request);
    return;
  }
  case tcpGeneralInfo: {
    STCPIPSerialBlock request(block);
    HandleGeneralInfo(request);
    return;
  }
  case tcpLoadCFGCFPfile: {
    STCPIPSerialBlock request(block);
    HandleLoadConfiguration(request, context);
    return;
  }
  case tcpInfoCFGCFPfile:
    SendConfiguration(block.MessageType, context);
    return;
  case tcpSaveCFGCFPfile: {
    STCPIPSerialBlock request(block);
    HandleSaveConfiguration(request, context);
    return;
  }
  case tcpSetParsCFG: {
    STCPIPSerialBlock request(block);
    HandleConfigurationEdit(request);
    return;
  }
  case tcpSetParsCFP: {
    STCPIPSerialBlock request(block);
    HandlePulseConfigurationEdit(request);
    return;
  }
  case tcpFTPdir_request:
    HandleFileListRequest(block, context);
    return;
  case tcpFTPfile_request:
    HandleFileRequest(block, context);
    return;
  case tcpOpMode: {
    STCPIPSerialBlock request(block);
    HandleOpMode(request);
    return;
  }
  case tcpConsoleCommand: {
    STCPIPSerialBlock request(block);
    HandleConsoleCommand(request);
    return;
  }
  case tcpLoadTPLEXPfile: {
    STCPIPSerialBlock request(block);
    HandleLoadExperiment(request, context);
    return;
  }
  // Both types share one sender, which uses the type to choose between the requester and every
  // client.
  case tcpInfoTPLEXPfile:
  case tcpFinalTPLEXPfile:
    SendExperiment(block.MessageType, context);
    return;
  case tcpLocalDataSave: {
    STCPIPSerialBlock request(block);
    HandleLocalDataSave(request, context);
    return;
  }
  case tcpDataTransfer: {
    STCPIPSerialBlock request(block);
    HandleDataTransfer(request, context);
    return;
  }
  case tcpDaemonState: {
    STCPIPSerialBlock request(block);
    HandleDaemonState(request);
    return;
  }
  case tcpInfoExpDaemon:
    SendDaemonInfo(context);
    return;
  case tcpSendTPLEXPfile: {
    STCPIPSerialBlock request(block);
    HandleSendExperiment(request);
    return;
  }
  case tcpEditTPLEXPfile: {
    STCPIPSerialBlock request(block);
    HandleEditExperiment(request);
    return;
  }
  case tcpRevertTPLEXPfile:
    HandleRevertExperiment(context);
    return;
  case tcpExpTransfer: {
    STCPIPSerialBlock request(block);
    HandleExpTransfer(request);
    return;
  }
  case tcpEditDemon: {
    STCPIPSerialBlock request(block);
    HandleEditDaemon(request, context);
    return;
  }
  case tcpInfoBatch:
    SendQueue(context);
    return;
  case tcpEditBatch: {
    STCPIPSerialBlock request(block);
    HandleEditQueue(request);
    return;
  }
  case tcpInfoAcqEngine:
    SendAcqEngine();
    return;
  case tcpEditAcqEngine: {
    STCPIPSerialBlock request(block);
    HandleEditAcqEngine(request);
    return;
  }
  case tcpInfoPlugins:
    HandlePluginsInfo();
    return;
  case tcpPlugins: {
    STCPIPSerialBlock request(block);
    HandlePluginEdit(request);
    return;
  }
  default:
    UnknownCommand(block);
    return;
  }
}

void SServer::HandleDataUpdateRequest(STCPIPSerialBlock &request, SServerContext *context) {
  SServerContext &target = context ? *context : *LocalContext;
  // Windows bind with the sending client's own id (the in-process client's is 0).
  target.ApplyPeerConfig(request, *this, target.ClientId);
  Daemon->Lock();
  // The list is shared by all clients and CollectDaemonTransfers only appends, so without this
  // clearing each update would add the other clients' requests again.
  Daemon->dataRequests.clear();
  Daemon->Unlock();
  CollectDaemonTransfers();
}

void SServer::HandleChat(STCPIPSerialBlock &request) {
  std::string nick, text;
  FindTwoStringItems(request, 0, nick, 1, text);
  // Rebuilt from items 0 and 1 instead of forwarded, so nothing else in the request is passed on;
  // the sender is among the receivers.
  PostAll(new STCPIPSerialBlock(tcpChatMessage, 0, nick, 1, text));
}

void SServer::ApplyServerSettings(STCPIPSerialBlock &request) {
  // The items are read, but no engine setting is taken from a client.
  std::vector<SSerialBlock> items;
  request.Unpack(items);
}

void SServer::HandleGeneralInfo(STCPIPSerialBlock &request) {
  // Starts at a value no branch below takes, which leaves the text empty and sends nothing.
  int32_t kind = -1;
  SSerialBlock nested;
  FindIntAndBlockItems(request, 0, kind, 1, nested);
  std::string text;
  if (kind == 0)
    text = "irServer";
  else if (kind == 1)
    text = "irDemon";
  else if (kind == 2)
    text = DeviceInformationText(nested);
  // Also reached by kind 2 when its nested edit asked for no text; the edit has been applied by
  // then, and only the answer is left out.
  if (text.empty())
    return;
  PostAll(new STCPIPSerialBlock(tcpGeneralInfo, 0, kind, 1, text));
}
