#include "platform/rtl/SysUtils.h"

#include <filesystem>
#include <limits>
#include <unistd.h>
#include <system_error>

std::string Trim(const std::string &s) {
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b]))
    ++b;
  while (e > b && blank(s[e - 1]))
    --e;
  return s.substr(b, e - b);
}

bool DirectoryExists(const std::string &path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

bool FileExists(const std::string &path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

bool ForceDirectories(const std::string &path) {
  if (path.empty())
    return false;
  // Paths from Windows-era files may use '\\' between folders.
  std::string p(path);
  for (char &c : p)
    if (c == '\\')
      c = '/';
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  return DirectoryExists(p);
}

uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0)
    return std::numeric_limits<uint64_t>::max();
  return uint64_t(pages) * uint64_t(size);
}
