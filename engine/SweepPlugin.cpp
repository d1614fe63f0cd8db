#include "engine/SweepPlugin.h"

#include "core/CVException.h"
#include "core/MailBox.h"
#include "core/ParameterFileLoader.h"
#include "core/PlotTraceStream.h"
#include "devices/Device.h"
#include "devices/Spectrometer.h"
#include "streams/DataTransfer.h"

SSweepPlugin::SSweepPlugin(SSpectrometer *spectrometerArg, SParameterFileLoader *settings,
                           const std::string &nameArg)
    : SPluginDaemon(spectrometerArg, nameArg, kSender, kLastItem) {
  typeName = kTypeName;
  engine.dBDisplay = dBDisplay;
  engine.displayMode = displayMode;
  DeclareItem(5, SItemKind::text, &sweepDevice);
  DeclareItem(6, SItemKind::text, &powerDevice);
  DeclareItem(7, SItemKind::text, &monitorDevice);
  DeclareItem(8, SItemKind::text, &digitizerDevice1);
  DeclareItem(9, SItemKind::text, &digitizerDevice2);
  DeclareItem(10, SItemKind::text, &digitizerDevice3);
  DeclareItem(14, SItemKind::text, &sweepDwellDevice);
  DeclareItem(15, SItemKind::text, &digitizerDwellDevice);
  DeclareItem(16, SItemKind::byte, &sweepDwellTF);
  DeclareItem(17, SItemKind::byte, &digitizerDwellTF);
  DeclareItem(11, SItemKind::real, &centerSweep);
  DeclareItem(12, SItemKind::real, &sweepWidth);
  DeclareItem(13, SItemKind::real, &power);
  DeclareItem(18, SItemKind::int32, &zoom);
  DeclareItem(19, SItemKind::real, &sweepDwellTime);
  DeclareItem(20, SItemKind::real, &digitizerDwellTime);
  DeclareItem(21, SItemKind::int32, &traceLength);
  DeclareItem(22, SItemKind::byte, &dBDisplay);
  DeclareItem(29, SItemKind::byte, &baselineSubtraction);
  DeclareItem(23, SItemKind::int32, &acqMode);
  DeclareItem(24, SItemKind::int32, &displayMode);
  DeclareItem(25, SItemKind::int32, &monitorMode);
  DeclareItem(26, SItemKind::int32, &transientTraceLength);
  DeclareItem(27, SItemKind::text, &scriptStart);
  DeclareItem(28, SItemKind::text, &scriptStop);
  DeclareItem(30, SItemKind::byte, &takeBaseline, false);
  if (settings)
    LoadSettings(*settings, nameArg);
  SetAllChanged();
}

SSweepPlugin::~SSweepPlugin() { StopWorker(); }

std::unique_ptr<SPausableThread> SSweepPlugin::CreateWorker() {
  return std::make_unique<SSweepThread>(this, spectrometer);
}

void SSweepPlugin::ItemRead(int32_t id) {
  switch (id) {
  case 11:
  case 12:
  case 14:
  case 15:
  case 18:
    settingsChanged = 1;
    break;
  case 22:
    engine.dBDisplay = dBDisplay;
    break;
  case 24:
    engine.displayMode = displayMode;
    break;
  case 25:
    engine.monitorMode = monitorMode;
    break;
  case 29:
    engine.baselineSubtraction = baselineSubtraction;
    break;
  default:
    break;
  }
}

void SSweepPlugin::SetBaselineSubtraction(uint8_t on) {
  std::lock_guard<std::recursive_mutex> guard(settingsLock);
  baselineSubtraction = on ? 1 : 0;
  engine.baselineSubtraction = baselineSubtraction;
  MarkItem(29, isChanged);
  flagWord.store(dfChanged);
}

std::vector<double> SSweepPlugin::SweepList() const {
  std::lock_guard<std::mutex> guard(listsLock_);
  return sweepList_;
}

std::vector<double> SSweepPlugin::AxisList() const {
  std::lock_guard<std::mutex> guard(listsLock_);
  return axisList_;
}

