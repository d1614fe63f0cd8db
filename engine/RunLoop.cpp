// The experiment run loop: walks the experiment's axes as nested loops on the spectrometer,
// programs, arms, triggers and reads the devices for every shot group, routes the traces into
// the data streams, rejects or bypasses points on decisions, closes scans and saves.
#include "core/CVException.h"
#include "core/ConfinedPath.h"
#include "core/CounterEvent.h"
#include "core/MailBox.h"
#include "core/PathHelpers.h"
#include "devices/Spectrometer.h"
#include "devices/SystemDevice.h"
#include "engine/AcquisitionManager.h"
#include "engine/Demon.h"
#include "engine/DemonThread.h"
#include "engine/RunLoopSteps.h"
#include "engine/RunState.h"
#include "experiment/Axis.h"
#include "experiment/Condition.h"
#include "experiment/Experiment.h"
#include "experiment/Parameter.h"
#include "experiment/Variable.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/Windows.h"
#include "engine/PulseProgramInterpreter.h"
#include "storage/BufferedSaveStream.h"
#include "storage/ExperimentStreamingQueue.h"
#include "streams/DataStream.h"
#include "streams/DataTransfer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Fills the clients' stream requests that wait for the end of a scan. The list is copied under
// the daemon lock (the requests are shared, so a client that drops one meanwhile leaves it
// alive); a daemon busy elsewhere leaves them for the next scan.
void ServeDataRequests(SDemon &d, SExperiment &e) {
  std::vector<std::shared_ptr<SDataTransfer>> requests;
  if (!d.lock || !d.lock->TryEnter())
    return;
  requests = d.dataRequests;
  d.lock->Leave();
  if (requests.empty())
    return;
  SExperimentLock lock(e);
  for (const auto &r : requests) {
    if (!r || r->State != 1 || r->Index < 0 || static_cast<std::size_t>(r->Index) >= e.streams.size())
      continue;
    if (const SDataStream *stream = e.streams[static_cast<std::size_t>(r->Index)].get()) {
      stream->GetLine(*r, false);
      r->State = 2;
    }
  }
}

} // namespace

using namespace runloop;

size_t SDemonThread::ComputeRunSettings(SExperiment &e, SRunSettings &r, int32_t hwRepPlacement,
                                        const SSpectrometer *spectrometer) {
  SAxisVector &axes = e.sweepAxes;
  r = SRunSettings{};
  // The axes and the parameters' targets, as a client's edit leaves them.
  SExperimentLock lock(e);
  if (axes.empty())
    return 0;
  SAxis *signal = axes[0];
  r.traceKind = TraceKindOfAxis(signal->type);
  r.hwRepPlacement = hwRepPlacement;
  r.acquisition = 1;
  r.dataFormat = e.timeFormat != 0 ? 2 : 0;
  r.points = std::max(signal->size, 1);
  r.multiplier = std::max(signal->triggers, 1);
  r.sequencesPerShot = 1;
  r.shots = std::max(signal->repetitions, 1);
  size_t packEnd = 0;
  int32_t remaining = e.packAxis;
  if (hwRepPlacement != 0 && remaining > 0 && spectrometer) {
    // Sweep axes from the innermost outwards (the parameter axis is never packed). The first
    // parameter bound to a device property decides: a property that takes a whole value list
    // (multi-write) lets the axis be packed, any other stops the walk.
    for (size_t i = 1; i + 1 < axes.size() && remaining >= 1; ++i) {
      SAxis *a = axes[i];
      int decision = 0; // 0 no bound parameter, 1 pack, -1 stop
      for (SVariable *v : *a) {
        if (!IsParameter(v) || v->deviceIndex < 0 || v->propertyIndex < 0)
          continue;
        decision = (spectrometer->GetPropertyAccess(v->deviceIndex, v->propertyIndex) & 0x200) ? 1 : -1;
        break;
      }
      if (decision != 1)
        break;
      r.sequencesPerShot *= std::max(a->size, 1);
      packEnd = i;
      --remaining;
    }
  }
  return packEnd;
}

