#include "platform/vcl/Buttons.h"

#include "platform/vcl/ImgList.h"

#include <QPainter>

TSpeedButton::TSpeedButton(TComponent *owner) : TGraphicControl(owner) { SetBounds(0, 0, 23, 22); }

void TSpeedButton::SetCaption(const std::string &caption) {
  caption_ = caption;
  Invalidate();
}

TImageList *TSpeedButton::Images() const { return images_.Get(); }

void TSpeedButton::SetImages(TImageList *images) {
  images_ = images;
  Invalidate();
}

void TSpeedButton::SetImageIndex(int index) {
  if (index == imageIndex_)
    return;
  imageIndex_ = index;
  Invalidate();
}

void TSpeedButton::SetEnabled(bool on) {
  if (!on)
    pushing_ = false;
  TGraphicControl::SetEnabled(on);
  Invalidate();
}

void TSpeedButton::SetDown(bool on) {
  if (on && groupIndex_ != 0 && Parent()) {
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
      auto *b = dynamic_cast<TSpeedButton *>(Parent()->Controls(i));
      if (b && b != this && b->groupIndex_ == groupIndex_ && b->down_) {
        b->down_ = false;
        b->Invalidate();
      }
    }
  }
  down_ = on && groupIndex_ != 0;
  Invalidate();
}

void TSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  pushing_ = button == mbLeft;
  Invalidate();
  TGraphicControl::MouseDown(button, shift, x, y);
}

void TSpeedButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  pushing_ = false;
  Invalidate();
  TGraphicControl::MouseUp(button, shift, x, y);
}

void TSpeedButton::Click() {
  if (groupIndex_ != 0)
    SetDown(!(allowAllUp_ && down_));
  TGraphicControl::Click();
}

void TSpeedButton::Paint() {
  TCanvas *c = Canvas();
  const bool sunken = down_ || pushing_;
  c->Brush = TBrush{sunken ? TColor(0xE8E8E8) : Color(), bsSolid};
  c->FillRect(ClientRect());
  const int w = Width() - 1, h = Height() - 1;
  c->Pen = TPen{sunken ? clBtnShadow : clBtnHighlight, 1, psSolid, pmCopy};
  c->MoveTo(0, h);
  c->LineTo(0, 0);
  c->LineTo(w, 0);
  c->Pen.Color = sunken ? clBtnHighlight : clBtnShadow;
  c->LineTo(w, h);
  c->LineTo(0, h);
  c->Brush.Style = bsClear;
  const int off = sunken ? 1 : 0;
  const TImageList *images = images_.Get();
  const bool glyph = images && images->Picture(imageIndex_);
  const int gap = glyph && !caption_.empty() ? 4 : 0;
  const int glyphWidth = glyph ? images->Width() : 0;
  const int textWidth = caption_.empty() ? 0 : c->TextWidth(caption_);
  int x = (Width() - glyphWidth - gap - textWidth) / 2 + off;
  if (glyph) {
    QPainter *p = c->Painter();
    const double opacity = p ? p->opacity() : 1.0;
    if (p && !Enabled())
      p->setOpacity(0.35);
    images->Draw(c, x, (Height() - images->Height()) / 2 + off, imageIndex_);
    if (p)
      p->setOpacity(opacity);
    x += glyphWidth + gap;
  }
  if (!caption_.empty()) {
    if (!Enabled())
      c->Font.Color = clBtnShadow;
    c->TextOut(x, (Height() - c->TextHeight(caption_)) / 2 + off, caption_);
  }
}
