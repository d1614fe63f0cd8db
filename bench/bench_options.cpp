// links: corvane_options
// Loading and saving a full options file (every option, a 50-entry configuration history and
// the seven MATLAB plot scripts at 3000 characters each), goal under 5 ms each. "x_plain" is the
// time over that of the same bytes read plainly, or written plainly to a temporary file with
// fsync and renamed over the target, in the same run; "ms_no_flush" is the save without the
// write-out to disk (the values put into the store and the file text built).
#include "bench/PlainFile.h"
#include "bench/SecondsPerCall.h"
#include "core/IniFileEx.h"
#include "options/OptionsStore.h"
#include "platform/rtl/IniFile.h"
#include "platform/win/Windows.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

std::string Folder() { return GetPrivateTempFolder(); }

void Fill(SOptionsStore &store) {
  for (int i = 49; i >= 0; --i)
    store.AddToFileList(
        11, std::string("/home/lab/corvane/cfg/setup").append(std::to_string(i)).append(".cfg"));
  std::string script;
  for (int i = 0; script.size() < 3000; ++i) {
    const std::string n = std::to_string(i);
    script.append("x").append(n).append(" = step(").append(n).append("); ");
  }
  script.resize(3000);
  for (int index : {132, 134, 136, 138, 140, 142, 148})
    store.SetStringValue(index, script);
}

void BM_OptionsLoad(benchmark::State &state) {
  const std::string path = Folder() + "/bench_options_load.ini";
  {
    SOptionsStore store;
    Fill(store);
    if (!store.SaveOptions(path))
      state.SkipWithError("cannot write the options file");
  }
  auto load = [&] {
    SOptionsStore store;
    store.LoadOptions(path);
    benchmark::DoNotOptimize(store.Items.data());
  };
  LoadAgainstPlainRead(state, path, load);
}

void BM_OptionsSave(benchmark::State &state) {
  const std::string path = Folder() + "/bench_options_save.ini";
  SOptionsStore store;
  Fill(store);
  auto save = [&] {
    std::remove(path.c_str());
    benchmark::DoNotOptimize(store.SaveOptions(path));
  };
  for (auto _ : state)
    save();
  auto noFlush = [&] {
    SIniFileEx ini(path + ".never");
    store.WriteOptions(ini);
    benchmark::DoNotOptimize(ini.Ini().ToText().size());
    ini.Ini().SetText("");
  };
  const std::string bytes = FileBytes(path);
  auto plain = [&] { WriteFilePlainly(path + ".copy", bytes); };
  double ref = SecondsPerCall(plain, 0.3);
  double ours = SecondsPerCall(save, 0.3);
  double memory = SecondsPerCall(noFlush, 0.3);
  state.counters["ms"] = ours * 1e3;
  state.counters["x_plain"] = ours / ref;
  state.counters["ms_no_flush"] = memory * 1e3;
  std::remove(path.c_str());
  std::remove((path + ".copy").c_str());
}

} // namespace

BENCHMARK(BM_OptionsLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptionsSave)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
