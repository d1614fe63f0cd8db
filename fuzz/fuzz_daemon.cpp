// links: corvane_engine
// A client's edit of a daemon (the item list of a tcpEditDemon or plug-in message), applied to
// the engine's experiment daemon, a client's copy of its image and a plain daemon on both
// sides, then serialised again.
#include "core/SerialBlock.h"
#include "engine/Demon.h"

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
  SDaemon plugin(nullptr, nullptr, "sweep"), mirror;
  for (SDaemon *d : {&plugin, &mirror}) {
    SSerialBlock copy = block;
    d->Deserialize(copy);
    SSerialBlock out;
    d->Serialize(out);
  }
  return 0;
}
