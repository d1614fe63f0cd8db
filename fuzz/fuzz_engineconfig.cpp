// links: corvane_devices corvane_model corvane_streams corvane_console corvane_core
// A client's configuration message as the engine applies it: the bench spectrometer (devices
// made by the factory, aliases, calibrations, schemes, controls, its pulse configuration) takes
// the item list, then writes itself back, changed items and whole. Loading costs device threads,
// so the spectrometer is loaded once and loaded again only after an input that changed it; an
// input that changed nothing leaves it as it was.
#include "devices/DeviceTimeBase.h"
#include "fuzz/EngineBench.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static SDeviceTimeScale scale(0.0001);
  static std::unique_ptr<SSpectrometer> s = fuzz_support::LoadBench();
  // The changed items of a spectrometer nothing has changed since its load.
  static const std::string unchanged = fuzz_support::ChangedItems(*s);
  STCPIPSerialBlock message(tcpSetParsCFG);
  message.Data.assign(reinterpret_cast<const char *>(data), size);
  const int32_t mask = s->ApplyParameters(message);
  STCPIPSerialBlock out(tcpSetParsCFG);
  s->WriteToBlock(out, true);
  // What a client gets back must read again on an image of its own.
  SSpecImage mirror;
  mirror.ApplyParameters(out);
  if (size % 4 == 0) {
    STCPIPSerialBlock whole(tcpSetParsCFG);
    s->WriteToBlock(whole, false);
  }
  // The device list of the engine always starts with "System".
  if (s->SSpecImage::GetDeviceCount() < 1 || s->SSpecImage::GetDeviceName(0) != "System")
    __builtin_trap();
  if (mask != 0 || out.Data != unchanged) {
    s.reset();
    s = fuzz_support::LoadBench();
  } else {
    s->ClearChanged();
  }
  return 0;
}
