// The engine: the one object that owns the instrument, the compiler, the daemons, the current
// experiment and the queue, and is at once the engine's log and its end of the GUI-engine link.
// Requests reach it through ProcessBlock; it answers through Post, PostTo and PostAll. Console
// texts run on it through ExecuteConsoleLine (Console, ConsoleLock and ObjectCommand come with
// the console server base). It is the file-save service's host and shows the spectrometer's
// built sequences to the clients.
#pragma once
#include "console/ConsoleServer.h"
#include "core/MailBox.h"
#include "devices/SequencePoster.h"
#include "experiment/Job.h"
#include "net/CommunicationInterface.h"
#include "net/ServerContext.h"
#include "platform/rtl/CriticalSection.h"
#include "storage/FileSaveService.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SBufferedSaveStream;
class SCompiler;
class SCustomExperimentDaemonImage;
struct SInterfaceTCPIPOptions;
struct SMatlabAutomationSettings;
class SDaemon;
class SDemon;
class SMatlab;
class SExperiment;
class SSpectrometer;
class STCPIPSerialBlock;
class TThread;

// The engine's listening TCP server: its contexts are SServerContext. The engine binds its
// events when it activates it and frees it in its teardown order.
class STcpServer : public TIdTCPServer {
public:
  STcpServer();
  ~STcpServer() override = default;
};
// What fires the engine's service ticks. The host implements it over its own timer (the GUI
// program over the toolkit's timer, so ticks run in the GUI thread; the headless engine over its
// main loop) and calls SServer::OnServiceTimer at every interval. The engine half owns it once
// registered and stops it first in its teardown.
class SServiceTimer {
public:
  virtual ~SServiceTimer() = default;
  // The interval in milliseconds (at least 1); takes effect from the next tick.
  virtual void SetInterval(int32_t ms) = 0;
  // No tick fires after this returns.
  virtual void Stop() = 0;
};