bool SDemonThread::ApplyAxisParameters(SExperiment &e, bool before, SAxis &axis) {
  SSpectrometer *spec = daemon_->GetSpectrometer();
  SCounterEvent *counter = daemon_->GetCounter();
  struct SSet {
    SVariableTarget target;
    double value;
    bool whole; // the axis' first point: a device that takes the axis' values at once gets them
  };
  std::vector<SSet> sets;
  int32_t size = 0;
  {
    // A client's edit rebinds and recompiles variables under the experiment's lock: the
    // targets and values are copied under it, and set once it is released.
    SExperimentLock lock(e);
    size = axis.size;
    for (SVariable *v : axis) {
      if (!v || v->beforeFaster != before || !IsParameter(v))
        continue;
      sets.push_back({SVariableTarget(*v), v->GetValue(-1), axis.position == 0 && v->deviceIndex >= 0});
      v->pending = false;
    }
  }
  for (const SSet &set : sets) {
    if (set.whole)
      spec->SetDeviceValue2(set.target.device, set.target.property, set.value, size, counter);
    spec->SetTargetValue(set.target, set.value, 0, counter);
  }
  return !sets.empty();
}

bool SDemonThread::RequestAxisReads(SExperiment &e, bool before, SAxis &axis,
                                    const SAxisIndexes &indexes) {
  SSpectrometer *spec = daemon_->GetSpectrometer();
  SAcquisitionManager *engine = daemon_->GetAcquisitionManager();
  int32_t n = 0;
  // The requests only queue commands: the lock is held while they are made.
  SExperimentLock lock(e);
  for (SVariable *v : axis) {
    if (!v || v->beforeFaster != before || IsParameter(v) || v->streamIndex < 0)
      continue;
    SDataIndex index;
    SStreamDest &dest = index.AddDestination(v->streamIndex, 1.0);
    if (engine)
      engine->UpdateDestination(dest, indexes);
    index.traceWeightCount = 1;
    index.slot = 0;
    index.traceKind = TraceKindOfAxis(axis.type);
    auto ch = channelOf_.find(v);
    index.dataChannel = ch == channelOf_.end() ? 0 : ch->second;
    spec->SetVariableArray(*v, index, daemon_->GetCounter());
    ++n;
  }
  return n > 0;
}

void SDemonThread::WaitStep(const char *stage) {
  SDemon &d = *daemon_;
  const uint32_t period = static_cast<uint32_t>(std::max(d.waitingTime, 0.001) * 1000.0);
  if (processInCaller_) {
    SSpectrometer *spec = d.GetSpectrometer();
    SCounterEvent *counter = d.GetCounter();
    uint32_t start = 0;
    bool started = false; // the clock is read only when there is work to wait for
    while (counter && counter->GetCounter() > 0 && !counter->IsFailed()) {
      if (!started) {
        start = GetTickCount();
        started = true;
      }
      spec->ProcessCommands();
      if (counter->GetCounter() <= 0)
        break;
      if (GetTickCount() - start > period || d.GetState() < SDaemon::dsStopping)
        break;
      std::this_thread::yield();
    }
  }
  d.CommandCounter(period, stage);
}

bool WaitForPerformanceCount(int64_t target, const TThread *thread, SRunClock &clock) {
  int64_t freq = 0;
  if (!clock.Frequency(freq) || freq <= 0)
    return !(thread && thread->Terminated());
  // Sleep until shortly before the target on the counter's own clock, so that the sleep's
  // end does not drift by the time it took to start it, then poll with a yield between
  // reads: the poll covers only the wake-up's own lateness, and costs little processor time.
  // Long waits wake every 100 ms to look at the terminate flag.
  const int64_t margin = freq / 5000; // 200 us
  const int64_t look = freq / 10;
  for (;;) {
    if (thread && thread->Terminated())
      return false;
    const int64_t now = clock.Count();
    if (now >= target)
      return true;
    if (target - now > margin)
      clock.SleepUntil(std::min(target - margin, now + look));
    else
      clock.Yield();
  }
}

