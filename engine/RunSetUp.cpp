// The run loop's first and last steps: the set-up of a run (bookkeeping, data channels and
// streams, the file identity of the automatic saves, the save stream, the axes, the devices and
// the fixed sequences) and the end of the run (the devices back to idle, the state, the device
// settings, the closing saves).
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
#include "experiment/Experiment.h"
#include "experiment/Variable.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/Windows.h"
#include "storage/BufferedSaveStream.h"
#include "storage/ExperimentStreamingQueue.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

using namespace runloop;

namespace {

// A name template may name files only: no separator, no "..".
bool SafeTemplate(const std::string &t) {
  return t.find('/') == std::string::npos && t.find('\\') == std::string::npos &&
         t.find("..") == std::string::npos && t.find('\0') == std::string::npos;
}

// The save format of the automatic saves.
SSaveFormat AutoSaveFormat(const SDemon &d) {
  SSaveFormat format;
  format.flags = static_cast<uint32_t>(d.autoSave.finalStage & 0xF00F00);
  format.queueFormats = d.autoSave.finalFormat;
  format.demon = d.versionText;
  return format;
}

} // namespace

SAxisIndexes SRunState::IndexVector() const {
  SAxisIndexes idx{0, 0, 0, 0};
  // The run moves the positions; a client's edit may set them again (to where they are).
  SExperimentLock lock(e);
  if (axisX)
    idx[1] = axisX->PositionToIndex(axisX->position);
  if (axisY)
    idx[2] = axisY->PositionToIndex(axisY->position);
  if (axisZ)
    idx[3] = axisZ->PositionToIndex(axisZ->position);
  return idx;
}

int32_t SRunState::RepetitionsPerShotGroup() const {
  return static_cast<int32_t>(static_cast<int64_t>(run.sequencesPerShot) * run.multiplier * run.shots /
                              triggers);
}

void SDemonThread::SaveExperiment(SRunState &s, uint32_t mask) {
  if (s.file.index < 0)
    s.file.index = s.d.NextSerialNumber(s.file);
  const SSaveFormat format = AutoSaveFormat(s.d);
  s.save->Open(mask, s.file);
  QueueExperimentSave(s.save, static_cast<int>(mask), &s.e, format, s.file);
  s.save->Close(mask);
}

bool SDemonThread::BeginRun(SRunState &s) {
  SDemon &d = s.d;
  SExperiment &e = s.e;
  s.spec = d.GetSpectrometer();
  s.engine = d.GetAcquisitionManager();
  s.save = d.GetSaveStream();
  s.counter = d.GetCounter();
  s.queue = d.queueMode.load() != 0;
  s.clock = &d.GetRunClock();

  d.startTime.store(Now());
  d.MarkItem(4, SDaemon::isChanged);
  d.measuringTime.store(0.0);
  d.MarkItem(7, SDaemon::isChanged);
  d.pointsDone.store(0);
  d.MarkItem(8, SDaemon::isChanged);
  // A pause asked for after the previous run of a queue is not taken in this one; one asked for
  // since the worker started (the operator's Pause just after Run) is.
  if (ranBefore_)
    ClearPauseRequest();
  ranBefore_ = true;
  if (d.sampleInfoToExperiment)
    e.sampleInfo = d.sampleInfo;
  e.SetTimeFormat(d.dataRepresentation);

  if (!s.spec || !s.engine || !s.counter || s.axes.size() < 2) {
    s.log->Post("SDemon", mlError, "%s", "Experiment has no spectrometer or no axes.");
    d.SCustomExperimentDaemonImage::SetState(SDaemon::dsError);
    return false;
  }

  SAcquisitionManager &engine = *s.engine;
  engine.SetScopeIntegration(e.scopeIntegration);
  engine.streams = &e.streams;
  engine.decisionStreams = &e.decisionStreams;
  {
    SExperimentLock lock(e);
    e.decisionLock = &engine.EngineLock();
  }
  engine.SetPointValid();
  engine.Enable();
  // The trigger waits follow the soft repetition grid when the pulse configuration asks for it.
  d.preciseTiming = s.spec->SoftSync ? 1 : 0;
  s.lastSave = GetTickCount();
  return true;
}

