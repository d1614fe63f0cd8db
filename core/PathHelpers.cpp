#include "core/PathHelpers.h"

#include "platform/win/Windows.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

const char kCutChars[] = ":\\/";

std::string Slashes(const std::string &path) {
  std::string r(path);
  for (char &c : r)
    if (c == '\\')
      c = '/';
  return r;
}

// A status query succeeds (a link counts even when it points nowhere).
bool Present(const std::string &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string ThreeDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", n);
  return buf;
}

} // namespace

std::string ExtractDirectory(const std::string &path) {
  std::size_t p = path.find_last_of(kCutChars);
  if (p == std::string::npos)
    return std::string();
  if (p == 0 && (path[0] == '/' || path[0] == '\\'))
    return "/";
  return path.substr(0, p);
}

std::string ExtractFileName(const std::string &path) {
  std::size_t p = path.find_last_of(kCutChars);
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ExtractBaseName(const std::string &path) {
  std::string name = ExtractFileName(path);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExtractExtension(const std::string &path) {
  std::string name = ExtractFileName(path);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string ChangeExtension(const std::string &path, const std::string &extension) {
  std::size_t dot = path.rfind('.');
  std::size_t sep = path.find_last_of(kCutChars);
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep))
    return path + "." + extension;
  return path.substr(0, dot) + "." + extension;
}

std::string TrimPathSeparators(const std::string &path) {
  std::string r = NormalizeDirectory(path);
  if (!r.empty() && r.front() == '/')
    r.erase(0, 1);
  return r;
}

std::string NormalizeDirectory(const std::string &path) {
  std::string r = Slashes(path);
  if (!r.empty() && r.back() == '/')
    r.pop_back();
  return r;
}

std::string StripLeadingBackslash(const std::string &path) { return TrimPathSeparators(path); }

std::string JoinPath(const std::string &a, const std::string &b) {
  std::string tail = TrimPathSeparators(b);
  if (tail.empty())
    return a.size() == 1 && (a[0] == '/' || a[0] == '\\') ? "/" : NormalizeDirectory(a);
  if (a.empty())
    return tail;
  return NormalizeDirectory(a) + "/" + tail;
}

std::string JoinPath3(const std::string &a, const std::string &b, const std::string &c) {
  return JoinPath(JoinPath(a, b), c);
}

std::string MakeFileName(const std::string &directory, const std::string &name,
                         const std::string &extension) {
  if (name.empty())
    return NormalizeDirectory(directory);
  std::string file = extension.empty() ? name : name + "." + extension;
  return directory.empty() ? file : NormalizeDirectory(directory) + "/" + file;
}

std::string MakeNumberedFileName(const std::string &directory, const std::string &text,
                                 const std::string &extension, int number, int index) {
  std::string name = ThreeDigits(number) + text;
  if (index != -1)
    name += ThreeDigits(index);
  return MakeFileName(directory, name, extension);
}

std::string MakeUniqueFileName(const std::string &directory, const std::string &text,
                               const std::string &extension, int index, int &counter) {
  auto name = [&](int n) { return MakeNumberedFileName(directory, text, extension, n, index); };
  constexpr int kLimit = 1000000000;
  int n = counter;
  if (!Present(name(n)))
    return name(n);
  n = ++counter;
  if (!Present(name(n)))
    return name(n);
  while (Present(name(n)) && n < kLimit)
    n += 10;
  n -= 9;
  while (Present(name(n)) && n < kLimit)
    ++n;
  counter = n;
  return name(n);
}

std::string MakeDatePath(int type, const std::tm &date) {
  char buf[64];
  int y4 = date.tm_year + 1900, y2 = y4 % 100, m = date.tm_mon + 1, d = date.tm_mday;
  switch (type) {
  case 1:
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", y2, m, d);
    break;
  case 2:
    std::snprintf(buf, sizeof buf, "%04d/%02d%02d%02d", y4, y2, m, d);
    break;
  case 3:
    std::snprintf(buf, sizeof buf, "%02d/%02d%02d%02d", y2, y2, m, d);
    break;
  case 4:
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y4, m, d);
    break;
  case 5:
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d%02d%02d", y4, m, y2, m, d);
    break;
  case 6:
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d%02d%02d", y2, m, y2, m, d);
    break;
  default:
    return std::string();
  }
  return buf;
}

std::string MakeDatePath(int type) {
  std::tm now{};
  if (!LocalTime(static_cast<int64_t>(std::time(nullptr)), now))
    return std::string();
  return MakeDatePath(type, now);
}
