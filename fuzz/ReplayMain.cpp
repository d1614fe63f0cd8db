// Runs a fuzz target without libFuzzer: over the files named on the command line, or, with
// none, over the empty input and a fixed series of pseudo-random inputs. The sanitizer build
// uses it so that every target is compiled and smoke-tested with the rest of the tests.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[i]);
        return 1;
      }
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    return 0;
  }
  LLVMFuzzerTestOneInput(nullptr, 0);
  std::mt19937 rng(20261217);
  std::vector<uint8_t> bytes;
  for (int run = 0; run < 500; ++run) {
    // Mostly short inputs, now and then a longer one; a run of printable text every third
    // input, since most targets read text.
    const std::size_t n = run % 10 == 9 ? rng() % 8192 : rng() % 256;
    bytes.resize(n);
    for (auto &b : bytes)
      b = static_cast<uint8_t>(run % 3 == 0 ? 32 + rng() % 95 : rng() % 256);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  return 0;
}
