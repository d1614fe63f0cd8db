#include "core/PlotTraceStream.h"

#include "core/ByteCoding.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <limits>

using namespace corvane;

namespace {

int SampleWidth(uint32_t flags) {
  if (flags & ptfUInt8)
    return 1;
  if (flags & ptfUInt16)
    return 2;
  if (flags & ptfFloat)
    return 4;
  return 8;
}

// truncate((y - min) / range * full), held inside 0..full so that NaN or a value outside the
// range never reaches an out-of-range conversion.
inline uint32_t Quantise(double y, double min, double range, double full) {
  const double v = (y - min) / range * full;
  if (!(v > 0))
    return 0;
  if (v >= full)
    return static_cast<uint32_t>(full);
  return static_cast<uint32_t>(v);
}

inline float ToFloat(double y) {
  if (y > FLT_MAX)
    return std::numeric_limits<float>::infinity();
  if (y < -FLT_MAX)
    return -std::numeric_limits<float>::infinity();
  return static_cast<float>(y);
}

std::string TextField(const std::string &text) {
  const std::size_t n = std::min(text.size(), kPlotTraceMaxText);
  char digits[8];
  auto r = std::to_chars(digits, digits + sizeof digits, n);
  std::string out(digits, r.ptr);
  // A text that begins with a digit would run into its length; the ':' ends the length then.
  if (n > 0 && ((text[0] >= '0' && text[0] <= '9') || text[0] == ':'))
    out += ':';
  out.append(text, 0, n);
  return out;
}

// Bounds-checked walk over the received bytes.
struct Cursor {
  const char *p;
  std::size_t left;
  const char *Take(std::size_t n) {
    if (n > left)
      return nullptr;
    const char *at = p;
    p += n;
    left -= n;
    return at;
  }
};

void Fail(std::string *error, const char *text) {
  if (error)
    *error = text;
}

// Length digits, the optional ':' and the text bytes; null when malformed or cut off.
bool TakeText(Cursor &c, std::string_view &text, std::string *error) {
  std::size_t n = 0, digits = 0;
  while (c.left > 0 && *c.p >= '0' && *c.p <= '9') {
    n = n * 10 + std::size_t(*c.p - '0');
    ++digits;
    c.Take(1);
    if (n > kPlotTraceMaxText) {
      Fail(error, "Plot trace text is longer than 255 characters.");
      return false;
    }
  }
  if (digits == 0) {
    Fail(error, c.left ? "Plot trace text has no length." : "Plot trace is truncated.");
    return false;
  }
  if (c.left > 0 && *c.p == ':')
    c.Take(1);
  const char *at = c.Take(n);
  if (!at) {
    Fail(error, "Plot trace is truncated.");
    return false;
  }
  text = std::string_view(at, n);
  return true;
}

} // namespace

int64_t PlotTraceStep(uint32_t format) {
  if (!(format & ptfThinning))
    return 1;
  return std::max<int64_t>(1, format >> 16);
}

bool WritePlotTrace(std::string &stream, const SCompressionParameters &params, const double *x,
                    const double *y, int64_t count, const char *record) {
  if (!x || !y || count < 0)
    return false;
  uint32_t flags = params.Format & ~uint32_t(ptfFirstText | ptfSecondText);
  if (!params.FirstText.empty())
    flags |= ptfFirstText;
  if (!params.SecondText.empty())
    flags |= ptfSecondText;
  const int64_t k = PlotTraceStep(flags);
  const int64_t m = count / k;
  const bool scaled = (flags & ptfScaledMask) != 0;
  const int width = SampleWidth(flags);

  std::string first, second;
  if (flags & ptfFirstText)
    first = TextField(params.FirstText);
  if (flags & ptfSecondText)
    second = TextField(params.SecondText);

  std::size_t size = kPlotTraceRecordSize + kPlotTraceHeaderSize;
  if (scaled && m > 0)
    size += 16;
  size += std::size_t(m) * std::size_t(width);
  size += (flags & ptfXStartStep) ? 16 : std::size_t(m) * 8;
  size += first.size() + second.size();
  if (flags & ptfFurtherValues)
    size += 16;
  if (flags & ptfExtraValue)
    size += 8;

  const std::size_t base = stream.size();
  stream.resize(base + size);
  char *p = stream.data() + base;
  if (record)
    std::memcpy(p, record, kPlotTraceRecordSize);
  else
    std::memset(p, 0, kPlotTraceRecordSize);
  p += kPlotTraceRecordSize;
  PutU32(p, 0);
  PutU32(p + 4, flags);
  PutI64(p + 8, count);
  p += kPlotTraceHeaderSize;

  if (scaled) {
    if (m > 0) {
      double lo = y[0], hi = y[0];
      for (int64_t i = 1; i < m; ++i) {
        const double v = y[i * k];
        if (v < lo)
          lo = v;
        if (v > hi)
          hi = v;
      }
      PutDouble(p, lo);
      PutDouble(p + 8, hi);
      p += 16;
      const double range = std::max(hi - lo, 1e-50);
      if (width == 1) {
        for (int64_t i = 0; i < m; ++i)
          *p++ = static_cast<char>(Quantise(y[i * k], lo, range, 255.0));
      } else if (width == 2) {
        for (int64_t i = 0; i < m; ++i, p += 2)
          PutU16(p, static_cast<uint16_t>(Quantise(y[i * k], lo, range, 65535.0)));
      } else {
        for (int64_t i = 0; i < m; ++i, p += 4)
          PutFloat(p, ToFloat(y[i * k]));
      }
    }
  } else {
    for (int64_t i = 0; i < m; ++i, p += 8)
      PutDouble(p, y[i * k]);
  }

  if (flags & ptfXStartStep) {
    // A trace of fewer than two points has no step to send.
    const double start = count > 0 ? x[0] : 0.0;
    const double step = count > 1 ? x[1] - x[0] : 0.0;
    PutDouble(p, start);
    PutDouble(p + 8, step);
    p += 16;
  } else {
    for (int64_t i = 0; i < m; ++i, p += 8)
      PutDouble(p, x[i * k]);
  }

  std::memcpy(p, first.data(), first.size());
  p += first.size();
  std::memcpy(p, second.data(), second.size());
  p += second.size();
  if (flags & ptfFurtherValues) {
    PutDouble(p, params.FurtherValues[0]);
    PutDouble(p + 8, params.FurtherValues[1]);
    p += 16;
  }
  if (flags & ptfExtraValue) {
    PutDouble(p, params.ExtraValue);
    p += 8;
  }
  return true;
}

