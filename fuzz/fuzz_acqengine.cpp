// links: corvane_engine
// A client's edit of the daemon's acquisition engine (the item list of an engine message),
// applied to a stopped and to a running engine and to a mirror, then serialised again.
#include "engine/AcquisitionManager.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SSerialBlock block;
  block.Data.assign(reinterpret_cast<const char *>(data), size);
  SAcquisitionManager stopped, running;
  running.AddChannel(SDataChannel("signal", 0));
  running.Enable();
  SVirtualAcquisitionEngine mirror;
  for (SVirtualAcquisitionEngine *engine :
       {static_cast<SVirtualAcquisitionEngine *>(&stopped),
        static_cast<SVirtualAcquisitionEngine *>(&running), &mirror}) {
    SSerialBlock copy = block;
    engine->Deserialize(copy);
    SSerialBlock out;
    engine->Serialize(out, true);
    engine->SetAllChanged();
    engine->Serialize(out, false);
    engine->ClearChanged();
  }
  return 0;
}
