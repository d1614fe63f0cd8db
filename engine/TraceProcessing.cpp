// Trace processing of the daemon's acquisition engine: baseline, scope trace, reduction or
// transform, and the writes into data and decision streams, for int32 and double traces.
#include "core/ByteCoding.h"
#include "core/CVException.h"
#include "core/MailBox.h"
#include "core/SignalMath.h"
#include "engine/AcquisitionManager.h"
#include "experiment/ExperimentStreaming.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace {

constexpr const char *kSender = "Acquisition";

// A half-open range of point indexes, always 0 <= start <= end <= n.
struct SRange {
  int32_t start = 0;
  int32_t end = 0;
  int32_t Size() const { return end - start; }
};

// [first, first + width) cut to the trace; the sum is formed in 64 bits so that no window
// from a file or a client can overflow it.
SRange Cut(int64_t first, int64_t width, int32_t n) {
  const int64_t start = std::clamp<int64_t>(first, 0, n);
  const int64_t end = std::clamp<int64_t>(first + width, start, n);
  return {static_cast<int32_t>(start), static_cast<int32_t>(end)};
}

// Values stored into an int trace: truncated toward zero, saturated to the int32 range, NaN 0.
inline int32_t ToInt32(double x) {
  // NaN is the one value that differs from itself. It has to go first, because it would fail both
  // range tests below and reach the cast, which is undefined for NaN and for values beyond int32.
  if (!(x == x))
    return 0;
  if (x >= 2147483647.0)
    return INT32_MAX;
  if (x <= -2147483648.0)
    return INT32_MIN;
  // Only values inside the range get here, so the cast just drops the fraction: 2.7 gives 2 and
  // -2.7 gives -2.
  return static_cast<int32_t>(x);
}

template <class T> inline T Store(double x) {
  if constexpr (std::is_same_v<T, double>)
    return x;
  else
    return ToInt32(x);
}

// i times v[i] and i times i: in int64 on the int path, so no product overflows.
template <class T> inline double Product(int32_t i, T value) {
  if constexpr (std::is_same_v<T, double>)
    return static_cast<double>(i) * value;
  else
    return static_cast<double>(static_cast<int64_t>(i) * value);
}

template <class T>
void SubtractBaseline(T *v, int32_t n, SRange window, const SScopeIntegration &scope) {
  const int32_t option = scope.value[sidBOption];
  if (option != 0 && option != 1)
    return;
  SRange parts[2];
  int count = 0;
  // A negative first point switches that region off. Two overlapping regions are both summed, so
  // the shared points weigh twice.
  if (scope.value[sidBFirstPoint] >= 0)
    parts[count++] = Cut(scope.value[sidBFirstPoint], scope.value[sidBWidth], n);
  if (scope.value[sidBFirstPoint1] >= 0)
    parts[count++] = Cut(scope.value[sidBFirstPoint1], scope.value[sidBWidth1], n);
  int64_t samples = 0;
  for (int k = 0; k < count; ++k)
    samples += parts[k].Size();
  // Option 0 subtracts the mean of the regions; without a single sample there is nothing to divide
  // by and the trace stays as it is.
  if (option == 0) {
    if (samples <= 0)
      return;
    double sy = 0;
    for (int k = 0; k < count; ++k)
      for (int32_t i = parts[k].start; i < parts[k].end; ++i)
        sy += static_cast<double>(v[i]);
    const double mean = sy / static_cast<double>(samples);
    for (int32_t i = window.start; i < window.end; ++i)
      v[i] = Store<T>(static_cast<double>(v[i]) - mean);
    return;
  }
  // Option 1 fits a straight line, for which one sample is not enough.
  if (samples <= 1)
    return;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int k = 0; k < count; ++k)
    for (int32_t i = parts[k].start; i < parts[k].end; ++i) {
      sx += i;
      sy += static_cast<double>(v[i]);
      sxx += Product<int32_t>(i, i);
      sxy += Product<T>(i, v[i]);
    }
  const double N = static_cast<double>(samples);
  // Least-squares line over absolute point indexes, so the same i can be used for the subtraction.
  // Values 10, 12, 14, 16 at points 0 to 3 give sx 6, sy 52, sxx 14, sxy 88, hence slope (88 - 78)
  // / (14 - 9) = 2 and intercept (52 - 12) / 4 = 10.
  const double slope = (sxy - sx * sy / N) / (sxx - sx * sx / N);
  const double intercept = (sy - slope * sx) / N;
  for (int32_t i = window.start; i < window.end; ++i)
    v[i] = Store<T>(static_cast<double>(v[i]) - (i * slope + intercept));
}

