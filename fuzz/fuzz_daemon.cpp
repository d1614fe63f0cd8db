// links: corvane_engine
// A client's edit of a daemon (the item list of a tcpEditDemon or plug-in message), applied to
// the engine's experiment daemon, a client's copy of its image, a plain daemon on both sides
// and the two plug-ins, then serialised again.
#include "core/SerialBlock.h"
#include "engine/Demon.h"
#include "engine/SweepPlugin.h"
#include "engine/VaroNullPlugin.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SSerialBlock block;
  block.Data.assign(reinterpret_cast<const char *>(data), size);
  // No spectrometer: a state item can stop nothing and start nothing. The image's own Serialize
  // is used, so no auto-save folder is made on the fuzzing host.
  SDemon engine(nullptr, nullptr, nullptr, "experiment");
  SCustomExperimentDaemonImage client;
  for (SCustomExperimentDaemonImage *d : {static_cast<SCustomExperimentDaemonImage *>(&engine), &client}) {
    SSerialBlock copy = block;
    d->Deserialize(copy);
    SSerialBlock out;
    d->SCustomExperimentDaemonImage::Serialize(out);
    d->SetAllChanged();
    d->SCustomExperimentDaemonImage::Serialize(out);
    d->ClearChanged();
  }
  // The plug-ins read every setting item; without a spectrometer nothing can start.
  SDaemon plugin(nullptr, nullptr, "sweep"), mirror;
  SSweepPlugin sweep(nullptr, nullptr, "dip");
  SVaroNullPlugin bridge(nullptr, nullptr, "null");
  for (SDaemon *d : {&plugin, &mirror, static_cast<SDaemon *>(&sweep), static_cast<SDaemon *>(&bridge)}) {
    SSerialBlock copy = block;
    d->Deserialize(copy);
    SSerialBlock out;
    d->Serialize(out);
  }
  return 0;
}
