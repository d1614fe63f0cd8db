// The spectrometer's ".cfg" file: loading the instrument from it and saving it back.
#include "core/ConfinedPath.h"
#include "core/IniFileEx.h"
#include "core/MailBox.h"
#include "core/PathHelpers.h"
#include "core/TextHelpers.h"
#include "devices/DeviceInterface.h"
#include "devices/Spectrometer.h"
#include "devices/SystemDevice.h"
#include "model/DeviceName.h"

#include <exception>
#include <mutex>

namespace {

const char *const kSender = "Spectrometer";
const char *const kMain = "spectrometer";
const char *const kSampleOptions = "subject_info_opt";
const char *const kExperimentOptions = "exper_info_opt";

// Pieces of a list value cut at any of the separators; empty pieces are dropped.
std::vector<std::string> Names(const std::string &value, const char *separators) {
  // Separators act as a set of single characters: with ", " the value "alpha, beta" is cut at the
  // comma and at the blank, giving "alpha", "" and "beta", and the empty middle piece is dropped.
  // An empty value gives an empty list.
  std::vector<std::string> pieces;
  SplitString(value, pieces, 0, separators, "");
  std::vector<std::string> names;
  for (auto &p : pieces)
    if (!p.empty())
      names.push_back(std::move(p));
  return names;
}

// The inverse of Names for comma lists: {"a", "b"} becomes "a,b" and an empty list becomes "". A
// name must hold neither a comma nor a blank, because the load cuts at both.
std::string JoinNames(const std::vector<std::string> &names) {
  std::string out;
  for (const auto &n : names) {
    if (!out.empty())
      out += ',';
    out += n;
  }
  return out;
}

// One option per key of the section, in the section's order; `required` is added when missing.
void ReadInfoOptions(SParameterFileLoader &file, const char *section, SInfoFieldOptions &options,
                     const char *required, int32_t requiredKind) {
  // The list is rebuilt from nothing, so options of an earlier configuration do not mix with those
  // of this file.
  options.clear();
  std::vector<std::string> keys;
  file.ReadSection(section, keys);
  for (const auto &key : keys) {
    SInfoFieldOption option(key);
    // Kind is preset before parsing, so a line that sets no kind leaves it at 0.
    option.kind = 0;
    try {
      option.ParseLine(file.ReadString(section, key, ""));
    } catch (const std::exception &e) {
      // A bad line costs only its own field; the remaining keys are still read.
      GetMailBox()->Post(kSender, mlError, "Information field '%s' of section '%s' is not read: %s",
                         key.c_str(), section, e.what());
      continue;
    }
    options.push_back(std::move(option));
  }
  // This also covers a required field whose line failed to parse: it was not pushed above, so it
  // is added here at the end with requiredKind. A required field that was read keeps the kind from
  // its line.
  if (!options.Contains(required)) {
    SInfoFieldOption option(required);
    option.kind = requiredKind;
    options.push_back(std::move(option));
  }
  options.SetAllChanged();
}

void WriteInfoOptions(SParameterFileLoader &file, const char *section,
                      const SInfoFieldOptions &options) {
  // Erasing first removes the keys of options that are no longer in the list; otherwise the next
  // load, which makes an option of each key, would bring them back.
  file.EraseSection(section);
  for (const auto &option : options)
    file.WriteString(section, option.name, option.GetText());
}

} // namespace

// Ties the pulse file to the configuration file: loading "demo.cfg" also loads "demo.cfp",
// resolved against the same folder.
std::string SSpectrometer::WithCfpExtension(const std::string &fileName) {
  return ChangeExtension(fileName, "cfp");
}

// Applied to the name on saving, so a caller that passes "demo.cfp" still writes "demo.cfg".
std::string SSpectrometer::WithCfgExtension(const std::string &fileName) {
  return ChangeExtension(fileName, "cfg");
}

// ---- load ----