// The reduction of the window to one value; false for a kind that reduces nothing.
template <class T>
bool Reduce(const T *v, SRange window, int32_t kind, double xStep, T &result) {
  const double width = window.Size();
  switch (kind) {
  case SAcquisitionManager::kKindMean:
    if constexpr (std::is_same_v<T, double>) {
      double sum = 0;
      for (int32_t i = window.start; i < window.end; ++i)
        sum += v[i];
      result = sum / width;
    } else {
      // A 64-bit sum holds any int32 trace whose length is an int32. The mean is then truncated: a
      // sum of 7 over 2 points stores 3.
      int64_t sum = 0;
      for (int32_t i = window.start; i < window.end; ++i)
        sum += v[i];
      result = ToInt32(static_cast<double>(sum) / width);
    }
    return true;
  case SAcquisitionManager::kKindPeakToPeak:
    if constexpr (std::is_same_v<T, double>) {
      double lo = 1e300, hi = -1e300;
      for (int32_t i = window.start; i < window.end; ++i) {
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
      }
      result = hi - lo;
    } else {
      // The spread of int32 values can reach 4294967295, so the difference is taken in 64 bits and
      // saturated when stored.
      int64_t lo = 2147483647, hi = -2147483647;
      for (int32_t i = window.start; i < window.end; ++i) {
        lo = std::min<int64_t>(lo, v[i]);
        hi = std::max<int64_t>(hi, v[i]);
      }
      result = ToInt32(static_cast<double>(hi - lo));
    }
    return true;
  case SAcquisitionManager::kKindRMS: {
    double sum = 0;
    for (int32_t i = window.start; i < window.end; ++i) {
      const double x = static_cast<double>(v[i]);
      sum += x * x;
    }
    // The mean square is also divided by the point spacing before the root: values 3 and 4 with
    // xStep 0.5 give sqrt(25 / 2 / 0.5) = 5.
    result = Store<T>(std::sqrt(sum / width / xStep));
    return true;
  }
  default:
    return false;
  }
}

// Buffers built under the engine lock and pushed once it is released; whatever is not handed
// over is freed.
struct SPendingPushes {
  std::vector<SStreamBuffer> buffers;
  std::size_t handedOver = 0;
  // Runs on early returns and exceptions too, so a buffer built before a later destination throws
  // is still freed.
  ~SPendingPushes() {
    for (std::size_t i = handedOver; i < buffers.size(); ++i)
      buffers[i].Release();
  }
};

// Serialised access to what other threads may change on a stream between traces.
struct SStreamReadGuard {
  explicit SStreamReadGuard(const SDataStream &s) : stream(s) { stream.readLock.BeginRead(); }
  ~SStreamReadGuard() { stream.readLock.EndRead(); }
  const SDataStream &stream;
};

} // namespace

// Both entry points share one template and work in the caller's array: afterwards it holds the
// baseline-corrected, reduced or transformed values.
void SAcquisitionManager::ProcessIntTrace(const SDataIndex &index, int32_t *values, int32_t count,
                                          SSingleAcquisition &acquisition) {
  Process(index, values, count, acquisition);
}

