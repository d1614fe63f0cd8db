// A data update as the engine sends it for a live trace, its reading, and a bare plot to draw
// it on: the pieces of the views' benchmarks and of their references.
#pragma once
#include "components/Plot1D.h"
#include "core/CompressionParameters.h"
#include "core/PlotTraceStream.h"
#include "streams/DataTransfer.h"

#include <QWidget>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One update answering (id, sequence, kind) with n float samples: the 96-byte transfer header,
// then the trace.
inline std::string Update(int32_t id, int32_t seq, int32_t kind, uint32_t n, double phase) {
  std::vector<double> x(n), y(n);
  for (uint32_t i = 0; i < n; ++i) {
    x[i] = 1e-9 * i;
    y[i] = std::cos(0.01 * i + phase) * std::exp(-double(i) / 4000.0) + 0.1;
  }
  SDataTransferRequest r(id, kind, 0);
  r.UserWord = seq;
  SCompressionParameters p(ptfFloat | ptfXStartStep);
  std::string out;
  WritePlotTrace(out, p, x.data(), y.data(), n, r);
  return out;
}

// The trace of an update, read as a view reads it (after the transfer header).
inline bool ReadUpdateTrace(const std::string &payload, SPlotTraceWithAllocate &trace) {
  std::string_view v(payload);
  v.remove_prefix(SDataTransferRequest::kRecordSize);
  SCompressionParameters p;
  return ReadPlotTrace(v, trace, p, false);
}

// A plot of the given size on a shown host of its own, with nothing of a view around it.
struct SBarePlot {
  TWinControl host{nullptr};
  SPlot1D *plot;
  SBarePlot(int width, int height) : plot(new SPlot1D(&host)) {
    host.SetBounds(0, 0, width, height);
    plot->SetParent(&host);
    plot->SetAlign(alClient);
    host.Widget()->show();
  }
};