bool SDemonThread::WaitUntilCount(SRunState &s, int64_t target) {
  return WaitForPerformanceCount(target, this, *s.clock);
}

void SaveStreamBuffers(SAcquisitionManager &engine, int32_t, int32_t streamAxisIndex) {
  if (!engine.streams || !engine.saveStream)
    return;
  for (auto &stream : *engine.streams) {
    if (!stream)
      continue;
    SAxisIndexes idx{};
    if (stream->streamAxis < SDataHeader::kWholeStream)
      idx[stream->streamAxis] = streamAxisIndex;
    const int64_t offset = stream->Offset(idx);
    if (offset < 0)
      continue;
    SStreamBuffer buffer;
    buffer.name = stream->name;
    buffer.serialIndex = static_cast<int32_t>(offset);
    buffer.dwellTime = stream->dwellTime;
    buffer.flags = engine.streamMask;
    const uint32_t count = stream->streamBlock ? stream->streamBlock : stream->total;
    if (!stream->CopyToStreamBuffer(buffer, static_cast<uint32_t>(offset), count))
      continue;
    buffer.format = 8;
    buffer.tag = engine.saveStream->GetStageTag(0);
    engine.saveStream->Push(buffer);
  }
}

void NotifyDataStreams(SAcquisitionManager &engine, const SAxisRange &range,
                       const SAxisIndexes &indexes) {
  if (!engine.streams)
    return;
  for (auto &stream : *engine.streams) {
    if (!stream)
      continue;
    if (range.count == 0)
      stream->ZeroPoint(SDataStream::kKindScan, indexes);
    else if (range.count == 1)
      stream->ZeroLine(SDataStream::kKindScan, range.index, indexes);
    else
      stream->EndScan(false);
  }
}

// The run, step by step: set-up (A), then the main loop: the requests and settings of the
// current axis (C), at the innermost axis the sequences of a point (D) and on the last one the
// shot group (F, with the repetition timing H), the decisions on the point, the climb of the
// axes (E) and the end of a scan (G); finally the end of the run (I).
void SDemonThread::RunExperimentLoop(SExperiment &e) {
  SRunState s(*daemon_, e, GetMailBox());
  if (!BeginRun(s))
    return;
  try {
    SetUpRun(s);
    while (CheckRunRequests(s)) {
      if (s.cur == SRunState::kInnermost) {
        PrepareSequence(s);
        if (s.lastSequence && !RunShotGroup(s))
          continue;
        if (!KeepPoint(s))
          continue;
      }
      if (!AdvanceAxes(s))
        continue;
      if (!EndScanGuarded(s))
        break;
    }
  } catch (const CVException &x) {
    s.log->Post("SDemon", mlError, "%s", x.what());
    daemon_->SCustomExperimentDaemonImage::SetState(SDaemon::dsError);
  } catch (const std::exception &) {
    s.log->Post("SDemon", mlError, "Internal error. Critical stop.");
    daemon_->SCustomExperimentDaemonImage::SetState(SDaemon::dsError);
  }
  EndRun(s);
}