void SDemonThread::SetUpRun(SRunState &s) {
  PrepareRunData(s);
  PrepareFileIdentity(s);
  s.spec->SetThreadMode(s.d.deviceThreadType);
  processInCaller_ = s.d.deviceThreadType == 0;
  PrepareSaveStream(s);
  PrepareAxes(s);
  StartDevices(s);
  PrepareFixedSequences(s);
}

void SDemonThread::PrepareRunData(SRunState &s) {
  SDemon &d = s.d;
  SExperiment &e = s.e;
  SSpectrometer *spec = s.spec;
  SAcquisitionManager *engine = s.engine;
  // Data channels: every variable that is not a parameter, signal axis first.
  engine->ClearChannels();
  channelOf_.clear();
  int32_t channel = 0;
  {
    SExperimentLock lock(e);
    for (SAxis *a : s.axes)
      for (SVariable *v : *a)
        if (v && !IsParameter(v)) {
          channelOf_[v] = channel;
          engine->AddChannel(SDataChannel(v->GetName(), channel));
          ++channel;
        }
  }
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  {
    // Axis moves mark their items: the service tick writes and clears the marks under the
    // experiment's lock, so every move goes under it too.
    SExperimentLock lock(e);
    for (SAxis *a : e.setupAxes)
      if (a)
        a->SetPosition(0);
  }

  s.system = spec->GetSystemDevice();
  if (!s.system)
    throw CVException(std::string("Experiment is not ready ") + e.GetName() +
                      ": the spectrometer has no system device.");
  s.system->ClearRepetitionFlags();
  s.system->SetStructureChanged(false);

  e.devConfigFile = spec->ConfigName;
  e.pulseConfigFile = spec->FileName;
  SetProgramArgument(e, "triggers", e.GetTriggers());
  // Tuning always reports its sequences; a run reports them when a client asked (item 34 of
  // the configuration, which the sequence viewer's "+" sets to 2).
  int32_t asked = 0;
  {
    std::lock_guard<TCriticalSection> guard(spec->CS);
    asked = spec->SequenceReportMode;
  }
  spec->SetSequenceReportMode(tune_ ? 2 : asked);
  spec->ResetPatterns();

  {
    SExperimentLock lock(e);
    e.PrepareStreams(tune_ || e.warmUp == 2 ? 1 : 2, tune_ ? d.tuneTraceLength : 0,
                     d.dataBuffering != 0);
  }
  if (e.CheckReady(true) != 1)
    throw CVException(std::string("Experiment is not ready ") + e.GetName() + ". " + e.NotReadyText(true));
  e.SetDataState(2);
  for (auto &ds : e.decisionStreams)
    ds.result = 0;

  s.haveCounter = s.clock->Frequency(s.freq) && s.freq > 0;
  if (!s.haveCounter) {
    // No performance counter: no precise repetition timing, for this run and the later ones.
    spec->SoftSync = false;
    d.preciseTiming = 0;
  }
  s.warmUpByTime = !tune_ && e.warmUp == 2;
}

