// What the engine's service tick reports of the instrument: the image's and the pulse
// configuration's changes, each written and cleared in one step.
#include "devices/Spectrometer.h"

#include "core/DataBlock.h"
#include "core/SerialBlock.h"
#include "devices/Device.h"

#include <mutex>
#include <vector>

namespace {
// An item list with no item: its tag and its size.
constexpr std::size_t kEmptyList = 8;
} // namespace

bool SSpectrometer::TakeImageChanges(STCPIPSerialBlock &message) {
  // The property values are set under their device's value lock: none changes between the
  // write and the clear, so no change is cleared unsent.
  std::lock_guard<TCriticalSection> guard(CS);
  std::vector<std::unique_lock<std::mutex>> values;
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
    if (SDevice *d = GetDevice(i))
      values.emplace_back(d->ValueLock());
  WriteMessageItems(message, true, [&](SSerialWriter &items) { WriteItems(items, true); });
  if (message.Data.size() <= kEmptyList)
    return false;
  SSpecImage::ClearChanged();
  return true;
}

bool SSpectrometer::TakePulseChanges(STCPIPSerialBlock &message) {
  // A sequence being built holds the pulse configuration: its changes wait for a later tick.
  std::unique_lock<TCriticalSection> pulse(PulseCS, std::try_to_lock);
  if (!pulse.owns_lock())
    return false;
  std::lock_guard<TCriticalSection> guard(CS);
  SPulseConfig::WriteSerialBlock(message, true);
  if (message.Data.size() <= kEmptyList)
    return false;
  SPulseConfig::ClearChanged();
  return true;
}