void SSpectrometer::LoadConfiguration(const std::string &folder, const std::string &patternFolder,
                                      const std::string &fileName) {
  // The refusal and the path check both come before anything is changed, so a call turned away by
  // either leaves the present configuration in place.
  if (RefusedWhileRunning("Loading of configuration", fileName))
    return;
  // A name from a client or a file stays inside the configuration folder.
  std::string path;
  if (!fileName.empty() && !ResolveConfinedPath(folder, fileName, path, kSender))
    return;
  // With an empty file name the path is empty too, and the branch for an empty configuration below
  // is taken. From here on the previous configuration is given up, whatever the outcome of the
  // load.
  configPath_ = path;
  UnloadConfiguration();
  // Cleared only when ReadConfiguration finds no device names. The empty configuration keeps it
  // true and so still reaches rsLoaded.
  bool complete = true;
  {
    // Pulse configuration first, then the image: the order of every path that takes both.
    std::lock_guard<TCriticalSection> pulse(PulseCS);
    // Load and BindPulseOutputs lock the same two sections again on this thread while they are
    // held here, so TCriticalSection has to stay recursive.
    std::lock_guard<TCriticalSection> guard(CS);
    if (!fileName.empty()) {
      if (!FileExists(path))
        GetMailBox()->Post(kSender, mlError, "Configuration file '%s' does not exist.",
                           path.c_str());
      SIniFileEx file(path);
      GetMailBox()->Post(kSender, mlNotice, "Configuration %s is being loaded.", path.c_str());
      ConfigFileName = fileName;
      ConfigName = file.ReadString(kMain, "configname", "Unknown");
      // The interface must exist before the first device, because each device is constructed with
      // a pointer to it.
      interface_ = std::make_unique<SDeviceInterface>(&file, this);
      interface_->SetAcceptCommands(true);
      auto system = std::make_unique<SSystemDevice>("System", &file, interface_.get());
      // Ownership moves into Devices below; the device object itself stays where it is, so this
      // pointer remains usable for LoadParameters.
      SSystemDevice *raw = system.get();
      system->SetSpecImage(this);
      // The System device takes position 0. ReadConfiguration skips its name in the list and
      // WriteConfiguration starts at 1, both relying on this.
      system->Index = 0;
      Devices.push_back(std::move(system));
      raw->LoadParameters(&file);
      // Devices have to be in the list before the pulse file is loaded, because Load ends by
      // binding channels to outputs by device name.
      complete = ReadConfiguration(file, path);
      if (complete)
        Load(folder, patternFolder, WithCfpExtension(fileName));
    } else {
      // Same interface and System device as above, but with no file behind them, so no parameters
      // are loaded and the records are reset instead of read.
      interface_ = std::make_unique<SDeviceInterface>(nullptr, this);
      interface_->SetAcceptCommands(true);
      auto system = std::make_unique<SSystemDevice>("System", nullptr, interface_.get());
      system->SetSpecImage(this);
      system->Index = 0;
      Devices.push_back(std::move(system));
      ConfigFileName.clear();
      ConfigName = "Empty configuration";
      ClearConfigurationRecords();
      // The assignment goes through the base class, so only the pulse part is reset; the devices
      // and names set above are kept.
      static_cast<SPulseConfig &>(*this) = SPulseConfig();
    }
    Changed[siConfigName] = Changed[siConfigFileName] = Changed[siDeviceCount] = 1;
  }
  // The devices were made with threads of their own: every load ends in the stored mode.
  ApplyThreadMode(threadMode_);
  // Without listed devices the System device remains and the thread mode is applied, but no
  // outputs are declared and the state does not become rsLoaded.
  if (!complete)
    return;
  // Levels come first, then the safe state: DeclareOutputs tells each device the levels of its
  // bound outputs before ApplySafePulseState is called on it.
  DeclareOutputs();
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i) {
    SDevice *d = GetDevice(i);
    if (d && d->GetStatus() >= 4) {
      d->ClearCancelled();
      d->ApplySafePulseState();
    }
  }
  SetRunState(rsLoaded);
}

// Every list ends up empty except the operational modes, which keep a single "DEFAULT" entry. The
// change flags are raised even if a list was already empty.
void SSpectrometer::ClearConfigurationRecords() {
  Plugins.clear();
  Aliases.clear();
  Monitoring.clear();
  CalibrationClasses.clear();
  CalibrationTables.clear();
  OperationalModes.clear();
  OperationalModes.emplace_back("DEFAULT", "Default", true, true);
  ScopeControls.Controls.clear();
  UserControls.Controls.clear();
  SampleInfoOptions.clear();
  ExperimentInfoOptions.clear();
  AcquisitionSchemes.clear();
  for (int32_t code : {siPlugins, siAlias, siMonitoringClear, siCalibrationClasses,
                       siCalibrationTables, siOperationalModes, siScopeControls, siUserControls,
                       siSampleInfoOptions, siExperimentInfoOptions, siAcquisitionSchemes})
    Changed[code] = 1;
}

