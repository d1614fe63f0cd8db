// links: corvane_model corvane_streams corvane_core
// An experiment header stored as a MAT file, loaded as a user opens it: the harness writes the
// input as "h.mat" and the experiment loads its header in the MAT form (sections as structures
// of texts, the program as a text) with information fields and device sections, then writes
// itself as a client would get it. As in fuzz_matheader, an allocation beyond 64 MB fails
// instead of ending the run: the library sizes tables from the file's dimensions.
#include "core/CVException.h"
#include "experiment/Experiment.h"
#include "experiment/InfoField.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" const char *__asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=64";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536)
    return 0;
  const std::string path = fuzz_support::Folder() + "/h.mat";
  fuzz_support::WriteFile(path, data, size);
  static const SInfoFieldOptions options = [] {
    SInfoFieldOptions o;
    for (const char *line : {"16,40", "32,red;green", "64,0,9"}) {
      o.emplace_back("f" + std::to_string(o.size()));
      o.back().ParseLine(line);
    }
    return o;
  }();
  try {
    SExperiment e;
    e.SetDeviceText({"Field", "general"});
    e.SetInfoFields(options, options);
    if (e.Load(path, false)) {
      SSerialBlock out;
      e.Write(out, 0);
    }
  } catch (const CVException &) {
  }
  return 0;
}
