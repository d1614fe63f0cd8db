// The debugger-output channel: short trace lines a developer can watch while the program runs.
// Silent unless switched on, by a sink installed in code (a test capture) or by setting the
// environment variable CORVANE_DEBUG_OUTPUT, which sends the lines to standard error.
#pragma once
#include <functional>
#include <string>

using DebugOutputSink = std::function<void(const std::string &)>;

// Hands one line to the sink, if any. Safe from any thread.
void OutputDebugString(const std::string &text);
// Installs `sink` (an empty one switches the output off) and returns the previous sink.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);
