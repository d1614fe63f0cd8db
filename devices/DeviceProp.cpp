#include "devices/DeviceProp.h"

#include "core/MailBox.h"
#include "devices/Device.h"

#include <climits>
#include <mutex>
#include <cmath>

namespace {
constexpr uint32_t kDeviceValuesChanged = 1024;
}

SDeviceProp::SDeviceProp(SDevice *device, const std::string &group, const std::string &name,
                         const std::string &unit, int32_t accessFlags)
    : Device(device) {
  Group = group;
  Name = name;
  Unit = unit;
  AccessFlags = accessFlags;
}

void SDeviceProp::SetValueQuiet(double x) {
  if (Device)
    Device->SetPropertyValue(Index, x, 1, nullptr, 0);
}

double SDeviceProp::SetValue(double x) {
  GetMailBox()->SetFlags(kDeviceValuesChanged);
  const double v = Clamp(x);
  if (!Device)
    return SPropImage::SetValue(v);
  // A caller may be storing a display value of this property on its own thread meanwhile (the
  // sets of a packed group follow each other without a wait): both write the status word.
  std::lock_guard<std::mutex> g(Device->ValueLock());
  return SPropImage::SetValue(v);
}

double SDeviceProp::CurrentValue() const {
  if (!Device)
    return Value;
  std::lock_guard<std::mutex> g(Device->ValueLock());
  return Value;
}

int32_t SDeviceProp::GetRoundedValue() const {
  const double t = std::trunc(Value + 0.5);
  if (std::isnan(t))
    return 0;
  if (t >= static_cast<double>(INT_MAX))
    return INT_MAX;
  if (t <= static_cast<double>(INT_MIN))
    return INT_MIN;
  return static_cast<int32_t>(t);
}
