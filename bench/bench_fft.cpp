// links: corvane_core
// FFT of 1024, 16384 and 65536 complex points next to FFTW's estimate-mode plan of the same
// size in the same run. "x_fftw" is our time per transform over FFTW's (goal: at most 2).
// FFTW is loaded at run time from libfftw3.so.3 (Debian libfftw3-dev), so neither the build nor
// the product depends on it; without it the benchmark reports the skip.
#include "bench/SecondsPerCall.h"
#include "core/SignalMath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <random>
#include <vector>

namespace {

// The few entry points of FFTW's C interface the comparison needs.
using fftw_complex = double[2];
using fftw_plan = struct fftw_plan_s *;
constexpr int kFftwForward = -1;
constexpr unsigned kFftwEstimate = 1u << 6;

struct Fftw {
  fftw_plan (*plan_dft_1d)(int, fftw_complex *, fftw_complex *, int, unsigned) = nullptr;
  void (*execute)(const fftw_plan) = nullptr;
  void (*destroy_plan)(fftw_plan) = nullptr;
  void *(*malloc)(std::size_t) = nullptr;
  void (*free)(void *) = nullptr;
  bool ok = false;

  Fftw() {
    void *lib = dlopen("libfftw3.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
      return;
    plan_dft_1d = reinterpret_cast<decltype(plan_dft_1d)>(dlsym(lib, "fftw_plan_dft_1d"));
    execute = reinterpret_cast<decltype(execute)>(dlsym(lib, "fftw_execute"));
    destroy_plan = reinterpret_cast<decltype(destroy_plan)>(dlsym(lib, "fftw_destroy_plan"));
    malloc = reinterpret_cast<decltype(malloc)>(dlsym(lib, "fftw_malloc"));
    free = reinterpret_cast<decltype(free)>(dlsym(lib, "fftw_free"));
    ok = plan_dft_1d && execute && destroy_plan && malloc && free;
  }
};

const Fftw &GetFftw() {
  static const Fftw f;
  return f;
}

double FftwSeconds(int n) {
  const Fftw &f = GetFftw();
  auto *in = static_cast<fftw_complex *>(f.malloc(sizeof(fftw_complex) * static_cast<std::size_t>(n)));
  auto *out = static_cast<fftw_complex *>(f.malloc(sizeof(fftw_complex) * static_cast<std::size_t>(n)));
  fftw_plan plan = f.plan_dft_1d(n, in, out, kFftwForward, kFftwEstimate);
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int i = 0; i < n; ++i) {
    in[i][0] = u(rng);
    in[i][1] = u(rng);
  }
  double s = SecondsPerCall([&] { f.execute(plan); });
  f.destroy_plan(plan);
  f.free(in);
  f.free(out);
  return s;
}

void BM_FFT(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> re(static_cast<std::size_t>(n)), im(re.size()), outR(re.size()), outI(re.size());
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(-1, 1);
  for (std::size_t i = 0; i < re.size(); ++i) {
    re[i] = u(rng);
    im[i] = u(rng);
  }
  auto ours = [&] {
    FFT(re.data(), im.data(), outR.data(), outI.data(), n, false);
    benchmark::DoNotOptimize(outR.data());
  };
  for (auto _ : state)
    ours();
  if (!GetFftw().ok) {
    state.SetLabel("libfftw3.so.3 not found: no ratio");
    return;
  }
  double mine = SecondsPerCall(ours), theirs = FftwSeconds(n);
  state.counters["fftw_us"] = theirs * 1e6;
  state.counters["x_fftw"] = mine / theirs;
}

} // namespace

BENCHMARK(BM_FFT)->Arg(1024)->Arg(16384)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