bool SDemonThread::CheckRunRequests(SRunState &s) {
  if (Terminated()) {
    s.log->Post("SDemon", mlWarning, "Experiment terminated!");
    return false;
  }
  SSpectrometer *spec = s.spec;
  SMailBox *mail = s.log;
  SAxis *axis = s.axes[s.cur];
  // Each request is taken (cleared) before it is served: one made while it is served is
  // served at the next step, never cleared unseen.
  if (tune_ && mail->TakeFlags(256))
    TakeTuneEdits(s);
  if (mail->TakeFlags(512)) {
    spec->DeclareOutputs();
    s.programChanged = true;
  }
  if (!tune_ || s.firstPass)
    ApplyAxisParameters(s.e, true, *axis);
  if (s.system->IsStructureChanged())
    TakeRepetitionChanges(s);
  if (!tune_ && (axis->flags & afPause))
    RequestPause();
  if ((tune_ && s.settingsChanged) || s.setAxisArguments || (!tune_ && s.cur > s.packEnd)) {
    SetAxisArguments(s.e, *axis);
    bool special = false;
    {
      SExperimentLock lock(s.e);
      for (SVariable *v : *axis)
        if (v && (v->deviceIndex == kDevicePPLVariable || v->deviceIndex == kDeviceShapeParameter))
          special = true;
    }
    if (s.settingsChanged || special) {
      s.setAxisArguments = true;
      s.programChanged = true;
    }
  }
  s.pointIndexes = s.IndexVector();
  RequestAxisReads(s.e, true, *axis, s.pointIndexes);
  return true;
}

void SDemonThread::TakeTuneEdits(SRunState &s) {
  SSpectrometer *spec = s.spec;
  SAxisVector &axes = s.axes;
  // The edited values and their marks are taken under the experiment's lock, as a client's
  // edit writes them; the devices get them after it.
  struct SEdit {
    std::string name;
    SVariableTarget target;
    double value;
  };
  std::vector<SEdit> edits;
  {
    SExperimentLock lock(s.e);
    for (size_t i = 1; i < axes.size(); ++i)
      for (SVariable *v : *axes[i]) {
        SParameter *p = SAxis::AsParameter(v);
        if (!p || !p->IsFlagged(56))
          continue;
        edits.push_back({v->name, SVariableTarget(*v), v->GetValue(-1)});
        p->itemFlags[56] = kItemUnchanged;
        v->pending = false;
      }
  }
  for (const SEdit &edit : edits) {
    if (!spec->CheckTargetValue(edit.target, edit.value))
      throw CVException("Validation failed.");
    if (edit.target.device == kDevicePPLVariable) {
      s.programChanged = true;
      SetProgramArgument(s.e, edit.name, edit.value);
    }
    spec->SetTargetValue(edit.target, edit.value, 0, s.counter);
  }
  if (s.signal->repetitions != s.run.shots) {
    ComputeRunSettings(s.e, s.run, spec->SeqOnHardwareReps, spec);
    s.run.sequencesPerShot = 1;
    s.repsPerGroup = s.RepetitionsPerShotGroup();
    spec->SetSequencePerRun(s.run);
    s.settingsChanged = true;
  }
}

void SDemonThread::TakeRepetitionChanges(SRunState &s) {
  SSystemDevice *system = s.system;
  auto take = [&](int32_t flag, SAxis *a) {
    if (system->TakeRepetitionFlag(flag) && a)
      a->SetRepetitions(std::max(1, static_cast<int32_t>(system->GetProperty(flag)->Value)));
  };
  SAxis *sum1 = nullptr, *sum2 = nullptr;
  for (SAxis *a : s.axes) {
    if (a->type == atSum1)
      sum1 = a;
    else if (a->type == atSum2)
      sum2 = a;
  }
  take(SSystemDevice::spShots, s.signal);
  take(SSystemDevice::spXReps, s.axisX);
  take(SSystemDevice::spYReps, s.axisY);
  take(SSystemDevice::spZReps, s.axisZ);
  take(SSystemDevice::spSum1Reps, sum1);
  take(SSystemDevice::spSum2Reps, sum2);
  s.packEnd = ComputeRunSettings(s.e, s.run, s.spec->SeqOnHardwareReps, s.spec);
  if (tune_) {
    s.run.sequencesPerShot = 1;
    s.packEnd = 0;
  }
  s.repsPerGroup = s.RepetitionsPerShotGroup();
  s.spec->SetSequencePerRun(s.run);
  s.settingsChanged = true;
  system->SetStructureChanged(false);
}

