// A horizontal or vertical marker line the plot draws over its data.
#pragma once
#include "core/Color.h"

#include <cstdint>
#include <string>

struct SMarkerDescriptor {
  int32_t tag = 0;   // the owner's; the plot only copies it
  std::string label; // the owner's; not drawn
  double x = 0;      // vertical marker position (data x, or a point index)
  double y = 0;      // horizontal marker position (data y, or a point index)
  bool shown = false;
  uint8_t orientation = 2; // 0, 1 horizontal at y; 2 vertical at x; other values not drawn
  uint8_t byIndex = 0;     // low four bits non-zero: the position is a point index
  TColor color = 0;
  int32_t width = 1;
  int32_t reserved = -1;
};
