#include "platform/vcl/PageControl.h"
#include "platform/vcl/QtBridge.h"

#include <QCursor>
#include <QPainter>
#include <QTabBar>

#include <algorithm>

namespace {
// A tab row that can draw its tabs as buttons, a few pixels apart; plain tabs are Qt's own.
class SButtonTabBar : public QTabBar {
public:
  explicit SButtonTabBar(QWidget *parent) : QTabBar(parent) {}
  TTabStyle Style = tsTabs;

protected:
  static constexpr int kGap = 3;

  QSize tabSizeHint(int index) const override {
    QSize s = QTabBar::tabSizeHint(index);
    if (Style != tsTabs)
      (shape() == QTabBar::RoundedEast ? s.rheight() : s.rwidth()) += kGap;
    return s;
  }

  void paintEvent(QPaintEvent *event) override {
    if (Style == tsTabs) {
      QTabBar::paintEvent(event);
      return;
    }
    QPainter p(this);
    const bool east = shape() == QTabBar::RoundedEast;
    const int hovered = underMouse() ? tabAt(mapFromGlobal(QCursor::pos())) : -1;
    for (int i = 0; i < count(); ++i) {
      const QRect r = tabRect(i).adjusted(0, 0, east ? 0 : -kGap, east ? -kGap : 0);
      const bool down = i == currentIndex();
      const bool framed = Style == tsButtons || down || (i == hovered && isTabEnabled(i));
      if (down && Style == tsFlatButtons)
        p.fillRect(r, QColor(0xE8, 0xE8, 0xE8));
      if (framed) {
        const QColor light = ToQColor(clBtnHighlight), dark = ToQColor(clBtnShadow);
        p.setPen(down ? dark : light);
        p.drawLine(r.left(), r.bottom(), r.left(), r.top());
        p.drawLine(r.left(), r.top(), r.right(), r.top());
        p.setPen(down ? light : dark);
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        p.drawLine(r.right(), r.bottom(), r.left(), r.bottom());
      }
      p.setPen(isTabEnabled(i) ? palette().color(QPalette::WindowText) : ToQColor(clBtnShadow));
      const int off = down ? 1 : 0;
      p.drawText(r.translated(off, off), Qt::AlignCenter | Qt::TextShowMnemonic, tabText(i));
    }
  }
};
} // namespace

TTabSheet::TTabSheet(TComponent *owner) : TWinControl(owner) { SetVisible(false); }

TTabSheet::~TTabSheet() { SetPageControl(nullptr); }

void TTabSheet::SetCaption(const std::string &caption) {
  caption_ = caption;
  if (pages_)
    pages_->Rebuild();
}

void TTabSheet::SetPageControl(TPageControl *pages) {
  if (pages == pages_)
    return;
  if (pages_) {
    TPageControl *old = pages_;
    auto &list = old->pages_;
    const int at = PageIndex();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    pages_ = nullptr;
    const bool wasActive = old->active_ == this;
    if (wasActive)
      old->active_ = nullptr;
    SetParent(nullptr);
    old->Rebuild();
    // A page taken away at run time (a closed document tab) hands the view to its neighbour:
    // the page that took its place, else the new last one.
    if (wasActive && !old->Destroying() && !list.empty())
      old->SetActivePageIndex(std::min(at, old->PageCount() - 1));
  }
  pages_ = pages;
  if (pages) {
    pages->pages_.push_back(this);
    SetParent(pages);
    SetVisible(false);
    pages->Rebuild();
    if (!pages->active_)
      pages->SetActivePage(this);
  }
}

