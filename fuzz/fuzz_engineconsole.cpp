// links: corvane_engine
// The engine's console handlers with client-chosen paths and arguments: every line of the input
// is a command, "path|argument|argument..." (arguments as fuzz/TextCommandLine.h reads them),
// sent to the engine's spectrometer (the bench configuration: its image, devices, pulse
// configuration, the device interface with its interfaces and sessions) and to the experiment
// daemon. The spectrometer is loaded once and loaded again after an input that changed what a
// client sees of it or of its interfaces.
#include "devices/DeviceInterface.h"
#include "devices/DeviceTimeBase.h"
#include "engine/Demon.h"
#include "fuzz/EngineBench.h"
#include "fuzz/TextCommandLine.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace {

using consoleparserspc::CNFunctionArguments;

std::string Run(SSpectrometer &s, const std::string &path, CNFunctionArguments args) {
  std::ostringstream out;
  (void)s.DoTextCommand(path, args, out);
  return out.str();
}

// The bench spectrometer with two interfaces of two sessions each (no interface is made by the
// program itself; a configured one looks like these).
std::unique_ptr<SSpectrometer> Load() {
  auto s = fuzz_support::LoadBench();
  for (const char *name : {"GPIB", "TCPIP"}) {
    auto i = std::make_unique<SInterface>(name);
    for (int32_t n : {7, 12}) {
      auto session = std::make_unique<SInterfaceSession>();
      session->Number1 = n;
      session->Number2 = n + 1;
      i->Sessions.push_back(std::move(session));
    }
    s->GetDeviceInterface()->AddInterface(std::move(i));
  }
  return s;
}

// What a client sees: the changed items and the interfaces with their sessions.
std::string Seen(SSpectrometer &s) {
  std::string seen = fuzz_support::ChangedItems(s) + Run(s, "INTERFACE.LIST", {});
  for (const char *i : {"GPIB", "TCPIP"})
    seen += Run(s, std::string("INTERFACE.") + i + ".LIST", {});
  return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096)
    return 0;
  static SDeviceTimeScale scale(0.0001);
  static std::unique_ptr<SSpectrometer> s = Load();
  static const std::string unchanged = Seen(*s);
  SDemon demon(nullptr, s.get(), nullptr, "experiment");
  std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
  std::string line;
  for (int n = 0; n < 32 && std::getline(in, line); ++n) {
    CNFunctionArguments args;
    const std::string path = fuzz_support::SplitCommand(line, args);
    CNFunctionArguments copy = args;
    std::ostringstream out;
    (void)s->DoTextCommand(path, copy, out);
    copy = args;
    (void)demon.DoTextCommand(path, copy, out);
  }
  if (s->SSpecImage::GetDeviceCount() < 1 || s->SSpecImage::GetDeviceName(0) != "System")
    __builtin_trap();
  if (Seen(*s) != unchanged) {
    s.reset();
    s = Load();
  } else {
    s->ClearChanged();
  }
  return 0;
}
