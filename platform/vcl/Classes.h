// Objects, ownership and events of the GUI toolkit layer: an owner frees the components it owns.
// Also the layer's dispatch rules: a weak reference that tells whether a component still exists,
// the deferred free, the one exception boundary of every handler the event loop runs, and the
// check that the layer is used from the GUI thread.
#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class TObject {
public:
  virtual ~TObject() = default;
};

// Events are callables taking the sender first.
using TNotifyEvent = std::function<void(TObject *sender)>;

template <class T> class TComponentRef;

// A component belongs to its owner (which may be null) and is freed with it. Deleting a
// component first frees what it owns, then leaves its owner's list.
class TComponent : public TObject {
public:
  explicit TComponent(TComponent *owner);
  ~TComponent() override;
  TComponent(const TComponent &) = delete;
  TComponent &operator=(const TComponent &) = delete;

  TComponent *Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent *Components(int i) const { return components_[static_cast<size_t>(i)]; }
  const std::string &Name() const { return name_; }
  void SetName(const std::string &name) { name_ = name; }
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

  // Frees the component once control is back in the event loop that was running when this was
  // called (handlers further up the stack finish first). Freeing it earlier in another way, or
  // calling this twice, is harmless.
  void Release();
  // True from the start of the component's destruction: no handler of it runs any more.
  bool Destroying() const { return life_->destroying; }

protected:
  // Marks this component and everything it owns as being destroyed, so that nothing dispatches
  // into them while their parts go; controls add their child controls.
  virtual void MarkDestroying();

private:
  template <class T> friend class TComponentRef;
  struct Life {
    TComponent *object;
    bool destroying = false;
  };
  void Remove(TComponent *c);
  TComponent *owner_ = nullptr;
  std::vector<TComponent *> components_;
  std::string name_;
  int tag_ = 0;
  std::shared_ptr<Life> life_;
};

// A weak reference to a component: Get() is null once it is freed or being destroyed. Held by
// every dispatch path across the handlers it calls, and by windows that keep a reference to a
// window they do not own. GUI thread only.
template <class T = TComponent> class TComponentRef {
public:
  TComponentRef() = default;
  TComponentRef(T *c) : life_(c ? static_cast<const TComponent *>(c)->life_ : nullptr) {}
  bool Alive() const { return life_ && life_->object && !life_->destroying; }
  T *Get() const { return Alive() ? static_cast<T *>(life_->object) : nullptr; }
  T *operator->() const { return Get(); }
  explicit operator bool() const { return Alive(); }
  void Reset() { life_.reset(); }

private:
  std::shared_ptr<TComponent::Life> life_;
};
using TComponentGuard = TComponentRef<TComponent>;

// The application's exception report: every handler the event loop runs (widget events, timers,
// posted messages, menu and control signals) runs inside one boundary that catches what it
// throws and hands it here once; the event loop goes on. Sender is null when the handler freed
// it. Without a hook the message goes to stderr.
using TExceptionHook = std::function<void(TObject *sender, const std::exception &e)>;
void SetExceptionHook(TExceptionHook hook);
void HandleException(TObject *sender, const std::exception &e);

// Runs one handler at a dispatch boundary. Returns false when it threw (reported through the
// exception hook).
template <class F> bool Guarded(TComponent *sender, F &&f) noexcept {
  const TComponentGuard guard(sender);
  try {
    f();
    return true;
  } catch (const std::exception &e) {
    HandleException(guard.Get(), e);
  } catch (...) {
    HandleException(guard.Get(), std::runtime_error("unknown exception"));
  }
  return false;
}

// True on the thread that runs the GUI's event loop.
bool InGuiThread();
// The check on the layer's entry points: false, after a report, when called from another thread
// (the caller then does nothing). The default report writes the place to stderr and, in debug
// builds, aborts; tests install their own.
bool CheckGuiThread(const char *where);
using TWrongThreadHook = std::function<void(const char *where)>;
void SetWrongThreadHook(TWrongThreadHook hook);

// Runs what is waiting in the event loop and returns. Deferred frees (Release) are among it,
// except those of the handlers still running further up the stack.
void ProcessMessages();

// The component palette: which classes a package offers, by page.
struct TRegisteredComponent {
  std::string page;
  std::string className;
};
void RegisterComponents(const std::string &page, const std::vector<std::string> &classNames);
const std::vector<TRegisteredComponent> &RegisteredComponents();
