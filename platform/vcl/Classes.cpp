#include "platform/vcl/Classes.h"

#include <algorithm>

TComponent::TComponent(TComponent *owner) : owner_(owner) {
  if (owner_)
    owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  // Newest first; each child's destructor takes itself off this list.
  while (!components_.empty())
    delete components_.back();
  if (owner_)
    owner_->Remove(this);
}

void TComponent::Remove(TComponent *c) {
  auto it = std::find(components_.begin(), components_.end(), c);
  if (it != components_.end())
    components_.erase(it);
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
