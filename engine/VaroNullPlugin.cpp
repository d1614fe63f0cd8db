#include "engine/VaroNullPlugin.h"

#include "core/MailBox.h"
#include "core/ParameterFileLoader.h"
#include "core/PlotTraceStream.h"
#include "devices/Device.h"
#include "devices/Spectrometer.h"
#include "engine/SweepAcqEngine.h"
#include "streams/DataTransfer.h"


SVaroNullPlugin::SVaroNullPlugin(SSpectrometer *spectrometerArg, SParameterFileLoader *settings,
                                 const std::string &nameArg)
    : SPluginDaemon(spectrometerArg, nameArg, kSender, kLastItem) {
  typeName = kTypeName;
  engine.clientSwitch = clientSwitch;
  DeclareItem(5, SItemKind::text, &sweepDevice);
  DeclareItem(9, SItemKind::text, &counterDevice);
  DeclareItem(6, SItemKind::text, &powerDevice);
  DeclareItem(8, SItemKind::text, &sweepDwellDevice);
  DeclareItem(10, SItemKind::byte, &sweepDwellTF);
  DeclareItem(15, SItemKind::byte, &counterReading);
  DeclareItem(7, SItemKind::real, &power);
  DeclareItem(11, SItemKind::real, &sweepDwellTime);
  DeclareItem(12, SItemKind::real, &digitizerDwellTime);
  DeclareItem(13, SItemKind::int32, &traceLength);
  DeclareItem(14, SItemKind::byte, &clientSwitch);
  DeclareItem(16, SItemKind::text, &scriptStart);
  DeclareItem(17, SItemKind::text, &scriptStop);
  if (settings)
    LoadSettings(*settings, nameArg);
  SetAllChanged();
}

SVaroNullPlugin::~SVaroNullPlugin() { StopWorker(); }

std::unique_ptr<SPausableThread> SVaroNullPlugin::CreateWorker() {
  return std::make_unique<SVaroNullThread>(this, spectrometer);
}

void SVaroNullPlugin::ItemRead(int32_t id) {
  if (id == 14)
    engine.clientSwitch = clientSwitch;
  else if (id == 8)
    settingsChanged = 1;
}

void SVaroNullPlugin::SaveSettings(SParameterFileLoader &store) {
  std::lock_guard<std::recursive_mutex> guard(settingsLock);
  const std::string &s = name;
  store.WriteString(s, "SweepDevice", sweepDevice);
  store.WriteString(s, "MWCounterDevice", counterDevice);
  store.WriteString(s, "PowerDevice", powerDevice);
  store.WriteString(s, "SweepDwellDevice", sweepDwellDevice);
  store.WriteBool(s, "SweepDwellTF", sweepDwellTF != 0);
  store.WriteBool(s, "DigitizerDwellTF", digitizerDwellTF != 0);
  WriteNumber(store, s, "DigitizerDwellTime", "s", digitizerDwellTime);
  WriteNumber(store, s, "SweepDwellTime", "s", sweepDwellTime);
  store.WriteInteger(s, "TraceLength", traceLength);
  store.WriteInteger(s, "TransientTraceLength", transientTraceLength);
  WriteScript(store, s, "ScriptStart", scriptStart);
  WriteScript(store, s, "ScriptStop", scriptStop);
}

void SVaroNullPlugin::LoadSettings(SParameterFileLoader &store, const std::string &s) {
  std::lock_guard<std::recursive_mutex> guard(settingsLock);
  caption = store.ReadString(s, "caption", "");
  sweepDevice = store.ReadString(s, "SweepDevice", "");
  counterDevice = store.ReadString(s, "MWCounterDevice", "");
  powerDevice = store.ReadString(s, "PowerDevice", "");
  power = store.ReadFloat(s, "Power", UnitOf(powerDevice, "dB"), 0.0);
  sweepDwellDevice = store.ReadString(s, "SweepDwellDevice", "");
  sweepDwellTF = store.ReadBool(s, "SweepDwellTF", true) ? 1 : 0;
  digitizerDwellTF = store.ReadBool(s, "DigitizerDwellTF", false) ? 1 : 0;
  sweepDwellTime = store.ReadFloat(s, "SweepDwellTime", "s", 0.001);
  digitizerDwellTime = store.ReadFloat(s, "DigitizerDwellTime", "s", 0.001);
  traceLength = store.ReadInteger(s, "TraceLength", 200);
  transientTraceLength = store.ReadInteger(s, "TransientTraceLength", 250);
  scriptStart = ReadScript(store, s, "ScriptStart");
  scriptStop = ReadScript(store, s, "ScriptStop");
}

