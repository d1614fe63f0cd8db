// The plot's trace records: the style base, the trace that points at its owner's arrays, and
// the owning trace that allocates them (the form the plot-trace stream reader fills).
#pragma once
#include "core/Color.h"
#include "core/FloatRect.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

struct SPlot1DTrace {
  int32_t style = 2; // bit 0 a symbol at every point, bit 1 a line through the points
  TColor color = 0;
  int32_t penWidth = 1;   // pixels
  int32_t symbolSize = 2; // pixels
};

// A copy shares the point arrays of the original: pointers are copied, never the values.
struct SPlotTrace : SPlot1DTrace {
  bool xIsIndex = false; // drawn against the point index; recomputed with the data box
  int32_t index = 0;     // position in the plot's list, written when the plot stores it
  std::string name;
  std::string xUnit;
  std::string yUnit;
  bool xPrefix = true; // SI prefixes on that axis' labels
  bool yPrefix = true;
  double *x = nullptr; // may be null: the trace is then drawn against its point index
  double *y = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0; // doubles allocated in each array (owning trace only)
  bool visible = false;
  int32_t autoRange = 3; // bit 0 x range from the data, bit 1 y range from the data
  SFloatRect dataBox;
  SFloatRect screenBox;
};

// Owns its x and y arrays. Not copyable (a copy for the plot is taken as a plain SPlotTrace,
// which points into these arrays); movable.
struct SPlotTraceWithAllocate : SPlotTrace {
  SPlotTraceWithAllocate() = default;
  ~SPlotTraceWithAllocate() { Free(); }
  SPlotTraceWithAllocate(const SPlotTraceWithAllocate &) = delete;
  SPlotTraceWithAllocate &operator=(const SPlotTraceWithAllocate &) = delete;
  SPlotTraceWithAllocate(SPlotTraceWithAllocate &&other) noexcept : SPlotTrace(other) {
    other.Release();
  }
  SPlotTraceWithAllocate &operator=(SPlotTraceWithAllocate &&other) noexcept {
    if (this != &other) {
      Free();
      static_cast<SPlotTrace &>(*this) = other;
      other.Release();
    }
    return *this;
  }

  // At least n points, contents undefined; count = n. False (arrays freed, count and capacity
  // 0) when the memory cannot be had.
  bool Allocate(uint32_t n) {
    if (capacity < n) {
      Free();
      x = static_cast<double *>(std::malloc(std::size_t(n) * sizeof(double)));
      y = static_cast<double *>(std::malloc(std::size_t(n) * sizeof(double)));
      if (!x || !y) {
        Free();
        return false;
      }
      capacity = n;
    }
    count = n;
    return true;
  }

  // As Allocate, but growing keeps the points already held.
  bool Reallocate(uint32_t n) {
    if (capacity < n) {
      const std::size_t bytes = std::size_t(n) * sizeof(double);
      if (auto *nx = static_cast<double *>(std::realloc(x, bytes)))
        x = nx;
      else {
        Free();
        return false;
      }
      if (auto *ny = static_cast<double *>(std::realloc(y, bytes)))
        y = ny;
      else {
        Free();
        return false;
      }
      capacity = n;
    }
    count = n;
    return true;
  }

private:
  void Free() {
    std::free(x);
    std::free(y);
    Release();
  }
  void Release() {
    x = y = nullptr;
    count = capacity = 0;
  }
};
