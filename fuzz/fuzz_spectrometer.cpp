// links: corvane_devices corvane_model corvane_streams corvane_console corvane_core
// A whole ".cfg" file as the spectrometer loads it: devices made by the factory, aliases,
// monitors, plug-ins, calibrations, modes, controls, templates and schemes. The load is saved,
// loaded again, and the second save must be byte-identical to the first.
#include "devices/DeviceTimeBase.h"
#include "devices/Spectrometer.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Each device costs a thread; a bounded input keeps that bounded.
  if (size > 16384)
    return 0;
  SDeviceTimeScale scale(0.0001);
  // In memory: a save replaces its file through a temporary one, which costs a flush on disk.
  static const std::string folder = fuzz_support::Folder();
  std::ofstream(folder + "/fuzz.cfg", std::ios::binary)
      .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  // A save writes into the file that is there (a device that could not start keeps its old
  // keys), so each input saves into fresh files: nothing of an earlier input's saves stays.
  std::remove((folder + "/once.cfg").c_str());
  std::remove((folder + "/twice.cfg").c_str());
  SSpectrometer s;
  s.LoadConfiguration(folder, "", "fuzz.cfg");
  if (!s.SaveConfiguration(folder, "once"))
    return 0;
  // A list of devices none of which could be made saves as an empty list, and an empty list
  // loads as no configuration at all (its other sections are not read): no round trip there.
  if (s.GetDeviceCount() <= 1)
    return 0;
  SSpectrometer again;
  again.LoadConfiguration(folder, "", "once.cfg");
  if (!again.SaveConfiguration(folder, "twice"))
    __builtin_trap();
  if (ReadAll(folder + "/once.cfg") != ReadAll(folder + "/twice.cfg"))
    __builtin_trap();
  return 0;
}
