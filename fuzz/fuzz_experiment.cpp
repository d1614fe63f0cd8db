// links: corvane_model corvane_streams corvane_core
// Item lists from a client read into an experiment, a property image and a scheme list: any
// bytes are applied or refused with status bit 0x2, the experiment's variables compile, and the
// objects stay writable.
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "model/AcquisitionScheme.h"
#include "model/PropImage.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Received axes may hold 64 MB here (the machine's memory in the engine): larger lists take
  // the refusal path, which is what is tested, without the fuzzer's memory limit ending the run.
  static const bool budget = (SetReceivedAxesBudget(64u << 20), true);
  (void)budget;
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  {
    SExperiment e;
    SSerialBlock block(0, bytes);
    e.Read(block);
    e.GetErrorItems();
    // The engine compiles what it received before a run: value texts with number lists,
    // prefixed units and ranges.
    for (SAxisVector *axes : {&e.setupAxes, &e.sweepAxes})
      for (SAxis *axis : *axes)
        for (SVariable *v : *axis)
          if (v)
            v->Compile();
    SSerialBlock out;
    e.Write(out, 0);
  }
  {
    SPropImage p;
    SSerialBlock block(0, bytes);
    p.ReadFromBlock(block);
    SSerialBlock out;
    p.WriteToBlock(out, false);
    p.ConvertByTable(0.5, 0);
  }
  {
    SAcquisitionSchemes s;
    SSerialBlock block(0, bytes);
    s.ReadFromBlock(block);
    SSerialBlock out;
    s.WriteToBlock(out, false);
  }
  return 0;
}
