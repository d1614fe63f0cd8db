#include "engine/PluginDaemon.h"

#include "console/ConsoleServer.h"
#include "core/MailBox.h"
#include "core/ParameterFileLoader.h"
#include "core/SerialBlock.h"
#include "core/TextHelpers.h"
#include "core/ValueWithUnit.h"
#include "devices/Device.h"
#include "devices/Spectrometer.h"
#include "engine/SweepAcqEngine.h"

#include <exception>

SPluginDaemon::SPluginDaemon(SSpectrometer *spectrometerArg, const std::string &nameArg,
                             const char *sender, int32_t lastItem)
    : SDaemon(spectrometerArg, nullptr, nameArg), sender_(sender), lastItem_(lastItem) {}

SPluginDaemon::~SPluginDaemon() { StopWorker(); }

void SPluginDaemon::DeclareItem(int32_t id, SItemKind kind, void *field, bool written) {
  items_.push_back({id, kind, field, written});
}

const SPluginDaemon::SItem *SPluginDaemon::FindItem(int32_t id) const {
  for (const SItem &item : items_)
    if (item.id == id)
      return &item;
  return nullptr;
}

bool SPluginDaemon::SetState(int32_t r) {
  const int32_t s = state.load();
  if (r == s)
    return true;
  if (s == dsError || s == dsStopping || s == dsRunQueue)
    return false;
  if (s == dsOff) {
    if (r != dsIdle)
      return false;
    SDaemon::SetState(dsIdle);
    return true;
  }
  if (s == dsIdle && (r == dsTune || r == dsRun)) {
    std::unique_ptr<TThread> ended;
    {
      std::lock_guard<TCriticalSection> guard(*lock);
      if (state.load() != dsIdle)
        return false; // started or stopped meanwhile
      if (!spectrometer || !spectrometer->CheckDevicesReady()) {
        GetMailBox()->Post(sender_, mlError, "Spectrometer is not ready to run.");
        if (spectrometer)
          spectrometer->ReportDeviceStates();
        return false;
      }
      // The worker of an earlier start has ended (it stored the idle state last).
      ended = std::move(worker);
      if (ended)
        ended->WaitFor();
      SDaemon::SetState(r);
      std::unique_ptr<SPausableThread> w = CreateWorker();
      if (!w) {
        SDaemon::SetState(dsIdle);
        GetMailBox()->Post(sender_, mlError, "The plug-in worker can not be started.");
        return false;
      }
      SPausableThread *started = w.get();
      worker = std::move(w);
      started->Start();
    }
    return false;
  }
  if ((s == dsTune || s == dsRun) && r == dsIdle) {
    Stop();
    // Stop sets "stopping" directly; the clients are told.
    if (state.load() == dsStopping) {
      MarkItem(2, isChanged);
      flagWord.store(dfChanged);
    }
  }
  return false;
}

void SPluginDaemon::StopWorker() {
  // A running worker is told to stop (state 2, devices asked to go idle), an ended one freed.
  Stop();
  std::unique_ptr<TThread> w;
  {
    std::lock_guard<TCriticalSection> guard(*lock);
    w = std::move(worker);
  }
  // Joined outside the lock; the worker runs its end steps (devices, console) first.
  if (auto *p = dynamic_cast<SPausableThread *>(w.get()))
    p->StopAndJoin();
  else if (w) {
    w->Terminate();
    w->WaitFor();
  }
}

void SPluginDaemon::Serialize(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  std::lock_guard<std::recursive_mutex> guard(settingsLock);
  items.emplace_back(0, name);
  items.emplace_back(1, typeName);
  items.emplace_back(3, caption);
  if (ItemChanged(2))
    items.emplace_back(2, state.load());
  for (const SItem &item : items_) {
    if (!item.written || !ItemChanged(item.id))
      continue;
    switch (item.kind) {
    case SItemKind::text:
      items.emplace_back(item.id, *static_cast<const std::string *>(item.field));
      break;
    case SItemKind::byte:
      items.emplace_back(item.id, static_cast<int32_t>(*static_cast<const uint8_t *>(item.field)));
      break;
    case SItemKind::int32:
      items.emplace_back(item.id, *static_cast<const int32_t *>(item.field));
      break;
    case SItemKind::real:
      items.emplace_back(item.id, *static_cast<const double *>(item.field));
      break;
    }
  }
  block.Pack(items);
}

bool SPluginDaemon::ReadItem(const SItem &item, const SSerialBlock &block) {
  switch (item.kind) {
  case SItemKind::text:
    *static_cast<std::string *>(item.field) = block.Data;
    return true;
  case SItemKind::byte: {
    int32_t v = 0;
    if (!block.GetValue(v))
      return false;
    *static_cast<uint8_t *>(item.field) = v != 0 ? 1 : 0;
    return true;
  }
  case SItemKind::int32:
    return block.GetValue(*static_cast<int32_t *>(item.field));
  case SItemKind::real:
    return block.GetValue(*static_cast<double *>(item.field));
  }
  return false;
}

int32_t SPluginDaemon::Deserialize(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  std::lock_guard<std::recursive_mutex> guard(settingsLock);
  for (const SSerialBlock &it : items) {
    switch (ReadBaseItem(it)) {
    case SItemRead::applied:
      continue;
    case SItemRead::rejected:
      return flagWord.load();
    case SItemRead::stateIgnored: {
      // A state stored from an edit would bypass the state machine (and the dispatcher's
      // refusal while another daemon runs).
      int32_t v = 0;
      it.GetValue(v);
      GetMailBox()->Post(sender_, mlNotice,
                         "State %d in a plug-in edit is ignored: plug-ins start and stop only through "
                         "state requests.",
                         v);
      continue;
    }
    case SItemRead::notBase:
      break;
    }
    const SItem *item = FindItem(it.Tag);
    if (!item)
      continue;
    if (!ReadItem(*item, it)) {
      MarkItem(it.Tag, isRejected);
      flagWord.fetch_or(dfRejected);
      return flagWord.load();
    }
    ItemRead(it.Tag);
    MarkItem(it.Tag, isChanged);
  }
  flagWord.store(dfChanged);
  return flagWord.load();
}

