// A one-dimensional data stream of n points holding f(i) in its accumulated array and its trace
// buffer, one scan done: what a pushed request reads in the tests and the benchmarks.
#pragma once
#include "streams/DataStream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

inline std::unique_ptr<SDataStream> MakeScannedStream(const std::string &name, uint32_t n,
                                                      const std::function<double(uint32_t)> &f,
                                                      const std::string &unit = "V",
                                                      const std::string &tempDir = {}) {
  SDataHeader h;
  h.name = name;
  h.unit = unit;
  h.rank = 1;
  h.dims = {n, 1, 1, 1};
  h.dimAxis = {0, 4, 4, 4};
  h.strides = {1, 0, 0, 0};
  h.total = n;
  h.traceLength = n;
  auto s = std::make_unique<SDataStream>();
  s->AssignHeader(h);
  if (!tempDir.empty())
    s->tempDir = tempDir;
  s->SetLayout(n, SDataStream::kDouble);
  s->AllocateMemory(false);
  s->AllocateBuffers(n, true);
  s->Clear();
  for (uint32_t i = 0; i < n; ++i) {
    SStreamDest d;
    d.offset = d.traceOffset = int32_t(i);
    const double v = f(i);
    s->SetDoubleData(d, &v, 1, true);
  }
  s->EndScan(true);
  return s;
}
