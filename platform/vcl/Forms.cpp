#include "platform/vcl/Forms.h"
#include "platform/vcl/QtBridge.h"

#include <QWidget>

THintWindow::THintWindow(TComponent *owner) : TCustomControl(owner) {
  SetColor(clInfoBk);
  Widget()->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
  Widget()->setAttribute(Qt::WA_ShowWithoutActivating);
}

void THintWindow::ActivateHint(const TRect &rect, const std::string &text) {
  caption_ = text;
  SetBounds(rect.Left, rect.Top, rect.Width(), rect.Height());
  Widget()->show();
  Invalidate();
}

void THintWindow::ReleaseHandle() { Widget()->hide(); }

bool THintWindow::Showing() const { return Widget()->isVisible(); }

void THintWindow::Paint() {
  TCanvas *c = Canvas();
  c->Brush.Color = Color();
  c->Brush.Style = bsSolid;
  c->Pen.Color = clBlack;
  c->Pen.Style = psSolid;
  c->Pen.Width = 1;
  c->Rectangle(ClientRect());
  c->Brush.Style = bsClear;
  c->Font.Color = clInfoText;
  c->TextOut(4, 2, caption_);
}

TFrame::TFrame(TComponent *owner) : TCustomControl(owner) { SetBounds(0, 0, 320, 240); }

void TFrame::Paint() {
  Canvas()->Brush = TBrush{Color(), bsSolid};
  Canvas()->FillRect(ClientRect());
}
