// Window messages and calls handed to the GUI thread: the one way a worker thread reaches a
// window. A message is a posted Qt event to the window's widget, delivered by the GUI thread's
// event loop to the control's Dispatch inside the layer's exception boundary. Windows are found
// by handle, so what is posted to a window that has closed is dropped.
#pragma once
#include "platform/vcl/Controls.h"

#include <functional>

// Posts a message to the window with this handle; any thread. False when no such window exists.
bool PostMessage(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam);
// The same to a windowed control (GUI thread: it reads the control's handle).
bool PostMessage(TWinControl *control, uint32_t msg, WPARAM wParam, LPARAM lParam);
// Runs the call on the GUI thread from its event loop while the window still exists; any
// thread. False when no such window exists now.
bool QueueCall(HWND window, std::function<void()> call);
