#include "engine/ServerPost.h"

#include <mutex>

namespace {
std::mutex hookLock; // guards the hook
SPostAllHook &Hook() {
  static SPostAllHook hook;
  return hook;
}
} // namespace

void SetPostAllHook(SPostAllHook hook) {
  std::lock_guard guard(hookLock);
  Hook() = std::move(hook);
}

bool PostToAllClients(std::unique_ptr<SDataBlock> message) {
  SPostAllHook hook;
  {
    std::lock_guard guard(hookLock);
    hook = Hook();
  }
  // Called outside the lock: the server's post may block on its own queues.
  if (!hook)
    return false;
  hook(std::move(message));
  return true;
}
