#include "platform/win/FileVersion.h"

#ifndef CORVANE_VERSION_MAJOR
#define CORVANE_VERSION_MAJOR 0
#define CORVANE_VERSION_MINOR 0
#define CORVANE_VERSION_PATCH 0
#define CORVANE_VERSION_TWEAK 0
#endif

SFileVersion GetProgramFileVersion() {
  return SFileVersion{CORVANE_VERSION_MAJOR, CORVANE_VERSION_MINOR, CORVANE_VERSION_PATCH,
                      CORVANE_VERSION_TWEAK};
}