// Returns false only when the "devices" value holds no name; a device that fails to initialize is
// reported and the result is still true. Expects the caller to hold PulseCS and CS, as
// LoadConfiguration does.
bool SSpectrometer::ReadConfiguration(SParameterFileLoader &file, const std::string &) {
  const std::vector<std::string> names = Names(file.ReadString(kMain, "devices", ""), " ");
  if (names.empty()) {
    GetMailBox()->Post(kSender, mlWarning, "%s", "Create. There is no devices to initialize!");
    // Nothing of the previous configuration may stay behind.
    ClearConfigurationRecords();
    static_cast<SPulseConfig &>(*this) = SPulseConfig();
    return false;
  }
  for (const auto &name : names) {
    if (name == "System")
      continue;
    // Compared with the devices created so far, so the first entry of a name wins.
    if (IndexOfDevice(name) >= 0) {
      GetMailBox()->Post(kSender, mlError,
                         "Device '%s' is listed twice; the second entry is ignored.", name.c_str());
      continue;
    }
    if (!IsValidDeviceName(name))
      // Stored configurations keep loading; a new name must follow the rule.
      GetMailBox()->Post(kSender, mlWarning, "Device name '%s' does not follow the rule: %s",
                         name.c_str(), kDeviceNameRuleText);
    // Each device has a section named after it, and "DeviceDLL" there selects what CreateDevice
    // builds.
    const std::string type = file.ReadString(name, "DeviceDLL", "");
    GetMailBox()->Post(kSender, mlNotice, "Device '%s' (%s) initializes ...", name.c_str(),
                       type.c_str());
    try {
      if (auto device = CreateDevice(name, type, &file, true)) {
        // The index is the count before the push, that is, the position the device is about to
        // get. A device that fails takes no number: if the second of three fails, the third gets
        // index 2, after System at 0 and the first at 1.
        device->Index = SSpecImage::GetDeviceCount();
        Devices.push_back(std::move(device));
      }
    } catch (const std::exception &e) {
      GetMailBox()->Post(kSender, mlError, "Error during device '%s' initialization. %s",
                         name.c_str(), e.what());
    }
  }

  Plugins.clear();
  for (const auto &name : Names(file.ReadString("plugins", "plugins", ""), ", "))
    Plugins.emplace_back(name, file.ReadString(name, "type", ""), file.ReadString(name, "caption", ""));
  ReadAliases(file, Aliases);
  ReadMonitoring(file, Monitoring);
  ReadCalibrations(file, CalibrationClasses, CalibrationTables);
  ReadOperationalModes(file, OperationalModes);
  ScopeControls.LoadFromIni(file, "ScopeWindow", "control");
  UserControls.LoadFromIni(file, "UserControls", "control");
  ReadInfoOptions(file, kSampleOptions, SampleInfoOptions, "sample_info", 256);
  ReadInfoOptions(file, kExperimentOptions, ExperimentInfoOptions, "template", 16);
  AcquisitionSchemes.clear();
  for (const auto &name : Names(file.ReadString(kMain, "acqschemes", ""), ", ")) {
    AcquisitionSchemes.Schemes.emplace_back();
    AcquisitionSchemes.Schemes.back().ReadSection(file, name);
  }
  for (int32_t code : {siPlugins, siAlias, siMonitoringClear, siCalibrationClasses,
                       siCalibrationTables, siOperationalModes, siScopeControls, siUserControls,
                       siSampleInfoOptions, siExperimentInfoOptions, siAcquisitionSchemes})
    Changed[code] = 1;
  return true;
}

// ---- save ----

