#include "platform/vcl/Messages.h"
#include "platform/vcl/ControlWidget.h"

#include <QCoreApplication>
#include <QEvent>

#include <atomic>
#include <mutex>
#include <unordered_map>

void NotePosting();

namespace {

class TPostedEvent : public QEvent {
public:
  explicit TPostedEvent(const TMessage &m) : QEvent(static_cast<QEvent::Type>(PostedEventType())), message(m) {}
  explicit TPostedEvent(std::function<void()> f)
      : QEvent(static_cast<QEvent::Type>(PostedEventType())), call(std::move(f)) {}
  TMessage message;
  std::function<void()> call;
};

// The windows that have a handle. A window leaves before its widget is freed, under the same
// lock a poster holds while it posts, so no event is posted to a freed widget.
std::mutex g_windowsMutex; // guards g_windows and g_lastHandle
std::unordered_map<HWND, QWidget *> g_windows;
HWND g_lastHandle = 0;

bool Post(HWND window, QEvent *e) {
  std::lock_guard<std::mutex> lock(g_windowsMutex);
  auto it = g_windows.find(window);
  if (it == g_windows.end()) {
    delete e;
    return false;
  }
  NotePosting();
  QCoreApplication::postEvent(it->second, e);
  return true;
}

} // namespace

namespace {
// Qt's own lock orders a posted event's construction before its delivery, but a thread sanitizer
// cannot see inside Qt: this counter, raised before every post and read by the GUI thread before
// it looks at an event, makes that order visible to it.
std::atomic<unsigned> g_posts{0};
} // namespace

void NotePosting() { g_posts.fetch_add(1, std::memory_order_release); }
void NoteDelivery() { (void)g_posts.load(std::memory_order_acquire); }

int PostedEventType() {
  static const int type = QEvent::registerEventType();
  return type;
}

void DeliverPosted(TControl *control, QEvent *e) {
  auto *p = static_cast<TPostedEvent *>(e);
  TDispatch d(control->Widget(), control);
  if (p->call)
    d.Run(p->call);
  else
    d.Run([&] { control->Dispatch(p->message); });
}

HWND AllocateWindowHandle(QWidget *widget) {
  std::lock_guard<std::mutex> lock(g_windowsMutex);
  const HWND h = ++g_lastHandle;
  g_windows.emplace(h, widget);
  return h;
}

void ReleaseWindowHandle(HWND handle) {
  std::lock_guard<std::mutex> lock(g_windowsMutex);
  g_windows.erase(handle);
}

HWND TWinControl::Handle() const {
  if (!handle_ && !Destroying())
    handle_ = AllocateWindowHandle(Widget());
  return handle_;
}

bool PostMessage(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  TMessage m;
  m.Msg = msg;
  m.WParam = wParam;
  m.LParam = lParam;
  return Post(window, new TPostedEvent(m));
}

bool PostMessage(TWinControl *control, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  if (!control || !CheckGuiThread("PostMessage"))
    return false;
  return PostMessage(control->Handle(), msg, wParam, lParam);
}

bool QueueCall(HWND window, std::function<void()> call) {
  if (!call)
    return false;
  return Post(window, new TPostedEvent(std::move(call)));
}
