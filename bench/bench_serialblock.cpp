// links: corvane_core
// Packing and unpacking an experiment-sized (16 MB) nested item list, next to memcpy of the
// same bytes: the ratio shows whether the item layer copies more than once per level.
// Reference (BM_MemcpyReference): memcpy of the packed bytes into a buffer taken with new[],
// which does not zero-fill, freed after each copy, as Pack and Unpack take their own buffers.
// BM_Pack and BM_UnpackNested work on every level inside the timed loop (the streams' own
// field lists as well as the top list); BM_Unpack reads the top level only.
// Each benchmark first runs its operation a few times, so that the heap holds the 16 MB
// buffers: otherwise the first touches of fresh pages (costly on virtual machines) swamp the
// few timed iterations of a 16 MB pack, while the many memcpy iterations hide them.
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

// Both levels: every stream packs its fields, then the top list packs the streams.
void PackAll(const std::vector<std::vector<SSerialBlock>> &fields, std::vector<SSerialBlock> &top,
             SSerialBlock &msg) {
  top.resize(fields.size());
  for (std::size_t s = 0; s < fields.size(); ++s) {
    top[s].Tag = int32_t(s);
    top[s].Pack(fields[s]);
  }
  msg.Pack(top);
}

SSerialBlock PackedMessage() {
  std::vector<SSerialBlock> top;
  SSerialBlock msg(0);
  PackAll(MakeFields(), top, msg);
  return msg;
}

template <class F> void WarmUp(F f) {
  for (int i = 0; i < 8; ++i)
    f();
}

void BM_Pack(benchmark::State &state) {
  const auto fields = MakeFields();
  std::vector<SSerialBlock> top;
  SSerialBlock msg(0);
  WarmUp([&] { PackAll(fields, top, msg); });
  for (auto _ : state) {
    PackAll(fields, top, msg);
    benchmark::DoNotOptimize(msg.Data.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(msg.Data.size()));
}

void BM_Unpack(benchmark::State &state) {
  SSerialBlock msg = PackedMessage();
  std::vector<SSerialBlock> out;
  WarmUp([&] { msg.Unpack(out); });
  for (auto _ : state) {
    msg.Unpack(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(msg.Data.size()));
}

void BM_UnpackNested(benchmark::State &state) {
  SSerialBlock msg = PackedMessage();
  std::vector<SSerialBlock> out;
  std::vector<std::vector<SSerialBlock>> fields(kStreams);
  auto unpackAll = [&] {
    msg.Unpack(out);
    for (std::size_t s = 0; s < out.size() && s < fields.size(); ++s)
      out[s].Unpack(fields[s]);
  };
  WarmUp(unpackAll);
  for (auto _ : state) {
    unpackAll();
    benchmark::DoNotOptimize(fields.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(msg.Data.size()));
}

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
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackNested)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
