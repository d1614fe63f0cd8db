// The TCP side of the engine: listening, accepting (allow-list, client id, challenge), each
// connection's reader, the fan-out of posted blocks to the connections' queues, and the
// operations over the clients' data-transfer requests.
#include "net/Server.h"

#include "core/CVException.h"
#include "core/SerialBlock.h"
#include "engine/Demon.h"
#include "net/Frame.h"
#include "net/ServerWriteThread.h"

#include <chrono>
#include <cinttypes>
#include <mutex>

namespace {

SServerContext &ContextOf(TIdServerContext &connection) { return static_cast<SServerContext &>(connection); }

// The GUI-side log of the Part's connection lines (the engine's own log when nothing else is set).
SMailBox &ConnectionLog() { return *GetGUIMailBox(); }

// Set while a connection's thread handles a message: it fans out its posts itself afterwards,
// so they need not wake the writer.
thread_local bool tDrainsAfter = false;

// Blocks up to this size are written by whoever fans them out (see FanOut).
constexpr std::size_t kWriteNowBytes = 64 * 1024;

} // namespace

STcpServer::STcpServer() {
  ContextClass = [] { return std::make_unique<SServerContext>(); };
}

void SServer::Activate() {
  if (IsTcpActive())
    return; // a changed Port applies after Deactivate
  if (Port < 0 || Port > 65535)
    throw CVException("TCP/IP port " + std::to_string(Port) + " is out of range 0..65535.");
  {
    std::lock_guard<std::mutex> l(tcpServerLock_);
    if (!TcpServer)
      TcpServer = std::make_unique<STcpServer>();
    TcpServer->OnConnect = [this](TIdServerContext &c) { OnClientConnect(c); };
    TcpServer->OnExecute = [this](TIdServerContext &c) { OnClientExecute(c); };
    TcpServer->OnDisconnect = [this](TIdServerContext &c) { OnClientDisconnect(c); };
    TcpServer->BindAddress = BindAddress;
    TcpServer->DefaultPort = uint16_t(Port);
  }
  if (!dynamic_cast<SServerWriteThread *>(WriteThread.get())) {
    WriteThread = std::make_unique<SServerWriteThread>(*this);
    WriteThread->Start();
  }
  TcpServer->SetActive(true); // a taken port throws here, Peer stays
  tcpActive_.store(true);
  Peer = nullptr;
}

void SServer::Deactivate() {
  tcpActive_.store(false);
  if (TcpServer)
    TcpServer->SetActive(false);
}

int32_t SServer::ListeningPort() const {
  return TcpServer && IsTcpActive() ? int32_t(TcpServer->BoundPort()) : 0;
}

bool SServer::IsClientAllowed(const std::string &address) const {
  static const std::string mapped = "::ffff:";
  const std::string plain = address.rfind(mapped, 0) == 0 ? address.substr(mapped.size()) : address;
  if (plain == "127.0.0.1")
    return true;
  for (const auto &allowed : AllowedClients)
    if (allowed == plain || allowed == address)
      return true;
  return false;
}

void SServer::OnClientConnect(TIdServerContext &connection) {
  SServerContext &context = ContextOf(connection);
  const std::string address = context.PeerIP();
  if (!IsClientAllowed(address)) {
    context.DiscardInput();
    context.Disconnect();
    Post("Server", mlNotice, "Client '%s' is blocked.", address.c_str());
    return;
  }
  context.SetClientName("New thread");
  // The challenge goes straight to the connection, before anything of the outgoing queue.
  STCPIPSerialBlock challenge(tcpClientValidation, 0, context.Challenge);
  if (!context.WriteGathered(challenge.Header, DATABLOCK_HEADER_SIZE, challenge.Payload.data(),
                             challenge.Payload.size(), TimeOut)) {
    context.Disconnect();
    return;
  }
  auto sender = std::make_shared<SConnectionSender>(
      context, ClientQueueBytes, TimeOut, [&context, timeOut = TimeOut](bool timedOut, uint64_t waiting) {
        if (timedOut)
          ConnectionLog().Post("Server", mlError,
                               "Client %s is dropped: it took no byte for %d ms, %" PRIu64 " bytes are waiting.",
                               context.Label().c_str(), int(timeOut), waiting);
        else
          ConnectionLog().Post("SLOG->", mlNotice, "Server write thread '%s' error.",
                               context.ClientNameText().c_str());
      });
  {
    TIdTCPServer::ListGuard list(*TcpServer);
    context.ClientId = nextClientId_.fetch_add(1);
    context.Sender = std::move(sender);
  }
  ConnectionLog().Post("Server", mlNotice, "Client '%s' is connected.", address.c_str());
}

