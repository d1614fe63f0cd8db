/*
 * Lays tool buttons out in a row and paints their pressed, checked and separator looks. The bar
 * keeps no list of buttons: it picks them out of its child controls on each request, so child
 * order is both the bar order and what decides which check buttons form a group. A button finds
 * its bar through its parent and also works without one, as a group of itself and with its caption
 * as the only content.
 */
#include "platform/vcl/ToolBar.h"

#include "platform/vcl/ImgList.h"

TToolButton::TToolButton(TComponent *owner) : TGraphicControl(owner) { SetBounds(0, 0, 23, 22); }

TToolBar *TToolButton::Bar() const { return dynamic_cast<TToolBar *>(Parent()); }

void TToolButton::SetStyle(TToolButtonStyle s) {
  style_ = s;
  // A separator has a width of its own, so a new style can shift the buttons after it.
  if (TToolBar *bar = Bar())
    bar->Arrange();
  Invalidate();
}

void TToolButton::SetImageIndex(int i) {
  imageIndex_ = i;
  Invalidate();
}

void TToolButton::SetCaption(const std::string &c) {
  caption_ = c;
  Invalidate();
}

std::vector<TToolButton *> TToolButton::Group() const {
  TToolBar *bar = Bar();
  if (!bar || !grouped_ || style_ != tbsCheck)
    return {const_cast<TToolButton *>(this)};
  // The run of adjacent grouped check buttons around this one.
  const int n = bar->ButtonCount();
  int at = 0;
  while (at < n && bar->Buttons(at) != this)
    ++at;
  auto member = [&](int i) {
    TToolButton *b = bar->Buttons(i);
    return b->grouped_ && b->style_ == tbsCheck;
  };
  // Grows outwards from this button until a neighbour is not a grouped check button. For grouped
  // checks at 0, 1 and 3 with a separator at 2, button 1 gives first 0 and last 1, and button 3
  // stands alone.
  int first = at, last = at;
  while (first > 0 && member(first - 1))
    --first;
  while (last + 1 < n && member(last + 1))
    ++last;
  std::vector<TToolButton *> group;
  for (int i = first; i <= last; ++i)
    group.push_back(bar->Buttons(i));
  return group;
}

void TToolButton::SetDown(bool on) {
  if (style_ != tbsCheck)
    return;
  if (on && grouped_)
    for (TToolButton *b : Group())
      if (b != this && b->down_) {
        b->down_ = false;
        b->Invalidate();
      }
  down_ = on;
  Invalidate();
}

void TToolButton::Click() {
  if (style_ == tbsSeparator)
    return;
  // The state changes before the base Click, so what runs from there already sees the new Down
  // value.
  if (style_ == tbsCheck)
    SetDown(grouped_ ? true : !down_);
  TGraphicControl::Click();
}

void TToolButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  pushing_ = button == mbLeft && style_ != tbsSeparator;
  Invalidate();
  TGraphicControl::MouseDown(button, shift, x, y);
}

void TToolButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  pushing_ = false;
  Invalidate();
  TGraphicControl::MouseUp(button, shift, x, y);
}

void TToolButton::Paint() {
  TCanvas *c = Canvas();
  c->Brush = TBrush{Color(), bsSolid};
  c->FillRect(ClientRect());
  if (style_ == tbsSeparator) {
    c->Pen = TPen{clBtnShadow, 1, psSolid, pmCopy};
    c->MoveTo(Width() / 2, 2);
    c->LineTo(Width() / 2, Height() - 2);
    return;
  }
  const bool sunken = down_ || pushing_;
  if (sunken) {
    c->Brush = TBrush{0xE8E8E8, bsSolid};
    c->FillRect(ClientRect());
    c->Pen = TPen{clBtnShadow, 1, psSolid, pmCopy};
    c->Brush.Style = bsClear;
    c->Rectangle(0, 0, Width(), Height());
  }
  // Pressed content moves one pixel right and down: a 16 pixel picture on a 23 pixel button starts
  // at 3, or at 4 when sunken.
  const int off = sunken ? 1 : 0;
  TToolBar *bar = Bar();
  if (bar && bar->Images() && imageIndex_ >= 0) {
    const TImageList *img = bar->Images();
    bar->Images()->Draw(c, (Width() - img->Width()) / 2 + off, (Height() - img->Height()) / 2 + off, imageIndex_);
  } else if (!caption_.empty()) {
    c->Brush.Style = bsClear;
    c->TextOut((Width() - c->TextWidth(caption_)) / 2 + off, (Height() - c->TextHeight(caption_)) / 2 + off, caption_);
  }
}

TToolBar::TToolBar(TComponent *owner) : TWinControl(owner) { SetBounds(0, 0, 150, 29); }

void TToolBar::SetImages(TImageList *images) {
  images_ = images;
  for (int i = 0; i < ButtonCount(); ++i)
    Buttons(i)->Invalidate();
}

void TToolBar::SetButtonSize(int width, int height) {
  buttonWidth_ = width;
  buttonHeight_ = height;
  Arrange();
}

int TToolBar::ButtonCount() const {
  int n = 0;
  for (int i = 0; i < ControlCount(); ++i)
    n += dynamic_cast<TToolButton *>(Controls(i)) != nullptr;
  return n;
}

TToolButton *TToolBar::Buttons(int i) const {
  // i counts down only on tool buttons, since the null test comes first; other child controls do
  // not use up an index. An index out of range, negative ones included, gives null.
  for (int k = 0; k < ControlCount(); ++k)
    if (auto *b = dynamic_cast<TToolButton *>(Controls(k)); b && i-- == 0)
      return b;
  return nullptr;
}

void TToolBar::Arrange() {
  // Placing a button may lead back here through the layout; the nested call returns and leaves the
  // work to the running loop.
  if (arranging_)
    return;
  arranging_ = true;
  int x = 0;
  for (int i = 0; i < ButtonCount(); ++i) {
    TToolButton *b = Buttons(i);
    const int w = b->Style() == tbsSeparator ? 8 : buttonWidth_;
    b->SetBounds(x, 2, w, buttonHeight_);
    x += w;
  }
  arranging_ = false;
}

void TToolBar::ControlsChanged() {
  TWinControl::ControlsChanged();
  Arrange();
}
