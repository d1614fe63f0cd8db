// Popup menus of the GUI toolkit layer. A caption "-" is a separator.
#pragma once
#include "platform/vcl/Classes.h"

#include <functional>
#include <string>
#include <vector>

class TMenuItem : public TComponent {
public:
  explicit TMenuItem(TComponent *owner);
  std::string Caption;
  bool Checked = false;
  bool Enabled = true;
  bool Visible = true;
  TNotifyEvent OnClick;

  void Add(TMenuItem *item); // the item becomes a child (and is owned by this one)
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem *Items(int i) const { return items_[static_cast<size_t>(i)]; }
  bool IsLine() const { return Caption == "-"; }
  // What choosing the item does: its OnClick with the item as sender.
  void Click();
  // The first item (this one or below) with that name, or null.
  TMenuItem *Find(const std::string &name);

private:
  std::vector<TMenuItem *> items_;
};

class TPopupMenu : public TComponent {
public:
  explicit TPopupMenu(TComponent *owner);
  TMenuItem *Items() { return items_; }
  // Shows the menu at a screen position and returns after the choice (the chosen item's
  // OnClick has run) or after it was closed.
  void Popup(int x, int y);

  // Tests choose instead of a person: while set, Popup calls it (it may Click an item) and
  // shows nothing.
  using TChooser = std::function<void(TPopupMenu &menu, int x, int y)>;
  static void SetChooser(TChooser chooser);

private:
  TMenuItem *items_;
};
