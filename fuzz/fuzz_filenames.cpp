// links: corvane_model corvane_streams corvane_core
// File-name templates of streamed and saved files: the first line is the template, the lines
// after it are "name=value" placeholder values as a client may set them (variable value texts).
// A value never brings a separator, a drive colon, a control character or ".." into the name,
// so a template that has none of them expands to a plain name inside its root; whatever the
// template, the name confined to the root stays there. The numbered and dated names built from
// it stay inside the root too.
#include "core/ConfinedPath.h"
#include "core/PathHelpers.h"
#include "experiment/ExperimentStreaming.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>
#include <string>

namespace {

bool Plain(const std::string &s) {
  return s.find_first_of(std::string("/\\:\0", 4)) == std::string::npos && s.find("..") == std::string::npos;
}

bool Inside(const std::string &root, const std::string &path) {
  return path == root || path.rfind(root + "/", 0) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096)
    return 0;
  std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
  std::string templ, line;
  std::getline(in, templ);
  std::map<std::string, std::string> values;
  while (values.size() < 16 && std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos)
      values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  for (const auto &[name, value] : values) {
    const std::string clean = expstream::SanitizeFileNameValue(value);
    for (const char c : clean)
      if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
        std::abort();
    if (clean.find("..") != std::string::npos)
      std::abort();
  }
  const std::string name = expstream::ExpandPlaceholders(templ, [&](const std::string &key, std::string &value) {
    const auto it = values.find(key);
    if (it == values.end())
      return false;
    value = it->second;
    return true;
  });

  const std::string root = "/data/corvane";
  std::string path;
  const bool confined = ConfinePath(root, name, path);
  if (confined && !Inside(root, path))
    std::abort();
  if (Plain(templ) && (!Plain(name) || !confined))
    std::abort();

  // Numbered and dated names of the same text.
  const int number = static_cast<int>(size * 7919 % 2000) - 1000;
  const std::string numbered = MakeNumberedFileName(root, name, "d01", number, static_cast<int>(size % 5) - 1);
  if (Plain(templ) && ExtractDirectory(numbered) != root + "/" && ExtractDirectory(numbered) != root)
    std::abort();
  std::tm date{};
  date.tm_year = static_cast<int>(size % 300);
  date.tm_mon = static_cast<int>(size % 14) - 1;
  date.tm_mday = static_cast<int>(size % 33);
  const std::string dated = MakeDatePath(static_cast<int>(size % 8), date);
  if (dated.find("..") != std::string::npos)
    std::abort();
  return 0;
}
