// The running program's file version, in place of the version resource of the executable: the
// build sets it from the project's version.
#pragma once
#include <cstdint>

struct SFileVersion {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t release = 0;
  uint16_t build = 0;
};

SFileVersion GetProgramFileVersion();
