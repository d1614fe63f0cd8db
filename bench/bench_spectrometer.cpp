// links: corvane_devices corvane_model corvane_streams corvane_console corvane_core
// Loading and saving a configuration of 50 simulated devices (each with five properties of its
// own and a pulse output), goal under 20 ms each. "x_ini" is the time over that of a plain
// key/value load (every key read) or save (every key written, then the write-out) of the same
// file in the same run. The unload's fixed waits are shortened through the devices' time base.
#include "bench/SecondsPerCall.h"
#include "core/IniFileEx.h"
#include "devices/DeviceTimeBase.h"
#include "devices/Spectrometer.h"
#include "platform/win/Windows.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Folder() { return GetPrivateTempFolder(); }

// The configuration text and the same file written once by the spectrometer.
std::string WriteConfiguration(const std::string &folder) {
  std::string devices, sections;
  for (int d = 0; d < 50; ++d) {
    const std::string name = "Dev" + std::to_string(d);
    devices += name + " ";
    sections += "[" + name + "]\nDeviceDLL = DUMMY\n";
    for (int p = 0; p < 5; ++p)
      sections += "par" + std::to_string(p) + " = P" + std::to_string(p) +
                  ", V, write, , 1 mV, 1 uV, -6, -10 V, 10 V\nP" + std::to_string(p) +
                  " = " + std::to_string(p) + " V, 0, 0 V, -10 V, 10 V, 1 mV\n";
    sections += "ch0 = Out, 100\n";
  }
  std::ofstream(folder + "/bench50.cfg", std::ios::binary)
      << "[spectrometer]\nconfigname = Bench 50\ndevices = " << devices << "\n" << sections;
  return "bench50.cfg";
}

// Every key of the file, as a plain reader would walk it.
void PlainLoad(const std::string &path, std::vector<std::pair<std::string, std::string>> *keys) {
  SIniFileEx ini(path);
  std::vector<std::string> sections;
  ini.ReadSections(sections);
  std::size_t total = 0;
  for (const auto &s : sections) {
    std::vector<std::string> names;
    ini.ReadSection(s, names);
    for (const auto &k : names) {
      const std::string v = ini.ReadString(s, k, "");
      total += v.size();
      if (keys)
        keys->emplace_back(s + "\n" + k, v);
    }
  }
  benchmark::DoNotOptimize(total);
}

void BM_SpectrometerLoad50(benchmark::State &state) {
  SDeviceTimeScale scale(0.001);
  const std::string folder = Folder();
  const std::string name = WriteConfiguration(folder);
  SSpectrometer s;
  auto load = [&] { s.LoadConfiguration(folder, "", name); };
  for (auto _ : state)
    load();
  const double ours = SecondsPerCall(load, 0.5);
  const double plain = SecondsPerCall([&] { PlainLoad(folder + "/" + name, nullptr); }, 0.3);
  state.counters["ms"] = ours * 1e3;
  state.counters["x_ini"] = ours / plain;
  state.counters["devices"] = s.SSpecImage::GetDeviceCount();
  s.UnloadConfiguration();
  std::remove((folder + "/" + name).c_str());
}

void BM_SpectrometerSave50(benchmark::State &state) {
  SDeviceTimeScale scale(0.001);
  const std::string folder = Folder();
  const std::string name = WriteConfiguration(folder);
  SSpectrometer s;
  s.LoadConfiguration(folder, "", name);
  const std::string out = folder + "/bench50-saved.cfg";
  auto save = [&] {
    std::remove(out.c_str());
    s.SaveConfiguration(folder, "bench50-saved");
  };
  for (auto _ : state)
    save();
  std::vector<std::pair<std::string, std::string>> keys;
  PlainLoad(out, &keys);
  const std::string copy = folder + "/bench50-plain.cfg";
  auto plain = [&] {
    std::remove(copy.c_str());
    SIniFileEx ini(copy);
    for (const auto &[where, value] : keys) {
      const auto cut = where.find('\n');
      ini.WriteString(where.substr(0, cut), where.substr(cut + 1), value);
    }
    ini.UpdateFile();
  };
  const double ours = SecondsPerCall(save, 0.5);
  const double ref = SecondsPerCall(plain, 0.3);
  state.counters["ms"] = ours * 1e3;
  state.counters["x_ini"] = ours / ref;
  s.UnloadConfiguration();
  for (const std::string &f : {folder + "/" + name, out, copy})
    std::remove(f.c_str());
}

} // namespace

BENCHMARK(BM_SpectrometerLoad50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrometerSave50)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
