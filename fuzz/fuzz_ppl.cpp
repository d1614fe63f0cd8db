// links: corvane_model corvane_core corvane_platform
// Pulse-program text from the operator or a client: compile it with the listing, never crash.
#include "ppl/PPLContext.h"
#include "ppl/PPLDriver.h"
#include "ppl/PPLListing.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace pplparserspc;
  SPPLContext context;
  context.AddPulseCommand("p", 3);
  context.AddPulseCommand("detect", 1);
  context.AddNamedVariable("triggers", 0x4002);
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(data[i]);
    }
  }
  lines.push_back(line);
  SPPLDriver driver(context);
  driver.parse_string(lines, "fuzz");
  (void)driver.Messages();
  (void)CodeListing(context);
  return 0;
}