void SVaroNullPlugin::WriteTransferData(SDataTransfer &request, std::ostream &out) {
  std::vector<double> y;
  int32_t last = 0;
  if (!engine.CopyTrace(request.Index, y, last))
    return;
  SCompressionParameters params(ptfXStartStep | ptfExtraValue);
  params.ExtraValue = last;
  const double x[2] = {0.0, 1.0};
  std::string stream;
  if (WritePlotTrace(stream, params, x, y.data(), static_cast<int64_t>(y.size()), request))
    out.write(stream.data(), static_cast<std::streamsize>(stream.size()));
}

// ---- the worker ----

SVaroNullThread::SVaroNullThread(SVaroNullPlugin *plugin, SSpectrometer *spectrometer)
    : plugin_(plugin), spectrometer_(spectrometer) {
  plugin_->engine.Resize(0);
}

SVaroNullThread::~SVaroNullThread() { StopAndJoin(); }

void SVaroNullThread::Execute() {
  SVaroNullPlugin &p = *plugin_;
  SMailBox *log = GetMailBox();
  p.engine.firstPointFill = 1;
  std::string sweepReference, counterReference, dwellReference, startScript, stopScript;
  uint8_t sweepDwellTF = 1;
  double sweepDwell = 0.001;
  int32_t traceLength = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(p.settingsLock);
    sweepReference = p.sweepDevice;
    counterReference = p.counterDevice;
    dwellReference = p.sweepDwellDevice;
    startScript = p.scriptStart;
    stopScript = p.scriptStop;
    sweepDwellTF = p.sweepDwellTF;
    sweepDwell = p.sweepDwellTime;
    traceLength = p.traceLength;
  }
  if (!spectrometer_) {
    p.SDaemon::SetState(SDaemon::dsOff);
    return;
  }
  SSpectrometer &spec = *spectrometer_;
  // The bridge is the device part of the sweep device reference (or of the alias it names).
  std::string bridge, property;
  spec.SplitPropertyName(sweepReference, bridge, property);
  const std::string modeName = "Mode@" + bridge;
  const SPluginTarget mode = p.Resolve(modeName);
  const SPluginTarget frequency = p.Resolve("Frequency@" + bridge);
  // "NullVCA", "NullMode" and the power device are the bridge window's; the worker leaves
  // them alone.
  const SPluginTarget dwellTarget = p.Resolve(dwellReference);
  const SPluginTarget counterTarget = p.Resolve(counterReference);
  if (bridge.empty() || !frequency.Exists()) {
    p.SDaemon::SetState(SDaemon::dsOff);
    return;
  }
  if (!SPluginDaemon::TraceLengthRunnable(traceLength)) {
    log->Post(SVaroNullPlugin::kSender, mlError, "Trace length %d is refused: a trace takes 1 to %d points.",
              traceLength, SPluginDaemon::kMaxTracePoints);
    p.SDaemon::SetState(SDaemon::dsOff);
    return;
  }

  RunThenRelease(p, spec, p.engine, "The null bridge", {counterTarget}, [&] {
    const bool haveCounter = counterTarget.Exists();
    {
      std::lock_guard<std::recursive_mutex> guard(p.settingsLock);
      p.xUnit = kPluginUnitX;
      p.yUnit = kPluginUnitY;
    }
    const int32_t n = traceLength;
    p.engine.counterPresent = haveCounter ? 1 : 0;
    SCounterEvent *counter = StartDevices(p, spec, p.engine, startScript);
    spec.PrepareDevices(counter);
    SetDwell(spec, dwellTarget, sweepDwellTF, sweepDwell, counter);
    if (mode.Exists()) {
      const int32_t m = spec.GetIntValue(modeName);
      if (m != 2 && m != 3)
        spec.SetDeviceValue(mode.device, mode.property, 2.0, 1, counter);
    }
    SDataIndex indexes[4];
    for (int k = 0; k < 4; ++k)
      indexes[k].AddDestination(k, 1.0);

    int32_t i = 0;
    while (!Terminated()) {
      bool read = false;
      double dwell = 0.0;
      {
        std::lock_guard<std::recursive_mutex> guard(p.settingsLock);
        read = p.counterReading != 0;
        dwell = p.sweepDwellTime;
      }
      if (p.engine.Points() != n) {
        p.engine.Resize(n);
        i = 0;
      }
      for (int k = 0; k < 3; ++k)
        indexes[k].destinations[0].offset = i;
      if (haveCounter && read)
        spec.SetDeviceArray(counterTarget.device, counterTarget.property, indexes[1], counter);
      p.CommandCounter(5000, "NULL read");
      if (++i >= n)
        i = 0;
      StepSleep(dwell);
    }

    p.SDaemon::SetState(SDaemon::dsStopping);
    spec.StopDevices();
    const double value = spec.GetValueByName(sweepReference);
    p.RunConsoleText("NULLFrequency = " + ConsoleNumberText(value));
    p.RunConsoleText(stopScript);
  });
}