int TTabSheet::PageIndex() const {
  if (!pages_)
    return -1;
  const auto &list = pages_->pages_;
  return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TTabSheet::SetTabVisible(bool on) {
  tabVisible_ = on;
  if (pages_)
    pages_->Rebuild();
}

TPageControl::TPageControl(TComponent *owner) : TWinControl(owner), bar_(new SButtonTabBar(Widget())) {
  bar_->setDrawBase(true);
  bar_->setExpanding(false);
  QObject::connect(bar_, &QTabBar::currentChanged, bar_, [this](int tab) {
    if (rebuilding_ || tab < 0 || tab >= static_cast<int>(tabPage_.size()))
      return;
    SetActivePageIndex(tabPage_[static_cast<size_t>(tab)]);
    if (OnChange)
      OnChange(this);
  });
  SetBounds(0, 0, 289, 193);
}

TPageControl::~TPageControl() {
  OnChange = nullptr;
  QObject::disconnect(bar_, nullptr, nullptr, nullptr);
  for (TTabSheet *p : pages_)
    p->pages_ = nullptr;
  pages_.clear();
}

void TPageControl::Rebuild() {
  rebuilding_ = true;
  while (bar_->count() > 0)
    bar_->removeTab(0);
  tabPage_.clear();
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (!pages_[i]->tabVisible_)
      continue;
    bar_->addTab(ToQString(pages_[i]->caption_));
    tabPage_.push_back(static_cast<int>(i));
  }
  const int at = static_cast<int>(std::find(tabPage_.begin(), tabPage_.end(), ActivePageIndex()) - tabPage_.begin());
  if (at < static_cast<int>(tabPage_.size()))
    bar_->setCurrentIndex(at);
  rebuilding_ = false;
  Place();
}

void TPageControl::SetTabPosition(TTabPosition p) {
  tabPosition_ = p;
  bar_->setShape(p == tpRight ? QTabBar::RoundedEast : QTabBar::RoundedNorth);
  Place();
}

void TPageControl::SetStyle(TTabStyle s) {
  style_ = s;
  static_cast<SButtonTabBar *>(bar_)->Style = s;
  bar_->setDrawBase(s == tsTabs);
  Rebuild(); // the tabs are measured again
}

void TPageControl::Place() {
  const bool tabs = !tabPage_.empty();
  bar_->setVisible(tabs);
  if (tabPosition_ == tpRight) {
    const int w = tabs ? bar_->sizeHint().width() : 0;
    if (tabs)
      bar_->setGeometry(Width() - w, 0, w, Height());
    for (TTabSheet *p : pages_)
      p->SetBounds(tabs ? 2 : 0, tabs ? 2 : 0, Width() - w - (tabs ? 4 : 0), Height() - (tabs ? 4 : 0));
    return;
  }
  const int top = tabs ? bar_->sizeHint().height() : 0;
  if (tabs)
    bar_->setGeometry(0, 0, Width(), top);
  for (TTabSheet *p : pages_)
    p->SetBounds(tabs ? 2 : 0, top + (tabs ? 2 : 0), Width() - (tabs ? 4 : 0), Height() - top - (tabs ? 4 : 0));
}

void TPageControl::SetActivePage(TTabSheet *page) {
  if (page && page->pages_ != this)
    return;
  active_ = page;
  for (TTabSheet *p : pages_)
    p->SetVisible(p == page);
  rebuilding_ = true;
  const int at = static_cast<int>(std::find(tabPage_.begin(), tabPage_.end(), ActivePageIndex()) - tabPage_.begin());
  if (at < static_cast<int>(tabPage_.size()))
    bar_->setCurrentIndex(at);
  rebuilding_ = false;
}

int TPageControl::ActivePageIndex() const { return active_ ? active_->PageIndex() : -1; }

void TPageControl::SetActivePageIndex(int i) {
  SetActivePage(i >= 0 && i < PageCount() ? pages_[static_cast<size_t>(i)] : nullptr);
}

TRect TPageControl::TabRect(int i) const {
  const int at = static_cast<int>(std::find(tabPage_.begin(), tabPage_.end(), i) - tabPage_.begin());
  if (at >= static_cast<int>(tabPage_.size()) || !bar_->isVisible())
    return {};
  const QRect r = bar_->tabRect(at);
  return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

void TPageControl::Resize() {
  Place();
  TWinControl::Resize();
}
