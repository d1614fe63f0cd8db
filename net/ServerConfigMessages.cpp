// The dispatcher's configuration messages: loading and saving the spectrometer and pulse
// configurations, sending them, a client's edits of either, and the calibration tables an edit
// applies as console lines.
#include "net/Server.h"

#include "core/DataBlock.h"
#include "core/PathHelpers.h"
#include "devices/Spectrometer.h"
#include "engine/Demon.h"
#include "experiment/Experiment.h"
#include "net/CalibrationLine.h"
#include "ppl/Compiler.h"
#include "ppl/VirtChannel.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// The image's change mask: any bit makes the service tick send the image's changed items.
constexpr int32_t kImageEdited = 1;
// The pulse configuration's change word, likewise.
constexpr int32_t kPulseConfigEdited = 1;

bool IsConfigurationMode(int32_t mode) { return mode == 0 || mode == 2; }

} // namespace

void SServer::RegisterPulseCommands() {
  Compiler->Clear();
  for (const SPulseCommand &c : Spectrometer->Commands)
    Compiler->AddPulseCommand(c.GetName(), c.ArgumentCount());
}

void SServer::MarkPulseConfigurationChanged() {
  std::lock_guard<TCriticalSection> guard(Spectrometer->CS);
  Spectrometer->ChangedMask |= kPulseConfigEdited;
}

void SServer::MarkImageChanged() {
  std::lock_guard<TCriticalSection> guard(Spectrometer->CS);
  Spectrometer->Status |= kImageEdited;
}

bool SServer::ReadConfigurationRequest(STCPIPSerialBlock &request, const SServerContext *context,
                                       int32_t &flags, std::string &folder, std::string &cfg,
                                       std::string &cfp, bool &named) {
  std::string name;
  FindIntAndStringItems(request, 0, flags, 1, name);
  folder = MakePath(flags & 0xFF, "");
  named = !name.empty();
  if (!named) {
    // The names the current configurations were loaded by, relative to their folder.
    cfg = Spectrometer->ConfigFileName;
    cfp = Spectrometer->GetFileName();
    return true;
  }
  std::string checked;
  if (!ClientPath(flags, name, context, checked))
    return false;
  cfg = cfp = name;
  return true;
}

void SServer::HandleLoadConfiguration(STCPIPSerialBlock &request, SServerContext *context) {
  int32_t flags = 0;
  std::string folder, cfg, cfp;
  bool named = false;
  if (!ReadConfigurationRequest(request, context, flags, folder, cfg, cfp, named))
    return;
  const int32_t mode = flags >> 8;
  const std::string patternFolder = MakePath(5, "");
  // A named load takes the name for the pulse configuration only with bit 0x100.
  if (named && !(flags & 0x100))
    cfp.clear();
  if (IsConfigurationMode(mode)) {
    if (cfg.empty())
      return;
    if (!ConfigurationChangeAllowed("Configuration load"))
      return;
    // The plug-ins go with the devices they drive and come back with the new configuration.
    UnloadPlugins();
    Spectrometer->LoadConfiguration(folder, patternFolder, cfg);
  } else if (mode == 1) {
    if (cfp.empty() && cfg.empty())
      return;
    if (!ConfigurationChangeAllowed("Pulse configuration load"))
      return;
    Spectrometer->Load(folder, patternFolder, cfp.empty() ? cfg : cfp);
  }
  // The compiler knows the pulse commands of the configuration now loaded.
  RegisterPulseCommands();
  Experiment->itemFlags[SExperiment::sidProgText] = 1;
  {
    SCustomExperimentDaemonImage::SImageGuard lock(*Daemon);
    Daemon->SetExperiment(Experiment.get());
    Daemon->SetJobList(&Queue);
    Daemon->SetSampleInfo(Spectrometer->SampleInfoOptions);
  }
  if (IsConfigurationMode(mode))
    LoadPlugins(folder, cfg);
  // The experiment, prepared for the new instrument, goes back to the requester; every
  // plug-in goes out with the next report.
  SDataBlock info(tcpInfoTPLEXPfile);
  ProcessBlock(info, context);
  SDataBlock plugins(tcpInfoPlugins);
  ProcessBlock(plugins, context);
  SendConfiguration(tcpLoadCFGCFPfile, context);
}

void SServer::SendConfiguration(int32_t requestType, const SServerContext *context) {
  auto *reply = new STCPIPSerialBlock(tcpInfoCFGCFPfile);
  Spectrometer->WriteAllAndClearChanged(*reply);
  reply->SetTarget(context && requestType == tcpInfoCFGCFPfile ? context->ClientId : -1);
  PostAll(reply);
}

void SServer::HandleSaveConfiguration(STCPIPSerialBlock &request, SServerContext *context) {
  int32_t flags = 0;
  std::string folder, cfg, cfp;
  bool named = false;
  if (!ReadConfigurationRequest(request, context, flags, folder, cfg, cfp, named))
    return;
  const int32_t mode = flags >> 8;
  // A named save writes the configuration in modes 0 and 2, else the pulse configuration.
  if (named)
    (IsConfigurationMode(mode) ? cfp : cfg).clear();
  if ((IsConfigurationMode(mode) && cfg.empty()) || (mode == 1 && cfp.empty()))
    return;
  if (mode == 2 && cfp.empty())
    cfp = SSpectrometer::WithCfpExtension(cfg);
  if (IsConfigurationMode(mode) && Spectrometer->SaveConfiguration(folder, cfg))
    SavePluginSettings(folder, SSpectrometer::WithCfgExtension(cfg));
  if (mode == 1 || mode == 2)
    Spectrometer->SPulseConfig::Save(folder, cfp);
}

