#include "platform/vcl/Classes.h"

#include <QApplication>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

TComponent::TComponent(TComponent *owner)
    : owner_(owner), life_(std::make_shared<Life>(Life{this})) {
  if (owner_)
    owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  MarkDestroying();
  // Newest first; each child's destructor takes itself off this list.
  while (!components_.empty())
    delete components_.back();
  if (owner_)
    owner_->Remove(this);
  life_->object = nullptr;
}

void TComponent::MarkDestroying() {
  if (life_->destroying)
    return;
  life_->destroying = true;
  for (TComponent *c : components_)
    c->MarkDestroying();
}

void TComponent::Remove(TComponent *c) {
  auto it = std::find(components_.begin(), components_.end(), c);
  if (it != components_.end())
    components_.erase(it);
}

namespace {
// Frees a released component when Qt deletes it: deleteLater keeps Qt's rule of waiting for
// the event loop that was running when it was called.
class TReleaser : public QObject {
public:
  explicit TReleaser(TComponent *c) : ref_(c) {}
  ~TReleaser() override { delete ref_.Get(); }

private:
  TComponentGuard ref_;
};
} // namespace

void TComponent::Release() {
  if (!CheckGuiThread("Release") || Destroying())
    return;
  (new TReleaser(this))->deleteLater();
}

// --- the exception boundary and the GUI thread --------------------------------------------

namespace {
TExceptionHook &ExceptionHook() {
  static TExceptionHook hook;
  return hook;
}
TWrongThreadHook &WrongThreadHook() {
  static TWrongThreadHook hook;
  return hook;
}
} // namespace

void SetExceptionHook(TExceptionHook hook) { ExceptionHook() = std::move(hook); }

void HandleException(TObject *sender, const std::exception &e) {
  if (!ExceptionHook()) {
    std::fprintf(stderr, "unhandled exception in a GUI handler: %s\n", e.what());
    return;
  }
  try {
    ExceptionHook()(sender, e);
  } catch (...) {
    std::fprintf(stderr, "the exception report threw while reporting: %s\n", e.what());
  }
}

bool InGuiThread() {
  const QCoreApplication *app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

bool CheckGuiThread(const char *where) {
  if (InGuiThread())
    return true;
  if (WrongThreadHook()) {
    WrongThreadHook()(where);
    return false;
  }
  std::fprintf(stderr, "GUI toolkit layer: %s called outside the GUI thread\n", where);
#ifndef NDEBUG
  std::abort();
#endif
  return false;
}

void SetWrongThreadHook(TWrongThreadHook hook) { WrongThreadHook() = std::move(hook); }

bool HandlerRunning(); // Controls.cpp

void ProcessMessages() {
  QCoreApplication::processEvents();
  // Outside every handler the frees released here are due too; inside one they wait until
  // control is back in the loop that ran it.
  if (!HandlerRunning())
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {
std::vector<TRegisteredComponent> &Palette() {
  static std::vector<TRegisteredComponent> palette;
  return palette;
}
} // namespace

void RegisterComponents(const std::string &page, const std::vector<std::string> &classNames) {
  for (const auto &name : classNames) {
    auto &p = Palette();
    auto same = [&](const TRegisteredComponent &r) { return r.className == name; };
    p.erase(std::remove_if(p.begin(), p.end(), same), p.end());
    p.push_back({page, name});
  }
}

const std::vector<TRegisteredComponent> &RegisteredComponents() { return Palette(); }
