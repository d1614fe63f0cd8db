#include "net/ClientInterface.h"

#include "core/DataBlock.h"
#include "net/Frame.h"
#include "platform/win/Windows.h"

#include <chrono>
#include <ctime>
#include <thread>

STCPIPSerialBlock *LinkEnd() { return new STCPIPSerialBlock(tcpClientState, 0, int32_t(0)); }

// ---- SClientThread ----

SClientThread::SClientThread(SClientInterface &owner) : TThread(true), Owner(owner) {
  Owner.Validated.store(false);
  Start();
}

SClientThread::~SClientThread() {
  Terminate();
  WaitFor();
}

bool SClientThread::Answer(SDataBlock &challenge) {
  STCPIPSerialBlock items(challenge);
  int32_t value = 0;
  if (!FindIntItem(items, 0, value))
    return false;
  const int32_t key = ValidationAnswer(value);
  Owner.Key.store(key);
  Owner.answered_.store(true);
  Owner.Send(new STCPIPSerialBlock(tcpClientValidation, 0, key));
  Owner.Validated.store(true);
  return true;
}

void SClientThread::Execute() {
  TIdTCPClient &tcp = *Owner.TcpClient;
  SMailBox &log = *GetGUIMailBox();
  while (!Terminated() && tcp.Connected()) {
    auto block = std::make_unique<SDataBlock>();
    char head[DATABLOCK_HEADER_SIZE];
    try {
      tcp.ReadExact(head, sizeof head);
      if (!SFrameHead(head).Acceptable(kMaxPayloadLength)) {
        log.Post("Client", mlNotice, "Communication protocol violation (Client).");
        log.Post("Client", mlNotice, "%s", HeaderReport(head).c_str());
        tcp.DiscardInput();
        continue;
      }
      block->ParseHeader(head, DATABLOCK_HEADER_SIZE);
      if (!block->Payload.empty())
        tcp.ReadExact(block->Payload.data(), block->Payload.size());
      Owner.AddReceivedBytes(int64_t(block->Payload.size()) + DATABLOCK_HEADER_SIZE);
      if (block->MessageType == tcpClientValidation) {
        if (!Answer(*block)) {
          log.Post("Client", mlError, "The engine's challenge carries no key: the link is closed.");
          tcp.Shutdown();
          break;
        }
        continue;
      }
      if (block->MessageType == tcpClientState) {
        // Only this end says that the link ended; the engine never does.
        log.Post("Client", mlNotice, "A link-state message from the engine is dropped.");
        continue;
      }
      Owner.PushIncoming(block.release());
    } catch (const EIdConnClosedGracefully &) {
      break;
    } catch (const std::exception &) {
      if (!tcp.Connected())
        break;
      log.Post("Client", mlError, "Error during message processing (Client).");
      log.Post("Client", mlNotice, "%s", HeaderReport(head).c_str());
      tcp.DiscardInput();
    }
  }
  tcp.Shutdown();
  Owner.LinkLost();
  Owner.PushIncoming(LinkEnd());
}

// ---- SClientInterface ----

SClientInterface::SClientInterface(void *) : TcpClient(std::make_unique<TIdTCPClient>()) {}

SClientInterface::~SClientInterface() {
  Disconnect();
  TcpClient.reset();
}

void SClientInterface::Connect() {
  if (IsConnected())
    return;
  Peer = nullptr;
  // A reader that ended with its link goes before the next one starts.
  if (ReaderThread) {
    ReaderThread->Terminate();
    ReaderThread->WaitFor();
    ReaderThread.reset();
  }
  if (Port < 0 || Port > 65535) {
    GetGUIMailBox()->Post("SClientInterface", mlError, "TCP/IP port %d is out of range 0..65535.", int(Port));
    return;
  }
  try {
    TcpClient->Host = Host;
    TcpClient->Port = uint16_t(Port);
    TcpClient->ConnectTimeout = TimeOut > 0 ? TimeOut : 2000;
    TcpClient->Connect();
    linkOpen_.store(true);
    OnConnected();
    ReaderThread = std::make_unique<SClientThread>(*this);
    // Up to 19 waits of 100 ms, checked every 10 ms; a reader that ended stops the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1900);
    while (!Validated.load() && !ReaderThread->Finished() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!Validated.load()) {
      Disconnect();
      GetGUIMailBox()->Post("SLOG", mlNotice, "Server Key was not received in 2 s.");
    }
  } catch (const Exception &) {
    SMessage m;
    m.Time = int32_t(std::time(nullptr));
    m.Text = "Connection Error";
    m.Sender = "SClientInterface";
    m.Level = mlError;
    Deliver(m);
  }
}

void SClientInterface::Disconnect() {
  if (!TcpClient)
    return;
  TcpClient->Shutdown(); // a blocked read ends at once
  if (ReaderThread) {
    ReaderThread->Terminate();
    ReaderThread->WaitFor();
    ReaderThread.reset();
  }
  TcpClient->Disconnect();
  LinkLost();
}

void SClientInterface::LinkLost() {
  if (linkOpen_.exchange(false))
    OnDisconnected();
}

void SClientInterface::OnDisconnected() {
  if (!answered_.load())
    GetGUIMailBox()->Post("SLOG", mlNotice, "Communication was not authorized");
  PushIncoming(LinkEnd());
}

void SClientInterface::Send(SDataBlock *raw) {
  std::unique_ptr<SDataBlock> block(raw);
  if (!block)
    return;
  if (IsConnected()) {
    const std::size_t size = block->Payload.size();
    bool written;
    {
      std::lock_guard<std::mutex> l(writeLock_);
      written = TcpClient->WriteGathered(block->Header, DATABLOCK_HEADER_SIZE, block->Payload.data(), size,
                                         TimeOut);
    }
    if (!written) {
      GetGUIMailBox()->Post("SClientInterface", mlError, "The engine took no byte for %d ms: the link is cut.",
                            int(TimeOut));
      TcpClient->Shutdown();
      return;
    }
    AddSentBytes(int64_t(size) + DATABLOCK_HEADER_SIZE);
    return;
  }
  block->TargetInterface = Peer;
  block->SenderInterface = this;
  Dispatch(block.release());
}

void SClientInterface::Deliver(const SMessage &message) {
  auto *block = new STCPIPSerialBlock(tcpLogMessage);
  SerializeMessage(message, *block);
  block->Finalize();
  PushIncoming(block);
}
