// Plain file reads and writes: the references that file-store benchmarks measure against.
#pragma once
#include "bench/SecondsPerCall.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// The whole file's bytes.
inline std::string FileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// What an atomic save must do at the least: the bytes into a temporary file, fsync, rename.
inline void WriteFilePlainly(const std::string &path, const std::string &bytes) {
  const std::string tmp = path + ".plain";
  int fd = ::open(tmp.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0)
    return;
  ssize_t n = ::write(fd, bytes.data(), bytes.size());
  (void)n;
  ::fsync(fd);
  ::close(fd);
  ::rename(tmp.c_str(), path.c_str());
}

// Runs the benchmark loop on `load` (a load of the file at `path`), then reports its time per
// call ("ms") and as a multiple of a plain read of the same file in the same run ("x_plain"),
// and removes the file.
template <class F>
void LoadAgainstPlainRead(benchmark::State &state, const std::string &path, F load) {
  for (auto _ : state)
    load();
  double plain = SecondsPerCall([&] { benchmark::DoNotOptimize(FileBytes(path).size()); }, 0.3);
  double ours = SecondsPerCall(load, 0.3);
  state.counters["ms"] = ours * 1e3;
  state.counters["x_plain"] = ours / plain;
  std::remove(path.c_str());
}