void SDemonThread::PrepareSequence(SRunState &s) {
  SSpectrometer *spec = s.spec;
  SExperiment &e = s.e;
  if (s.firstShot) {
    spec->BeginSequence(-1001, -1, s.programChanged);
    {
      SExperimentLock lock(e);
      e.CollectAxisValues(s.positions);
    }
    s.sequenceIndex = 0;
    s.traceOffset = 0;
    s.firstShot = false;
    if (SAxis *each = e.setupAxes.GetAxis(2))
      ApplyAxisParameters(e, true, *each);
    if (s.programChanged) {
      SExperimentLock lock(e);
      for (SVariable *v : *s.signal)
        if (v)
          spec->ClearDataIndexes(*v);
    }
  }
  spec->BeginSequence(0, s.sequenceIndex, s.programChanged);
  std::vector<SDetect> &detects =
      detect_[static_cast<std::size_t>(std::min<int32_t>(s.sequenceIndex,
                                                          static_cast<int32_t>(detect_.size()) - 1))];
  if (s.programChanged)
    PulseProgramInterpreter(*spec, e, detects, this);
  {
    // The variables' targets and streams are read under the experiment's lock; routing only
    // fills the devices' data indexes.
    SExperimentLock lock(e);
    if (s.programChanged)
      BindDetections(s, detects);
    RouteSequenceData(s, detects);
  }
  s.traceOffset += s.triggers;
  // The trace offset reaching the sequences per shot ends the shot group.
  if (s.traceOffset >= s.run.sequencesPerShot)
    s.lastSequence = true;
  if (s.settingsChanged) {
    {
      SExperimentLock lock(e);
      for (SVariable *v : *s.signal)
        if (v && !IsParameter(v))
          spec->ReadDeviceValue(*v, s.run, s.counter, true);
    }
    spec->PrepareDevices(s.counter);
    s.settingsChanged = false;
  }
  spec->CheckSequences(0, s.sequenceIndex, s.programChanged, s.lastSequence, s.counter);
  ++s.sequenceIndex;
}

void SDemonThread::BindDetections(SRunState &s, std::vector<SDetect> &detects) {
  const auto &names = s.e.GetProgram().SignalNames;
  for (SDetect &det : detects) {
    det.variable = nullptr;
    if (det.variableIndex < 0)
      continue;
    SVariable *bound = nullptr;
    if (static_cast<std::size_t>(det.variableIndex) < names.size())
      for (SVariable *v : *s.signal)
        if (v && v->GetName() == names[static_cast<std::size_t>(det.variableIndex)])
          bound = v;
    if (!bound && det.variableIndex < s.signal->GetVariableCount())
      bound = s.signal->GetVariable(det.variableIndex);
    det.variable = bound;
  }
}