void SServer::KeepDevicesWhileActive(STCPIPSerialBlock &request) {
  std::vector<SSerialBlock> items;
  request.Unpack(items);
  auto deletes = [](const SSerialBlock &item) {
    // A removal, or a whole new device list (every device goes first).
    return item.Tag == SSpecImage::siRemoveDevice || item.Tag == SSpecImage::siDeviceCount;
  };
  bool any = false;
  for (const auto &item : items)
    any = any || deletes(item);
  if (!any || ConfigurationChangeAllowed("Device deletion"))
    return;
  // The rest of the edit still applies.
  std::vector<SSerialBlock> kept;
  kept.reserve(items.size());
  for (auto &item : items)
    if (!deletes(item))
      kept.push_back(std::move(item));
  request.Pack(kept);
}

void SServer::HandleConfigurationEdit(STCPIPSerialBlock &request) {
  KeepDevicesWhileActive(request);
  const int32_t mask = Spectrometer->SSpecImage::ApplyParameters(request);
  if (mask & SSpecImage::smDeviceList) {
    // Devices came or went: the experiment binds to the new ones, the pulse channels too.
    Daemon->PrepareExperiment(Experiment.get());
    Spectrometer->BindPulseOutputs();
    MarkPulseConfigurationChanged();
  }
  bool edited = false, sampleInfo = false;
  {
    std::lock_guard<TCriticalSection> guard(Spectrometer->CS);
    const int32_t *changed = Spectrometer->Changed;
    sampleInfo = changed[SSpecImage::siSampleInfoOptions] != 0;
    edited = sampleInfo || changed[SSpecImage::siCalibrationTables] ||
             changed[SSpecImage::siCalibrationClasses] || changed[SSpecImage::siOperationalModes] ||
             changed[SSpecImage::siPlugins] || changed[SSpecImage::siExperimentInfoOptions];
  }
  if (edited)
    MarkImageChanged();
  if (mask & SSpecImage::smCalibration)
    ApplyCalibrations();
  if (sampleInfo) {
    SCustomExperimentDaemonImage::SImageGuard lock(*Daemon);
    Daemon->SetSampleInfo(Spectrometer->SampleInfoOptions);
  }
}

void SServer::HandlePulseConfigurationEdit(STCPIPSerialBlock &request) {
  const int32_t mask = Spectrometer->ApplyPulseParameters(request);
  if (mask & cmSource) {
    // Shapes read from files take the files' data anew.
    const std::string patternFolder = MakePath(5, "");
    std::lock_guard<TCriticalSection> pulse(Spectrometer->PulseCS);
    for (SPulseCommand &command : Spectrometer->Commands)
      for (SPattern &pattern : command.Patterns)
        pattern.LoadUserPattern(patternFolder);
  }
  if (mask & cmStructure) {
    Spectrometer->BindPulseOutputs();
    RegisterPulseCommands();
    MarkPulseConfigurationChanged();
  }
  if (mask & cmTiming) {
    // The run loop reprograms the sequence at its next point.
    SetFlags(512);
    MarkPulseConfigurationChanged();
  }
  if (mask & cmTimeBase)
    MarkImageChanged();
}

void SServer::ApplyCalibrations() {
  std::vector<std::string> tables;
  {
    std::lock_guard<TCriticalSection> guard(Spectrometer->CS);
    for (const auto &[name, cls] : Spectrometer->CalibrationClasses)
      if (cls.ItemFlags[3])
        tables.push_back(cls.ActiveTable);
  }
  for (const auto &table : tables)
    ApplyCalibrationTable(table);
}

void SServer::ApplyCalibrationTable(const std::string &tableName) {
  // The lines are built under the image's lock and run after it: each assignment takes the
  // locks of what it sets.
  std::vector<std::string> lines;
  {
    std::lock_guard<TCriticalSection> guard(Spectrometer->CS);
    const auto table = Spectrometer->CalibrationTables.find(tableName);
    if (table == Spectrometer->CalibrationTables.end())
      return;
    const SCalibrationTable &t = table->second;
    const auto cls = Spectrometer->CalibrationClasses.find(t.ClassName);
    if (cls == Spectrometer->CalibrationClasses.end())
      return;
    if (t.ActiveRow < 0 || std::size_t(t.ActiveRow) >= t.Rows.size())
      return;
    const SCalibrationTable::Row &row = t.Rows[std::size_t(t.ActiveRow)];
    const auto &columns = cls->second.Fields;
    const std::size_t n = std::min(row.size(), columns.size());
    lines.reserve(n);
    std::string line, why;
    for (std::size_t k = 0; k < n; ++k) {
      if (CalibrationLine(row[k].Value, columns[k].Target, line, why)) {
        lines.push_back(std::move(line));
        continue;
      }
      // Only this column is left out.
      Post("Server", mlError, "Calibration table '%s', row %d, column %d ('%s'): %s; the column is skipped.",
           tableName.c_str(), int(t.ActiveRow), int(k), columns[k].Name.c_str(), why.c_str());
    }
  }
  // The engine's own lines: each runs as a console command would, a failing one reported by
  // the console, and the next still runs.
  for (const auto &line : lines)
    ExecuteConsoleLine(line);
}
