// links: corvane_core
// Loading (open and read every value) and saving (write every value, then the atomic write-out)
// a key/value file of 2000 keys, goal under 10 ms each. "x_plain" is the time over that of the
// same work done plainly in the same run: reading the file's bytes into memory, or writing them
// to a temporary file with fsync and renaming it over the target.
#include "bench/PlainFile.h"
#include "bench/SecondsPerCall.h"
#include "core/IniFileEx.h"
#include "core/ValueWithUnit.h"
#include "platform/win/Windows.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Key {
  std::string section, key, value;
};

const std::vector<Key> &Keys() {
  static const std::vector<Key> keys = [] {
    std::vector<Key> k;
    for (int s = 0; s < 40; ++s)
      for (int i = 0; i < 50; ++i) {
        std::string value = i % 10 == 0 ? std::string(1500, static_cast<char>('a' + i % 26))
                                        : FormatValueWithUnit(0.0123 * (i + 1) * (s + 1), "s", 256, -9, true);
        k.push_back({"Device" + std::to_string(s), "Property" + std::to_string(i), value});
      }
    return k;
  }();
  return keys;
}

std::string Folder() { return GetPrivateTempFolder(); }

void SaveAll(const std::string &path) {
  SIniFileEx ini(path);
  for (const auto &k : Keys())
    ini.WriteString(k.section, k.key, k.value);
}

void BM_IniLoad2000(benchmark::State &state) {
  const std::string path = Folder() + "/bench_load.ini";
  SaveAll(path);
  auto load = [&] {
    SIniFileEx ini(path);
    std::size_t total = 0;
    for (const auto &k : Keys())
      total += ini.ReadString(k.section, k.key, "").size();
    benchmark::DoNotOptimize(total);
  };
  LoadAgainstPlainRead(state, path, load);
}

void BM_IniSave2000(benchmark::State &state) {
  const std::string path = Folder() + "/bench_save.ini";
  auto save = [&] {
    std::remove(path.c_str());
    SaveAll(path);
  };
  for (auto _ : state)
    save();
  const std::string bytes = FileBytes(path);
  auto plain = [&] { WriteFilePlainly(path + ".copy", bytes); };
  double ref = SecondsPerCall(plain, 0.3);
  double ours = SecondsPerCall(save, 0.3);
  state.counters["ms"] = ours * 1e3;
  state.counters["x_plain"] = ours / ref;
  std::remove(path.c_str());
  std::remove((path + ".copy").c_str());
}

} // namespace

BENCHMARK(BM_IniLoad2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IniSave2000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