void SDemonThread::RouteSequenceData(SRunState &s, std::vector<SDetect> &detects) {
  SSpectrometer *spec = s.spec;
  SAcquisitionManager *engine = s.engine;
  SAxisIndexes &idx = s.pointIndexes;
  for (int32_t k = 0; k < s.triggers; ++k) {
    const int32_t slot = s.traceOffset + k;
    if (s.programChanged) {
      for (std::size_t j = 0; j < detects.size(); ++j) {
        SDetect &det = detects[j];
        if (!det.variable)
          continue;
        SDataIndex *di = spec->GetPropertyDataIndex(*det.variable, slot);
        if (!di)
          throw CVException("Can not create SDataIndex");
        SStreamDest &dest = di->AddDestination(static_cast<int32_t>(j), det.weight, det.code0, det.code1);
        engine->UpdateDestination(dest, idx);
        auto ch = channelOf_.find(det.variable);
        di->dataChannel = ch == channelOf_.end() ? 0 : ch->second;
        di->traceWeightCount = s.weightCount;
        di->slot = slot;
        di->subCount = 0;
        di->traceKind = s.run.traceKind;
      }
    } else {
      for (SVariable *v : *s.signal) {
        if (!v || IsParameter(v) || IsDecisionVariable(v))
          continue;
        SDataIndex *di = spec->GetPropertyDataIndex(*v, slot);
        if (!di)
          throw CVException("Can not create SDataIndex");
        if (di->destinations.empty())
          continue; // a variable no detection feeds
        for (SStreamDest &dest : di->destinations)
          engine->UpdateDestination(dest, idx);
        di->slot = slot;
        di->subCount = 0;
      }
    }
    idx[0] += s.tracePosStep;
  }
  // Decisions: each records its stream at every trigger; each takes one slot of the trace
  // offset.
  const auto decisionStreams = static_cast<int64_t>(s.e.decisionStreams.size());
  for (SVariable *v : *s.signal) {
    if (!v || !IsDecisionVariable(v))
      continue;
    const int64_t stream = int64_t(v->streamIndex) - SAcquisitionManager::kDecisionTarget;
    if (stream < 0 || stream >= decisionStreams)
      throw CVException("Decisions. Can not find SStreamDest");
    for (int32_t k = 0; k < s.triggers; ++k) {
      const int32_t slot = s.traceOffset + k;
      SDataIndex *di = spec->GetPropertyDataIndex(*v, slot);
      if (!di)
        throw CVException("Can not create SDataIndex");
      di->ClearDestinations();
      di->AddDestination(v->streamIndex, 1.0);
      auto ch = channelOf_.find(v);
      di->dataChannel = ch == channelOf_.end() ? 0 : ch->second;
      di->traceWeightCount = 1;
      di->traceKind = 0;
      di->slot = slot;
    }
    ++s.traceOffset;
  }
}

bool SDemonThread::RunShotGroup(SRunState &s) {
  SDemon &d = *daemon_;
  SSpectrometer *spec = s.spec;
  SCounterEvent *counter = s.counter;
  s.shotGroupTime = static_cast<double>(spec->GetRepTime()) * s.repsPerGroup;
  spec->ProgramDevicesAtOnce(counter);
  WaitStep("device setup");
  if (PauseRequested()) {
    d.SCustomExperimentDaemonImage::SetState(SDaemon::dsPause);
    d.pauseStart.store(Now());
    TakePause();
    if (Terminated())
      return false;
  }
  spec->ArmDevices(s.shotGroupTime, counter);
  WaitStep("device arm");
  if (d.armDelay >= 0)
    Sleep(static_cast<uint32_t>(d.armDelay * 1000.0));
  spec->FinishDevices(counter);
  WaitStep("ext trigger arm");
  const int64_t period = WaitForTrigger(s);
  spec->TriggerDevices(counter);
  WaitStep("trigger");
  spec->GetDataAll(s.shotGroupTime, counter);
  WaitStep("acquisition");
  WaitAfterAcquisition(s, period);
  if (!tune_) {
    d.pointsDone.fetch_add(s.repsPerGroup);
    d.MarkItem(8, SDaemon::isChanged);
    d.measuringTime.store(d.measuringTime.load() + s.shotGroupTime);
  }
  s.firstShot = true;
  s.lastSequence = false;
  s.setAxisArguments = false;
  s.firstPass = false;
  s.shotGroupTime = 0;
  // A shot group is programmed as a whole: once one of its sequences is programmed,
  // the others are too, so no sequence of a packed group is left without its program
  // and its routing (the later groups reuse them).
  s.programChanged = d.forceReprogramming != 0;
  return true;
}