void SSweepPlugin::SaveSettings(SParameterFileLoader &store) {
  std::lock_guard<std::recursive_mutex> guard(settingsLock);
  const std::string &s = name;
  const std::string frequencyUnit = UnitOf(sweepDevice, "Hz");
  store.WriteString(s, "SweepDevice", sweepDevice);
  WriteNumber(store, s, "CenterSweep", frequencyUnit, centerSweep);
  WriteNumber(store, s, "SweepWidth", frequencyUnit, sweepWidth);
  store.WriteString(s, "MonitorDevice", monitorDevice);
  store.WriteString(s, "DigitizerDevice1", digitizerDevice1);
  store.WriteString(s, "DigitizerDevice2", digitizerDevice2);
  store.WriteString(s, "DigitizerDevice3", digitizerDevice3);
  store.WriteString(s, "PowerDevice", powerDevice);
  store.WriteString(s, "SweepDwellDevice", sweepDwellDevice);
  store.WriteString(s, "DigitizerDwellDevice", digitizerDwellDevice);
  store.WriteBool(s, "SweepDwellTF", sweepDwellTF != 0);
  store.WriteBool(s, "DigitizerDwellTF", digitizerDwellTF != 0);
  WriteNumber(store, s, "DigitizerDwellTime", "s", digitizerDwellTime);
  WriteNumber(store, s, "SweepDwellTime", "s", sweepDwellTime);
  store.WriteInteger(s, "TraceLength", traceLength);
  store.WriteInteger(s, "AcqMode", acqMode);
  store.WriteInteger(s, "TransientTraceLength", transientTraceLength);
  store.WriteInteger(s, "MonitorMode", monitorMode);
  WriteScript(store, s, "ScriptStart", scriptStart);
  WriteScript(store, s, "ScriptStop", scriptStop);
}

void SSweepPlugin::LoadSettings(SParameterFileLoader &store, const std::string &s) {
  std::lock_guard<std::recursive_mutex> guard(settingsLock);
  caption = store.ReadString(s, "caption", "");
  sweepDevice = store.ReadString(s, "SweepDevice", "");
  const std::string frequencyUnit = UnitOf(sweepDevice, "Hz");
  centerSweep = store.ReadFloat(s, "CenterSweep", frequencyUnit, 0.0);
  sweepWidth = store.ReadFloat(s, "SweepWidth", frequencyUnit, 0.0);
  zoom = 1;
  powerDevice = store.ReadString(s, "PowerDevice", "");
  power = store.ReadFloat(s, "Power", UnitOf(powerDevice, "dB"), 0.0);
  monitorDevice = store.ReadString(s, "MonitorDevice", "");
  digitizerDevice1 = store.ReadString(s, "DigitizerDevice1", "");
  digitizerDevice2 = store.ReadString(s, "DigitizerDevice2", "");
  digitizerDevice3 = store.ReadString(s, "DigitizerDevice3", "");
  sweepDwellDevice = store.ReadString(s, "SweepDwellDevice", "");
  digitizerDwellDevice = store.ReadString(s, "DigitizerDwellDevice", "");
  sweepDwellTF = store.ReadBool(s, "SweepDwellTF", true) ? 1 : 0;
  digitizerDwellTF = store.ReadBool(s, "DigitizerDwellTF", false) ? 1 : 0;
  sweepDwellTime = store.ReadFloat(s, "SweepDwellTime", "s", 0.001);
  digitizerDwellTime = store.ReadFloat(s, "DigitizerDwellTime", "s", 0.001);
  traceLength = store.ReadInteger(s, "TraceLength", 200);
  acqMode = store.ReadInteger(s, "AcqMode", amSingle);
  transientTraceLength = store.ReadInteger(s, "TransientTraceLength", 250);
  monitorMode = store.ReadInteger(s, "MonitorMode", 0);
  engine.monitorMode = monitorMode;
  scriptStart = ReadScript(store, s, "ScriptStart");
  scriptStop = ReadScript(store, s, "ScriptStop");
  settingsChanged = 1;
}

void SSweepPlugin::WriteTransferData(SDataTransfer &request, std::ostream &out) {
  std::vector<double> y, x;
  if (!engine.CopyRow(request.Index, y))
    return;
  SCompressionParameters params;
  int32_t mode = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(settingsLock);
    mode = monitorMode;
    params.FirstText = xUnit;
    params.SecondText = dBDisplay ? std::string("dB") : yUnit;
  }
  if (mode == 0) {
    // Start and step: the first two axis values.
    params.Format = ptfXStartStep;
    const std::vector<double> axis = AxisList();
    x = axis.size() >= 2 ? std::vector<double>{axis[0], axis[1]} : std::vector<double>{0.0, 1.0};
  } else if (mode == 1 || mode == 2) {
    // Against the monitor row, taken now: a resize in between leaves the rows unlike.
    if (!engine.CopyRow(3, x) || x.size() != y.size())
      return;
  } else {
    return;
  }
  std::string stream;
  if (WritePlotTrace(stream, params, x.data(), y.data(), static_cast<int64_t>(y.size()), request))
    out.write(stream.data(), static_cast<std::streamsize>(stream.size()));
}

