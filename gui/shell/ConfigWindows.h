// What the main window calls on its two configuration windows while they are open: the
// spectrometer configuration window shows the device information texts the engine answers
// with, the pulse configuration window refreshes when the pulse configuration image changed.
#pragma once
#include <cstdint>
#include <string>

class SSpecImage;

class SSpectrometerConfigView {
public:
  virtual ~SSpectrometerConfigView() = default;
  // Replaces the information memo's lines with the text's.
  virtual void SetInfoText(const std::string &text) = 0;
  // The level the engine granted (below 1 the window acts as at 1).
  virtual void SetAccessLevel(int32_t /*level*/) {}
};

class SPulseConfigView {
public:
  virtual ~SPulseConfigView() = default;
  // Rebuilds what the pulse configuration image changed (everything with `full` set).
  virtual void UpdateFromConfig(SSpecImage *image, int32_t full) = 0;
  // The level the engine granted (the window enables its controls by it).
  virtual void SetAccessLevel(int32_t /*level*/) {}
};
