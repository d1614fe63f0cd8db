#include "platform/vcl/Menus.h"
#include "platform/vcl/ControlWidget.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/QtBridge.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>

#include <algorithm>
#include <memory>

namespace {
TPopupMenu::TChooser &Chooser() {
  static TPopupMenu::TChooser chooser;
  return chooser;
}

void Fill(QMenu &menu, TMenuItem *parent, const std::shared_ptr<TComponentRef<TMenuItem>> &chosen,
          const TImageList *images) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem *item = parent->Items(i);
    if (!item->ShownVisible())
      continue;
    if (item->IsLine()) {
      menu.addSeparator();
    } else if (item->Count() > 0) {
      Fill(*menu.addMenu(ToQString(item->ShownCaption())), item, chosen, images);
    } else {
      QAction *a = menu.addAction(ToQString(item->ShownCaption()));
      a->setCheckable(item->ShownChecked());
      a->setChecked(item->ShownChecked());
      a->setEnabled(item->ShownEnabled());
      if (const std::string keys = item->ShownShortCut(); !keys.empty())
        a->setShortcut(QKeySequence(ToQString(keys))); // shown beside the caption; the menu is modal
      if (const QImage *img = images ? images->Picture(item->ShownImageIndex()) : nullptr)
        a->setIcon(QIcon(QPixmap::fromImage(*img)));
      // Only a weak reference: the item may be freed before the menu closes.
      QObject::connect(a, &QAction::triggered, &menu, [ref = TComponentRef<TMenuItem>(item), chosen] { *chosen = ref; });
    }
  }
}
} // namespace

TMenuItem::TMenuItem(TComponent *owner) : TComponent(owner) {}

TMenuItem::~TMenuItem() {
  OnClick = nullptr;
  SetAction(nullptr);
  // Children go with their parent item even when another component owns them.
  while (!items_.empty())
    delete items_.back();
  if (parent_)
    parent_->Remove(this);
}

void TMenuItem::SetAction(TAction *action) {
  if (TAction *old = action_.Get())
    old->RemoveChangeListener(listener_);
  action_ = action;
  listener_ = 0;
  if (action)
    listener_ = action->AddChangeListener([ref = TComponentRef<TMenuItem>(this)] {
      if (TMenuItem *i = ref.Get())
        i->Changed();
    });
  Changed();
}

std::string TMenuItem::ShownCaption() const { return Action() ? Action()->Caption() : Caption; }
std::string TMenuItem::ShownShortCut() const { return Action() ? Action()->ShortCut() : ShortCut; }
bool TMenuItem::ShownChecked() const { return Action() ? Action()->Checked() : Checked; }
bool TMenuItem::ShownEnabled() const { return Action() ? Action()->Enabled() : Enabled; }
bool TMenuItem::ShownVisible() const { return Action() ? Action()->Visible() : Visible; }

void TMenuItem::Changed() {
  TMenuItem *root = this;
  while (root->parent_)
    root = root->parent_;
  if (root->changed_)
    root->changed_();
}

int TMenuItem::ShownImageIndex() const { return Action() ? Action()->ImageIndex() : ImageIndex; }

void TMenuItem::Add(TMenuItem *item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem *item) {
  if (!item || item == this)
    return;
  if (item->parent_)
    item->parent_->Remove(item);
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
  Changed();
}

void TMenuItem::Remove(TMenuItem *item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end())
    return;
  items_.erase(it);
  item->parent_ = nullptr;
  Changed();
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
  if (TAction *a = Action()) {
    a->Execute();
    return;
  }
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
  Fill(menu, items_, chosen, Images);
  menu.exec(QPoint(x, y));
  // The nested loop may have freed the menu, its owner or the chosen item.
  if (!self.Alive())
    return;
  if (TMenuItem *item = chosen->Get())
    Guarded(item, [item] { item->Click(); });
}

// --- TMainMenu ----------------------------------------------------------------------------

TMainMenu::TMainMenu(TComponent *owner) : TComponent(owner), items_(new TMenuItem(this)) {
  items_->changed_ = [this] { QueueRebuild(); };
}

TMainMenu::~TMainMenu() {
  items_->changed_ = nullptr;
  if (TForm *f = form_.Get())
    if (f->Menu() == this)
      f->SetMenu(nullptr);
}

QMenuBar *TMainMenu::MenuBar() const {
  TForm *f = form_.Get();
  return f ? f->menuBar_ : nullptr;
}

void TMainMenu::Attach(TForm *form) {
  form_ = form;
  Rebuild();
}

void TMainMenu::QueueRebuild() {
  if (queued_ || !MenuBar())
    return;
  queued_ = true;
  QMetaObject::invokeMethod(
      MenuBar(),
      [ref = TComponentRef<TMainMenu>(this)] {
        if (TMainMenu *m = ref.Get()) {
          m->queued_ = false;
          m->Rebuild();
        }
      },
      Qt::QueuedConnection);
}

namespace {
void SyncAction(QAction *a, TMenuItem *item) {
  a->setText(ToQString(item->ShownCaption()));
  a->setVisible(item->ShownVisible());
  a->setEnabled(item->ShownEnabled());
  a->setCheckable(item->ShownChecked() || item->AutoCheck());
  a->setChecked(item->ShownChecked());
}
} // namespace

void TMainMenu::Rebuild() {
  QMenuBar *bar = MenuBar();
  if (!bar)
    return;
  entries_.clear();
  bar->clear();
  auto fill = [&](auto &self, QMenu *menu, TMenuItem *parent) -> void {
    for (int i = 0; i < parent->Count(); ++i) {
      TMenuItem *item = parent->Items(i);
      if (item->IsLine()) {
        menu->addSeparator();
        continue;
      }
      QAction *a;
      if (item->Count() > 0) {
        QMenu *sub = menu->addMenu(ToQString(item->ShownCaption()));
        a = sub->menuAction();
        self(self, sub, item);
      } else {
        a = menu->addAction(ToQString(item->ShownCaption()));
        if (!item->ShownShortCut().empty())
          a->setShortcut(QKeySequence(ToQString(item->ShownShortCut())));
        QObject::connect(a, &QAction::triggered, a, [ref = TComponentRef<TMenuItem>(item)] {
          if (TMenuItem *it = ref.Get()) {
            TDispatch d(nullptr, nullptr);
            Guarded(it, [it] { it->Click(); });
          }
        });
      }
      entries_.push_back({a, TComponentRef<TMenuItem>(item)});
    }
  };
  for (int i = 0; i < items_->Count(); ++i) {
    TMenuItem *top = items_->Items(i);
    QMenu *menu = bar->addMenu(ToQString(top->ShownCaption()));
    QObject::connect(menu, &QMenu::aboutToShow, menu, [ref = TComponentRef<TMainMenu>(this)] {
      if (TMainMenu *m = ref.Get())
        m->RefreshStates();
    });
    entries_.push_back({menu->menuAction(), TComponentRef<TMenuItem>(top)});
    fill(fill, menu, top);
  }
  RefreshStates();
}

void TMainMenu::RefreshStates() {
  for (const Entry &e : entries_)
    if (TMenuItem *item = e.item.Get())
      SyncAction(e.action, item);
}