class SServer : public SMailBox,
                public SCommunicationInterface,
                public consoleparserspc::SConsoleServer,
                public SFileSaveHost,
                public SSequencePoster {
public:
  // owner: the creating window (unused here: the engine frees what it owns itself).
  SServer(void *owner, const std::string &tempFolder, int32_t guiId);
  // Stops every thread that could still reach a member (service ticks, the daemons' workers,
  // the file-save thread, the TCP side and its writer), then unloads the configuration and
  // deletes the members.
  ~SServer() override;

  // The link operations of the engine end.
  void Send(SDataBlock *block) override { PostAll(block); }
  void Connect() override { Activate(); }
  void Disconnect() override { Deactivate(); }
  void PushIncoming(SDataBlock *block) override { ProcessLocalBlock(block); }

  // Start listening for TCP clients on BindAddress:Port (Port 0: a free port, see
  // ListeningPort); nothing happens while already listening. Clears Peer. A port outside
  // 0..65535 or a failed bind throws, Peer then stays.
  virtual void Activate();
  // Stops listening and ends every connection (each through OnClientDisconnect).
  virtual void Deactivate();
  bool IsTcpActive() const { return tcpActive_.load(); }
  // The port listened on, 0 while inactive.
  int32_t ListeningPort() const;
  // "127.0.0.1" (also as an IPv4-mapped IPv6 text) or an exact entry of AllowedClients.
  bool IsClientAllowed(const std::string &address) const;
  // The TCP server's events; each runs in the connection's own thread.
  void OnClientConnect(TIdServerContext &connection);
  void OnClientExecute(TIdServerContext &connection);
  void OnClientDisconnect(TIdServerContext &connection);
  // The writer thread's side: waits at most ms for a posted block; true when one is queued.
  bool WaitOutgoing(int ms);
  // Fans every queued posted block out, oldest first. One drain runs at a time, so the order
  // holds whoever drains: the writer waits its turn (wait), a connection's thread that has
  // just posted its replies drains only when nobody else does.
  void DrainOutgoing(bool wait);
  // Queues one posted block on every connection it is for: the one its TargetClientId names,
  // or, with -1, each whose subscription shares a bit with its mask. Never writes to a socket.
  void FanOut(const std::shared_ptr<const SDataBlock> &block);
  void PushOutgoing(SDataBlock *block) override;

  // Posting (each takes ownership of the block). In-process a block goes to its target
  // interface or the peer; with neither it is dropped and counted. Any thread may post.
  using SMailBox::Post;
  void Post(SDataBlock *block, int32_t mask) override;
  void PostTo(SDataBlock *block, int32_t mask, SCommunicationInterface *requester);
  virtual void PostAll(SDataBlock *block) { Post(block, 0xffff); }
  // Posts dropped because nobody could receive them.
  uint64_t DroppedPosts() const { return droppedPosts_.load(); }

  // Dispatch of one request (not taken over); context is the TCP client's, or null in-process
  // (checked as LocalContext). The request is first checked against the access table: a request
  // the client's level does not reach changes and sends nothing, and one warning names the
  // client, the type and both levels. The engine's own console lines (calibration rows, op-mode
  // scripts) go to ExecuteConsoleLine directly, not through here: the request that caused them
  // was checked.
  virtual void ProcessBlock(SDataBlock &block, SServerContext *context);
  // The check alone: true when the requester's level reaches what the request needs.
  bool AccessAllowed(const SDataBlock &block, const SServerContext *context);
  // Every client's data-transfer requests go (the in-process client's too, so no stale index
  // reads another stream); the experiment's streams were rebuilt.
  void ClearDataTransfers();
  // Appends every client's kind-8 requests to the experiment daemon's list (the TCP clients'
  // while listening, else the in-process client's).
  void CollectDaemonTransfers();
  // The in-process path: processes the block at once and frees it. An exception from a
  // handler is logged here, so it never ends the calling (GUI) thread.
  virtual void ProcessLocalBlock(SDataBlock *block);

  // The service tick: posts what changed (daemon, plug-ins, spectrometer image, pulse
  // configuration, the current experiment), pushes every client the data its requests ask
  // for and switches on exactly the channels some client watches. Callable without a timer;
  // a tick entered while one runs returns at once. It waits at most one interval for
  // ServerLock and skips when it cannot have it (the change marks stay for the next tick).
  void OnServiceTimer();
  // One client's requests (clientId -1: the in-process client); channelUse gets 1 at every
  // channel a kind-1 request watches. Takes the context's Lock.
  void PushDataTransfers(int32_t clientId, SServerContext &context, std::vector<int32_t> &channelUse);
  // Ticks done, and skipped because ServerLock was held.
  uint64_t ServiceTicks() const { return serviceTicks_.load(); }
  uint64_t SkippedServiceTicks() const { return skippedTicks_.load(); }
  // Ticks whose client service was left to the next tick because a save held the experiment.
  uint64_t SavingSkips() const { return savingSkips_.load(); }
  // Stores the interval (ms, at least 1) and hands it to the registered timer.
  void SetServiceInterval(int32_t ms);
  // Registers the host's timer (replacing one registered before) and gives it ServiceInterval.
  void SetServiceTimer(std::unique_ptr<SServiceTimer> timer);
  // The main window's daemon settings: save, streaming, run and sample settings go to the
  // experiment daemon, the sample information is rebuilt from the configuration's fields, and
  // the settings' data root becomes DataFolder.
  void ApplyDaemonSettings(const SCustomExperimentDaemonImage &settings);
  // The data-server link of every later run: host, port, header, station id and protocol.
  void SetDataServerOptions(const SInterfaceTCPIPOptions &options);
  // The MATLAB peer of later starts: its program (empty: none) and its time-outs (ms; below 1
  // keeps the current one).
  void SetMatlabPeer(const SMatlabAutomationSettings &settings);
  // The engine's MATLAB link takes the daemon's opening and closing texts (items 20 and 28):
  // each fresh child runs the first once, and the second before it ends.
  void ApplyMatlabTexts();
  // The path of a file of a folder kind (low byte: 0 ".cfg" and 1 ".cfp" in ConfigFolder, 2
  // TemplateFolder, 3 DataFolder, 4 and 5 PatternFolder, other none): folder + "/" + name, no
  // separator added when the name begins with one; the name alone without a folder, the folder
  // alone without a name. Callers confine what they open under the folder.
  std::string MakePath(int32_t kind, const std::string &name) const;
  // The folder of a folder kind ("" for none).
  const std::string &FolderOfKind(int32_t kind) const;
  void Lock() { ServerLock.Enter(); }
  void Unlock() { ServerLock.Leave(); }

  // The daemon that runs, tunes or is paused: the experiment daemon first, then the plug-ins in
  // load order; null when none is.
  SDaemon *ActiveDaemon() const;
  // A configuration load or unload (or a device deletion) deletes devices a running worker
  // uses: while a daemon is active it is refused with an error line naming the daemon and
  // false is returned. `what` names the refused action in the line.
  bool ConfigurationChangeAllowed(const char *what);
  // Plug-ins. LoadPlugins replaces every plug-in by those the loaded configuration names,
  // reading their settings from its file (the name confined under the folder; none without a
  // name); SavePluginSettings lets each write its section into that file; UnloadPlugins
  // deletes them all (each destructor stops and joins its worker).
  void LoadPlugins(const std::string &folder, const std::string &name);
  void SavePluginSettings(const std::string &folder, const std::string &name);
  void UnloadPlugins();
  // The first plug-in of exactly that name, or null.
  SDaemon *FindPlugin(const std::string &name) const;
  // Calibrations: every class whose table to apply came with the last edit applies that table;
  // a table applies its active row, each column as one console line (a value that is not one
  // literal, or a target that is no property@device name, skips its column with a log line).
  void ApplyCalibrations();
  void ApplyCalibrationTable(const std::string &tableName);
  // The file-save service's access to the engine: the experiment daemon's current experiment
  // and save format under the daemon's image lock, and the transfer blocks to the requesting
  // client (client 0 is the in-process one).
  bool WithExperiment(const std::function<void(SExperiment &, const SSaveFormat &)> &work) override;
  void SendTransferBlock(int32_t clientId, int32_t requestTag, const std::string &payload,
                         int32_t errorCode) override;
  // What the client's queue holds, after every block posted so far has reached its queue.
  uint64_t PendingBytes(int32_t clientId) override;

  // The access password: its hash file (AccessPasswordPath of the options file), read now. An
  // empty path sets none. A file that cannot be read, holds no yescrypt hash or lies in a folder
  // remote file requests reach sets none either: one error line says why, and false is returned.
  bool SetAccessPasswordFile(const std::string &path);
  bool HasAccessPassword() const;
  // A TCP connection's thread, before the message takes ServerLock: the password of a level-2
  // or level-3 login is checked here, and the login under the lock uses the result.
  void CheckLoginPassword(SServerContext &context, const SDataBlock &block);
  // Starts parked behind a busy file-save service, carried out by the service tick: each runs
  // once the service is idle (the active daemon checked again), or is given up with a warning
  // once it has waited FileSaveWaitMs. One per daemon; a newer request replaces an older one.
  void RunParkedStarts();
  std::size_t ParkedStartCount() const;
  // The clock of the parked starts, in milliseconds (tests set their own); a steady clock
  // unless one is set.
  void SetParkClock(std::function<int64_t()> nowMs);

  // Ends service ticks: after this the service handler does nothing. Teardown calls it first.
  void StopService() { serviceStopped_.store(true); }
  bool IsServiceStopped() const { return serviceStopped_.load(); }

  TCriticalSection ServerLock;  // held around each TCP client's message
  std::unique_ptr<SSpectrometer> Spectrometer;
  std::unique_ptr<SDemon> Daemon;
  std::unique_ptr<SExperiment> Experiment;
  std::unique_ptr<SCompiler> Compiler;
  // The program-wide MATLAB jobs (pulse patterns computed in MATLAB); attached as the MATLAB
  // service while the server lives.
  std::unique_ptr<SMatlab> Matlab;
  SJobList Queue;
  std::unique_ptr<SBufferedSaveStream> SaveStream;
  // Saves the engine's experiment for clients; made running with the server, joined before
  // any member it reaches goes.
  std::unique_ptr<SFileSaveServerThread> FileSaveThread;
  // How long a start (daemon state 5 and above) stays parked behind a busy file-save service.
  int32_t FileSaveWaitMs = 60000;
  // The listening TCP server; null until the network side builds it. Freed after the workers
  // and the file-save thread have stopped, before the writer.
  std::unique_ptr<STcpServer> TcpServer;
  // Sends posted messages to TCP clients; joined once the TCP server has stopped.
  std::unique_ptr<TThread> WriteThread;
  // The loaded plug-in daemons, in load order.
  std::vector<std::unique_ptr<SDaemon>> Plugins;
  std::unique_ptr<SServerContext> LocalContext;
  int32_t LocalGuiId = 0;
  int32_t ServiceInterval = 500;
  // Fires the service ticks; null until the network side builds it. The first thing the
  // teardown stops.
  std::unique_ptr<SServiceTimer> ServiceTimer;
  std::string TemplateFolder;
  std::string ConfigFolder;
  std::string DataFolder;
  std::string OptionsFile;
  std::string PatternFolder;
  std::string TempFolder;
  std::vector<std::string> AllowedClients;
  // The address the TCP server listens on (IPv4).
  std::string BindAddress = "0.0.0.0";
  // A TCP client whose outgoing queue would pass this many bytes is dropped.
  uint64_t ClientQueueBytes = 16u * 1024u * 1024u;
  // Caps on one client's data-transfer requests and windows bound to devices.
  std::size_t MaxDataTransfers = 1024;
  std::size_t MaxAssociatedForms = 256;
  // The largest payload a TCP client may send.
  uint32_t MaxPayloadLength = kMaxPayloadLength;
  int32_t PluginsResendAll = 0;

protected:
  // The engine log's sink: every log line goes to the clients as tcpLogMessage (mask 1) and,
  // when set, into the log file.
  void Deliver(const SMessage &message) override;

  // The handlers by type, after the access check.
  virtual void DispatchRequest(SDataBlock &block, SServerContext *context);

  // A client's peer configuration (type 2) and data-transfer requests (type 20): applied to its
  // own context (the local one in-process) with its own client id; type 20 rebuilds the
  // daemon's list of kind-8 requests.
  void HandlePeerConfig(STCPIPSerialBlock &request, SServerContext *context);
  void HandleDataUpdateRequest(STCPIPSerialBlock &request, SServerContext *context);
  // A login (items 24 and 25 of a peer configuration): levels 0 and 1 at once; 2 and 3 when the
  // text of item 25 matches the access password (a wrong one gives 0), refused with the level
  // kept while none is set. Each refusal logs a warning naming the client; the fifth on a TCP
  // connection closes it. The granted level goes back to the requester as item 24.
  void Login(SServerContext &target, STCPIPSerialBlock &request, int32_t level, SServerContext *context);

  // Small messages handled by the dispatcher itself.
  void HandleChat(STCPIPSerialBlock &request);
  void HandleGeneralInfo(STCPIPSerialBlock &request);
  void ApplyServerSettings(STCPIPSerialBlock &request);
  // Answers go to the requester: its connection over TCP, the requesting interface in-process.
  static void AddressReply(STCPIPSerialBlock &reply, const SServerContext *context);
  void UnknownCommand(const SDataBlock &block);

  // Configuration, experiment and daemon messages.
  void HandleLoadConfiguration(STCPIPSerialBlock &request, SServerContext *context);
  // The configuration and pulse configuration to the requester (type 7) or to every client.
  void SendConfiguration(int32_t requestType, const SServerContext *context);
  void HandleLoadExperiment(STCPIPSerialBlock &request, SServerContext *context);
  // The current experiment to the requester (type 16) or to every client of class 256.
  void SendExperiment(int32_t requestType, const SServerContext *context);
  void HandleLocalDataSave(STCPIPSerialBlock &request, SServerContext *context);
  // A client's file-save ticket, queued on the file-save service; only the in-process client's
  // ticket is direct (the engine writes its file in place).
  void HandleDataTransfer(STCPIPSerialBlock &request, SServerContext *context);
  void HandleDaemonState(STCPIPSerialBlock &request);
  // A client's complete experiment (15), its edit of the current one (18), the daemon's revert
  // copy loaded with its data (19), and the whole experiment pushed to the streaming
  // destinations (24).
  void HandleSendExperiment(STCPIPSerialBlock &request);
  void HandleEditExperiment(STCPIPSerialBlock &request);
  void HandleRevertExperiment(SServerContext *context);
  void HandleExpTransfer(STCPIPSerialBlock &request);
  // Makes a loaded or received experiment the current one and the daemon's, under the daemon's
  // image lock, so the daemon never sees a deleted one.
  void ReplaceExperiment(std::unique_ptr<SExperiment> experiment);
  // The experiment daemon's worker runs on the current experiment (a run, a tune or a pause,
  // and its winding down): its axes, variables, streams and program are pointed to by the run
  // and the acquisition engine. A queue run, which runs its jobs' own copies, does not count.
  bool RunHoldsExperiment() const;
  // While RunHoldsExperiment, a new experiment (a load, a client's image, the revert copy) is
  // refused with an error line and false is returned.
  bool ExperimentReplaceAllowed();
  // A client's edit of the experiment daemon (27), answered with its changed items (26); a TCP
  // client's save root (item 29) is confined under DataFolder.
  void HandleEditDaemon(STCPIPSerialBlock &request, SServerContext *context);
  // The queue to the requester (28); a client's edit of it (29), sent to every client.
  void SendQueue(const SServerContext *context);
  void HandleEditQueue(STCPIPSerialBlock &request);
  // The acquisition engine's settings to every client (33); a client's edit of them (34),
  // answered with the changed items.
  void SendAcqEngine();
  void HandleEditAcqEngine(STCPIPSerialBlock &request);
  // tcpInfoPlugins: every plug-in is sent whole with the next report; tcpPlugins: a client's
  // edit of the plug-in it names.
  void HandlePluginsInfo();
  void HandlePluginEdit(STCPIPSerialBlock &request);
  void SendDaemonInfo(const SServerContext *context);
  // The path of a file a request names: the local window's choice as given; a TCP client's
  // confined under the folder of its kind (false, and a line naming the client and the name,
  // when it would leave it or the kind has no folder).
  bool ClientPath(int32_t kind, const std::string &name, const SServerContext *context,
                  std::string &path);

  // Remote files: a listing of a kind's folder or a deletion in it (type 10), a whole file
  // (type 12); the replies go to the requester with the request's tag.
  void HandleFileListRequest(const SDataBlock &block, SServerContext *context);
  void HandleFileRequest(const SDataBlock &block, SServerContext *context);
  // Deletes a regular file; the outcome, with the reason of a failure, goes to the log.
  void DeleteClientFile(const std::string &path);
  // The flag word of a configuration load or save, the folder of its kind, and both names:
  // the current files' names without a name, else the name twice (`named`); false when a TCP
  // client's name is refused.
  bool ReadConfigurationRequest(STCPIPSerialBlock &request, const SServerContext *context,
                                int32_t &flags, std::string &folder, std::string &cfg,
                                std::string &cfp, bool &named);
  // Saving the configurations (type 6), and a client's edit of the spectrometer image (8) or
  // of the pulse configuration (9).
  void HandleSaveConfiguration(STCPIPSerialBlock &request, SServerContext *context);
  void HandleConfigurationEdit(STCPIPSerialBlock &request);
  void HandlePulseConfigurationEdit(STCPIPSerialBlock &request);
  // Drops an edit's device removals (and whole new device lists) while a daemon is active,
  // with the refusal logged; the rest of the edit stays.
  void KeepDevicesWhileActive(STCPIPSerialBlock &request);
  // The compiler takes the pulse commands of the pulse configuration now loaded.
  void RegisterPulseCommands();
  // The service tick sends the pulse configuration's, or the image's, changed items.
  void MarkPulseConfigurationChanged();
  void MarkImageChanged();
  // An operational mode's start script (type 32) and a console command (41).
  void HandleOpMode(STCPIPSerialBlock &request);
  void HandleConsoleCommand(STCPIPSerialBlock &request);
  // General information kind 2: the nested edit applied to the image; the device information
  // text it asked for, empty when it asked for none.
  std::string DeviceInformationText(SSerialBlock &nested);

  // The console's object paths: the spectrometer's text commands and its pulse configuration's;
  // the experiment daemon's paths give the error value.
  consoleparserspc::SRValue SpectrometerCommand(std::string path, consoleparserspc::CNFunctionArguments &args,
                                                std::ostream &out) override;
  consoleparserspc::SRValue PulseConfigCommand(std::string path, consoleparserspc::CNFunctionArguments &args,
                                               std::ostream &out) override;
  consoleparserspc::SRValue DaemonCommand(std::string path, consoleparserspc::CNFunctionArguments &args,
                                          std::ostream &out) override;
  // Console output goes to the engine's own log, whose lines reach every client.
  void PostConsoleMessage(const char *sender, int32_t level, const std::string &text) override;

private:
  // Terminates and joins a daemon's worker, waking a paused one first.
  static void StopWorker(SDaemon &daemon);
  // One client's three lines of a header that does not parse.
  void ReportBadHeader(SServerContext &context, const char *head);
  void ProcessClientMessage(SServerContext &context, const char *head);
  std::atomic<bool> tcpActive_{false};
  std::atomic<int32_t> nextClientId_{1}; // 0 is the in-process client
  std::mutex tcpServerLock_;             // guards the TcpServer pointer against the writer
  std::mutex drainLock_;                 // one drain of Outgoing at a time
  std::condition_variable_any outgoingReady_; // with OutgoingLock
  bool stopWriter_ = false;                   // guarded by OutgoingLock
  std::atomic<uint64_t> droppedPosts_{0};
  std::atomic<bool> serviceStopped_{false};
  // The service tick's state: re-entry guard, counters, whether the last tick was skipped.
  std::atomic<bool> serviceBusy_{false};
  std::atomic<uint64_t> serviceTicks_{0};
  std::atomic<uint64_t> skippedTicks_{0};
  std::atomic<uint64_t> savingSkips_{0};
  bool lastTickSkipped_ = false;
  bool pushNewData_ = false; // this tick took the new-data request
  // The sections of one tick (each guarded on its own).
  void ServiceDaemons();
  void ServiceExperiment();
  void ServiceSpectrometer();
  void ServiceClients();
  void ReportPlugins();
  mutable std::mutex accessLock_; // guards accessHash_
  std::string accessHash_;        // the access password's yescrypt hash; empty: none is set
  // A start waiting for the file-save service: the daemon by name (a plug-in may be unloaded
  // meanwhile), the requested state and when it was parked.
  struct SParkedStart {
    std::string daemon;
    int32_t state = 0;
    int64_t since = 0;
  };
  int64_t ParkNow() const;
  mutable std::mutex parkedLock_; // guards parked_ and parkClock_
  std::vector<SParkedStart> parked_;
  std::function<int64_t()> parkClock_;
};
