// links: corvane_model corvane_core
// A received data update: the request record, then plot traces read one after another, once
// replacing and once appending; a trace that was read is written again and must read back.
#include "core/PlotTraceStream.h"
#include "streams/DataTransfer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *p = reinterpret_cast<const char *>(data);
  SDataTransferRequest request;
  std::string_view in(p, size);
  if (request.ReadRecord(p, size))
    in.remove_prefix(SDataTransferRequest::kRecordSize);
  for (bool append : {false, true}) {
    std::string_view rest = in;
    SPlotTraceWithAllocate trace;
    SCompressionParameters params;
    for (int i = 0; i < 8 && ReadPlotTrace(rest, trace, params, append); ++i) {
      if (trace.count > trace.capacity)
        std::abort();
      // Our own writer's form of what was read must read back to the same count.
      SCompressionParameters again = params;
      again.Format &= ~uint32_t(ptfThinning);
      std::string out;
      if (trace.count && WritePlotTrace(out, again, trace.x, trace.y, trace.count, request)) {
        std::string_view back = std::string_view(out).substr(SDataTransferRequest::kRecordSize);
        SPlotTraceWithAllocate copy;
        SCompressionParameters q;
        if (!ReadPlotTrace(back, copy, q, false) || copy.count != trace.count || !back.empty())
          std::abort();
      }
    }
  }
  return 0;
}
