// Helpers of the fuzz targets that read files: one private folder per process, and writing an
// input into a file there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzz_support {

// A fresh folder under $TMPDIR (or /tmp), made on the first call.
inline const std::string &Folder() {
  static const std::string folder = [] {
    const char *base = std::getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/corvane-fuzz-XXXXXX";
    if (!mkdtemp(t.data()))
      std::abort();
    return t;
  }();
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
