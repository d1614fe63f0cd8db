/*
 * Hands each edit message to the sink when one is set, else to the GUI client, which gets the
 * released pointer; null messages are ignored.
 */
#include "gui/editing/EditSend.h"
#include "gui/shell/GUIClient.h"

namespace expedit {

namespace {
TSink &Sink() {
  static TSink sink;
  return sink;
}
} // namespace

void Send(std::unique_ptr<STCPIPSerialBlock> message) {
  if (!message)
    return;
  if (Sink())
    Sink()(std::move(message));
  else if (GUIClient)
    GUIClient->Send(message.release());
}

void SetSink(TSink sink) { Sink() = std::move(sink); }

} // namespace expedit