void SPluginDaemon::ClearChanged() {
  flagWord.store(0);
  MarkItems(lastItem_, isUnchanged);
}

void SPluginDaemon::SetAllChanged() {
  flagWord.store(dfChanged);
  MarkItems(lastItem_, isChanged);
}

void SPluginDaemon::RunConsoleText(const std::string &text) {
  if (text.empty())
    return;
  if (consoleparserspc::SConsoleServer *c = console_.load())
    c->ExecuteConsoleLine(text);
}

SPluginTarget SPluginDaemon::Resolve(const std::string &reference) const {
  SPluginTarget t;
  if (!spectrometer || reference.empty())
    return t;
  std::string deviceName, propertyName;
  spectrometer->SplitPropertyName(reference, deviceName, propertyName);
  if (deviceName.empty() || propertyName.empty())
    return t;
  const SDeviceSettings s = spectrometer->GetDeviceSettings(propertyName + "@" + deviceName);
  if (s.deviceIndex >= 0 && s.propertyIndex >= 0) {
    t.device = s.deviceIndex;
    t.property = s.propertyIndex;
  }
  return t;
}

std::string SPluginDaemon::UnitOf(const std::string &reference, const char *fallback) const {
  if (spectrometer)
    if (const SPropImage *p = spectrometer->FindPropImageByName(reference))
      if (!p->GetUnit().empty())
        return p->GetUnit();
  return fallback;
}

std::string SPluginDaemon::ReadScript(SParameterFileLoader &store, const std::string &section,
                                      const std::string &key) {
  std::vector<std::string> lines;
  store.ReadStringList(section, key, lines, "");
  return JoinLines(lines);
}

void SPluginDaemon::WriteScript(SParameterFileLoader &store, const std::string &section,
                                const std::string &key, const std::string &script) {
  std::vector<std::string> lines;
  SplitLines(script, lines, true);
  for (auto &line : lines)
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
  store.WriteStringList(section, key, lines, false);
}

void SPluginDaemon::WriteNumber(SParameterFileLoader &store, const std::string &section,
                                const std::string &key, const std::string &unit, double value) {
  // The last stored digit 15 places below the first.
  store.WriteFloat(section, key, unit, value, CountIntegerDigits(value) - 15);
}

bool SPluginThread::StepSleep(double dwellSeconds) {
  return SleepUnlessTerminated(static_cast<uint32_t>(StepSleepMs(dwellSeconds)));
}

void SPluginThread::SetDataSinks(SSpectrometer &spectrometer, SVirtualAcquisitionEngine *engine,
                                 SVirtualAcquisitionEngine *previous) {
  for (int32_t i = 0; i < spectrometer.GetDeviceCount(); ++i)
    if (SDevice *d = spectrometer.GetDevice(i))
      if (engine || d->GetDataSink() == previous)
        d->SetDataSink(engine);
}

SCounterEvent *SPluginThread::StartDevices(SPluginDaemon &plugin, SSpectrometer &spectrometer,
                                           SVirtualAcquisitionEngine &engine,
                                           const std::string &startScript) {
  plugin.preciseTiming = spectrometer.SoftSync ? 1 : 0;
  plugin.RunConsoleText(startScript);
  plugin.ResetCommandCounter();
  SCounterEvent *counter = plugin.GetCounter();
  spectrometer.SetThreadMode(2);
  SetDataSinks(spectrometer, &engine, nullptr);
  spectrometer.StartDevices(false, 0, counter);
  return counter;
}

void SPluginThread::SetDwell(SSpectrometer &spectrometer, const SPluginTarget &target, uint8_t asTime,
                             double seconds, SCounterEvent *counter) {
  if (target.Exists())
    spectrometer.SetDeviceValue(target.device, target.property, asTime ? seconds : 1.0 / seconds, 1,
                                counter);
}

void SPluginThread::RunThenRelease(SPluginDaemon &plugin, SSpectrometer &spectrometer,
                                   SVirtualAcquisitionEngine &engine, const char *what,
                                   const std::vector<SPluginTarget> &indexed,
                                   const std::function<void()> &steps) {
  SMailBox *log = GetMailBox();
  try {
    steps();
  } catch (const std::exception &x) {
    log->Post(plugin.Sender(), mlError, "%s is stopped by an error: %s", what, x.what());
    plugin.SDaemon::SetState(SDaemon::dsError);
    try {
      spectrometer.StopDevices();
    } catch (const std::exception &y) {
      log->Post(plugin.Sender(), mlError, "The devices could not be stopped: %s", y.what());
    }
  }
  try {
    for (const SPluginTarget &target : indexed)
      if (target.Exists())
        if (SDevice *d = spectrometer.GetDevice(target.device))
          d->ClearDataIndices(target.property);
    spectrometer.AbortDevices();
  } catch (const std::exception &x) {
    log->Post(plugin.Sender(), mlError, "The devices could not be released: %s", x.what());
  }
  SetDataSinks(spectrometer, nullptr, &engine);
  // The last store: the plug-in frees an ended worker once it sees idle or off.
  plugin.SDaemon::SetState(plugin.GetState() == SDaemon::dsStopping ? SDaemon::dsIdle : SDaemon::dsOff);
}
