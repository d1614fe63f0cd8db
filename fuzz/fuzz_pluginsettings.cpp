// links: corvane_net
// The plug-ins' settings file, as the engine reads it when a configuration is loaded: the
// harness writes the input as the configuration file and the server's LoadPlugins makes the
// plug-ins the bench spectrometer names (a frequency sweep and a null bridge, each with its section,
// units looked up on the spectrometer, start and stop scripts), which then write their
// settings back into a copy of the text that is loaded once more.
#include "core/IniFileEx.h"
#include "devices/DeviceTimeBase.h"
#include "engine/Daemon.h"
#include "fuzz/EngineBench.h"
#include "net/Server.h"
#include "platform/rtl/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

SServer &Server() {
  // Made once: a server owns a spectrometer, a daemon and service threads. Never deleted, so
  // no input pays for its teardown.
  static SServer *server = [] {
    auto *s = new SServer(nullptr, fuzz_support::Folder(), 0);
    s->SetPriority(100);
    // The bench devices give the settings their units.
    fuzz_support::LoadBench(*s->Spectrometer);
    s->Spectrometer->Plugins = {keyvalue("sweep", "sweep_plugin", "Cavity dip"),
                                keyvalue("null", "varonull_plugin", "Null bridge"),
                                keyvalue("odd", "fancy_plugin", "Unknown")};
    return s;
  }();
  return *server;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16384)
    return 0;
  static SDeviceTimeScale scale(0.0001);
  SServer &server = Server();
  const std::string &folder = fuzz_support::Folder();
  fuzz_support::WriteFile(folder + "/plugins.cfg", data, size);
  server.LoadPlugins(folder, "plugins.cfg");
  SSerialBlock out;
  for (const auto &plugin : server.Plugins)
    plugin->Serialize(out);
  // Written back into the same text, then read again.
  SIniFileEx copy(folder + "/copy.cfg");
  copy.Ini().SetText(std::string(reinterpret_cast<const char *>(data), size));
  for (const auto &plugin : server.Plugins)
    plugin->SaveSettings(copy);
  const std::string saved = copy.Ini().ToText();
  copy.Ini().SetText("");
  fuzz_support::WriteFile(folder + "/plugins.cfg", saved.data(), saved.size());
  server.LoadPlugins(folder, "plugins.cfg");
  return 0;
}
