// links: corvane_console corvane_core corvane_platform
// Console text from an operator, a client or a script: run it twice (the second run sees the
// variables of the first) against recording object handlers and a sleep that does not wait.
// It must never crash, end the process or run without bound.
#include "tests/console/FakeConsoleServer.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  consoletest::SFakeConsoleServer server;
  server.spectrometerResult = consoleparserspc::SRValue(int32_t(3));
  const std::string text(reinterpret_cast<const char *>(data), size);
  server.ExecuteConsoleLine(text);
  server.ExecuteConsoleLine(text);
  return 0;
}