void SAcquisitionManager::ProcessDoubleTrace(const SDataIndex &index, double *values,
                                             int32_t count, SSingleAcquisition &acquisition) {
  Process(index, values, count, acquisition);
}

template <class T>
void SAcquisitionManager::Transform(T *v, int32_t n, SSingleAcquisition &acquisition) {
  const int64_t m = 2 * static_cast<int64_t>(LargestPowerOfTwo(n));
  if (!GrowWorkBuffers(m))
    throw CVException("FFT trace of " + std::to_string(n) + " points is too long.");
  double *in = work_[0], *re = work_[1], *im = work_[2];
  for (int32_t i = 0; i < n; ++i)
    in[i] = static_cast<double>(v[i]);
  std::fill(in + n, in + m, 0.0);
  FFT(in, nullptr, re, im, static_cast<int>(m), false);
  // Turns the point spacing into the bin spacing, for example 0.001 with m = 256 into 3.90625.
  // WriteDestinations later hands this new step to the streams, so it must follow the transform.
  acquisition.xStep = 1.0 / (acquisition.xStep * static_cast<double>(m));
  for (int32_t i = 0; i < n; ++i)
    v[i] = Store<T>(std::sqrt(re[i] * re[i] + im[i] * im[i]));
}

template <class T>
void SAcquisitionManager::WriteDestinations(const SDataIndex &index, const T *v, int32_t w,
                                            SSingleAcquisition &acquisition,
                                            std::vector<SStreamBuffer> &pushes) {
  const std::size_t streamCount = streams->size();
  const std::size_t decisionCount = decisionStreams ? decisionStreams->size() : 0;
  const bool accumulate = (acquisition.traceCount & 0xFF) != 0;
  for (const SStreamDest &target : index.destinations) {
    const int64_t t = target.target;
    if (t >= 0 && static_cast<uint64_t>(t) < streamCount) {
      SDataStream *stream = (*streams)[static_cast<std::size_t>(t)].get();
      if (!stream)
        continue;
      SStreamDest dest = target; // the int write moves its trace offset; the routing stays
      if constexpr (std::is_same_v<T, double>)
        stream->SetDoubleData(dest, v, static_cast<uint32_t>(w), accumulate);
      else
        stream->SetIntData(dest, v, static_cast<uint32_t>(w));
      // Both answers are taken under the read lock and acted on after it is released, so the
      // setters below run without that lock held.
      bool dwellDiffers, wantsHz;
      {
        SStreamReadGuard guard(*stream);
        dwellDiffers = stream->dwellTime != acquisition.xStep;
        wantsHz = index.traceKind == kKindFFT && stream->onSignalAxis && stream->xUnit != "Hz";
      }
      if (dwellDiffers) {
        stream->SetDwellTime(acquisition.xStep);
        GetMailBox()->SetFlags(kRequestDwellTime);
      }
      if (wantsHz)
        stream->SetXUnit("Hz");
      if (streamRawTraces && saveStream && w > 0) {
        SStreamBuffer buffer(SFileID(), stream->name,
                             static_cast<int32_t>(target.offset + int64_t(stream->globalOffset)),
                             acquisition.xStep, streamMask);
        pushes.push_back(buffer);
        // Allocation comes after the buffer has joined the list, so the memory belongs to the
        // stored element that the pending list frees. Each point takes four bytes as a float;
        // point 3 starts at byte 12.
        pushes.back().Allocate(4 * w);
        char *out = pushes.back().data;
        const double scale = target.scale;
        for (int32_t i = 0; i < w; ++i)
          corvane::PutFloat(out + 4 * i, static_cast<float>(static_cast<double>(v[i]) * scale));
      }
    } else if (t >= kDecisionTarget && static_cast<uint64_t>(t - kDecisionTarget) < decisionCount) {
      (*decisionStreams)[static_cast<std::size_t>(t - kDecisionTarget)].Evaluate(
          static_cast<double>(v[0]));
    }
  }
}

