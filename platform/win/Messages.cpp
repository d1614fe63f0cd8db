#include "platform/win/Messages.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace {
std::mutex g_lock; // guards g_queue
std::deque<TPostedMessage> g_queue;
std::atomic<HWND> g_nextHandle{1};
} // namespace

bool PostMessage(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  if (window == 0)
    return false;
  std::lock_guard<std::mutex> lock(g_lock);
  g_queue.push_back({window, msg, wParam, lParam});
  return true;
}

std::vector<TPostedMessage> TakePostedMessages(HWND window) {
  std::vector<TPostedMessage> out;
  std::lock_guard<std::mutex> lock(g_lock);
  for (auto it = g_queue.begin(); it != g_queue.end();) {
    if (it->Window == window) {
      out.push_back(*it);
      it = g_queue.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

HWND NewWindowHandle() { return g_nextHandle.fetch_add(1); }
