/*
 * Picks the options file from the command line or the executable's path, and turns directory
 * options into folders relative to that file.
 */
#include "options/OptionsFile.h"

#include "core/PathHelpers.h"
#include "platform/win/Windows.h"

#include <cctype>

std::string OptionsFileName(const std::vector<std::string> &args, const std::string &exePath) {
  std::string name;
  for (const auto &a : args)
    // A bare "-I" would name the empty file, and the save at close would then fail.
    if (a.size() > 2 && a.compare(0, 2, "-I") == 0)
      name = a.substr(2);
  return name.empty() ? ChangeExtension(exePath, "ini") : name;
}

std::string OptionsFileName(int argc, const char *const *argv) {
  std::vector<std::string> args;
  // argv[0] is the program name, so the scan starts at 1.
  for (int i = 1; i < argc; ++i)
    if (argv[i])
      args.emplace_back(argv[i]);
  return OptionsFileName(args, GetModuleFileName());
}

std::string ResolveOptionsDirectory(const std::string &value, const std::string &optionsFile) {
  if (value.empty() || value[0] == '/')
    return value;
  std::string v = value;
  // The cast keeps isalpha defined for negative chars. "C:\cfg" becomes "\cfg" and "C:cfg" becomes
  // "cfg", so both land under the options folder.
  if (v.size() >= 2 && std::isalpha(static_cast<unsigned char>(v[0])) && v[1] == ':')
    v.erase(0, 2);
  return JoinPath(ExtractDirectory(optionsFile), v);
}
