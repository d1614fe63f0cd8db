// The service tick: the engine publishes by polling. Objects keep change marks, threads raise
// request bits of the engine log; each tick writes what is marked into messages, posts them and
// clears the marks, then pushes every client its live data and switches the watched channels on.
#include "net/Server.h"

#include "core/CounterEvent.h"
#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "core/SerialBlock.h"
#include "devices/Spectrometer.h"
#include "engine/AcquisitionManager.h"
#include "engine/Demon.h"
#include "experiment/Experiment.h"

#include <chrono>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

namespace {

constexpr const char *kSender = "Server";
// Request bits of the engine log the tick takes.
constexpr uint32_t kStopRequest = SMailBox::kRequestStop;
constexpr uint32_t kPropertyValues = 1024;
constexpr uint32_t kNewScanData = 2048;
constexpr uint32_t kStreamInformation = 4096;

// One guarded section: whatever it throws is logged with the section's text and the tick goes
// on with the next section.
template <class Section> void Guarded(SServer &server, const char *what, Section &&section) {
  try {
    section();
  } catch (const std::exception &x) {
    server.Post(kSender, mlNotice, "Error '%s' during OnTimer %s.", x.what(), what);
  } catch (...) {
    server.Post(kSender, mlNotice, "Error '%s' during OnTimer %s.", "unknown exception", what);
  }
}

} // namespace

void SServer::OnServiceTimer() {
  if (IsServiceStopped())
    return;
  // A tick that pumps messages (a modal window) must not run another inside itself.
  if (serviceBusy_.exchange(true))
    return;
  struct SBusy {
    std::atomic<bool> &flag;
    ~SBusy() { flag.store(false); }
  } busy{serviceBusy_};

  // A TCP client's request may be replacing the plug-ins, the experiment, the queue or the
  // devices: the tick waits for it at most one interval, else skips, and the marks stay set.
  std::unique_lock<TCriticalSection> server(ServerLock, std::try_to_lock);
  if (!server.owns_lock()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ServiceInterval);
    while (!server.try_lock() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!server.owns_lock()) {
    skippedTicks_.fetch_add(1);
    if (!lastTickSkipped_)
      Post(kSender, mlNotice, "Service tick skipped: a client's request holds the engine.");
    lastTickSkipped_ = true;
    return;
  }
  lastTickSkipped_ = false;
  try {
    Guarded(*this, "Daemon set state", [this] {
      RunParkedStarts();
      ServiceDaemons();
      ReportPlugins();
    });
    Guarded(*this, "Experiment service", [this] { ServiceExperiment(); });
    Guarded(*this, "Spectrometer service", [this] { ServiceSpectrometer(); });
    try {
      ServiceClients();
    } catch (...) {
      Post(kSender, mlWarning, "OnTimer error.");
    }
  } catch (...) {
    // Posting the report itself failed (no memory): nothing may leave a timer's handler.
  }
  serviceTicks_.fetch_add(1);
}

void SServer::ServiceDaemons() {
  if (!Daemon)
    return;
  if (TakeFlags(kStopRequest)) {
    Daemon->SetState(SDaemon::dsOff);
    // A run step waiting for device commands wakes and sees the stop.
    if (SCounterEvent *counter = Daemon->GetCounter())
      counter->Release();
  }
  if (Daemon->GetFlags() != 0) {
    auto *message = new STCPIPSerialBlock(tcpEditDemon);
    Daemon->WriteChangedAndClear(*message);
    message->Finalize();
    PostAll(message);
  }
}

