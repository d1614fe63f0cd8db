#include "platform/vcl/Menus.h"
#include "platform/vcl/QtBridge.h"

#include <QAction>
#include <QMenu>

namespace {
TPopupMenu::TChooser &Chooser() {
  static TPopupMenu::TChooser chooser;
  return chooser;
}

void Fill(QMenu &menu, TMenuItem *parent, TMenuItem *&chosen) {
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
      QObject::connect(a, &QAction::triggered, [item, &chosen] { chosen = item; });
    }
  }
}
} // namespace

TMenuItem::TMenuItem(TComponent *owner) : TComponent(owner) {}

void TMenuItem::Add(TMenuItem *item) { items_.push_back(item); }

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
  QMenu menu;
  TMenuItem *chosen = nullptr;
  Fill(menu, items_, chosen);
  menu.exec(QPoint(x, y));
  if (chosen)
    chosen->Click();
}
