// The dispatcher's handlers of the daemons, the experiment queue and the acquisition engine:
// state requests (a start waits, parked, for a client's save to end), the daemon's settings and
// their edit, the queue and its edit, the acquisition engine's settings and their edit.
#include "net/Server.h"

#include "core/DataBlock.h"
#include "engine/AcquisitionManager.h"
#include "engine/Demon.h"
#include "experiment/Experiment.h"
#include "experiment/Job.h"
#include "storage/FileSaveService.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using SImageGuard = SCustomExperimentDaemonImage::SImageGuard;

constexpr const char *kSender = "Server";

} // namespace

// ---- state requests and parked starts ----

int64_t SServer::ParkNow() const {
  {
    std::lock_guard<std::mutex> l(parkedLock_);
    if (parkClock_)
      return parkClock_();
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SServer::SetParkClock(std::function<int64_t()> nowMs) {
  std::lock_guard<std::mutex> l(parkedLock_);
  parkClock_ = std::move(nowMs);
}

std::size_t SServer::ParkedStartCount() const {
  std::lock_guard<std::mutex> l(parkedLock_);
  return parked_.size();
}

namespace {

// The daemon a state request names: "experiment" exactly, else the first plug-in of that name.
SDaemon *NamedDaemon(SServer &server, const std::string &name) {
  return name == "experiment" ? server.Daemon.get() : server.FindPlugin(name);
}

// A start is refused while another daemon runs, tunes or is paused.
bool StartAllowed(SServer &server, SDaemon &daemon, const std::string &name) {
  SDaemon *active = server.ActiveDaemon();
  if (active && active != &daemon) {
    server.Post(kSender, mlWarning, "Can not start %s. Daemon %s is already active.", name.c_str(),
                active->GetName().c_str());
    return false;
  }
  return true;
}

} // namespace

void SServer::HandleDaemonState(STCPIPSerialBlock &request) {
  int32_t state = 0;
  std::string name;
  FindIntAndStringItems(request, 0, state, 1, name);
  SDaemon *daemon = NamedDaemon(*this, name);
  if (!daemon)
    return;
  if (state <= SDaemon::dsIdle) {
    daemon->SetState(state);
    return;
  }
  if (!StartAllowed(*this, *daemon, name))
    return;
  // A run must not change the experiment under a save that a client asked for. The start
  // waits for it, parked: the dispatcher goes on serving every client meanwhile.
  if (!FileSaveThread || FileSaveThread->WaitUntilIdle(0)) {
    daemon->SetState(state);
    return;
  }
  const int64_t now = ParkNow();
  {
    std::lock_guard<std::mutex> l(parkedLock_);
    auto same = std::find_if(parked_.begin(), parked_.end(), [&](const SParkedStart &p) { return p.daemon == name; });
    if (same != parked_.end())
      *same = SParkedStart{name, state, now};
    else
      parked_.push_back(SParkedStart{name, state, now});
  }
  Post(kSender, mlNotice, "The start of %s waits for the end of saving.", name.c_str());
}

void SServer::RunParkedStarts() {
  {
    std::lock_guard<std::mutex> l(parkedLock_);
    if (parked_.empty())
      return;
  }
  const bool idle = !FileSaveThread || FileSaveThread->WaitUntilIdle(0);
  const int64_t now = ParkNow();
  std::vector<SParkedStart> due;
  {
    std::lock_guard<std::mutex> l(parkedLock_);
    auto keep = std::stable_partition(parked_.begin(), parked_.end(), [&](const SParkedStart &p) {
      return !idle && now - p.since < int64_t(FileSaveWaitMs);
    });
    due.assign(keep, parked_.end());
    parked_.erase(keep, parked_.end());
  }
  if (due.empty())
    return;
  // As a client's request: one at a time with the clients' messages.
  std::lock_guard<TCriticalSection> server(ServerLock);
  for (const SParkedStart &p : due) {
    if (!idle) {
      Post(kSender, mlWarning, "Waiting for the end of saving is falied.");
      continue;
    }
    // The daemon may have gone with its configuration, and another may have started since.
    SDaemon *daemon = NamedDaemon(*this, p.daemon);
    if (!daemon || !StartAllowed(*this, *daemon, p.daemon))
      continue;
    daemon->SetState(p.state);
  }
}

// ---- the experiment daemon's settings ----

void SServer::SendDaemonInfo(const SServerContext *context) {
  auto *reply = new STCPIPSerialBlock(tcpInfoExpDaemon);
  {
    std::lock_guard<TCriticalSection> lock(*Daemon->lock);
    Daemon->SetAllChanged();
    Daemon->Serialize(*reply);
    Daemon->ClearChanged();
  }
  reply->Finalize();
  AddressReply(*reply, context);
  PostAll(reply);
}

void SServer::HandleEditDaemon(STCPIPSerialBlock &request, SServerContext *context) {
  std::vector<SSerialBlock> items;
  request.Unpack(items);
  if (context) {
    // A TCP client's save root lies under the data root. The folder it was sent, sent back
    // unchanged, is no edit.
    std::string current;
    {
      SImageGuard lock(*Daemon);
      current = Daemon->autoSave.folder;
    }
    for (auto it = items.begin(); it != items.end();) {
      if (it->Tag != 29) {
        ++it;
        continue;
      }
      std::string path;
      if (it->Data == current) {
        it = items.erase(it);
      } else if (!ClientPath(3, it->Data, context, path)) {
        Post(kSender, mlError, "Client %s: the save folder '%s' is refused.", context->Label().c_str(),
             it->Data.c_str());
        it = items.erase(it);
      } else {
        it->Data = path;
        ++it;
      }
    }
  }
  SSerialBlock edit(0);
  edit.Pack(items);
  Daemon->Deserialize(edit);
  ApplyMatlabTexts();
  auto *reply = new STCPIPSerialBlock(tcpInfoExpDaemon);
  {
    // Written and cleared under one lock: a change the worker makes in between is not lost.
    std::lock_guard<TCriticalSection> lock(*Daemon->lock);
    Daemon->Serialize(*reply);
    Daemon->ClearChanged();
  }
  reply->SetTarget(-1);
  Post(reply, 96);
}

// ---- the queue ----

void SServer::SendQueue(const SServerContext *context) {
  auto *reply = new STCPIPSerialBlock(tcpInfoBatch);
  {
    SImageGuard lock(*Daemon);
    Queue.Write(*reply, false);
  }
  reply->Finalize();
  AddressReply(*reply, context);
  PostAll(reply);
}

void SServer::HandleEditQueue(STCPIPSerialBlock &request) {
  auto *reply = new STCPIPSerialBlock(tcpEditBatch);
  // A queue run reads the list under the image lock and keeps a share of the job it runs: an
  // edit may drop that job from the list, never free it, and leaves it unprepared.
  SImageGuard lock(*Daemon);
  Queue.Read(request);
  Queue.Write(*reply, true);
  reply->SetTarget(-1);
  PostAll(reply);
  const SJob *running = Daemon->runningJob.get();
  for (int32_t i = 0; i < Queue.GetCount(); ++i) {
    SJob *job = Queue.GetJob(i);
    if (!job || job == running || !job->experiment)
      continue;
    job->experiment->SetLive(true);
    Daemon->PrepareExperiment(job->experiment.get());
  }
  Queue.ClearChanged();
}

// ---- the acquisition engine ----

void SServer::SendAcqEngine() {
  SAcquisitionManager *engine = Daemon ? Daemon->GetAcquisitionManager() : nullptr;
  if (!engine)
    return;
  auto *reply = new STCPIPSerialBlock(tcpInfoAcqEngine);
  engine->SetAllChanged();
  engine->SerializeAndClear(*reply, false);
  reply->SetTarget(-1);
  PostAll(reply);
}

void SServer::HandleEditAcqEngine(STCPIPSerialBlock &request) {
  SAcquisitionManager *engine = Daemon ? Daemon->GetAcquisitionManager() : nullptr;
  if (!engine)
    return;
  auto *reply = new STCPIPSerialBlock(tcpInfoAcqEngine);
  engine->Deserialize(request);
  engine->SerializeAndClear(*reply, true);
  reply->SetTarget(-1);
  PostAll(reply);
}