// ---- the worker ----

SSweepThread::SSweepThread(SSweepPlugin *plugin, SSpectrometer *spectrometer)
    : plugin_(plugin), spectrometer_(spectrometer) {
  plugin_->engine.Resize(0);
}

SSweepThread::~SSweepThread() { StopAndJoin(); }

void SSweepThread::BuildFrequencyLists(int32_t count, int32_t n) {
  SSweepPlugin &p = *plugin_;
  double centre = 0.0, width = 0.0;
  int32_t zoom = 1;
  {
    // Read and cleared together, so a change made meanwhile asks for the next rebuild.
    std::lock_guard<std::recursive_mutex> guard(p.settingsLock);
    centre = p.centerSweep;
    width = p.sweepWidth;
    zoom = p.zoom;
    p.settingsChanged = 0;
  }
  SSweepLists lists = BuildSweepFrequencyLists(centre, width, zoom, count, n);
  p.engine.SetWindow(lists.xMinimum, lists.xMaximum);
  std::lock_guard<std::mutex> guard(p.listsLock_);
  p.sweepList_ = std::move(lists.sweep);
  p.axisList_ = std::move(lists.axis);
}

void SSweepThread::Execute() {
  SSweepPlugin &p = *plugin_;
  SMailBox *log = GetMailBox();
  std::string references[8];
  std::string startScript, stopScript;
  uint8_t sweepDwellTF = 1, digitizerDwellTF = 0;
  double sweepDwell = 0.001, digitizerDwell = 0.001;
  int32_t mode = 0, traceLength = 0, transientLength = 0, displayMode = 0, monitorMode = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(p.settingsLock);
    references[0] = p.digitizerDevice1;
    references[1] = p.digitizerDevice2;
    references[2] = p.digitizerDevice3;
    references[3] = p.monitorDevice;
    references[4] = p.sweepDevice;
    references[5] = p.powerDevice;
    references[6] = p.sweepDwellDevice;
    references[7] = p.digitizerDwellDevice;
    startScript = p.scriptStart;
    stopScript = p.scriptStop;
    sweepDwellTF = p.sweepDwellTF;
    digitizerDwellTF = p.digitizerDwellTF;
    sweepDwell = p.sweepDwellTime;
    digitizerDwell = p.digitizerDwellTime;
    mode = p.acqMode;
    traceLength = p.traceLength;
    transientLength = p.transientTraceLength;
    displayMode = p.displayMode;
    monitorMode = p.monitorMode;
  }
  SPluginTarget channel[4], sweep, sweepDwellTarget, digitizerDwellTarget;
  for (int k = 0; k < 4; ++k)
    channel[k] = p.Resolve(references[k]);
  sweep = p.Resolve(references[4]);
  sweepDwellTarget = p.Resolve(references[6]);
  digitizerDwellTarget = p.Resolve(references[7]);
  if (!spectrometer_ || !sweep.Exists() || !channel[0].Exists()) {
    p.SDaemon::SetState(SDaemon::dsOff);
    return;
  }
  // The sweep list is read at the step index: without a step there is nothing to read.
  const bool stepsRunnable = SPluginDaemon::TraceLengthRunnable(traceLength);
  if (!stepsRunnable ||
      (mode == SSweepPlugin::amTransient && !SPluginDaemon::TraceLengthRunnable(transientLength))) {
    if (!stepsRunnable)
      log->Post(SSweepPlugin::kSender, mlError, "Trace length %d is refused: a sweep takes 1 to %d steps.",
                traceLength, SPluginDaemon::kMaxTracePoints);
    else
      log->Post(SSweepPlugin::kSender, mlError,
                "Transient trace length %d is refused: a transient takes 1 to %d points.", transientLength,
                SPluginDaemon::kMaxTracePoints);
    p.SDaemon::SetState(SDaemon::dsOff);
    return;
  }
  SSpectrometer &spec = *spectrometer_;
  const int32_t n = mode == SSweepPlugin::amSingle || mode == SSweepPlugin::amAveraged ? traceLength : transientLength;
  bool present[4];
  for (int k = 0; k < 4; ++k)
    present[k] = channel[k].Exists();

  std::vector<SPluginTarget> indexed;
  for (int k = 0; k < 4; ++k)
    if (present[k])
      indexed.push_back(channel[k]);

  RunThenRelease(p, spec, p.engine, "The sweep", indexed, [&] {
    {
      std::lock_guard<std::recursive_mutex> guard(p.settingsLock);
      p.xUnit = kPluginUnitX;
      p.yUnit = kPluginUnitY;
    }
    p.engine.hasDigitizer2 = present[1];
    p.engine.hasDigitizer3 = present[2];
    p.engine.hasMonitor = present[3];
    p.engine.acquisitionMode = mode;
    p.engine.displayMode = displayMode;
    p.engine.monitorMode = monitorMode;
    SCounterEvent *counter = StartDevices(p, spec, p.engine, startScript);
    SRunSettings run;
    run.acquisition = 1;
    run.points = n;
    const bool deviceIndexes = mode == SSweepPlugin::amAveraged || mode == SSweepPlugin::amTransient;
    if (deviceIndexes)
      for (int k = 0; k < 4; ++k) {
        if (!present[k])
          continue;
        spec.ReadPropertyValue(channel[k].device, channel[k].property, run, counter, true);
        if (SDataIndex *index = spec.GetDeviceDataIndex(channel[k].device, channel[k].property, 0)) {
          index->ClearDestinations();
          index->AddDestination(k, 1.0);
        }
      }
    spec.PrepareDevices(counter);
    SetDwell(spec, sweepDwellTarget, sweepDwellTF, sweepDwell, counter);
    SetDwell(spec, digitizerDwellTarget, digitizerDwellTF, digitizerDwell, counter);

    SDataIndex indexes[4];
    for (int k = 0; k < 4; ++k)
      indexes[k].AddDestination(k, 1.0);

    std::vector<double> frequencies;
    int32_t i = 0;
    while (!Terminated()) {
      bool rebuild = false;
      double dwell = 0.0;
      {
        std::lock_guard<std::recursive_mutex> guard(p.settingsLock);
        rebuild = p.settingsChanged != 0;
        dwell = p.sweepDwellTime;
      }
      if (p.engine.Points() != n || rebuild || frequencies.empty()) {
        p.engine.Resize(n);
        BuildFrequencyLists(traceLength, n);
        frequencies = p.SweepList();
        p.SetBaselineSubtraction(0);
        i = 0;
      }
      if (mode == SSweepPlugin::amTransient)
        spec.SetDeviceValue2(sweep.device, sweep.property, frequencies[0], traceLength, counter);
      spec.SetDeviceValue(sweep.device, sweep.property, frequencies[static_cast<std::size_t>(i)], 1, counter);
      p.CommandCounter(5000, "Frequency set");

      const int32_t first = i;
      int32_t next = i + 1;
      if (mode == SSweepPlugin::amSingle) {
        for (auto &index : indexes)
          index.destinations[0].offset = i;
        for (int k = 0; k < 4; ++k)
          if (present[k])
            spec.SetDeviceArray(channel[k].device, channel[k].property, indexes[k], counter);
      } else if (deviceIndexes) {
        if (mode == SSweepPlugin::amTransient)
          next = i + n;
        for (int k = 0; k < 4; ++k) {
          if (!present[k])
            continue;
          SDataIndex *index = spec.GetDeviceDataIndex(channel[k].device, channel[k].property, 0);
          if (!index || index->destinations.empty()) {
            if (mode == SSweepPlugin::amTransient)
              throw CVException("Can not create SDataIndex");
            continue;
          }
          index->destinations[0].offset = i;
        }
        spec.ArmDevices(1.0, counter);
        spec.GetDataAll(n * dwell, counter);
      }
      p.CommandCounter(5000, "DIP read");

      bool take = false;
      {
        std::lock_guard<std::recursive_mutex> guard(p.settingsLock);
        take = p.takeBaseline != 0;
        p.takeBaseline = 0;
      }
      if (take) {
        p.engine.TakeBaseline();
        p.SetBaselineSubtraction(1);
      }
      p.engine.UpdateDisplay(first, next);
      ++i;
      if (i >= traceLength || mode == SSweepPlugin::amTransient)
        i = 0;
      StepSleep(dwell);
    }

    p.SDaemon::SetState(SDaemon::dsStopping);
    double centre = 0.0;
    {
      std::lock_guard<std::recursive_mutex> guard(p.settingsLock);
      centre = p.centerSweep;
    }
    spec.SetDeviceValue(sweep.device, sweep.property, centre, 1, counter);
    spec.StopDevices();
    p.RunConsoleText("Frequency = " + ConsoleNumberText(centre));
    p.RunConsoleText(stopScript);
  });
}
