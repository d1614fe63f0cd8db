// Objects, ownership and events of the GUI toolkit layer: an owner frees the components it owns.
#pragma once
#include <functional>
#include <string>
#include <vector>

class TObject {
public:
  virtual ~TObject() = default;
};

// Events are callables taking the sender first.
using TNotifyEvent = std::function<void(TObject *sender)>;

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

private:
  void Remove(TComponent *c);
  TComponent *owner_ = nullptr;
  std::vector<TComponent *> components_;
  std::string name_;
  int tag_ = 0;
};

// The component palette: which classes a package offers, by page.
struct TRegisteredComponent {
  std::string page;
  std::string className;
};
void RegisterComponents(const std::string &page, const std::vector<std::string> &classNames);
const std::vector<TRegisteredComponent> &RegisteredComponents();
