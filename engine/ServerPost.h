// The way out to every connected client. The server lives on a floor above the engine; when the
// engine is put together it installs its PostAll here. With nothing installed, nothing is posted.
#pragma once
#include "core/DataBlock.h"

#include <functional>
#include <memory>

// Takes the message over and sends it to every client.
using SPostAllHook = std::function<void(std::unique_ptr<SDataBlock> message)>;

// An empty hook removes the current one. Safe against concurrent posts.
void SetPostAllHook(SPostAllHook hook);
// Hands the message to the installed hook; false (message dropped) when none is installed.
bool PostToAllClients(std::unique_ptr<SDataBlock> message);
