// The spectrometer's pulse side: the ".cfp" load with the time grid it gives the built-in images,
// and the binding of the pulse channels to device outputs with their safe levels.
#include "core/ConfinedPath.h"
#include "core/MailBox.h"
#include "core/PathHelpers.h"
#include "devices/Spectrometer.h"

#include <cmath>
#include <mutex>

namespace {
const char *const kSender = "Spectrometer";

} // namespace

// Runs both on its own and as the last part of LoadConfiguration, hence its own checks and locks.
// Either check failing, or an empty name, returns before any pulse data is touched. Devices must
// already exist, since the binding at the end looks them up by name.
void SSpectrometer::Load(const std::string &folder, const std::string &patternFolder,
                         const std::string &fileName) {
  if (RefusedWhileRunning("Loading of pulse configuration", fileName))
    return;
  if (fileName.empty()) {
    GetMailBox()->Post(kSender, mlError, "%s",
                       "Pulse configuration is not loaded: no file name is given.");
    return;
  }
  std::string path;
  if (!ResolveConfinedPath(folder, fileName, path, kSender))
    return;
  std::lock_guard<TCriticalSection> pulse(PulseCS);
  std::lock_guard<TCriticalSection> guard(CS);
  // The resolved path is split for the base class, while FileName keeps the name as the caller
  // gave it.
  SPulseConfig::Load(ExtractDirectory(path), patternFolder, ExtractFileName(path));
  FileName = fileName;

  SPropImage &time = *GetPropImage(kBuiltInDevice, -2);
  if (KeepDwellTime)
    time.SetSteps(static_cast<double>(DwellTime), static_cast<double>(DwellTime), SignificantDigit);
  else
    time.SetSteps(1e-9, 0.0, SignificantDigit);
  time.SetRange(-1e5, 1e5, true);
  Changed[BuiltInItem(-2)] = 1;

  SPropImage &rep = *GetPropImage(kBuiltInDevice, -7);
  rep.SetRange(static_cast<double>(RepTimeMin), static_cast<double>(RepTimeMax), true);
  rep.SignificantDigit = SignificantDigit;
  rep.Increment = rep.Step = static_cast<double>(RepTimeIncrement);
  Changed[BuiltInItem(-7)] = 1;

  BindPulseOutputs();
}

// Turns the channel texts into device and output indices. These indices are positions in the
// device list, so a changed list calls for a new binding.
void SSpectrometer::BindPulseOutputs() {
  std::lock_guard<TCriticalSection> pulse(PulseCS);
  std::lock_guard<TCriticalSection> guard(CS);
  // The next sequence is placed, checked and sent whole.
  sent_.valid = false;
  placements_.valid = false;
  check_.valid = false;
  for (auto &command : Commands)
    for (auto &pattern : command.Patterns)
      for (auto &channel : pattern.Channels) {
        channel.SetHardChannels(channel.HardChannelText);
        // Only the low byte of Flags decides: 0x105 gives 5 and binds to outputs, 0x110 gives 16
        // and is treated as a link.
        if ((channel.Flags & 0xff) < 16) {
          // Assignment runs for each binding even after one has failed, so every missing output
          // gets its warning. A channel with no bindings counts as resolved.
          bool all = true;
          for (auto &binding : channel.HardChannels) {
            AssignOutputs(binding);
            all = all && binding.IsResolved();
          }
          channel.SetResolved(all);
        } else {
          // A derived or linked channel names another channel, not outputs.
          channel.LinkedChannel = ResolveChannelAddress(channel.HardChannelText);
        }
      }
}

// Leaves a binding either with both indices found or with both at -1, never half assigned.
void SSpectrometer::AssignOutputs(SPulse &binding) {
  binding.DeviceIndex = IndexOfDevice(binding.DeviceName);
  const SDeviceImage *device = SSpecImage::GetDevice(binding.DeviceIndex);
  if (!device) {
    binding.DeviceIndex = -1;
    binding.OutputIndex = -1;
    GetMailBox()->Post(kSender, mlWarning, "Assign: device %s was not found.",
                       binding.DeviceName.c_str());
    return;
  }
  binding.OutputIndex = device->FindOutputIndex(binding.OutputName);
  if (binding.OutputIndex < 0) {
    binding.OutputIndex = -1;
    binding.DeviceIndex = -1;
    GetMailBox()->Post(kSender, mlWarning, "Assign: output %s of device %s was not found.",
                       binding.OutputName.c_str(), binding.DeviceName.c_str());
  }
}

// Needs the indices set by BindPulseOutputs. Each device is first told that a new set of levels
// begins, then receives one level per bound output, taken from the channel's polarity.
void SSpectrometer::DeclareOutputs() {
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
    if (SDevice *d = GetDevice(i))
      d->BeginOutputLevels();
  for (auto &command : Commands)
    for (auto &pattern : command.Patterns)
      for (auto &channel : pattern.Channels)
        for (const auto &binding : channel.HardChannels) {
          SDevice *d = GetDevice(binding.DeviceIndex);
          // Unresolved bindings are passed over, as are devices at status 3 or lower;
          // LoadConfiguration applies the same limit before the safe state.
          if (!d || binding.OutputIndex < 0 || d->GetStatus() <= 3)
            continue;
          d->SetOutputLevel(binding.OutputIndex, channel.Polarity() ? 1 : 2);
        }
}
