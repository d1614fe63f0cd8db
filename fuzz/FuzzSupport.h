// Helpers of the fuzz targets that read files: one private folder per process, and writing an
// input into a file there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzz_support {

// A fresh folder under $TMPDIR, else in memory (/dev/shm) where there is one, else /tmp; made on
// the first call. A file replaced on a disk file system is flushed on close, which would cost
// more than the parse the target is about.
inline const std::string &Folder() {
  static const std::string folder = [] {
    const char *base = std::getenv("TMPDIR");
    std::string root = base && *base ? base : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string t = root + "/corvane-fuzz-XXXXXX";
    if (!mkdtemp(t.data()))
      std::abort();
    return t;
  }();
  static const int removed = std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
  });
  (void)removed;
  return folder;
}

// Replaces the file at `path` by the bytes.
inline void WriteFile(const std::string &path, const void *data, std::size_t size) {
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    if (size > 0)
      std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

} // namespace fuzz_support