void SDemonThread::PrepareFileIdentity(SRunState &s) {
  // File identity of the automatic saves, confined under the root folder.
  SDemon &d = s.d;
  SExperiment &e = s.e;
  SFileID &file = s.file;
  // A copy taken under the image lock: a queue run and clients write these texts.
  SAutoSaveOptions o;
  {
    SCustomExperimentDaemonImage::SImageGuard lock(d);
    o = d.autoSave;
  }
  file.rootFolder = o.folder;
  // The experiment's placeholders first, then the device properties' fields; both insert
  // their values cleaned of separators and "..".
  auto expand = [&](const std::string &text) {
    return s.spec->ExpandPropertyFields(e.ExpandStreamText(text));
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

void SDemonThread::PrepareSaveStream(SRunState &s) {
  SDemon &d = s.d;
  SExperiment &e = s.e;
  SBufferedSaveStream *save = s.save;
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
  s.engine->streamMask = 0;
  s.engine->streamRawTraces = 0;

  const bool scanSave = !tune_ && d.IsScanSaveOn() && !e.noAutoSave;
  s.fileSaveEachScan = scanSave && e.streamAxis == atParameter;
  s.streamDuringScan = scanSave && e.streamAxis != atParameter;
  if (s.streamDuringScan) {
    // The stream axis: its streams are cut into slices; none when they cannot be.
    const auto slice = e.GetStreamSlice();
    if (slice != s.axes.end()) {
      s.streamSlice = *slice;
      s.engine->streamMask = static_cast<uint32_t>(d.autoSave.scanStage);
    }
  }
  if (s.streamDuringScan && save) {
    if (s.file.index < 0)
      s.file.index = d.NextSerialNumber(s.file);
    save->Open(static_cast<uint32_t>((d.autoSave.scanStage & 0xF00) + 0x100000), s.file);
    if (d.autoSave.streamFormat == 8)
      QueueTDMSSave(save, d.autoSave.scanStage, &e, d.saveFormat);
  }
}

void SDemonThread::PrepareAxes(SRunState &s) {
  SAxisVector &axes = s.axes;
  // Axes: the last stepping one (the outermost with at least two points, the first after the
  // signal axis when none has), X, Y and Z.
  s.signal = axes.front();
  s.param = axes.back();
  SAxis *lastStepping = s.signal;
  for (SAxis *a : axes) {
    if (a != s.signal && (a->size >= 2 || (lastStepping->type & atSignal)))
      lastStepping = a;
    if (a->type == atX)
      s.axisX = a;
    else if (a->type == atY)
      s.axisY = a;
    else if (a->type == atZ)
      s.axisZ = a;
  }
  s.log->Post("SDemon", mlEcho, "Experiment started!");

  s.packEnd = ComputeRunSettings(s.e, s.run, s.spec->SeqOnHardwareReps, s.spec);
  if (tune_) {
    s.run.sequencesPerShot = 1;
    s.packEnd = 0;
  }
  s.tracePosStep = s.signal->type == atIntegrate ? 1 : s.run.points;

  // Progress totals: the points of a scan counted as points done counts them, the repetitions
  // of the last stepping axis apart.
  int64_t total = 1, repetitions = 1;
  auto times = [](int64_t n, int32_t by) { return std::min<int64_t>(n * std::max(by, 1), INT32_MAX); };
  SExperimentLock lock(s.e);
  for (size_t i = 0; i < axes.size(); ++i) {
    SAxis *a = axes[i];
    a->currentRepetition = 0;
    if (a->IsRandomOrder())
      a->BuildOrder(!tune_);
    if (!tune_) {
      a->SetPosition(0);
      if (a->type == atParameter)
        continue;
      if (i != 0)
        total = times(total, a->size);
      if (a == lastStepping)
        repetitions = std::max(a->repetitions, 1);
      else
        total = times(total, a->repetitions);
    }
  }
  s.e.runProgress[0] = s.run.points;
  s.e.runProgress[1] = 0;
  s.e.runProgress[2] = static_cast<double>(total);
  s.e.runProgress[3] = static_cast<double>(repetitions);
  s.d.pointsPerScan.store(static_cast<int32_t>(times(total, static_cast<int32_t>(repetitions))));
}

void SDemonThread::StartDevices(SRunState &s) {
  SDemon &d = s.d;
  SExperiment &e = s.e;
  SSpectrometer *spec = s.spec;
  SAxisVector &axes = s.axes;
  d.ResetCommandCounter();
  // Every device hands its traces to the daemon's acquisition engine.
  for (int32_t i = 0; i < spec->GetDeviceCount(); ++i)
    if (SDevice *dev = spec->GetDevice(i))
      dev->SetDataSink(s.engine);
  spec->StartDevices(tune_, 0, s.counter);
  s.started = true;
  WaitStep("setup-start");

  ResizeDetects(s.run.sequencesPerShot);
  {
    SExperimentLock lock(e);
    for (size_t i = 0; i < axes.size(); ++i) {
      if (i <= s.packEnd)
        axes[i]->flags |= afRunning;
      else
        axes[i]->flags &= ~afRunning;
    }
  }
  s.triggers = std::max(e.GetTriggers(), 1);
  s.repsPerGroup = s.RepetitionsPerShotGroup();
  s.range = e.FindAxisRange(axes[s.packEnd]);
  const int32_t detections = std::max(e.GetProgram().MaxDetectArguments, 0);
  for (auto &list : detect_)
    list.assign(static_cast<std::size_t>(detections), SDetect{});

  {
    // The read requests are stored and queued: the lock is held while they are made.
    SExperimentLock lock(e);
    for (SVariable *v : *s.signal)
      if (v && !IsParameter(v))
        spec->ReadDeviceValue(*v, s.run, s.counter, true);
    for (size_t i = 1; i < axes.size(); ++i)
      for (SVariable *v : *axes[i])
        if (v && !IsParameter(v))
          spec->ReadDeviceValue(*v, SRunSettings{}, s.counter, false);
  }
  WaitStep("connect-acquisition");

  spec->SetSequencePerRun(s.run);
  if (SAxis *pre = e.setupAxes.GetAxis(0))
    ApplyAxisParameters(e, true, *pre);
  WaitStep("setup-before");
  spec->PrepareDevices(s.counter);
  WaitStep("end-setup");
}

void SDemonThread::PrepareFixedSequences(SRunState &s) {
  SDemon &d = s.d;
  SSpectrometer *spec = s.spec;
  s.programChanged = d.forceReprogramming != 0;
  // The fixed sequences: outputs, end-of-run and begin-of-run.
  spec->DeclareOutputs();
  spec->BeginSequence(-1000, -1, true);
  for (auto [seq, cmd] : {std::pair<int32_t, const char *>{-2, "eor"}, {-3, "bor"}}) {
    const int32_t index = spec->CommandIndex(cmd);
    const bool exists = index >= 0 && index < static_cast<int32_t>(spec->Commands.size());
    spec->BeginSequence(seq, -1, true);
    if (exists)
      spec->AddPulseCommand(seq, index, 0, 0, nullptr, 0);
    spec->CheckSequences(seq, -1, exists, false, s.counter);
  }

  // The loop's state at its first pass.
  s.settingsChanged = false;
  s.firstShot = true;
  s.lastSequence = false;
  s.setAxisArguments = true;
  s.firstPass = true;
  s.sequenceIndex = 0;
  s.traceOffset = 0;
  s.shotGroupTime = 0.0;
  s.weightCount = (s.signal->type & atIntegrate) == atIntegrate ? 1 : s.run.points;
  s.lastTrigger = s.clock->Count();
  s.warmUpStart = GetTickCount();
  if (s.e.warmUp == 1)
    d.storingControl.store(std::max(s.e.warmUpScans, 0));

  s.cur = s.axes.size() - 1;
  {
    SExperimentLock lock(s.e);
    s.e.CollectAxisValues(s.positions);
  }
  s.counter->StartTimer();
  s.programChanged = true;
}

void SDemonThread::EndRun(SRunState &s) {
  SDemon &d = s.d;
  SExperiment &e = s.e;
  SSpectrometer *spec = s.spec;
  const bool failed = d.GetState() == SDaemon::dsError;
  if (!s.scanCompleted) {
    s.engine->EndScan(true);
    if (!Terminated() && s.started)
      e.SetDataState(1);
  }
  try {
    if (s.started)
      ReturnDevicesToIdle(s);
  } catch (const CVException &x) {
    s.log->Post("SDemon", mlError, "%s", x.what());
    d.SCustomExperimentDaemonImage::SetState(SDaemon::dsError);
  } catch (const std::exception &) {
    s.log->Post("SDemon", mlError, "Internal error. Critical stop.");
    d.SCustomExperimentDaemonImage::SetState(SDaemon::dsError);
  }
  const int32_t state = d.GetState();
  if (failed || state == SDaemon::dsError || state == SDaemon::dsOff) {
    // A failed run keeps its state; the spectrometer is repaired.
    try {
      spec->RecoverDevices();
    } catch (const std::exception &) {
      s.log->Post("SDemon", mlError, "Error in during spectrometer repair.");
    }
  } else if (state != SDaemon::dsStopping) {
    d.SCustomExperimentDaemonImage::SetState(SDaemon::dsFinished);
  }
  try {
    StoreRunResults(s);
  } catch (const CVException &x) {
    s.log->Post("SDemon", mlError, "Error '%s' in termination code.", x.what());
    d.SCustomExperimentDaemonImage::SetState(SDaemon::dsError);
  } catch (const std::exception &) {
    s.log->Post("SDemon", mlError, "Error in termination code.");
    d.SCustomExperimentDaemonImage::SetState(SDaemon::dsError);
  }
  e.SetStreamState(0);
  s.log->Post("Daemon", mlNotice, "Experiment is finished. Duration: %d s.", Now() - d.startTime.load());
  s.log->ReleaseFastBuffer();
}

void SDemonThread::ReturnDevicesToIdle(SRunState &s) {
  SAxisVector &axes = s.axes;
  for (size_t i = 1; i + 1 < axes.size(); ++i)
    if (axes[i]->flags & afFlyBack) {
      {
        SExperimentLock lock(s.e);
        axes[i]->SetPosition(0);
      }
      ApplyAxisParameters(s.e, true, *axes[i]);
      ApplyAxisParameters(s.e, false, *axes[i]);
    }
  if (SAxis *post = s.e.setupAxes.GetAxis(1))
    ApplyAxisParameters(s.e, true, *post);
  s.spec->ProgramDevicesAtOnce(s.counter);
  WaitStep("setup-after");
  s.spec->ResetDevices(true, s.counter);
  WaitStep("reset devices");
  s.log->Post("Daemon", mlEcho, "Idle state");
}

void SDemonThread::StoreRunResults(SRunState &s) {
  SDemon &d = s.d;
  SExperiment &e = s.e;
  SSpectrometer *spec = s.spec;
  SBufferedSaveStream *save = s.save;
  {
    // The settings and times go in under the experiment's lock: a client's request for the
    // experiment writes them from its own thread.
    SExperimentLock lock(e);
    e.ClearDeviceSettings();
    for (int32_t i = 0; i < spec->GetDeviceCount(); ++i) {
      SDevice *dev = spec->GetDevice(i);
      if (!dev)
        continue;
      for (int32_t p = 0; p < dev->GetPropCount(); ++p) {
        const SDeviceProp *prop = dev->GetProperty(p);
        if (prop && (prop->AccessFlags & 2))
          e.AddDeviceSettings(dev->Name, prop->Name, dev->FormatValue(*prop, prop->GetValue()));
      }
    }
    // Every alias whose property exists, under the section "aliases".
    for (const auto &[name, alias] : spec->Aliases) {
      std::string deviceName, propertyName;
      spec->SplitPropertyName(name, deviceName, propertyName);
      SDevice *dev = spec->GetDevice(spec->IndexOfDevice(deviceName));
      const SDeviceProp *prop = dev ? dev->FindProperty(propertyName) : nullptr;
      if (prop)
        e.AddDeviceSettings("aliases", name, dev->FormatValue(*prop, prop->GetValue()));
    }
    d.finishTime.store(Now());
    e.startTime = d.startTime.load();
    e.finishTime = d.finishTime.load();
    e.totalTime = e.finishTime - e.startTime - d.pauseTotal.load();
    if (d.sampleInfoToExperiment)
      e.sampleInfo = d.sampleInfo;
  }
  if (s.streamDuringScan && save) {
    QueueOtherSave(save, d.autoSave.scanStage, &e, d.saveFormat);
    save->Close(static_cast<uint32_t>(d.autoSave.scanStage));
  }
  s.engine->Disable();
  const bool forced = s.queue && !((s.fileSaveEachScan || s.streamDuringScan) &&
                                   (d.autoSave.scanStage & 0x100));
  if (!tune_ && (d.IsFinalSaveOn() || forced) && !Terminated() && save && s.started) {
    uint32_t mask = static_cast<uint32_t>((d.autoSave.finalStage & 0xF00) + 0x400000);
    if (s.queue)
      mask |= 0x100;
    SaveExperiment(s, mask);
    e.SetDataState(0);
  }
}
