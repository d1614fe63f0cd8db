// The local requests the main window queues for itself: tcpClientState blocks marked as coming
// from the window's own client, so that an id 40 arriving from the engine is told apart.
#pragma once
#include "core/DataBlock.h"

#include <cstdint>

class SCommunicationInterface;

// A tcpClientState with one int32 item (0: connect or disconnect, 1: access level), marked as
// pushed by `client`. The caller owns it (normally the client's incoming queue).
SDataBlock *NewLocalClientState(SCommunicationInterface *client, int32_t tag, int32_t value);
// Whether a block popped from `client`'s incoming queue was put there by this end (the window
// or the client's own reader) rather than sent by an engine.
bool IsLocalBlock(const SDataBlock &block, const SCommunicationInterface *client);
