#include "engine/Daemon.h"

#include "core/CVException.h"
#include "core/CounterEvent.h"
#include "core/MailBox.h"
#include "core/SerialBlock.h"
#include "devices/Spectrometer.h"
#include "engine/PausableThread.h"
#include "platform/win/Windows.h"

#include <vector>

namespace {
std::wstring Widen(const std::string &s) { return std::wstring(s.begin(), s.end()); }
} // namespace

SDaemon::SDaemon(SSpectrometer *spectrometerArg, SParameterFileLoader *settings, const std::string &nameArg)
    : lock(std::make_unique<TCriticalSection>()), spectrometer(spectrometerArg), name(nameArg),
      engineSide(true) {
  if (!name.empty())
    counter = std::make_unique<SCounterEvent>(Widen(name), true, false);
  if (settings)
    SDaemon::LoadSettings(*settings, name);
}

SDaemon::SDaemon() : lock(std::make_unique<TCriticalSection>()) {}

SDaemon::~SDaemon() {
  if (worker) {
    worker->Terminate();
    worker.reset(); // the worker's own destructor wakes and joins it
  }
}

bool SDaemon::SetState(int32_t s) {
  state.store(s);
  MarkItem(2, isChanged);
  flagWord.store(dfChanged);
  return true;
}

void SDaemon::WriteChangedAndClear(SSerialBlock &block) {
  std::lock_guard<TCriticalSection> guard(*lock);
  const int32_t written = state.load();
  Serialize(block);
  ClearChanged();
  if (state.load() != written) {
    MarkItem(2, isChanged);
    flagWord.fetch_or(dfChanged);
  }
}

void SDaemon::WriteTransferData(SDataTransfer &, std::ostream &) {}
void SDaemon::SaveSettings(SParameterFileLoader &) {}
void SDaemon::LoadSettings(SParameterFileLoader &, const std::string &) {}

void SDaemon::Serialize(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  items.emplace_back(0, name);
  items.emplace_back(1, typeName);
  if (ItemChanged(2))
    items.emplace_back(2, state.load());
  items.emplace_back(3, caption);
  block.Pack(items);
}

SDaemon::SItemRead SDaemon::ReadBaseItem(const SSerialBlock &it) {
  switch (it.Tag) {
  case 0:
    name = it.Data;
    break;
  case 1:
    typeName = it.Data;
    break;
  case 3:
    caption = it.Data;
    break;
  case 2: {
    int32_t v = 0;
    if (!it.GetValue(v)) {
      MarkItem(2, isRejected);
      flagWord.fetch_or(dfRejected);
      return SItemRead::rejected;
    }
    // On the engine a state changes only through a state request, where the daemon's own
    // machine decides; a client's copy stores what the engine sent.
    if (engineSide)
      return SItemRead::stateIgnored;
    state.store(v);
    break;
  }
  default:
    return SItemRead::notBase;
  }
  MarkItem(it.Tag, isChanged);
  return SItemRead::applied;
}

int32_t SDaemon::Deserialize(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  for (const auto &it : items) {
    const SItemRead r = ReadBaseItem(it);
    if (r == SItemRead::rejected || r == SItemRead::notBase)
      return flagWord.load();
    if (r == SItemRead::applied)
      flagWord.store(dfChanged);
  }
  return flagWord.load();
}

void SDaemon::MarkItems(int last, int32_t status) {
  for (int i = 0; i <= last && i < kItemCount; ++i)
    itemStatus[i].store(status);
}

void SDaemon::ClearChanged() {
  flagWord.store(0);
  MarkItems(3, isUnchanged);
}

void SDaemon::SetAllChanged() {
  flagWord.store(dfChanged);
  MarkItems(3, isChanged);
}

consoleparserspc::SRValue SDaemon::GetValue(const std::string &) { return consoleparserspc::SRValue(); }

consoleparserspc::SRValue SDaemon::DoTextCommand(std::string, consoleparserspc::CNFunctionArguments &,
                                                 std::ostream &) {
  return consoleparserspc::SRValue(consoleparserspc::vtError);
}

