// The plot-trace stream: one trace as compact bytes (thinned, optionally 8/16-bit or float
// samples, x as an array or as start and step), written by the engine, read by the windows.
//
// Layout (little-endian, no padding); N = point count given to the writer, k = thinning factor
// (bits 16-31 of the flags as unsigned when bit 0x1 is set, else 1; 0 counts as 1), M = N / k:
//   96       the data-transfer request record the trace answers (read by the caller, not here)
//   4        0
//   4        flag word
//   8        N (int64)
//   16       only with 0x2/0x4/0x8 and M > 0: minimum and maximum of the kept samples (doubles)
//   M*w      kept samples y[0], y[k], ..: 0x2 u8, else 0x4 u16, else 0x8 float, else double
//   16|M*8   0x10: x start and x step (step between x[0] and x[1] before thinning), else the
//            kept x values as doubles
//   text     0x20: first text; 0x40: second text. Each is its length in decimal digits, then
//            a ':' only when the text itself begins with a digit or ':', then its bytes
//            (at most 255; the writer cuts longer ones). The ':' is our addition, since such a
//            text would otherwise run into its length; a stream without such a text is byte for
//            byte the plain form (digits, then bytes), and the reader takes both.
//   16       0x80: the two further values (doubles)
//   8        0x100: the extra value (double)
#pragma once
#include "core/PlotTrace.h"
#include "core/CompressionParameters.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum : uint32_t {
  ptfThinning = 0x001,
  ptfUInt8 = 0x002,
  ptfUInt16 = 0x004,
  ptfFloat = 0x008,
  ptfXStartStep = 0x010,
  ptfFirstText = 0x020,
  ptfSecondText = 0x040,
  ptfFurtherValues = 0x080,
  ptfExtraValue = 0x100,
  ptfScaledMask = ptfUInt8 | ptfUInt16 | ptfFloat,
};

constexpr std::size_t kPlotTraceRecordSize = 96;
constexpr std::size_t kPlotTraceHeaderSize = 16; // the zero, the flags and N
constexpr std::size_t kPlotTraceMaxText = 255;

// Thinning factor of a flag word: 1..65535.
int64_t PlotTraceStep(uint32_t format);

// Append one trace to `stream`: the 96-byte `record` (zeros when null), then the trace as the
// flags of `params` say. Returns false and writes nothing when x or y is null or count < 0.
bool WritePlotTrace(std::string &stream, const SCompressionParameters &params, const double *x,
                    const double *y, int64_t count, const char *record);

// Read one trace from the front of `stream` (the caller has taken the 96-byte record off) and
// advance `stream` past it. Without append the trace becomes the M received points; with append
// they go behind the points it holds. On success fills Format, Step, Count, Scaled, Minimum and
// Maximum of `params`, and the texts and extra values the flags carry.
// Returns false, with the trace, `params` and `stream` unchanged and the reason in `error`,
// when the stream ends before the 16-byte head ("Stream is zero-length."), is cut off later
// ("Plot trace is truncated."), or announces more points or longer texts than it can hold.
// When the trace cannot be sized it is left empty (false too).
bool ReadPlotTrace(std::string_view &stream, SPlotTraceWithAllocate &trace,
                   SCompressionParameters &params, bool append, std::string *error = nullptr);