int64_t SDemonThread::WaitForTrigger(SRunState &s) {
  SSpectrometer *spec = s.spec;
  const int64_t target = daemon_->NextTriggerTime(s.lastTrigger);
  if (target != 0)
    WaitUntilCount(s, target);
  int64_t period = 0;
  if (spec->SoftSync && s.haveCounter) {
    period = static_cast<int64_t>(static_cast<double>(s.freq) * s.shotGroupTime);
    const int64_t now = s.clock->Count();
    if (spec->SyncType == 1 || s.lastTrigger + period < now)
      s.lastTrigger = now;
    s.lastTrigger += period;
  }
  return period;
}

void SDemonThread::WaitAfterAcquisition(SRunState &s, int64_t period) {
  SSpectrometer *spec = s.spec;
  if (spec->SoftSync && s.haveCounter && (spec->SyncType == 3 || spec->SyncType == 4)) {
    int64_t p = period;
    if (spec->SyncType == 4)
      p -= static_cast<int64_t>(static_cast<double>(spec->GetRepTime()) * s.freq / 2);
    WaitUntilCount(s, s.clock->Count() + p);
  }
}

bool SDemonThread::KeepPoint(SRunState &s) {
  SDemon &d = *daemon_;
  SExperiment &e = s.e;
  SAxisVector &axes = s.axes;
  if (s.warmUpByTime && (GetTickCount() - s.warmUpStart) / 1000.0 > e.warmUpTime) {
    d.storingControl.store(-2);
    s.warmUpByTime = false;
  }
  if (d.storingControl.load() == -2) {
    d.storingControl.store(0);
    if (!tune_) {
      SExperimentLock lock(e);
      e.SetStreamState(2);
      e.ResetPositions(nullptr, 0);
      s.cur = axes.size() - 1;
      for (SAxis *a : axes)
        a->SetPosition(0);
      // A packed group cut short starts again from its first sequence.
      s.firstShot = true;
      s.lastSequence = false;
      return false;
    }
  }
  if (!tune_ && (e.FindDecisionResult() != 0 || !s.engine->IsPointValid())) {
    NotifyDataStreams(*s.engine, s.range, s.pointIndexes);
    {
      SExperimentLock lock(e);
      e.SetPositions(s.positions);
    }
    s.cur = RestartAxis(s, SRunState::kInnermost);
    for (auto &ds : e.decisionStreams)
      ds.result = 0;
    s.engine->SetPointValid();
    s.firstShot = true;
    s.lastSequence = false;
    s.log->Post("SDemonThread", mlNotice, "Point is rejected. Remeasuring.");
    return false;
  }
  return true;
}

size_t SDemonThread::RestartAxis(const SRunState &s, size_t otherwise) {
  for (size_t i = 0; i < s.axes.size(); ++i)
    if (s.axes[i] == s.range.next)
      return std::max<size_t>(i, 1);
  return otherwise;
}