bool SSpectrometer::SaveConfiguration(const std::string &folder, const std::string &fileName) {
  // A lone separator names no file, so it is refused here before an extension is put on it.
  if (fileName.empty() || fileName == "/" || fileName == "\\") {
    GetMailBox()->Post(kSender, mlError, "%s", "Configuration is not saved: no file name is given.");
    return false;
  }
  // The load's rule: one leading "\" means "relative to the folder", a "/" is absolute.
  std::string path;
  if (!ResolveConfinedPath(folder, WithCfgExtension(fileName), path, kSender))
    return false;
  const std::string directory = ExtractDirectory(path);
  if (!directory.empty() && !ForceDirectories(directory)) {
    GetMailBox()->Post(kSender, mlError,
                       "Configuration file '%s' is not saved: its folder cannot be created.",
                       path.c_str());
    return false;
  }
  try {
    SIniFileEx file(path);
    {
      // CS is held only while the values are copied into the file object; UpdateFile runs after
      // its release, so threads waiting for CS are not delayed by it.
      std::lock_guard<TCriticalSection> guard(CS);
      WriteConfiguration(file);
    }
    file.UpdateFile();
  } catch (const std::exception &e) {
    // The message has one placeholder, so path and reason are joined, as in "lab/demo.cfg:
    // reason".
    const std::string text = path + ": " + e.what();
    GetMailBox()->Post(kSender, mlError, "Error '%s' during configuration file saving.",
                       text.c_str());
    return false;
  }
  GetMailBox()->Post(kSender, mlNotice, "Spectrometer configuration file '%s' is saved.",
                     path.c_str());
  return true;
}

// The caller holds CS, so the devices and lists written here belong to one state.
void SSpectrometer::WriteConfiguration(SParameterFileLoader &file) {
  file.WriteString(kMain, "configname", ConfigName);
  std::string devices;
  for (int32_t i = 1; i < SSpecImage::GetDeviceCount(); ++i) {
    SDeviceImage *image = SSpecImage::GetDevice(i);
    // Appended before the status test, so a device whose parameters are skipped still stays in the
    // list. The trailing blank is harmless: Names drops the empty last piece on loading.
    devices += image->Name + " ";
    file.WriteString(image->Name, "DeviceDLL", image->TypeName);
    file.WriteString(image->Name, "DeviceName", image->Model);
    file.WriteString(image->Name, "DeviceVendor", image->Vendor);
    file.WriteBool(image->Name, "IsDisabled", image->GetStatus() == 0);
    // Below status 3 only the identity keys and the IsDisabled flag above are written.
    if (image->GetStatus() < 3) {
      GetMailBox()->Post(kSender, mlNotice,
                         "Device %s state: %s. Device parameters will not be saved.",
                         image->Name.c_str(), SDeviceImage::StateName(image->GetStatus()));
      continue;
    }
    auto *device = dynamic_cast<SDevice *>(image);
    if (!device)
      continue;
    device->EnumConfigKeys(file);
    // Properties are numbered from 0 without gaps as far as this loop goes: the first null ends
    // it.
    for (int32_t k = 0; device->GetProperty(k); ++k)
      device->SaveProperty(&file, k, true);
  }
  file.WriteString(kMain, "devices", devices);
  WriteAliases(file, Aliases);
  WriteMonitoring(file, Monitoring);
  std::vector<std::string> plugins;
  for (const auto &p : Plugins) {
    file.WriteString(p.Key, "type", p.Value);
    file.WriteString(p.Key, "caption", p.Description);
    plugins.push_back(p.Key);
  }
  file.WriteString("plugins", "plugins", JoinNames(plugins));
  WriteCalibrations(file, CalibrationClasses, CalibrationTables);
  WriteOperationalModes(file, OperationalModes);
  ScopeControls.SaveToIni(file, "ScopeWindow", "control");
  UserControls.SaveToIni(file, "UserControls", "control");
  WriteInfoOptions(file, kSampleOptions, SampleInfoOptions);
  WriteInfoOptions(file, kExperimentOptions, ExperimentInfoOptions);
  std::vector<std::string> schemes;
  for (const auto &s : AcquisitionSchemes.Schemes)
    schemes.push_back(s.Name);
  // Only the names go into the main section; each scheme then writes its own section, which the
  // load finds through this list.
  file.WriteString(kMain, "acqschemes", JoinNames(schemes));
  for (const auto &s : AcquisitionSchemes.Schemes)
    s.WriteSection(file);
}
