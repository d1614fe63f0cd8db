// The spectrometer's services for the daemons: readiness before a run, recovery, the device
// thread priority, binding experiment variables to their targets and checking their values.
#include "core/MailBox.h"
#include "devices/DeviceThread.h"
#include "devices/Spectrometer.h"
#include "experiment/Axis.h"
#include "experiment/Parameter.h"
#include "experiment/Variable.h"

namespace {
// Answers whether the devices allow a run, brings failed ones back, and ties variables to what
// they control. BindVariable turns a target's text into indices and units, with negative device
// indices for targets that are not devices; the value checks later choose their rule by such an
// index.
constexpr const char *kSender = "Spectrometer";
} // namespace

bool SSpectrometer::CheckDevicesReady() {
  for (int32_t i = 0; i < GetDeviceCount(); ++i) {
    const SDeviceImage *d = Devices[static_cast<std::size_t>(i)].get();
    if (!d)
      continue;
    // States 0 and 3 only bring a warning, while 1 and 2 refuse the run at once, so devices
    // further on are not reported.
    switch (d->GetStatus()) {
    case 3:
      GetMailBox()->Post(kSender, mlWarning, "Device '%s' is suspended.", d->Name.c_str());
      break;
    case 0:
      GetMailBox()->Post(kSender, mlWarning, "Device '%s' is disabled.", d->Name.c_str());
      break;
    case 1:
    case 2:
      return false;
    default:
      break;
    }
  }
  return true;
}

void SSpectrometer::RecoverDevices() {
  // Recovery runs with a thread per device.
  SetThreadMode(2);
  for (int32_t i = 0; i < GetDeviceCount(); ++i)
    if (SDevice *d = GetDevice(i); d && d->GetStatus() == 2)
      d->Recover();
}

void SSpectrometer::SetThreadPriority(int32_t priority) {
  // Clamped to the known range and stored even when there is no shared thread to apply it to.
  threadPriority_ = static_cast<TThreadPriority>(priority < tpIdle ? tpIdle : priority > tpTimeCritical ? tpTimeCritical : priority);
  if (sharedThread_)
    sharedThread_->SetPriority(threadPriority_);
}

void SSpectrometer::BindVariable(SVariable &v) {
  if (v.deviceIndex == kBuiltInDevice) {
    for (int k = 0; k < 6; ++k)
      if (kBuiltInCodes[k] == v.propertyIndex) {
        v.SetUnits(BuiltIn[k].Unit);
        return;
      }
    v.SetUnits("");
    return;
  }
  // Splits at the first '@': "Gain@Amp" gives property "Gain" and device "Amp". Without one the
  // device is -1 and the alias and shape lookups follow.
  const std::size_t at = v.target.find('@');
  const std::string property = at == std::string::npos ? v.target : v.target.substr(0, at);
  const std::string device = at == std::string::npos ? std::string() : v.target.substr(at + 1);
  v.deviceIndex = at == std::string::npos ? -1 : IndexOfDevice(device);
  std::string aliasProperty;
  // Also reached when the named device is not found; the alias is looked up by the whole target.
  if (v.deviceIndex < 0) {
    // An alias names "property@device" of its own.
    if (auto alias = Aliases.find(v.target); alias != Aliases.end()) {
      const std::string &text = alias->second.Value;
      const std::size_t a = text.find('@');
      if (a != std::string::npos) {
        v.deviceIndex = IndexOfDevice(text.substr(a + 1));
        aliasProperty = text.substr(0, a);
      }
    }
  }
  if (v.deviceIndex < 0) {
    // Last resort: the text as the address of a shape parameter. If that fails too, both indices
    // become -1.
    int command = -1, pattern = -1, parameter = -1, element = 0;
    if (SPropImage *p = ResolveShapeAddress(v.target, command, pattern, parameter, element)) {
      v.deviceIndex = kDeviceShapeParameter;
      v.propertyIndex = parameter;
      v.commandIndex = command;
      v.patternIndex = pattern;
      v.shapeElement = element;
      v.SetUnits(p->Unit);
      v.Compile();
    } else {
      v.deviceIndex = -1;
      v.propertyIndex = -1;
    }
    return;
  }
  const SDeviceImage *d = Devices[static_cast<std::size_t>(v.deviceIndex)].get();
  v.propertyIndex = d ? d->FindPropIndex(aliasProperty.empty() ? property : aliasProperty) : -1;
  // An unknown property unbinds the device too, so no half-bound variable is left.
  if (v.propertyIndex < 0) {
    v.deviceIndex = -1;
    return;
  }
  if (const SPropImage *p = d->GetPropImage(v.propertyIndex))
    v.SetUnits(p->Unit);
  v.Compile();
}

// A variable that is not a parameter axis accepts any value.
bool SSpectrometer::CheckVariableValue(SVariable &v, double value) {
  return !SAxis::AsParameter(&v) || CheckTargetValue(SVariableTarget(v), value);
}

// Unbound targets refuse every value and devices judge their own. Of the remaining targets only
// built-in property -7 has limits, both ends included.
bool SSpectrometer::CheckTargetValue(const SVariableTarget &t, double value) {
  if (!t.bound)
    return false;
  if (t.device >= 0) {
    SDevice *d = GetDevice(t.device);
    return d ? d->CheckRange(t.property, value, true) : false;
  }
  if (t.device == kBuiltInDevice && t.property == -7)
    return value >= static_cast<double>(RepTimeMin) && value <= static_cast<double>(RepTimeMax);
  return true;
}