bool SDemonThread::AdvanceAxes(SRunState &s) {
  SDemon &d = *daemon_;
  SExperiment &e = s.e;
  SAxisVector &axes = s.axes;
  if (s.cur != SRunState::kInnermost) {
    --s.cur;
    return false;
  }
  if (tune_)
    return false;
  size_t a = s.cur;
  bool bypass = false;
  while (a != axes.size() - 1) {
    SAxis *ax = axes[a];
    if (a > s.packEnd) {
      const bool did =
          ApplyAxisParameters(e, false, *ax) | RequestAxisReads(e, false, *ax, s.IndexVector());
      if (did) {
        WaitStep("device a/setup");
        if (e.FindDecisionResult() != 0) {
          s.log->Post("", mlNotice, "Point bypass activated.");
          NotifyDataStreams(*s.engine, s.range, s.IndexVector());
          a = RestartAxis(s, a);
          for (auto &ds : e.decisionStreams)
            ds.result = 0;
          bypass = true;
          break;
        }
      }
    }
    // Streaming during the scan: each finished slice of the stream axis goes to the save
    // stream as it completes. No setting selects raw traces (the run clears that switch),
    // so the slices are what carries the data while the scan runs.
    if (s.streamDuringScan && ax == s.streamSlice) {
      int32_t index = 0;
      {
        SExperimentLock lock(e);
        index = ax->PositionToIndex(ax->position);
      }
      SaveStreamBuffers(*s.engine, ax->type, index);
    }
    // The moves (positions, orders, repetitions and their marks) under the experiment's
    // lock: the service tick writes and clears the marks under it.
    bool endsHere = true, closesScan = false;
    {
      SExperimentLock lock(e);
      if (ax->position < ax->size - 1) {
        ax->SetPosition(ax->position + 1);
      } else {
        if (ax->IsRandomOrder())
          ax->BuildOrder(true);
        ax->SetPosition(0);
        if (ax == s.range.next && d.storingControl.load() != 0) {
          ax->currentRepetition = 0;
          closesScan = true;
        } else if (!(ax->flags & afRunning) && ax->currentRepetition != ax->repetitions - 1) {
          if (!s.warmUpByTime)
            ++ax->currentRepetition;
        } else {
          ax->currentRepetition = 0;
          endsHere = false;
        }
      }
    }
    if (closesScan) {
      if (d.storingControl.load() >= 1)
        d.storingControl.fetch_sub(1);
      s.engine->EndScan(false);
    }
    if (endsHere)
      break;
    ++a;
  }
  s.cur = a;
  // After a bypass the loop goes down again from the restart axis and measures the point
  // once more, even when that axis is the parameter axis: the scan is not complete.
  return !bypass && s.cur == axes.size() - 1;
}

bool SDemonThread::EndScanGuarded(SRunState &s) {
  try {
    return EndScan(s);
  } catch (const CVException &x) {
    s.log->Post("SDemon", mlError, "Loop service code: %s", x.what());
    daemon_->SCustomExperimentDaemonImage::SetState(SDaemon::dsError);
  } catch (const std::exception &) {
    s.log->Post("SDemon", mlError, "Internal error in loop service code. Critical stop.");
    // Stored directly: the state machine would stop (and join) this very worker.
    daemon_->SCustomExperimentDaemonImage::SetState(SDaemon::dsOff);
  }
  // The loop ends at its next check of the terminate flag.
  Terminate();
  return true;
}

bool SDemonThread::EndScan(SRunState &s) {
  SDemon &d = *daemon_;
  SExperiment &e = s.e;
  ServeDataRequests(d, e);
  const bool counts = !s.warmUpByTime && d.storingControl.load() == 0;
  s.engine->EndScan(counts);
  if (counts)
    s.scanCompleted = true;
  if (d.storingControl.load() == 0) {
    e.SetDataState(1);
    s.log->SetFlags(2048);
  }
  const bool timerDue = d.IsTimerSaveOn() &&
                        static_cast<uint32_t>(d.autoSave.interval) + s.lastSave < GetTickCount();
  if ((s.fileSaveEachScan || timerDue) && s.save) {
    s.lastSave = GetTickCount();
    {
      SExperimentLock lock(e);
      e.finishTime = Now();
      e.startTime = d.startTime.load();
      e.totalTime = e.finishTime - e.startTime - d.pauseTotal.load();
    }
    uint32_t mask = 0x200000;
    if (s.fileSaveEachScan)
      mask += static_cast<uint32_t>(d.autoSave.scanStage & 0xF00);
    if (timerDue)
      mask += static_cast<uint32_t>(d.autoSave.timedStage & 0xF00);
    SaveExperiment(s, mask);
  }
  if (counts) {
    SExperimentLock lock(e);
    ++s.param->currentRepetition;
    e.status |= SExperiment::esSweepPositions;
  }
  if (d.finish.load())
    return false;
  if (s.param->currentRepetition >= s.param->repetitions && (!d.continuousScans.load() || s.queue))
    return false;
  s.cur = s.axes.size() - 1;
  if (s.cur != SRunState::kInnermost)
    --s.cur;
  return true;
}
