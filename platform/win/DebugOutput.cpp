#include "platform/win/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex &SinkLock() {
  static std::mutex m;
  return m;
}

// Guarded by SinkLock().
DebugOutputSink &Sink() {
  static DebugOutputSink sink = [] {
    const char *env = std::getenv("CORVANE_DEBUG_OUTPUT");
    if (!env || !*env)
      return DebugOutputSink();
    return DebugOutputSink(
        [](const std::string &text) { std::fprintf(stderr, "%s\n", text.c_str()); });
  }();
  return sink;
}

} // namespace

void OutputDebugString(const std::string &text) {
  std::lock_guard<std::mutex> lock(SinkLock());
  if (Sink())
    Sink()(text);
}

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
  std::lock_guard<std::mutex> lock(SinkLock());
  DebugOutputSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}
