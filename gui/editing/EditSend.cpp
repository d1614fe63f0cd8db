#include "gui/editing/EditSend.h"

namespace expedit {

namespace {
TSink &Sink() {
  static TSink sink;
  return sink;
}
} // namespace

void Send(std::unique_ptr<STCPIPSerialBlock> message) {
  if (message && Sink())
    Sink()(std::move(message));
}

void SetSink(TSink sink) { Sink() = std::move(sink); }

} // namespace expedit
