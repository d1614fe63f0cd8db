// Hands data updates to a window as the main window's pump does: the payload of one
// tcpDataUpdate (the 96-byte transfer record, then the plot-trace stream), refused when it is
// shorter than the record, else read and given to the window with the stream's offset. Also
// builds such payloads from x and y values, for the view ports, the scope and the instrument
// windows alike.
#pragma once
#include "core/CompressionParameters.h"
#include "core/PlotTraceStream.h"
#include "streams/DataTransfer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace livefeed {

// One update answering request `id` with sequence number `sequence` and kind `kind`.
inline std::string Update(int32_t id, int32_t sequence, int32_t kind, const std::vector<double> &x,
                          const std::vector<double> &y, const SCompressionParameters &params = SCompressionParameters()) {
  SDataTransferRequest r(id, kind, 0);
  r.UserWord = sequence;
  std::string out;
  WritePlotTrace(out, params, x.data(), y.data(), int64_t(std::min(x.size(), y.size())), r);
  return out;
}

inline std::vector<double> Ramp(std::size_t n, double from = 0, double step = 1) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = from + step * double(i);
  return v;
}

// What the pump does with one update for a window: false when it was refused before the
// window saw it (shorter than the record), else what the window's entry point answered.
template <class Window, class Entry> bool FeedTo(Window &window, Entry entry, const std::string &payload) {
  if (payload.size() < SDataTransferRequest::kRecordSize)
    return false;
  SDataTransferRequest header;
  if (!header.ReadRecord(payload.data(), payload.size()))
    return false;
  return (window.*entry)(header, payload, SDataTransferRequest::kRecordSize);
}
// The same through the window's ProcessDataBlock (view ports, plug-in windows).
template <class Window> bool Feed(Window &window, const std::string &payload) {
  return FeedTo(window, &Window::ProcessDataBlock, payload);
}

} // namespace livefeed