bool SDaemon::WorkerRunning() const {
  std::lock_guard<TCriticalSection> guard(*lock);
  return worker && !worker->Finished();
}

void SDaemon::Stop() {
  if (!worker)
    return;
  std::unique_ptr<TThread> finished;
  {
    std::lock_guard<TCriticalSection> guard(*lock);
    const int32_t s = state.load();
    if (s == dsIdle || s == dsOff) {
      finished = std::move(worker);
    } else if (s >= dsTune) {
      // Stored before the worker is told: a worker that leaves at once stores its last state
      // (idle after a stop) from this one, and nothing overwrites that afterwards.
      state.store(dsStopping);
      worker->Terminate();
      // A worker sleeping between its steps leaves at once.
      if (auto *w = dynamic_cast<SPausableThread *>(worker.get()))
        w->Wake();
      if (spectrometer)
        spectrometer->StopRunningDevices();
    }
  }
  // The finished worker is joined outside the lock: it may still be leaving a locked section.
  finished.reset();
}

void SDaemon::CommandCounter(uint32_t periodMs, const std::string &description) {
  EnsureCounter();
  uint32_t tick = 0;
  uint32_t stoppingSince = 0;
  bool stoppingSeen = false;
  int n = 1;
  // The steps of a run mostly end before they are waited for: then the wait needs no clock.
  const bool done = counter->Wait(0) == wrSignaled;
  if (!done)
    tick = GetTickCount();
  for (; !done;) {
    if (counter->Wait(kCounterStepMs) == wrSignaled)
      break;
    const int32_t s = GetState();
    if (s < dsStopping)
      break;
    const uint32_t now = GetTickCount();
    if (s == dsStopping) {
      // A device that never completes must not hold the daemon in "stopping" for good.
      if (!stoppingSeen) {
        stoppingSeen = true;
        stoppingSince = now;
      } else if (now - stoppingSince > periodMs) {
        break;
      }
    }
    if (now - tick > periodMs) {
      tick = now;
      GetMailBox()->Post("SDaemon", mlWarning, "Waiting %g s for %s. Counter = %d.", periodMs * 0.001 * n,
                         description.c_str(), counter->GetCounter());
      ++n;
      if (spectrometer)
        spectrometer->ReportThreads();
    }
    if (counter->GetCounter() == 0)
      break;
  }
  const bool outstanding = counter->GetCounter() != 0;
  if (outstanding)
    GetMailBox()->Post("SDaemon", mlWarning, "Wait failure during '%s' (%gs).", description.c_str(),
                       periodMs * 0.001);
  if (counter->IsFailed())
    throw CVException("SDaemon::CommandCounter exception.");
  // Going on with commands still queued would run the next step on devices that have not
  // finished this one: the worker leaves the step.
  if (outstanding)
    throw CVException("SDaemon::CommandCounter aborted.");
}

void SDaemon::EnsureCounter() {
  // A daemon without a name gets its counter when its worker first needs one.
  if (!counter)
    counter = std::make_unique<SCounterEvent>(Widen(name), true, false);
}

void SDaemon::ResetCommandCounter() {
  EnsureCounter();
  counter->ClearFailed();
  counter->SetCounter(0);
  counter->EnableSignalling();
}

int64_t SDaemon::NextTriggerTime(int64_t lastTrigger) {
  if (!counter)
    return preciseTiming ? lastTrigger : 0;
  if (preciseTiming) {
    if (counter->IsDeadlineActive()) {
      const int64_t d = counter->GetDeadline();
      counter->ClearDeadline();
      return d > lastTrigger ? d : lastTrigger;
    }
    return lastTrigger;
  }
  if (counter->IsDeadlineActive()) {
    const int64_t d = counter->GetDeadline();
    counter->ClearDeadline();
    return d;
  }
  return 0;
}

void SDaemon::SetThreadPriority(int32_t priority) {
  if (worker)
    worker->SetPriority(priority);
}
