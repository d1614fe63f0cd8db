#include "platform/vcl/Splitter.h"

#include <algorithm>

TSplitter::TSplitter(TComponent *owner) : TGraphicControl(owner) {
  // Three pixels thick once aligned; the alignment gives the other extent.
  SetBounds(0, 0, 3, 3);
  SetCursor(crSizeNS);
}

TControl *TSplitter::Control() const {
  TWinControl *p = Parent();
  if (!p)
    return nullptr;
  for (int i = 0; i < p->ControlCount(); ++i) {
    TControl *c = p->Controls(i);
    if (c == this || !c->Visible() || c->Align() != Align())
      continue;
    switch (Align()) {
    case alTop:
      if (c->Top() + c->Height() == Top())
        return c;
      break;
    case alBottom:
      if (c->Top() == Top() + Height())
        return c;
      break;
    case alLeft:
      if (c->Left() + c->Width() == Left())
        return c;
      break;
    case alRight:
      if (c->Left() == Left() + Width())
        return c;
      break;
    default:
      break;
    }
  }
  return nullptr;
}

void TSplitter::MoveBy(int delta) {
  TControl *c = Control();
  TWinControl *p = Parent();
  if (!c || !p || delta == 0)
    return;
  const bool grows = Align() == alTop || Align() == alLeft; // the control grows with a positive delta
  const int size = Vertical() ? c->Width() : c->Height();
  const int total = Vertical() ? p->ClientArea().Width() : p->ClientArea().Height();
  // What the other side keeps: the parent's extent less the control, the splitter and the
  // controls already aligned on the control's side.
  int taken = Vertical() ? Width() : Height();
  for (int i = 0; i < p->ControlCount(); ++i) {
    TControl *o = p->Controls(i);
    if (o != c && o != this && o->Visible() && o->Align() == Align())
      taken += Vertical() ? o->Width() : o->Height();
  }
  const int largest = std::max(minSize_, total - taken - minSize_);
  const int wanted = std::clamp(size + (grows ? delta : -delta), minSize_, largest);
  if (wanted == size)
    return;
  if (Vertical())
    c->SetWidth(wanted);
  else
    c->SetHeight(wanted);
  if (OnMoved)
    OnMoved(this);
}

void TSplitter::Paint() {
  if (const TCursor wanted = Vertical() ? crSizeWE : crSizeNS; Cursor() != wanted)
    SetCursor(wanted);
  TCanvas *c = Canvas();
  c->Brush = TBrush{Color(), bsSolid};
  c->FillRect(ClientRect());
}

void TSplitter::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TGraphicControl::MouseDown(button, shift, x, y);
  if (button != mbLeft)
    return;
  dragging_ = true;
  grab_ = Vertical() ? x : y;
}

void TSplitter::MouseMove(TShiftState shift, int x, int y) {
  TGraphicControl::MouseMove(shift, x, y);
  if (dragging_)
    MoveBy((Vertical() ? x : y) - grab_);
}

void TSplitter::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TGraphicControl::MouseUp(button, shift, x, y);
  dragging_ = false;
}
