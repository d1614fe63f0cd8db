// Popup menus of the GUI toolkit layer. A caption "-" is a separator. An item belongs to the
// item it was added to until it is deleted or removed; a freed item leaves its parent's list.
#pragma once
#include "platform/vcl/Classes.h"

#include <functional>
#include <string>
#include <vector>

class TMenuItem : public TComponent {
public:
  explicit TMenuItem(TComponent *owner);
  ~TMenuItem() override;
  std::string Caption;
  bool Checked = false;
  bool Enabled = true;
  bool Visible = true;
  TNotifyEvent OnClick;

  // The item becomes the last child; one that had another parent item leaves it first.
  void Add(TMenuItem *item);
  void Insert(int index, TMenuItem *item);
  // Takes the item out of the list without freeing it.
  void Remove(TMenuItem *item);
  // Frees the child at index (out of range: nothing happens).
  void Delete(int index);
  // Frees every child.
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem *Items(int i) const { return items_[static_cast<size_t>(i)]; }
  int IndexOf(const TMenuItem *item) const;
  TMenuItem *Parent() const { return parent_; }
  bool IsLine() const { return Caption == "-"; }
  // What choosing the item does: its OnClick with the item as sender.
  void Click();
  // The first item (this one or below) with that name, or null.
  TMenuItem *Find(const std::string &name);

private:
  std::vector<TMenuItem *> items_;
  TMenuItem *parent_ = nullptr;
};

class TPopupMenu : public TComponent {
public:
  explicit TPopupMenu(TComponent *owner);
  TMenuItem *Items() { return items_; }
  // Shows the menu at a screen position and returns after the choice (the chosen item's
  // OnClick has run) or after it was closed. The menu, its owner or the chosen item may be
  // freed while the menu is open (a timer tick): then nothing is chosen.
  void Popup(int x, int y);

  // Tests choose instead of a person: while set, Popup calls it (it may Click an item) and
  // shows nothing.
  using TChooser = std::function<void(TPopupMenu &menu, int x, int y)>;
  static void SetChooser(TChooser chooser);

private:
  TMenuItem *items_;
};
