/*
 * Builds a device from a fixed property table and carries out each write to it directly in
 * SetPropertyValue. The table row, the property index and the switch case share one numbering.
 * Count writes raise atomic flags, which the run loop collects with TakeRepetitionFlag or resets
 * together; delay writes pass through DelayValue before they sleep or move the counter's deadline.
 */
#include "devices/SystemDevice.h"

#include "core/CounterEvent.h"
#include "core/MailBox.h"
#include "devices/DeviceTimeBase.h"

#include <cmath>

namespace {
struct SSystemProperty {
  const char *name;
  const char *unit;
  double maximum;
  bool time;
  const char *help; // null: the base description only
};

// The rows must follow the order of the enum. A missing row would still compile and leave a null
// name at the end.
constexpr SSystemProperty kProperties[SSystemDevice::spCount] = {
    {"Shots", "", 1e7, false, "Number of shots in experiment."},
    {"XReps", "", 1e7, false, "Number of repetitions for X axis."},
    {"YReps", "", 1e7, false, "Number of repetitions for Y axis."},
    {"ZReps", "", 1e7, false, "Number of repetitions for Z axis."},
    {"Sum1Reps", "", 1e7, false, "Number of repetitions for the first Sum axis."},
    {"Sum2Reps", "", 1e7, false, "Number of repetitions for the second Sum axis."},
    {"i", "", 1e7, false, "General purpose index."},
    {"j", "", 1e7, false, "General purpose index."},
    {"k", "", 1e7, false, "General purpose index."},
    {"ArmDelay", "s", 10, true, nullptr},
    {"MTDelay", "s", 100, true, "Delay synchronized with experiment."},
    {"Wait", "s", 10, true, "An asynchroneous delay."},
    {"Time", "s", 1e6, true, "Forces program to wait until this time from the beginning."},
};
} // namespace

SSystemDevice::SSystemDevice(const std::string &name, SParameterFileLoader *file,
                             SDeviceInterface *registry)
    : SDevice(name, file, registry) {
  Description = "Corvane";
  DriverVersion = "2.0";
  for (int32_t i = 0; i < spCount; ++i) {
    const SSystemProperty &d = kProperties[i];
    const int32_t access =
        i == spK ? SPropImage::afWrite | SPropImage::afMultipleWrite : SPropImage::afWrite;
    // Properties are added in table order, which lets GetProperty find them by the enum value.
    SDeviceProp *p = AddProperty("General", d.name, d.unit, access);
    if (d.time)
      p->SetSteps(0.01, 0.001, -3);
    else
      p->SetSteps(1, 1, 0);
    p->SetRange(0.0, d.maximum, true);
    // Assigned directly, not through SetPropertyValue, so construction neither sleeps nor raises a
    // count flag.
    p->Value = d.time ? 0.01 : 0.0;
  }
}

SSystemDevice::~SSystemDevice() = default;

std::string SSystemDevice::GetInfo(int32_t kind, int32_t index) {
  std::string text = SDevice::GetInfo(kind, index);
  if (kind == 1 && index >= 0 && index < spCount && kProperties[index].help)
    text += kProperties[index].help;
  return text;
}

// The property's current maximum decides, with the table as fallback. For Wait with a maximum of
// 10, a value of 12 gives 10 and -1 gives 0, each with a warning; 3 passes silently.
double SSystemDevice::DelayValue(int32_t index, double value) {
  const SDeviceProp *p = GetProperty(index);
  const double maximum = p ? p->Maximum : kProperties[index].maximum;
  double used = value;
  if (std::isnan(value) || value < 0.0)
    used = 0.0;
  else if (value > maximum)
    used = maximum;
  if (used != value || std::isnan(value))
    GetMailBox()->Post(Name.c_str(), mlWarning, "'%s' value (%g s) is out of range; %g s is used.",
                       kProperties[index].name, value, used);
  return used;
}

void SSystemDevice::SetPropertyValue(int32_t index, double value, uint8_t, SCounterEvent *counter,
                                     int32_t) {
  // An index past the last property, such as 13, stores no value and only reports a changed
  // structure.
  if (index > spTime) {
    structureChanged_.store(true, std::memory_order_relaxed);
    return;
  }
  SDeviceProp *p = GetProperty(index);
  if (!p)
    return;
  switch (index) {
  case spShots:
  case spXReps:
  case spYReps:
  case spZReps:
  case spSum1Reps:
  case spSum2Reps:
    p->SetValue(value);
    // The counts are properties 0 to 5, so the index is also the flag's position: writing ZReps
    // sets flag 3 along with the structure flag.
    repetition_[index].store(true, std::memory_order_relaxed);
    structureChanged_.store(true, std::memory_order_relaxed);
    break;
  case spI:
  case spJ:
  case spK:
    break; // a target with no effect
  // The value is only stored; no sleep or deadline change happens here.
  case spArmDelay:
    p->SetValue(value);
    break;
  case spMTDelay: {
    const double delay = DelayValue(index, value);
    // Only the deadline gets the limited delay, while the property is handed the value as written:
    // with a maximum of 100, 150 extends the deadline by 100.
    if (counter)
      counter->ExtendDeadline(static_cast<long double>(delay));
    p->SetValue(value);
    break;
  }
  case spWait:
    // Fractions of a millisecond are cut off: 0.0125 s sleeps 12 ms. The limiting also matters for
    // the cast, as a negative number or NaN has no defined unsigned result.
    DeviceSleep(static_cast<uint32_t>(std::trunc(DelayValue(index, value) * 1000.0)));
    p->SetValue(value);
    break;
  case spTime: {
    const double delay = DelayValue(index, value);
    // Counted from the start, unlike MTDelay, which extends the present deadline.
    if (counter)
      counter->SetDeadlineFromStart(static_cast<long double>(delay));
    p->SetValue(value);
    break;
  }
  default: break;
  }
}

int32_t SSystemDevice::LoadParameters(SParameterFileLoader *file) {
  // Set before the base replays the stored values, so they are applied with the device already in
  // state 4.
  SetState(4);
  return SDevice::LoadParameters(file);
}

void SSystemDevice::ClearRepetitionFlags() {
  structureChanged_.store(false, std::memory_order_relaxed);
  for (auto &f : repetition_)
    f.store(false, std::memory_order_relaxed);
}

bool SSystemDevice::GetRepetitionFlag(int32_t index) const {
  return index >= 0 && index < 6 && repetition_[index].load(std::memory_order_relaxed);
}

bool SSystemDevice::TakeRepetitionFlag(int32_t index) {
  // The exchange reads and clears in one step, so a write arriving between the two cannot be lost.
  // The structure flag is left alone.
  return index >= 0 && index < 6 && repetition_[index].exchange(false, std::memory_order_relaxed);
}