void SServer::ReportBadHeader(SServerContext &context, const char *head) {
  SMailBox &log = ConnectionLog();
  log.Post("Server", mlNotice, "Communication protocol violation (Server).");
  log.Post("Server", mlNotice, "Client - %s", context.Label().c_str());
  log.Post("Server", mlNotice, "%s", HeaderReport(head, MaxPayloadLength).c_str());
}

void SServer::OnClientExecute(TIdServerContext &connection) {
  SServerContext &context = ContextOf(connection);
  char head[DATABLOCK_HEADER_SIZE];
  context.ReadExact(head, sizeof head);
  const SFrameHead frame(head);
  if (!frame.Acceptable(MaxPayloadLength)) {
    ReportBadHeader(context, head);
    context.DiscardInput();
    // An unvalidated peer gets no second chance; a frame announcing a length past the bound
    // leaves the stream unreadable, so that connection goes too. Nothing is allocated for either.
    if (!context.Validated || (frame.Marker && !frame.LengthFits(MaxPayloadLength)))
      context.Disconnect();
    return;
  }
  if (!context.Validated && frame.Type != tcpClientValidation) {
    // Its payload is never read.
    ConnectionLog().Post("Server", mlError, "Error: Unexpected transmission, client is disconnected.");
    context.DiscardInput();
    context.Disconnect();
    return;
  }
  if (frame.Type == tcpClientValidation && frame.Length != 20) {
    ConnectionLog().Post("Server", mlNotice, "Error: Protocol validation violation (Server).");
    context.DiscardInput();
    context.Disconnect();
    return;
  }
  SDataBlock &block = context.ReadBlock;
  block.ParseHeader(head, DATABLOCK_HEADER_SIZE, MaxPayloadLength);
  block.TargetClientId = -1;
  if (!block.Payload.empty())
    context.ReadExact(block.Payload.data(), block.Payload.size());
  ProcessClientMessage(context, head);
}

void SServer::ProcessClientMessage(SServerContext &context, const char *head) {
  SDataBlock &block = context.ReadBlock;
  if (block.MessageType == tcpPeerThreadConfig)
    CheckLoginPassword(context, block);
  {
    std::lock_guard<TCriticalSection> lock(ServerLock);
    if (block.MessageType == tcpClientValidation) {
      STCPIPSerialBlock answer(block);
      int32_t value = 0;
      // A wrong answer changes nothing: the client may answer again.
      if (FindIntItem(answer, 0, value) && value == ValidationAnswer(context.Challenge))
        context.Validated = true;
      return;
    }
    SMailBox &log = ConnectionLog();
    tDrainsAfter = true;
    try {
      ProcessBlock(block, &context);
    } catch (const Exception &x) {
      log.Post("Server", mlNotice, "Error '%s' during command execution.", x.what());
      log.Post("Server", mlNotice, "%s", HeaderReport(head, MaxPayloadLength).c_str());
    } catch (...) {
      log.Post("Server", mlNotice, "Error during command execution.");
      log.Post("Server", mlNotice, "%s", HeaderReport(head, MaxPayloadLength).c_str());
    }
    tDrainsAfter = false;
  }
  // The replies go to their connections from here, without waiting for the writer.
  DrainOutgoing(false);
}

void SServer::OnClientDisconnect(TIdServerContext &connection) {
  SServerContext &context = ContextOf(connection);
  std::shared_ptr<SConnectionSender> sender;
  if (TcpServer) {
    TIdTCPServer::ListGuard list(*TcpServer);
    sender = std::move(context.Sender);
  }
  if (sender)
    sender->Stop(); // joins its thread; nobody writes to the connection after this
  if (context.ClientId == 0)
    return; // blocked: it never was a client
  ConnectionLog().Post("Server", mlNotice, "Client '%s:%s' is disconnected.", context.ClientNameText().c_str(),
                       context.PeerIP().c_str());
}

void SServer::PushOutgoing(SDataBlock *block) {
  if (!block)
    return;
  {
    std::lock_guard<TCriticalSection> l(OutgoingLock);
    Outgoing.push_back(block);
  }
  if (!tDrainsAfter)
    outgoingReady_.notify_one();
}

