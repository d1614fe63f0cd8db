// Popup menus and form menu bars of the GUI toolkit layer. A caption "-" is a separator. An item belongs to the
// item it was added to until it is deleted or removed; a freed item leaves its parent's list.
#pragma once
#include "platform/vcl/ActnList.h"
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
  // A key sequence as text ("Ctrl+R"); the action's when the item has one.
  std::string ShortCut;

  // An item linked to an action shows the action's caption and states and runs it when chosen.
  TAction *Action() const { return action_.Get(); }
  void SetAction(TAction *action);
  bool AutoCheck() const { return Action() && Action()->AutoCheck; }
  std::string ShownCaption() const;
  std::string ShownShortCut() const;
  bool ShownChecked() const;
  bool ShownEnabled() const;
  bool ShownVisible() const;
  // The action's picture when the item has one, else its own (-1 none).
  int ImageIndex = -1;
  int ShownImageIndex() const;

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
  // What choosing the item does: its action, or else its OnClick with the item as sender.
  void Click();
  // The first item (this one or below) with that name, or null.
  TMenuItem *Find(const std::string &name);

private:
  friend class TMainMenu;
  // The list below changed: the menu bar that shows the items hears of it.
  void Changed();
  std::vector<TMenuItem *> items_;
  TMenuItem *parent_ = nullptr;
  TComponentRef<TAction> action_;
  int listener_ = 0;
  std::function<void()> changed_; // set on a main menu's root item
};

class TImageList;

class TPopupMenu : public TComponent {
public:
  explicit TPopupMenu(TComponent *owner);
  TMenuItem *Items() { return items_; }
  // The pictures of the items' image indexes; not owned.
  TImageList *Images = nullptr;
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

class TForm;
class QMenuBar;

// The menu bar of a form: its top-level items are the bar's menus. Items added, deleted or
// removed at run time show at the next turn of the event loop (or at once with Rebuild); the
// checked, enabled and visible states follow the items and their actions whenever a menu opens
// and whenever a linked action changes. Shortcuts work while the form is active.
class TMainMenu : public TComponent {
public:
  explicit TMainMenu(TComponent *owner);
  ~TMainMenu() override;
  TMenuItem *Items() { return items_; }
  void Rebuild();
  // The states of the shown entries, from their items.
  void RefreshStates();
  QMenuBar *MenuBar() const;

private:
  friend class TForm;
  void Attach(TForm *form);
  void QueueRebuild();
  TMenuItem *items_;
  TComponentRef<TForm> form_;
  struct Entry {
    class QAction *action;
    TComponentRef<TMenuItem> item;
  };
  std::vector<Entry> entries_;
  bool queued_ = false;
};