template <class T>
void SAcquisitionManager::Process(const SDataIndex &index, T *v, int32_t n,
                                  SSingleAcquisition &acquisition) {
  // Declared before the lock scope so that it outlives it: buffers left over are released with the
  // engine unlocked.
  SPendingPushes pending;
  bool warnEmpty = false;
  int32_t emptyFirst = 0, emptyWidth = 0;
  {
    std::lock_guard guard(engineLock);
    if (!streams || n <= 0 || !v)
      return;
    const int32_t kind = index.traceKind;
    const bool integrating = (kind & kKindIntegrating) != 0;
    // The integration window; a window past the end keeps the last point.
    SRange window{0, n};
    if (integrating && n >= 2) {
      // With n = 100, first 150 and width 10, first becomes 99 and the width 160 - 99 = 61, which
      // Cut trims to [99, 100). The end of the window stays where the settings put it.
      const int64_t first = std::min<int64_t>(scopeIntegration.value[sidIFirstPoint], n - 1);
      window = Cut(first, int64_t(scopeIntegration.value[sidIFirstPoint]) +
                              scopeIntegration.value[sidIWidth] - first, n);
    }
    const int32_t w = std::clamp(index.traceWeightCount, 0, n);

    // A one-point double trace is left out: with option 0 and a region over point 0 it would be
    // its own baseline and become 0.
    if (std::is_same_v<T, int32_t> || n >= 2)
      SubtractBaseline(v, n, window, scopeIntegration);

    // The scope takes the trace after the baseline but before reduction or transform, which
    // overwrite v. Its copy of the acquisition likewise still has the step from before an FFT.
    SScopeTrace *scope = ScopeTraceAt(index.dataChannel);
    if (scope && scope->selectedSlot == index.slot && scope->state == SScopeTrace::kCollecting) {
      scope->Accumulate(v, n);
      // The two types differ at accumulations = 1: a double trace completes at subCount 0, an int
      // trace once the scope's count reaches 1.
      const bool complete =
          std::is_same_v<T, double>
              ? (accumulations < 2 && index.subCount == 0) ||
                    (accumulations >= 2 && scope->count >= accumulations)
              : (accumulations == 0 && index.subCount == 0) ||
                    (accumulations >= 1 && scope->count >= accumulations);
      if (complete)
        scope->Complete(n);
      scope->length = n;
      scope->acquisition.Assign(acquisition);
    }

    // A single point is already its own result. Otherwise only v[0] is replaced; the later points
    // keep their baseline-corrected values.
    if (integrating && n != 1) {
      if (window.Size() > 0) {
        T result{};
        if (Reduce(v, window, kind, acquisition.xStep, result))
          v[0] = result;
      } else if (!warnedEmptyWindow_) {
        // Limits the message to one while the flag stays set. The numbers are copied here because
        // the post happens after the lock is gone.
        warnedEmptyWindow_ = true;
        warnEmpty = true;
        emptyFirst = scopeIntegration.value[sidIFirstPoint];
        emptyWidth = scopeIntegration.value[sidIWidth];
      }
    } else if (kind == kKindFFT) {
      Transform(v, n, acquisition);
    }

    WriteDestinations(index, v, w, acquisition, pending.buffers);
  }
  // Logging and the save stream's queue stay outside the engine lock.
  if (warnEmpty)
    GetMailBox()->Post(kSender, mlWarning,
                       "Integration window at %d with width %d holds no point; the trace is "
                       "written without reduction.",
                       emptyFirst, emptyWidth);
  if (pending.buffers.empty() || !saveStream)
    return;
  const int32_t format = saveStream->GetStreamFormat();
  const int32_t tag = saveStream->GetStageTag(SStreamBuffer::kDuringScan);
  for (auto &buffer : pending.buffers) {
    buffer.format = format;
    buffer.tag = tag;
    // Counted before the push, so a buffer given to the queue is not released a second time by the
    // destructor.
    ++pending.handedOver;
    saveStream->Push(buffer);
  }
}
