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

namespace {

bool IsDecisionVariable(const SVariable *v) {
  return dynamic_cast<const SDecision *>(v) != nullptr;
}
bool IsParameter(SVariable *v) { return SAxis::AsParameter(v) != nullptr; }

int32_t TraceKindOf(int32_t axisType) {
  switch (axisType) {
  case 65537: return 0;
  case 65538: return 1;
  case 65553: return 4098;
  case 65554: return 4099;
  default: return 4097;
  }
}

int32_t Now() { return static_cast<int32_t>(std::time(nullptr)); }

int64_t PerformanceCount() {
  int64_t c = 0;
  QueryPerformanceCounter(&c);
  return c;
}

// A name template may name files only: no separator, no "..".
bool SafeTemplate(const std::string &t) {
  return t.find('/') == std::string::npos && t.find('\\') == std::string::npos &&
         t.find("..") == std::string::npos && t.find('\0') == std::string::npos;
}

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

size_t SDemonThread::ComputeRunSettings(SExperiment &e, SRunSettings &r, int32_t hwRepPlacement,
                                        const SSpectrometer *spectrometer) {
  SAxisVector &axes = e.sweepAxes;
  r = SRunSettings{};
  if (axes.empty())
    return 0;
  SAxis *signal = axes[0];
  r.traceKind = TraceKindOf(signal->type);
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

bool SDemonThread::ApplyAxisParameters(bool before, SAxis &axis) {
  SSpectrometer *spec = daemon_->GetSpectrometer();
  int32_t n = 0;
  for (SVariable *v : axis) {
    if (!v || v->beforeFaster != before || !IsParameter(v))
      continue;
    if (axis.position == 0 && v->deviceIndex >= 0)
      spec->SetVariableValue2(*v, v->GetValue(-1), axis.size, daemon_->GetCounter());
    spec->SetVariableValue(*v, v->GetValue(-1), 0, daemon_->GetCounter());
    ++n;
  }
  return n > 0;
}

bool SDemonThread::RequestAxisReads(bool before, SAxis &axis, const SAxisIndexes &indexes) {
  SSpectrometer *spec = daemon_->GetSpectrometer();
  SAcquisitionManager *engine = daemon_->GetAcquisitionManager();
  int32_t n = 0;
  for (SVariable *v : axis) {
    if (!v || v->beforeFaster != before || IsParameter(v) || v->streamIndex < 0)
      continue;
    SDataIndex index;
    SStreamDest &dest = index.AddDestination(v->streamIndex, 1.0);
    if (engine)
      engine->UpdateDestination(dest, indexes);
    index.traceWeightCount = 1;
    index.slot = 0;
    index.traceKind = TraceKindOf(axis.type);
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

bool WaitForPerformanceCount(int64_t target, const TThread *thread) {
  int64_t freq = 0;
  if (!QueryPerformanceFrequency(&freq) || freq <= 0)
    return !(thread && thread->Terminated());
  // Sleep until about 1 ms before the target, then poll with a yield between reads.
  const int64_t margin = freq / 1000;
  for (;;) {
    if (thread && thread->Terminated())
      return false;
    int64_t now = 0;
    QueryPerformanceCounter(&now);
    if (now >= target)
      return true;
    const int64_t left = target - now;
    if (left > margin) {
      const int64_t us = (left - margin) * 1000000 / freq;
      std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(us, 100000)));
    } else {
      std::this_thread::yield();
    }
  }
}

bool SDemonThread::WaitUntilCount(int64_t target) { return WaitForPerformanceCount(target, this); }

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

void SDemonThread::RunExperimentLoop(SExperiment &e) {
  SDemon &d = *daemon_;
  SMailBox *log = GetMailBox();
  SSpectrometer *spec = d.GetSpectrometer();
  SAcquisitionManager *engine = d.GetAcquisitionManager();
  SBufferedSaveStream *save = d.GetSaveStream();
  SCounterEvent *counter = d.GetCounter();
  SAxisVector &axes = e.sweepAxes;
  const bool queue = d.queueMode.load() != 0;

  auto fail = [&](const char *text) {
    log->Post("SDemon", mlError, "%s", text);
    d.SCustomExperimentDaemonImage::SetState(SDaemon::dsError);
  };

  // ---- A: set-up ----
  d.startTime.store(Now());
  d.MarkItem(4, SDaemon::isChanged);
  d.measuringTime.store(0.0);
  d.MarkItem(7, SDaemon::isChanged);
  d.pointsDone.store(0);
  d.MarkItem(8, SDaemon::isChanged);
  if (d.sampleInfoToExperiment)
    e.sampleInfo = d.sampleInfo;
  e.SetTimeFormat(e.timeFormat);

  if (!spec || !engine || !counter || axes.size() < 2) {
    fail("Experiment has no spectrometer or no axes.");
    return;
  }

  engine->scopeIntegration = e.scopeIntegration;
  engine->streams = &e.streams;
  engine->decisionStreams = &e.decisionStreams;
  engine->SetPointValid();
  engine->Enable();
  // The trigger waits follow the soft repetition grid when the pulse configuration asks for it.
  d.preciseTiming = spec->SoftSync ? 1 : 0;

  bool started = false;
  bool scanCompleted = false;
  bool fileSaveEachScan = false, streamDuringScan = false;
  SAxis *streamSlice = nullptr;
  SFileID file;
  int32_t shotTimer = GetTickCount();
  bool warmUpByTime = false;
  int64_t lastTrigger = 0;
  uint32_t warmUpStart = 0;
  uint32_t lastSave = GetTickCount();

  try {
    // Data channels: every variable that is not a parameter, signal axis first.
    engine->ClearChannels();
    channelOf_.clear();
    int32_t channel = 0;
    for (SAxis *a : axes)
      for (SVariable *v : *a)
        if (v && !IsParameter(v)) {
          channelOf_[v] = channel;
          engine->AddChannel(SDataChannel(v->GetName(), channel));
          ++channel;
        }
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (SAxis *a : e.setupAxes)
      if (a)
        a->SetPosition(0);

    SSystemDevice *system = spec->GetSystemDevice();
    if (!system)
      throw CVException(std::string("Experiment is not ready ") + e.GetName() +
                        ": the spectrometer has no system device.");
    system->ClearRepetitionFlags();
    system->SetStructureChanged(false);

    e.devConfigFile = spec->ConfigurationFileName();
    e.pulseConfigFile = spec->FileName;
    SetProgramArgument(e, "triggers", e.GetTriggers());
    spec->SetSequenceReportMode(tune_ ? 2 : 0);
    spec->ResetPatterns();

    {
      SExperimentLock lock(e);
      e.PrepareStreams(tune_ || e.warmUp == 2 ? 1 : 2, tune_ ? d.tuneTraceLength : 0,
                       d.dataBuffering != 0);
    }
    if (e.CheckReady(true) != 1)
      throw CVException(std::string("Experiment is not ready ") + e.GetName() + ".");
    e.SetDataState(2);
    for (auto &ds : e.decisionStreams)
      ds.result = 0;

    int64_t freq = 0;
    const bool haveCounter = QueryPerformanceFrequency(&freq) && freq > 0;
    if (!haveCounter) {
      // No performance counter: no precise repetition timing, for this run and the later ones.
      spec->SoftSync = false;
      d.preciseTiming = 0;
    }
    warmUpByTime = !tune_ && e.warmUp == 2;

    // File identity of the automatic saves, confined under the root folder.
    {
      const SAutoSaveOptions &o = d.autoSave;
      file.rootFolder = o.folder;
      // The experiment's placeholders first, then the device properties' fields; both insert
      // their values cleaned of separators and "..".
      auto expand = [&](const std::string &text) {
        return spec->ExpandPropertyFields(e.ExpandStreamText(text));
      };
      const std::string sub = JoinPath3(expand(MakeDatePath(o.folderFormat)), expand(o.subFolder), "");
      const std::string templ = e.experimentInfo.GetTextValue("template");
      file.nameTemplate = expand(templ + o.fileTemplate);
      std::string dir, why;
      const bool wantsSave = !tune_ && d.IsAnySaveOn() && !e.noAutoSave;
      if (wantsSave) {
        if (!ConfinePath(o.folder, sub, dir, &why) || !SafeTemplate(file.nameTemplate)) {
          throw CVException("The auto-save path '" + o.folder + "/" + sub + "/" + file.nameTemplate +
                            "' is refused" + (why.empty() ? std::string() : ": " + why) + ".");
        }
        file.directory = dir;
        ForceDirectories(dir);
      } else {
        file.directory = o.folder;
      }
      file.index = -1;
    }

    spec->SetThreadMode(d.deviceThreadType);
    processInCaller_ = d.deviceThreadType == 0;

    if (save) {
      // This run's data-server link and MATLAB commands, then a fresh start of both.
      SInterfaceTCPIPOptions link;
      SStreamMatlabTexts texts;
      {
        // The daemon's lock: the items clients edit are copied under it.
        std::lock_guard<TCriticalSection> lock(*d.lock);
        link = d.dataServerOptions;
        texts = SStreamMatlabTexts::From(d.autoSave);
      }
      save->SetConnectionOptions(link);
      save->SetMatlabTexts(texts);
      save->Reset();
    }
    engine->streamMask = 0;
    engine->streamRawTraces = 0;

    const bool scanSave = !tune_ && d.IsScanSaveOn() && !e.noAutoSave;
    fileSaveEachScan = scanSave && e.streamAxis == 256;
    streamDuringScan = scanSave && e.streamAxis != 256;
    if (streamDuringScan) {
      // The stream axis: its streams are cut into slices; none when they cannot be.
      const auto slice = e.GetStreamSlice();
      if (slice != axes.end()) {
        streamSlice = *slice;
        engine->streamMask = static_cast<uint32_t>(d.autoSave.scanStage);
      }
    }
    if (streamDuringScan && save) {
      if (file.index < 0)
        file.index = d.NextSerialNumber(file);
      save->Open(static_cast<uint32_t>((d.autoSave.scanStage & 0xF00) + 0x100000), file);
      if (d.autoSave.streamFormat == 8)
        QueueTDMSSave(save, d.autoSave.scanStage, &e, d.saveFormat);
    }

    // Axes: last stepping axis, X/Y/Z.
    SAxis *signal = axes.front();
    SAxis *param = axes.back();
    SAxis *axisX = nullptr, *axisY = nullptr, *axisZ = nullptr;
    for (SAxis *a : axes) {
      if (a->type == atX)
        axisX = a;
      else if (a->type == atY)
        axisY = a;
      else if (a->type == atZ)
        axisZ = a;
    }
    log->Post("SDemon", mlEcho, "Experiment started!");

    SRunSettings run;
    size_t packEnd = ComputeRunSettings(e, run, spec->SeqOnHardwareReps, spec);
    if (tune_) {
      run.sequencesPerShot = 1;
      packEnd = 0;
    }
    const int32_t tracePosStep = signal->type == 65552 ? 1 : run.points;

    // Progress totals.
    int32_t total = 1;
    for (size_t i = 0; i < axes.size(); ++i) {
      SAxis *a = axes[i];
      a->currentRepetition = 0;
      if (a->IsRandomOrder())
        a->BuildOrder(!tune_);
      if (!tune_) {
        a->SetPosition(0);
        if (a->type != atParameter && i != 0)
          total *= std::max(a->size, 1);
      }
    }
    d.pointsPerScan.store(total);

    d.ResetCommandCounter();
    // Every device hands its traces to the daemon's acquisition engine.
    for (int32_t i = 0; i < spec->GetDeviceCount(); ++i)
      if (SDevice *dev = spec->GetDevice(i))
        dev->SetDataSink(engine);
    spec->StartDevices(tune_, 0, counter);
    started = true;
    WaitStep("setup-start");

    ResizeDetects(run.sequencesPerShot);
    for (size_t i = 0; i < axes.size(); ++i) {
      if (i <= packEnd)
        axes[i]->flags |= afRunning;
      else
        axes[i]->flags &= ~afRunning;
    }
    const int32_t triggers = std::max(e.GetTriggers(), 1);
    int32_t repsPerGroup = static_cast<int32_t>(
        static_cast<int64_t>(run.sequencesPerShot) * run.multiplier * run.shots / triggers);
    SAxisRange range = e.FindAxisRange(axes[packEnd]);
    const int32_t detections = std::max(e.GetProgram().MaxDetectArguments, 0);
    for (auto &list : detect_)
      list.assign(static_cast<std::size_t>(detections), SDetect{});

    for (SVariable *v : *signal)
      if (v && !IsParameter(v))
        spec->ReadDeviceValue(*v, run, counter, true);
    for (size_t i = 1; i < axes.size(); ++i)
      for (SVariable *v : *axes[i])
        if (v && !IsParameter(v))
          spec->ReadDeviceValue(*v, SRunSettings{}, counter, false);
    WaitStep("connect-acquisition");

    spec->SetSequencePerRun(run);
    if (SAxis *pre = e.setupAxes.GetAxis(0))
      ApplyAxisParameters(true, *pre);
    WaitStep("setup-before");
    spec->PrepareDevices(counter);
    WaitStep("end-setup");

    bool programChanged = d.forceReprogramming != 0;
    // The fixed sequences: outputs, end-of-run and begin-of-run.
    spec->DeclareOutputs();
    spec->BeginSequence(-1000, -1, true);
    for (auto [seq, cmd] : {std::pair<int32_t, const char *>{-2, "eor"}, {-3, "bor"}}) {
      const int32_t index = spec->CommandIndex(cmd);
      const bool exists = index >= 0 && index < static_cast<int32_t>(spec->Commands.size());
      spec->BeginSequence(seq, -1, true);
      if (exists)
        spec->AddPulseCommand(seq, index, 0, 0, nullptr, 0);
      spec->CheckSequences(seq, -1, exists, false, counter);
    }

    bool settingsChanged = false, firstShot = true, lastSequence = false, setAxisArguments = true;
    bool firstPass = true;
    int32_t sequenceIndex = 0, traceOffset = 0;
    double shotGroupTime = 0.0;
    const int32_t weightCount = (signal->type & 0x10010) == 0x10010 ? 1 : run.points;
    lastTrigger = PerformanceCount();
    warmUpStart = GetTickCount();
    if (e.warmUp == 1)
      d.storingControl.store(std::max(e.warmUpScans, 0));

    size_t cur = axes.size() - 1;
    std::vector<int32_t> positions;
    e.CollectAxisValues(positions);
    counter->StartTimer();
    programChanged = true;

    auto indexVector = [&]() {
      SAxisIndexes idx{0, 0, 0, 0};
      if (axisX)
        idx[1] = axisX->PositionToIndex(axisX->position);
      if (axisY)
        idx[2] = axisY->PositionToIndex(axisY->position);
      if (axisZ)
        idx[3] = axisZ->PositionToIndex(axisZ->position);
      return idx;
    };
    const size_t innermost = 1;
    SMailBox *mail = GetMailBox();

    // ---- C: main loop ----
    for (;;) {
      if (Terminated()) {
        log->Post("SDemon", mlWarning, "Experiment terminated!");
        break;
      }
      SAxis *axis = axes[cur];
      if (tune_ && mail->TestFlags(256)) {
        for (size_t i = 1; i < axes.size(); ++i)
          for (SVariable *v : *axes[i]) {
            SParameter *p = SAxis::AsParameter(v);
            if (!p || !p->IsFlagged(56))
              continue;
            if (!spec->CheckVariableValue(*v, v->GetValue(-1)))
              throw CVException("Validation failed.");
            if (v->deviceIndex == kDevicePPLVariable) {
              programChanged = true;
              SetAxisArgument(e, *v);
            }
            spec->SetVariableValue(*v, v->GetValue(-1), 0, counter);
            p->itemFlags[56] = kItemUnchanged;
          }
        mail->ClearFlags(256);
        if (signal->repetitions != run.shots) {
          ComputeRunSettings(e, run, spec->SeqOnHardwareReps, spec);
          run.sequencesPerShot = 1;
          spec->SetSequencePerRun(run);
          settingsChanged = true;
        }
      }
      if (mail->TestFlags(512)) {
        spec->DeclareOutputs();
        programChanged = true;
        mail->ClearFlags(512);
      }
      if (!tune_ || firstPass)
        ApplyAxisParameters(true, *axis);
      if (system->IsStructureChanged()) {
        auto take = [&](int32_t flag, SAxis *a) {
          if (system->TakeRepetitionFlag(flag) && a)
            a->SetRepetitions(std::max(1, static_cast<int32_t>(system->GetProperty(flag)->Value)));
        };
        SAxis *sum1 = nullptr, *sum2 = nullptr;
        for (SAxis *a : axes) {
          if (a->type == 513)
            sum1 = a;
          else if (a->type == 514)
            sum2 = a;
        }
        take(SSystemDevice::spShots, signal);
        take(SSystemDevice::spXReps, axisX);
        take(SSystemDevice::spYReps, axisY);
        take(SSystemDevice::spZReps, axisZ);
        take(SSystemDevice::spSum1Reps, sum1);
        take(SSystemDevice::spSum2Reps, sum2);
        packEnd = ComputeRunSettings(e, run, spec->SeqOnHardwareReps, spec);
        if (tune_) {
          run.sequencesPerShot = 1;
          packEnd = 0;
        }
        repsPerGroup = static_cast<int32_t>(
            static_cast<int64_t>(run.sequencesPerShot) * run.multiplier * run.shots / triggers);
        spec->SetSequencePerRun(run);
        settingsChanged = true;
        system->SetStructureChanged(false);
      }
      if (!tune_ && (axis->flags & afPause))
        RequestPause();
      if ((tune_ && settingsChanged) || setAxisArguments || (!tune_ && cur > packEnd)) {
        SetAxisArguments(e, *axis);
        bool special = false;
        for (SVariable *v : *axis)
          if (v && (v->deviceIndex == kDevicePPLVariable || v->deviceIndex == kDeviceShapeParameter))
            special = true;
        if (settingsChanged || special) {
          setAxisArguments = true;
          programChanged = true;
        }
      }
      SAxisIndexes idx = indexVector();
      RequestAxisReads(true, *axis, idx);

      if (cur == innermost) {
        // ---- D: point body ----
        if (firstShot) {
          spec->BeginSequence(-1001, -1, programChanged);
          e.CollectAxisValues(positions);
          sequenceIndex = 0;
          traceOffset = 0;
          firstShot = false;
          if (SAxis *each = e.setupAxes.GetAxis(2))
            ApplyAxisParameters(true, *each);
          if (programChanged)
            for (SVariable *v : *signal)
              if (v)
                spec->ClearDataIndexes(*v);
        }
        spec->BeginSequence(0, sequenceIndex, programChanged);
        std::vector<SDetect> &detects =
            detect_[static_cast<std::size_t>(std::min<int32_t>(sequenceIndex,
                                                                static_cast<int32_t>(detect_.size()) - 1))];
        if (programChanged) {
          PulseProgramInterpreter(*spec, e, detects, this);
          const auto &names = e.GetProgram().SignalNames;
          for (SDetect &det : detects) {
            det.variable = nullptr;
            if (det.variableIndex < 0)
              continue;
            SVariable *bound = nullptr;
            if (static_cast<std::size_t>(det.variableIndex) < names.size())
              for (SVariable *v : *signal)
                if (v && v->GetName() == names[static_cast<std::size_t>(det.variableIndex)])
                  bound = v;
            if (!bound && det.variableIndex < signal->GetVariableCount())
              bound = signal->GetVariable(det.variableIndex);
            det.variable = bound;
          }
        }
        for (int32_t k = 0; k < triggers; ++k) {
          const int32_t slot = traceOffset + k;
          if (programChanged) {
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
              di->traceWeightCount = weightCount;
              di->slot = slot;
              di->subCount = 0;
              di->traceKind = run.traceKind;
            }
          } else {
            for (SVariable *v : *signal) {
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
          idx[0] += tracePosStep;
        }
        for (SVariable *v : *signal) {
          if (!v || !IsDecisionVariable(v))
            continue;
          for (int32_t k = 0; k < triggers; ++k) {
            SDataIndex *di = spec->GetPropertyDataIndex(*v, traceOffset + k);
            if (!di)
              throw CVException("Can not create SDataIndex");
            di->ClearDestinations();
            di->AddDestination(v->streamIndex, 1.0);
            auto ch = channelOf_.find(v);
            di->dataChannel = ch == channelOf_.end() ? 0 : ch->second;
            di->traceWeightCount = 1;
            di->traceKind = 0;
          }
        }
        traceOffset += triggers;
        // Reaching or passing the sequences per shot ends the shot group.
        if (traceOffset >= run.sequencesPerShot * triggers || sequenceIndex + 1 >= run.sequencesPerShot)
          lastSequence = true;
        if (settingsChanged) {
          for (SVariable *v : *signal)
            if (v && !IsParameter(v))
              spec->ReadDeviceValue(*v, run, counter, true);
          spec->PrepareDevices(counter);
          settingsChanged = false;
        }
        spec->CheckSequences(0, sequenceIndex, programChanged, lastSequence, counter);
        ++sequenceIndex;

        if (lastSequence) {
          // ---- F: shot group ----
          shotGroupTime = static_cast<double>(spec->GetRepTime()) * repsPerGroup;
          spec->ProgramDevicesAtOnce(counter);
          WaitStep("device setup");
          if (PauseRequested()) {
            d.SCustomExperimentDaemonImage::SetState(SDaemon::dsPause);
            d.pauseStart.store(Now());
            TakePause();
            if (Terminated())
              continue;
          }
          spec->ArmDevices(shotGroupTime, counter);
          WaitStep("device arm");
          if (d.armDelay >= 0)
            Sleep(static_cast<uint32_t>(d.armDelay * 1000.0));
          spec->FinishDevices(counter);
          WaitStep("ext trigger arm");
          // Repetition timing before the trigger.
          const int64_t target = d.NextTriggerTime(lastTrigger);
          if (target != 0)
            WaitUntilCount(target);
          int64_t period = 0;
          if (spec->SoftSync && haveCounter) {
            period = static_cast<int64_t>(static_cast<double>(freq) * shotGroupTime);
            const int64_t now = PerformanceCount();
            if (spec->SyncType == 1 || lastTrigger + period < now)
              lastTrigger = now;
            lastTrigger += period;
          }
          spec->TriggerDevices(counter);
          WaitStep("trigger");
          spec->GetDataAll(shotGroupTime, counter);
          WaitStep("acquisition");
          if (spec->SoftSync && haveCounter && (spec->SyncType == 3 || spec->SyncType == 4)) {
            int64_t p = period;
            if (spec->SyncType == 4)
              p -= static_cast<int64_t>(static_cast<double>(spec->GetRepTime()) * freq / 2);
            WaitUntilCount(PerformanceCount() + p);
          }
          if (!tune_) {
            d.pointsDone.fetch_add(repsPerGroup / std::max(run.shots * run.multiplier / triggers, 1));
            d.MarkItem(8, SDaemon::isChanged);
            d.measuringTime.store(d.measuringTime.load() + shotGroupTime);
          }
          firstShot = true;
          lastSequence = false;
          setAxisArguments = false;
          firstPass = false;
          shotGroupTime = 0;
          // A shot group is programmed as a whole: once one of its sequences is programmed,
          // the others are too, so no sequence of a packed group is left without its program
          // and its routing (the later groups reuse them).
          programChanged = d.forceReprogramming != 0;
        }

        if (warmUpByTime && (GetTickCount() - warmUpStart) / 1000.0 > e.warmUpTime) {
          d.storingControl.store(-2);
          warmUpByTime = false;
        }
        if (d.storingControl.load() == -2) {
          d.storingControl.store(0);
          if (!tune_) {
            e.SetStreamState(2);
            e.ResetPositions(nullptr, 0);
            cur = axes.size() - 1;
            for (SAxis *a : axes)
              a->SetPosition(0);
            // A packed group cut short starts again from its first sequence.
            firstShot = true;
            lastSequence = false;
            continue;
          }
        }
        if (!tune_ && (e.FindDecisionResult() != 0 || !engine->IsPointValid())) {
          NotifyDataStreams(*engine, range, idx);
          e.SetPositions(positions);
          cur = 1;
          for (size_t i = 0; i < axes.size(); ++i)
            if (axes[i] == range.next) {
              cur = std::max<size_t>(i, 1);
              break;
            }
          for (auto &ds : e.decisionStreams)
            ds.result = 0;
          engine->SetPointValid();
          firstShot = true;
          lastSequence = false;
          log->Post("SDemonThread", mlNotice, "Point is rejected. Remeasuring.");
          continue;
        }
      }

      // ---- E ----
      if (cur != innermost) {
        --cur;
        continue;
      }
      if (tune_)
        continue;
      size_t a = cur;
      bool bypass = false;
      while (a != axes.size() - 1) {
        SAxis *ax = axes[a];
        if (a > packEnd) {
          const bool did = ApplyAxisParameters(false, *ax) | RequestAxisReads(false, *ax, indexVector());
          if (did) {
            WaitStep("device a/setup");
            if (e.FindDecisionResult() != 0) {
              log->Post("", mlNotice, "Point bypass activated.");
              NotifyDataStreams(*engine, range, indexVector());
              for (size_t i = 0; i < axes.size(); ++i)
                if (axes[i] == range.next)
                  a = std::max<size_t>(i, 1);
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
        if (streamDuringScan && ax == streamSlice)
          SaveStreamBuffers(*engine, ax->type, ax->PositionToIndex(ax->position));
        if (ax->position < ax->size - 1) {
          ax->SetPosition(ax->position + 1);
          break;
        }
        if (ax->IsRandomOrder())
          ax->BuildOrder(true);
        ax->SetPosition(0);
        if (ax == range.next && d.storingControl.load() != 0) {
          ax->currentRepetition = 0;
          if (d.storingControl.load() >= 1)
            d.storingControl.fetch_sub(1);
          engine->EndScan(false);
          break;
        }
        if (!(ax->flags & afRunning) && ax->currentRepetition != ax->repetitions - 1) {
          if (!warmUpByTime)
            ++ax->currentRepetition;
          break;
        }
        ax->currentRepetition = 0;
        ++a;
      }
      cur = a;
      // After a bypass the loop goes down again from the restart axis and measures the point
      // once more, even when that axis is the parameter axis: the scan is not complete.
      if (bypass || cur != axes.size() - 1)
        continue;

      // ---- G: end of scan ----
      ServeDataRequests(d, e);
      const bool counts = !warmUpByTime && d.storingControl.load() == 0;
      engine->EndScan(counts);
      if (counts) {
        e.SetDataState(1);
        mail->SetFlags(2048);
        scanCompleted = true;
      }
      const bool timerDue = d.IsTimerSaveOn() &&
                            static_cast<uint32_t>(d.autoSave.interval) + lastSave < GetTickCount();
      if ((fileSaveEachScan || timerDue) && save) {
        lastSave = GetTickCount();
        e.finishTime = Now();
        e.startTime = d.startTime.load();
        e.totalTime = e.finishTime - e.startTime - d.pauseTotal.load();
        if (file.index < 0)
          file.index = d.NextSerialNumber(file);
        SSaveFormat format;
        format.flags = static_cast<uint32_t>(d.autoSave.finalStage & 0xF00F00);
        format.queueFormats = d.autoSave.finalFormat;
        format.demon = d.versionText;
        uint32_t mask = 0x200000;
        if (fileSaveEachScan)
          mask += static_cast<uint32_t>(d.autoSave.scanStage & 0xF00);
        if (timerDue)
          mask += static_cast<uint32_t>(d.autoSave.timedStage & 0xF00);
        save->Open(mask, file);
        QueueExperimentSave(save, static_cast<int>(mask), &e, format, file);
        save->Close(mask);
      }
      if (counts) {
        ++param->currentRepetition;
        e.status |= SExperiment::esSweepPositions;
      }
      if (d.finish.load())
        break;
      if (param->currentRepetition >= param->repetitions && (!d.continuousScans.load() || queue))
        break;
      cur = axes.size() - 1;
      if (cur != innermost)
        --cur;
    }
  } catch (const CVException &x) {
    log->Post("SDemon", mlError, "%s", x.what());
    d.SCustomExperimentDaemonImage::SetState(SDaemon::dsError);
  } catch (const std::exception &x) {
    log->Post("SDemon", mlError, "Internal error. Critical stop. (%s)", x.what());
    d.SCustomExperimentDaemonImage::SetState(SDaemon::dsError);
  }

  const bool failed = d.GetState() == SDaemon::dsError;
  // ---- I: end of the run ----
  if (!scanCompleted) {
    engine->EndScan(true);
    if (!Terminated() && started)
      e.SetDataState(1);
  }
  try {
    if (started) {
      for (size_t i = 1; i + 1 < axes.size(); ++i)
        if (axes[i]->flags & afFlyBack) {
          axes[i]->SetPosition(0);
          ApplyAxisParameters(true, *axes[i]);
          ApplyAxisParameters(false, *axes[i]);
        }
      if (SAxis *post = e.setupAxes.GetAxis(1))
        ApplyAxisParameters(true, *post);
      spec->ProgramDevicesAtOnce(counter);
      WaitStep("setup-after");
      spec->ResetDevices(true, counter);
      WaitStep("reset devices");
      log->Post("Daemon", mlEcho, "Idle state");
    }
  } catch (const std::exception &x) {
    log->Post("SDemon", mlError, "Error '%s' in termination code.", x.what());
    d.SCustomExperimentDaemonImage::SetState(SDaemon::dsError);
  }
  if (failed || d.GetState() == SDaemon::dsError) {
    // A failed run keeps its state; the spectrometer is repaired.
    try {
      spec->RecoverDevices();
    } catch (const std::exception &) {
      log->Post("SDemon", mlError, "Error in during spectrometer repair.");
    }
  } else if (d.GetState() != SDaemon::dsStopping) {
    d.SCustomExperimentDaemonImage::SetState(SDaemon::dsFinished);
  }
  try {
    e.ClearDeviceSettings();
    for (int32_t i = 0; i < spec->GetDeviceCount(); ++i) {
      SDevice *dev = spec->GetDevice(i);
      if (!dev)
        continue;
      for (int32_t p = 0; p < dev->GetPropCount(); ++p) {
        const SDeviceProp *prop = dev->GetProperty(p);
        if (prop && (prop->AccessFlags & 2))
          e.AddDeviceSettings(dev->Name, prop->Name, dev->FormatValue(*prop, prop->Value));
      }
    }
    d.finishTime.store(Now());
    e.startTime = d.startTime.load();
    e.finishTime = d.finishTime.load();
    e.totalTime = e.finishTime - e.startTime - d.pauseTotal.load();
    if (d.sampleInfoToExperiment)
      e.sampleInfo = d.sampleInfo;
    if (streamDuringScan && save) {
      QueueOtherSave(save, d.autoSave.scanStage, &e, d.saveFormat);
      save->Close(static_cast<uint32_t>(d.autoSave.scanStage));
    }
    engine->Disable();
    const bool forced = queue && !((fileSaveEachScan || streamDuringScan) &&
                                   (d.autoSave.scanStage & 0x100));
    if (!tune_ && (d.IsFinalSaveOn() || forced) && !Terminated() && save && started) {
      uint32_t mask = static_cast<uint32_t>((d.autoSave.finalStage & 0xF00) + 0x400000);
      if (queue)
        mask |= 0x100;
      if (file.index < 0)
        file.index = d.NextSerialNumber(file);
      SSaveFormat format;
      format.flags = static_cast<uint32_t>(d.autoSave.finalStage & 0xF00F00);
      format.queueFormats = d.autoSave.finalFormat;
      format.demon = d.versionText;
      save->Open(mask, file);
      QueueExperimentSave(save, static_cast<int>(mask), &e, format, file);
      save->Close(mask);
      e.SetDataState(0);
    }
  } catch (const CVException &x) {
    log->Post("SDemon", mlError, "Error '%s' in termination code.", x.what());
    d.SCustomExperimentDaemonImage::SetState(SDaemon::dsError);
  } catch (const std::exception &) {
    log->Post("SDemon", mlError, "Error in termination code.");
    d.SCustomExperimentDaemonImage::SetState(SDaemon::dsError);
  }
  e.SetStreamState(0);
  log->Post("Daemon", mlNotice, "Experiment is finished. Duration: %d s.", Now() - d.startTime.load());
  (void)shotTimer;
}
