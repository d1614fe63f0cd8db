#include "platform/vcl/Menus.h"
#include "platform/vcl/QtBridge.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <memory>

namespace {
TPopupMenu::TChooser &Chooser() {
  static TPopupMenu::TChooser chooser;
  return chooser;
}

void Fill(QMenu &menu, TMenuItem *parent, const std::shared_ptr<TComponentRef<TMenuItem>> &chosen) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem *item = parent->Items(i);
    if (!item->Visible)
      continue;
    if (item->IsLine()) {
      menu.addSeparator();
    } else if (item->Count() > 0) {
      Fill(*menu.addMenu(ToQString(item->Caption)), item, chosen);
    } else {
      QAction *a = menu.addAction(ToQString(item->Caption));
      a->setCheckable(item->Checked);
      a->setChecked(item->Checked);
      a->setEnabled(item->Enabled);
      // Only a weak reference: the item may be freed before the menu closes.
      QObject::connect(a, &QAction::triggered, &menu, [ref = TComponentRef<TMenuItem>(item), chosen] { *chosen = ref; });
    }
  }
}
} // namespace

TMenuItem::TMenuItem(TComponent *owner) : TComponent(owner) {}

TMenuItem::~TMenuItem() {
  OnClick = nullptr;
  // Children go with their parent item even when another component owns them.
  while (!items_.empty())
    delete items_.back();
  if (parent_)
    parent_->Remove(this);
}

void TMenuItem::Add(TMenuItem *item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem *item) {
  if (!item || item == this)
    return;
  if (item->parent_)
    item->parent_->Remove(item);
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
}

void TMenuItem::Remove(TMenuItem *item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end())
    return;
  items_.erase(it);
  item->parent_ = nullptr;
}

void TMenuItem::Delete(int index) {
  if (index < 0 || index >= Count())
    return;
  delete items_[static_cast<size_t>(index)];
}

void TMenuItem::Clear() {
  while (!items_.empty())
    delete items_.back();
}

int TMenuItem::IndexOf(const TMenuItem *item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TMenuItem::Click() {
  if (Enabled && OnClick)
    OnClick(this);
}

TMenuItem *TMenuItem::Find(const std::string &name) {
  if (Name() == name)
    return this;
  for (TMenuItem *i : items_)
    if (TMenuItem *hit = i->Find(name))
      return hit;
  return nullptr;
}

TPopupMenu::TPopupMenu(TComponent *owner) : TComponent(owner), items_(new TMenuItem(this)) {}

void TPopupMenu::SetChooser(TChooser chooser) { Chooser() = std::move(chooser); }

void TPopupMenu::Popup(int x, int y) {
  if (Chooser()) {
    Chooser()(*this, x, y);
    return;
  }
  const TComponentGuard self(this);
  QMenu menu;
  auto chosen = std::make_shared<TComponentRef<TMenuItem>>();
  Fill(menu, items_, chosen);
  menu.exec(QPoint(x, y));
  // The nested loop may have freed the menu, its owner or the chosen item.
  if (!self.Alive())
    return;
  if (TMenuItem *item = chosen->Get())
    Guarded(item, [item] { item->Click(); });
}
