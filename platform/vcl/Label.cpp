#include "platform/vcl/Label.h"

TLabel::TLabel(TComponent *owner) : TGraphicControl(owner) { SetBounds(0, 0, 32, 13); }

void TLabel::SetCaption(const std::string &caption) {
  caption_ = caption;
  Fit();
  Invalidate();
}

void TLabel::SetAutoSize(bool on) {
  autoSize_ = on;
  Fit();
}

void TLabel::Fit() {
  if (!autoSize_)
    return;
  TBitmap probe;
  probe.SetSize(1, 1);
  probe.Canvas()->Font = *Font();
  TCanvas *c = probe.Canvas();
  SetBounds(Left(), Top(), c->TextWidth(caption_), c->TextHeight(caption_.empty() ? "X" : caption_));
}

void TLabel::Paint() {
  TCanvas *c = Canvas();
  c->Brush = TBrush{Color(), bsSolid};
  c->FillRect(ClientRect());
  c->Brush.Style = bsClear;
  c->TextOut(0, 0, caption_);
}

TGroupBox::TGroupBox(TComponent *owner) : TCustomControl(owner) { SetBounds(0, 0, 185, 105); }

void TGroupBox::SetCaption(const std::string &caption) {
  caption_ = caption;
  Invalidate();
}

void TGroupBox::Paint() {
  TCanvas *c = Canvas();
  c->Brush = TBrush{Color(), bsSolid};
  c->FillRect(ClientRect());
  const int h = c->TextHeight("X");
  // An etched frame from the middle of the caption down, the caption breaking its top line.
  c->Brush.Style = bsClear;
  c->Pen = TPen{clBtnShadow, 1, psSolid, pmCopy};
  c->Rectangle(0, h / 2, Width() - 1, Height() - 1);
  c->Pen.Color = clBtnHighlight;
  c->Rectangle(1, h / 2 + 1, Width(), Height());
  if (!caption_.empty()) {
    c->Brush = TBrush{Color(), bsSolid};
    c->TextOut(8, 0, caption_);
  }
}

TLabel *NewLabel(TWinControl *parent, const std::string &caption, int left, int top) {
  auto *l = new TLabel(parent);
  l->SetParent(parent);
  l->SetCaption(caption);
  l->SetLeft(left);
  l->SetTop(top);
  return l;
}
