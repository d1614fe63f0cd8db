// Shared by the loading tests: the Python writers of saved experiments and the values they
// write, and a stream's values read back as doubles.
#pragma once
#include "core/ByteCoding.h"
#include "streams/DataStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// Runs tests/interop/<script> with the arguments; the test fails when it does not succeed.
inline void RunInteropScript(const std::string &script, const std::string &args) {
  const std::string cmd =
      std::string(CORVANE_PYTHON) + " " CORVANE_SOURCE_DIR "/tests/interop/" + script + " " + args;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The value the Python writers put at point i of stream k.
inline double WrittenValue(int k, uint32_t i) {
  return (std::fmod(double(i), 97.0) * 0.125 - k * 1.5) + i * 1e-3;
}

// Every value of the stream's accumulated data, as doubles.
inline std::vector<double> StreamValues(const SDataStream &s) {
  std::ostringstream out;
  EXPECT_TRUE(s.WriteData(out, SDataStream::kSaveDoubles, false));
  const std::string bytes = out.str();
  std::vector<double> v(bytes.size() / 8);
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = corvane::GetDouble(bytes.data() + 8 * i);
  return v;
}
