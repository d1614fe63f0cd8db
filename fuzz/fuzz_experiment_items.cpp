// links: corvane_model corvane_streams corvane_core
// Any bytes as the item list of a variable, parameter, decision, axis, axis list, scope
// settings or information fields: a read never crashes and never allocates beyond its bounds.
#include "fuzz/ExperimentItemsHarness.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Received axes may hold 64 MB here (the machine's memory in the engine): larger lists take
  // the refusal path, which is what is tested, without the fuzzer's memory limit ending the run.
  static const bool budget = (SetReceivedAxesBudget(64u << 20), true);
  (void)budget;
  if (size == 0)
    return 0;
  experiment_fuzz::Feed(data[0], std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
  return 0;
}
