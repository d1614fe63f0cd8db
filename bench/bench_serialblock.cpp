// links: corvane_core
// Packing and unpacking an experiment-sized (16 MB) nested item list, next to memcpy of the
// same bytes: the ratio shows whether the item layer copies more than once per level.
// Reference (BM_MemcpyReference): memcpy of the packed bytes into a buffer taken with new[],
// which does not zero-fill, freed after each copy, as Pack and Unpack take their own buffers.
// BM_Pack and BM_UnpackNested work on every level inside the timed loop (the streams' own
// field lists as well as the top list): the nested pack writes both levels at once and the
// nested unpack reads the top level as views, so each copies every byte once (goal: 2x the
// reference each, "x_memcpy", measured in the same benchmark). BM_Unpack reads the top level
// only; the ..Copying cases are the item-by-item forms, both levels copied.
// Each benchmark first runs its operation a few times, so that the heap holds the 16 MB
// buffers: otherwise the first touches of fresh pages (costly on virtual machines) swamp the
// few timed iterations of a 16 MB pack, while the many memcpy iterations hide them.
#include "bench/SecondsPerCall.h"
#include "core/SerialBlock.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kStreams = 16;

// Every stream's fields: a few small items and 1 MB of data.
std::vector<std::vector<SSerialBlock>> MakeFields() {
  std::vector<std::vector<SSerialBlock>> all(kStreams);
  for (int s = 0; s < kStreams; ++s) {
    auto &fields = all[std::size_t(s)];
    fields.emplace_back(0, "stream name");
    fields.emplace_back(1, int32_t(1024));
    fields.emplace_back(2, 1.5);
    fields.emplace_back(3, std::string(1 << 20, static_cast<char>(s)));
  }
  return all;
}

// Both levels, item by item: every stream packs its fields, then the top list packs them.
void PackAllCopying(const std::vector<std::vector<SSerialBlock>> &fields,
                    std::vector<SSerialBlock> &top, SSerialBlock &msg) {
  top.resize(fields.size());
  for (std::size_t s = 0; s < fields.size(); ++s) {
    top[s].Tag = int32_t(s);
    top[s].Pack(fields[s]);
  }
  msg.Pack(top);
}

// Both levels at once: the same bytes.
void PackAll(const std::vector<int32_t> &tags, const std::vector<std::vector<SSerialBlock>> &fields,
             SSerialBlock &msg) {
  msg.PackNested(tags, fields);
}

std::vector<int32_t> StreamTags() {
  std::vector<int32_t> tags(kStreams);
  for (int s = 0; s < kStreams; ++s)
    tags[std::size_t(s)] = s;
  return tags;
}

SSerialBlock PackedMessage() {
  SSerialBlock msg(0);
  PackAll(StreamTags(), MakeFields(), msg);
  return msg;
}

template <class F> void WarmUp(F f) {
  for (int i = 0; i < 8; ++i)
    f();
}

// Seconds of one memcpy of n bytes into a fresh new[] buffer, its pages warmed as the
// benchmarks' own.
double MemcpySeconds(const SSerialBlock &msg) {
  const std::size_t n = msg.Data.size();
  auto copyOnce = [&] {
    std::unique_ptr<char[]> dst(new char[n]);
    std::memcpy(dst.get(), msg.Data.data(), n);
    benchmark::DoNotOptimize(dst.get());
  };
  WarmUp(copyOnce);
  return SecondsPerCall(copyOnce, 0.2);
}

// Runs `f` in the timed loop and reports it beside the same run's memcpy of the message.
template <class F> void Measure(benchmark::State &state, const SSerialBlock &msg, F f) {
  WarmUp(f);
  for (auto _ : state)
    f();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(msg.Data.size()));
  const double ours = SecondsPerCall(f, 0.2);
  const double ref = MemcpySeconds(msg);
  state.counters["ms"] = ours * 1e3;
  state.counters["ms_memcpy"] = ref * 1e3;
  state.counters["x_memcpy"] = ours / ref;
}

void BM_Pack(benchmark::State &state) {
  const auto fields = MakeFields();
  const auto tags = StreamTags();
  SSerialBlock msg(0);
  PackAll(tags, fields, msg);
  Measure(state, msg, [&] {
    PackAll(tags, fields, msg);
    benchmark::DoNotOptimize(msg.Data.data());
  });
}

void BM_PackCopying(benchmark::State &state) {
  const auto fields = MakeFields();
  std::vector<SSerialBlock> top;
  SSerialBlock msg(0);
  PackAllCopying(fields, top, msg);
  Measure(state, msg, [&] {
    PackAllCopying(fields, top, msg);
    benchmark::DoNotOptimize(msg.Data.data());
  });
}

void BM_Unpack(benchmark::State &state) {
  SSerialBlock msg = PackedMessage();
  std::vector<SSerialBlock> out;
  Measure(state, msg, [&] {
    msg.Unpack(out);
    benchmark::DoNotOptimize(out.data());
  });
}

// Both levels; the top level read as `Item` (views, or copies).
template <class Item> void UnpackBothLevels(benchmark::State &state) {
  SSerialBlock msg = PackedMessage();
  std::vector<Item> out;
  std::vector<std::vector<SSerialBlock>> fields(kStreams);
  Measure(state, msg, [&] {
    msg.Unpack(out);
    for (std::size_t s = 0; s < out.size() && s < fields.size(); ++s)
      out[s].Unpack(fields[s]);
    benchmark::DoNotOptimize(fields.data());
  });
}

void BM_UnpackNested(benchmark::State &state) { UnpackBothLevels<SSerialView>(state); }
void BM_UnpackNestedCopying(benchmark::State &state) { UnpackBothLevels<SSerialBlock>(state); }

void BM_MemcpyReference(benchmark::State &state) {
  const SSerialBlock msg = PackedMessage();
  const std::size_t n = msg.Data.size();
  auto copyOnce = [&] {
    std::unique_ptr<char[]> dst(new char[n]); // no zero fill, freed after the copy
    std::memcpy(dst.get(), msg.Data.data(), n);
    benchmark::DoNotOptimize(dst.get());
  };
  WarmUp(copyOnce);
  for (auto _ : state)
    copyOnce();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackCopying)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackNested)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackNestedCopying)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