void SServer::ReportPlugins() {
  const bool all = PluginsResendAll == 1;
  std::vector<SSerialBlock> items;
  if (all)
    items.emplace_back(-1, std::string());
  for (std::size_t i = 0; i < Plugins.size(); ++i) {
    SDaemon *plugin = Plugins[i].get();
    if (!plugin || (!all && plugin->GetFlags() == 0))
      continue;
    SSerialBlock item{int32_t(i)};
    std::lock_guard<TCriticalSection> lock(*plugin->lock);
    if (all)
      plugin->SetAllChanged();
    plugin->WriteChangedAndClear(item);
    items.push_back(std::move(item));
  }
  PluginsResendAll = 0;
  if (items.empty())
    return;
  auto *message = new STCPIPSerialBlock(tcpPlugins);
  message->Pack(items);
  message->Finalize();
  PostAll(message);
}

void SServer::ServiceExperiment() {
  SExperiment *experiment = Daemon ? Daemon->GetExperiment() : nullptr;
  if (!experiment || !TakeFlags(kStreamInformation))
    return;
  SExperimentLock lock(*experiment);
  experiment->status |= SExperiment::esVisible;
  experiment->itemFlags[SExperiment::sidStreams] = 1;
  experiment->UpdateSignalAxisText();
}

void SServer::ServiceSpectrometer() {
  if (!Spectrometer)
    return;
  if (TakeFlags(kPropertyValues))
    Spectrometer->CollectDeviceChanges();
  {
    auto message = std::make_unique<STCPIPSerialBlock>(tcpSetParsCFG);
    if (Spectrometer->TakeImageChanges(*message)) {
      message->Finalize();
      PostAll(message.release());
    }
  }
  auto message = std::make_unique<STCPIPSerialBlock>(tcpSetParsCFP);
  if (Spectrometer->TakePulseChanges(*message)) {
    message->Finalize();
    PostAll(message.release());
  }
}

void SServer::ServiceClients() {
  SExperiment *experiment = Daemon ? Daemon->GetExperiment() : nullptr;
  if (experiment) {
    // A save renders the experiment holding its lock, a large one for a good while: rather than
    // stop the thread the ticks run in (the window's, in process), this tick leaves the changes
    // and the data to the next one; nothing is taken, so nothing is lost.
    if (!experiment->TryLock()) {
      savingSkips_.fetch_add(1);
      return;
    }
    std::unique_ptr<STCPIPSerialBlock> message;
    {
      // Written and cleared under the experiment's lock: every change is made under it, so none
      // falls between the write and the clear.
      struct SUnlock {
        SExperiment &e;
        ~SUnlock() { e.Unlock(); }
      } unlock{*experiment};
      if (experiment->HasChanges()) {
        message = std::make_unique<STCPIPSerialBlock>(tcpEditTPLEXPfile);
        experiment->Write(*message, 1);
        experiment->ClearChanged();
      }
    }
    if (message) {
      message->Finalize();
      Post(message.release(), 256);
    }
  }

  SAcquisitionManager *acquisition = Daemon ? Daemon->GetAcquisitionManager() : nullptr;
  std::vector<int32_t> channelUse(acquisition ? std::size_t(acquisition->LockedChannelCount()) : 0, 0);
  pushNewData_ = TakeFlags(kNewScanData) != 0;
  struct SNewData {
    bool &flag;
    ~SNewData() { flag = false; }
  } newData{pushNewData_};
  {
    std::unique_lock<std::mutex> serverPointer(tcpServerLock_);
    std::optional<TIdTCPServer::ListGuard> list;
    if (TcpServer)
      list.emplace(*TcpServer);
    serverPointer.unlock();
    if (!list || list->Contexts().empty()) {
      if (LocalContext)
        PushDataTransfers(-1, *LocalContext, channelUse);
    } else {
      for (TIdServerContext *c : list->Contexts())
        if (auto *context = dynamic_cast<SServerContext *>(c))
          PushDataTransfers(context->ClientId, *context, channelUse);
    }
  }
  if (!acquisition)
    return;
  for (std::size_t i = 0; i < channelUse.size(); ++i) {
    if (channelUse[i])
      acquisition->SelectChannel(int32_t(i));
    else
      acquisition->DeselectChannel(int32_t(i));
  }
}
