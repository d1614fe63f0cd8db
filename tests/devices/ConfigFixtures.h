// Reading a configuration file back with Python's configparser (tests/interop).
#pragma once
#include <cstdio>
#include <string>

// One line per key, "SECTION:KEY=value" or "SECTION:KEY missing"; `keys` are blank-separated.
inline std::string ConfigparserKeys(const std::string &file, const std::string &keys) {
  const std::string cmd = std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR +
                          "/tests/interop/read_cfg_sections.py " + file + " " + keys;
  std::string text;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p))
      text += buf;
    if (pclose(p) != 0)
      text += "(configparser failed)\n";
  }
  return text;
}
