#include "platform/vcl/ActnList.h"

#include <algorithm>

TAction::TAction(TComponent *owner) : TComponent(owner) {
  if (auto *list = dynamic_cast<TActionList *>(owner))
    SetActionList(list);
}

TAction::~TAction() {
  listeners_.clear();
  SetActionList(nullptr);
}

void TAction::SetActionList(TActionList *list) {
  if (list == list_)
    return;
  if (list_) {
    auto &a = list_->actions_;
    a.erase(std::remove(a.begin(), a.end(), this), a.end());
  }
  list_ = list;
  if (list_)
    list_->actions_.push_back(this);
}

void TAction::SetCaption(const std::string &c) {
  caption_ = c;
  Changed();
}
void TAction::SetHint(const std::string &h) {
  hint_ = h;
  Changed();
}
void TAction::SetShortCut(const std::string &s) {
  shortCut_ = s;
  Changed();
}

void TAction::SetChecked(bool on) {
  if (on == checked_)
    return;
  checked_ = on;
  if (on && groupIndex_ > 0 && list_)
    for (TAction *a : list_->actions_)
      if (a != this && a->groupIndex_ == groupIndex_ && a->checked_) {
        a->checked_ = false;
        a->Changed();
      }
  Changed();
}

void TAction::SetEnabled(bool on) {
  if (on == enabled_)
    return;
  enabled_ = on;
  Changed();
}

void TAction::SetVisible(bool on) {
  if (on == visible_)
    return;
  visible_ = on;
  Changed();
}

void TAction::SetImageIndex(int index) {
  if (imageIndex_ == index)
    return;
  imageIndex_ = index;
  Changed();
}

bool TAction::Execute() {
  if (!enabled_ || !visible_)
    return false;
  const TComponentRef<TAction> self(this);
  if (AutoCheck)
    SetChecked(!checked_);
  if (list_ && list_->OnExecute) {
    bool handled = false;
    list_->OnExecute(this, handled);
    if (handled || !self.Alive())
      return true;
  }
  if (!OnExecute)
    return false;
  OnExecute(this);
  return true;
}

int TAction::AddChangeListener(std::function<void()> changed) {
  const int id = nextListener_++;
  listeners_.emplace_back(id, std::move(changed));
  return id;
}

void TAction::RemoveChangeListener(int id) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [id](const auto &l) { return l.first == id; }),
                   listeners_.end());
}

void TAction::Changed() {
  // A copy: a listener may remove itself or others.
  const auto copy = listeners_;
  for (const auto &l : copy)
    l.second();
}

TActionList::TActionList(TComponent *owner) : TComponent(owner) {}

TActionList::~TActionList() {
  for (TAction *a : actions_)
    a->list_ = nullptr;
  actions_.clear();
}

TAction *TActionList::Find(const std::string &name) const {
  for (TAction *a : actions_)
    if (a->Name() == name)
      return a;
  return nullptr;
}
