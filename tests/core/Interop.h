// Runs one of the third-party checks in tests/interop with Debian's python and returns its output.
#pragma once
#include "tests/core/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

inline std::string RunInteropScript(const std::string &script, const std::string &args,
                                    const TempDir &dir) {
  std::string out = dir.File(script + ".out");
  std::string cmd = std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR + "/tests/interop/" +
                    script + " " + args + " > " + out + " 2>&1";
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << TempDir::Read(out);
  return TempDir::Read(out);
}
