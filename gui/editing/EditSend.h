// Where the editing windows hand their experiment-edit messages: the program's GUI client.
// Tests (and a program without a link) put a sink of their own in its place.
#pragma once
#include "core/DataBlock.h"

#include <functional>
#include <memory>

namespace expedit {

// Takes the message: to the sink when one is set, else to the program's GUI client (dropped
// while there is none).
void Send(std::unique_ptr<STCPIPSerialBlock> message);

using TSink = std::function<void(std::unique_ptr<SDataBlock> message)>;
// The sink every Send goes to from now on (empty: none).
void SetSink(TSink sink);

} // namespace expedit
