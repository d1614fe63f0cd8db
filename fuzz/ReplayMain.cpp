// Runs a fuzz target without libFuzzer over the files named on the command line (a folder
// stands for the files in it, in name order). With --random, or with no names at all, it also
// runs the empty input and a fixed series of pseudo-random inputs. The sanitizer build uses it so
// that every target is compiled, replays its seed and regression inputs, and is smoke-tested.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool Replay(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return true;
}

void RandomSeries() {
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
}

} // namespace

int main(int argc, char **argv) {
  bool random = argc == 1;
  int replayed = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--random") == 0) {
      random = true;
      continue;
    }
    const std::filesystem::path arg(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto &entry : std::filesystem::directory_iterator(arg, ec))
        if (entry.is_regular_file())
          files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const auto &f : files) {
        if (!Replay(f))
          return 1;
        ++replayed;
      }
    } else {
      if (!Replay(arg))
        return 1;
      ++replayed;
    }
  }
  if (random)
    RandomSeries();
  std::printf("replayed %d inputs%s\n", replayed, random ? " and the random series" : "");
  return 0;
}
