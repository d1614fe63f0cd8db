// Private messages posted to a window: a thread-safe queue per process that the GUI thread
// drains. A window is named by its handle, a number its form hands out.
#pragma once
#include <cstdint>
#include <vector>

using HWND = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;

inline constexpr uint32_t WM_APP = 0x8000;

struct TPostedMessage {
  HWND Window = 0;
  uint32_t Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
};

// Queues the message; false for the null handle (nothing is queued).
bool PostMessage(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam);
// Takes the messages queued for one window, oldest first.
std::vector<TPostedMessage> TakePostedMessages(HWND window);
// A handle no other window has.
HWND NewWindowHandle();