bool ReadPlotTrace(std::string_view &stream, SPlotTraceWithAllocate &trace,
                   SCompressionParameters &params, bool append, std::string *error) {
  // First walk the whole trace and check every length against what arrived, so that a refused
  // stream leaves the trace as it was and nothing is allocated for a count that cannot be there.
  // A stream that ends before the zero, the flags and the count are read is empty to the reader.
  Cursor c{stream.data(), stream.size()};
  const char *head = c.Take(kPlotTraceHeaderSize);
  if (!head) {
    Fail(error, "Stream is zero-length.");
    return false;
  }
  const uint32_t flags = GetU32(head + 4);
  const int64_t n = GetI64(head + 8);
  if (n < 0) {
    Fail(error, "Plot trace has a negative point count.");
    return false;
  }
  const int64_t k = PlotTraceStep(flags);
  const uint64_t m = uint64_t(n / k);
  const bool scaled = (flags & ptfScaledMask) != 0;
  const std::size_t width = std::size_t(SampleWidth(flags));
  const uint64_t first = append ? trace.count : 0;
  if (m > std::numeric_limits<uint32_t>::max() - first) {
    Fail(error, "Plot trace has more points than a trace can hold.");
    return false;
  }
  const uint32_t total = uint32_t(first + m);

  const char *range = nullptr;
  if (scaled && m > 0 && !(range = c.Take(16))) {
    Fail(error, "Plot trace is truncated.");
    return false;
  }
  const char *samples = m <= c.left / width ? c.Take(std::size_t(m) * width) : nullptr;
  if (!samples) {
    Fail(error, "Plot trace announces more points than it holds.");
    return false;
  }
  const char *xs = (flags & ptfXStartStep) ? c.Take(16)
                   : m <= c.left / 8       ? c.Take(std::size_t(m) * 8)
                                           : nullptr;
  if (!xs) {
    Fail(error, "Plot trace announces more points than it holds.");
    return false;
  }
  std::string_view text1, text2;
  if ((flags & ptfFirstText) && !TakeText(c, text1, error))
    return false;
  if ((flags & ptfSecondText) && !TakeText(c, text2, error))
    return false;
  const char *further = nullptr, *extra = nullptr;
  if (((flags & ptfFurtherValues) && !(further = c.Take(16))) ||
      ((flags & ptfExtraValue) && !(extra = c.Take(8)))) {
    Fail(error, "Plot trace is truncated.");
    return false;
  }

  if (!(append ? trace.Reallocate(total) : trace.Allocate(total))) {
    Fail(error, "Plot trace could not be sized.");
    return false;
  }
  double *yOut = trace.y + first;
  double lo = 0, hi = 0;
  if (scaled) {
    if (range) {
      lo = GetDouble(range);
      hi = GetDouble(range + 8);
    }
    const double span = hi - lo;
    const unsigned char *u = reinterpret_cast<const unsigned char *>(samples);
    if (width == 1) {
      for (uint64_t i = 0; i < m; ++i)
        yOut[i] = lo + u[i] * span / 255.0;
    } else if (width == 2) {
      for (uint64_t i = 0; i < m; ++i)
        yOut[i] = lo + GetU16(samples + 2 * i) * span / 65535.0;
    } else {
      for (uint64_t i = 0; i < m; ++i)
        yOut[i] = GetFloat(samples + 4 * i);
    }
  } else {
    for (uint64_t i = 0; i < m; ++i)
      yOut[i] = GetDouble(samples + 8 * i);
  }

  if (flags & ptfXStartStep) {
    double start = GetDouble(xs);
    const double step = GetDouble(xs + 8) * double(k);
    // Appending: every point is placed anew so that the last one lies one step before the
    // received start.
    const uint32_t from = append ? 0 : uint32_t(first);
    if (append)
      start -= double(total) * step;
    for (uint32_t i = from; i < total; ++i)
      trace.x[i] = start + double(i) * step;
  } else {
    for (uint64_t i = 0; i < m; ++i)
      trace.x[first + i] = GetDouble(xs + 8 * i);
  }

  params.Format = flags;
  params.Step = k;
  params.Count = n;
  params.Scaled = scaled;
  params.Minimum = lo;
  params.Maximum = hi;
  if (flags & ptfFirstText)
    params.FirstText.assign(text1);
  if (flags & ptfSecondText)
    params.SecondText.assign(text2);
  if (further) {
    params.FurtherValues[0] = GetDouble(further);
    params.FurtherValues[1] = GetDouble(further + 8);
  }
  if (extra)
    params.ExtraValue = GetDouble(extra);
  stream.remove_prefix(stream.size() - c.left);
  return true;
}