bool SServer::WaitOutgoing(int ms) {
  std::unique_lock<TCriticalSection> l(OutgoingLock);
  outgoingReady_.wait_for(l, std::chrono::milliseconds(ms), [&] { return stopWriter_ || !Outgoing.empty(); });
  return !Outgoing.empty();
}

void SServer::DrainOutgoing(bool wait) {
  std::unique_lock<std::mutex> l(drainLock_, std::defer_lock);
  if (wait) {
    l.lock();
  } else if (!l.try_lock()) {
    outgoingReady_.notify_one(); // whoever drains now may have passed our blocks
    return;
  }
  // Not the virtual pop: the writer may still run while a derived engine is being destroyed.
  while (SDataBlock *b = SCommunicationInterface::PopOutgoing())
    FanOut(std::shared_ptr<const SDataBlock>(b));
}

uint64_t SServer::PendingBytes(int32_t clientId) {
  if (!IsTcpActive())
    return 0;
  DrainOutgoing(true); // what was posted for the client joins its queue first, in order
  std::lock_guard<std::mutex> l(tcpServerLock_);
  if (!TcpServer)
    return 0;
  TIdTCPServer::ListGuard list(*TcpServer);
  for (TIdServerContext *c : list.Contexts()) {
    const SServerContext &context = ContextOf(*c);
    if (context.ClientId == clientId && context.Sender)
      return context.Sender->QueuedBytes();
  }
  return 0;
}

void SServer::FanOut(const std::shared_ptr<const SDataBlock> &block) {
  struct Drop {
    std::string label;
    uint64_t waiting;
  };
  std::vector<Drop> dropped;
  std::vector<std::shared_ptr<SConnectionSender>> queued;
  {
    std::lock_guard<std::mutex> l(tcpServerLock_);
    if (!TcpServer)
      return;
    // The list is held only to pick the targets and queue a reference; nobody writes here.
    TIdTCPServer::ListGuard list(*TcpServer);
    for (TIdServerContext *c : list.Contexts()) {
      SServerContext &context = ContextOf(*c);
      if (!context.Sender)
        continue;
      const bool selected = block->TargetClientId != -1
                                ? block->TargetClientId == context.ClientId
                                : (uint32_t(block->SubscriptionMask) & context.SubscriptionMask.load()) != 0;
      if (!selected)
        continue;
      const uint64_t waiting = context.Sender->QueuedBytes();
      const auto added = context.Sender->Add(block);
      if (added == SConnectionSender::Append::Dropped)
        dropped.push_back({context.Label(), waiting});
      else if (added == SConnectionSender::Append::Queued)
        queued.push_back(context.Sender);
    }
  }
  // Off the list. A small block (a reply, a log line) goes out from here when its socket takes
  // it at once; large ones are written by each client's sender, side by side.
  const bool small = block->Payload.size() <= kWriteNowBytes;
  for (const auto &sender : queued)
    if (small)
      sender->WriteNow();
    else
      sender->Wake();
  for (const Drop &d : dropped)
    ConnectionLog().Post("Server", mlError,
                         "Client %s is dropped: its queue would pass %" PRIu64 " bytes, %" PRIu64 " bytes are waiting.",
                         d.label.c_str(), ClientQueueBytes, d.waiting);
}

void SServer::ClearDataTransfers() {
  if (TcpServer) {
    TIdTCPServer::ListGuard list(*TcpServer);
    for (TIdServerContext *c : list.Contexts()) {
      SServerContext &context = ContextOf(*c);
      std::lock_guard<TCriticalSection> l(context.Lock);
      context.DataTransfers.clear();
    }
  }
  if (LocalContext) {
    std::lock_guard<TCriticalSection> l(LocalContext->Lock);
    LocalContext->DataTransfers.clear();
  }
}

void SServer::CollectDaemonTransfers() {
  if (!Daemon)
    return;
  auto collect = [this](SServerContext &context) {
    std::lock_guard<TCriticalSection> l(context.Lock);
    for (const auto &t : context.DataTransfers)
      if (t && t->Kind == 8)
        Daemon->dataRequests.push_back(t);
  };
  Daemon->Lock();
  try {
    if (IsTcpActive() && TcpServer) {
      TIdTCPServer::ListGuard list(*TcpServer);
      for (TIdServerContext *c : list.Contexts())
        collect(ContextOf(*c));
    } else if (LocalContext) {
      collect(*LocalContext);
    }
  } catch (...) {
    Daemon->Unlock();
    throw;
  }
  Daemon->Unlock();
}
