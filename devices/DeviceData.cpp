// SDevice: data indices of the properties and the delivery of acquired traces to the
// acquisition engine of the running experiment.
#include "core/MailBox.h"
#include "devices/Device.h"
#include "devices/DeviceClock.h"
#include "devices/VirtualAcquisitionEngine.h"

#include <cmath>
#include <vector>

namespace {
// Truncation toward zero, kept inside int32 (NaN gives 0).
int32_t TruncateToInt(double x) {
  // NaN is tested first because both range comparisons are false for it, and converting it to an
  // integer is undefined.
  if (std::isnan(x))
    return 0;
  if (x >= 2147483647.0)
    return INT32_MAX;
  if (x <= -2147483648.0)
    return INT32_MIN;
  return static_cast<int32_t>(x);
}
} // namespace

// Grows the list up to n when needed and marks only the requested entry: n = 3 on an empty list
// makes four entries, but only the last has its slot written here. A negative n means entry 0.
SDataIndex *SDevice::EnsureDataIndex(int32_t index, int32_t n) {
  SDeviceProp *p = GetProperty(index);
  if (IsCancelled() || !p)
    return nullptr;
  if (n < 0)
    n = 0;
  if (p->DataIndices.size() < static_cast<std::size_t>(n) + 1)
    p->DataIndices.resize(static_cast<std::size_t>(n) + 1);
  SDataIndex &entry = p->DataIndices[n];
  entry.slot = n;
  return &entry;
}

// Never grows the list, unlike EnsureDataIndex. An unknown property or a cancelled device gives
// null silently; only an absent entry is logged.
SDataIndex *SDevice::GetDataIndex(int32_t index, int32_t n) {
  SDeviceProp *p = GetProperty(index);
  if (IsCancelled() || !p)
    return nullptr;
  if (n < 0)
    n = 0;
  if (static_cast<std::size_t>(n) < p->DataIndices.size())
    return &p->DataIndices[n];
  GetMailBox()->Post(Name.c_str(), mlError, "GetDataIndex: DataIndex %i is absent", n);
  return nullptr;
}

// The entries themselves stay, so later deliveries still find them; they skip the engine but go on
// updating the property's value.
void SDevice::ClearDataIndices(int32_t index) {
  if (SDeviceProp *p = GetProperty(index))
    for (auto &entry : p->DataIndices)
      entry.ClearDestinations();
}

// Delivers in the format named by the property's read request, whatever the caller supplies. Equal
// formats pass the caller's buffer through without a copy, and a pair of formats not handled below
// is dropped without a message.
void SDevice::PutData(int32_t index, int32_t n, void *values, int32_t count,
                      SSingleAcquisition &acquisition, int32_t givenFormat) {
  const SDeviceProp *p = GetProperty(index);
  if (!p || !values || count < 0)
    return;
  const int32_t expected = p->ReadRequest.dataFormat;
  if (expected == dfInt32 && givenFormat == dfInt32) {
    PutIntData(index, n, static_cast<int32_t *>(values), count, acquisition);
  } else if (expected == dfInt32 && givenFormat == dfDouble) {
    const double *in = static_cast<const double *>(values);
    // This buffer lives only until the branch ends, so the pointer handed on is valid for the
    // duration of the call and no longer.
    std::vector<int32_t> converted(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i)
      converted[i] = TruncateToInt(in[i]);
    PutIntData(index, n, converted.data(), count, acquisition);
  } else if (expected == dfDouble && givenFormat == dfInt32) {
    const int32_t *in = static_cast<const int32_t *>(values);
    std::vector<double> converted(in, in + count);
    PutDoubleData(index, n, converted.data(), count, acquisition);
  } else if (expected == dfDouble && givenFormat == dfDouble) {
    PutDoubleData(index, n, static_cast<double *>(values), count, acquisition);
  }
}

void SDevice::PutIntData(int32_t index, int32_t n, int32_t *values, int32_t count,
                         SSingleAcquisition &acquisition) {
  SDataIndex *entry = GetDataIndex(index, n);
  if (!entry)
    return;
  if (!entry->destinations.empty())
    if (SVirtualAcquisitionEngine *sink = GetDataSink()) {
      // Declared inside this block so that it covers just the engine's work; storing the value
      // below still counts as device time.
      SDeviceClock::SHandover clock;
      sink->ProcessIntTrace(*entry, values, count, acquisition);
      // Advanced after the call, so the engine receives the entry with the count as it stood
      // before this trace.
      entry->subCount += acquisition.traceCount;
    }
  // The last point becomes the property's value, even when no destination or engine took the
  // trace: 1, 2, 5 leaves 5. An empty trace leaves the old value.
  if (count > 0)
    GetProperty(index)->SetValue(static_cast<double>(values[count - 1]));
}

void SDevice::PutDoubleData(int32_t index, int32_t n, double *values, int32_t count,
                            SSingleAcquisition &acquisition) {
  SDataIndex *entry = GetDataIndex(index, n);
  if (!entry)
    return;
  if (!entry->destinations.empty())
    if (SVirtualAcquisitionEngine *sink = GetDataSink()) {
      SDeviceClock::SHandover clock;
      sink->ProcessDoubleTrace(*entry, values, count, acquisition);
      entry->subCount += acquisition.traceCount;
    }
  if (count > 0) {
    // The service tick reads and clears the status word under the value lock.
    std::lock_guard<std::mutex> g(ValueLock());
    // The qualified name calls the SPropImage version directly, bypassing any override in the
    // property's own class.
    GetProperty(index)->SPropImage::SetValue(values[count - 1]);
  }
}

void SDevice::ClearPointValid() {
  if (SVirtualAcquisitionEngine *sink = GetDataSink())
    sink->ClearPointValid();
}
