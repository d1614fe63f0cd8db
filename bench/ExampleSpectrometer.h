// The bundled simulated spectrometer (examples/xband.cfg) loaded once by the engine's own
// spectrometer, for benchmarks that fill windows from a real configuration's image.
#pragma once
#include "devices/Spectrometer.h"

inline SSpectrometer &ExampleSpectrometer() {
  static SSpectrometer *s = [] {
    auto *x = new SSpectrometer;
    x->LoadConfiguration(CORVANE_SOURCE_DIR "/examples", "", "xband.cfg");
    return x;
  }();
  return *s;
}
