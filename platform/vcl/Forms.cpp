#include "platform/vcl/Forms.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/QtBridge.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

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

int TControlScrollBar::Position() const {
  return (vertical_ ? area_->verticalScrollBar() : area_->horizontalScrollBar())->value();
}
void TControlScrollBar::SetPosition(int p) {
  (vertical_ ? area_->verticalScrollBar() : area_->horizontalScrollBar())->setValue(p);
}
int TControlScrollBar::Maximum() const {
  return (vertical_ ? area_->verticalScrollBar() : area_->horizontalScrollBar())->maximum();
}
bool TControlScrollBar::Visible() const {
  return (vertical_ ? area_->verticalScrollBar() : area_->horizontalScrollBar())->isVisible();
}

TScrollBox::TScrollBox(TComponent *owner)
    : TWinControl(owner), area_(new QScrollArea(Widget())), content_(new QWidget), horz_(area_, false),
      vert_(area_, true) {
  area_->setFrameShape(QFrame::StyledPanel);
  area_->setWidgetResizable(false);
  content_->setAutoFillBackground(false);
  area_->setWidget(content_);
  SetBounds(0, 0, 185, 41);
}

QWidget *TScrollBox::ClientWidget() const { return content_; }

TRect TScrollBox::ClientArea() const {
  const QSize v = area_->maximumViewportSize();
  const QSize shown = area_->viewport()->size();
  // Before the box is laid out the viewport has no size yet: the whole inside counts.
  const QSize s = shown.isEmpty() ? v : shown;
  return {0, 0, s.width(), s.height()};
}

void TScrollBox::Resize() {
  area_->setGeometry(0, 0, Width(), Height());
  TWinControl::Resize();
  ControlsChanged();
}

void TScrollBox::ControlsChanged() {
  // The scrolled area covers every child and at least the visible part.
  const TRect a = ClientArea();
  int w = a.Width(), h = a.Height();
  for (int i = 0; i < ControlCount(); ++i) {
    TControl *c = Controls(i);
    if (!c->Visible() || c->Align() != alNone)
      continue;
    w = std::max(w, c->Left() + c->Width());
    h = std::max(h, c->Top() + c->Height());
  }
  if (content_->size() != QSize(w, h))
    content_->resize(w, h);
  TWinControl::ControlsChanged();
}

void TScrollBox::ScrollInView(TControl *control) {
  if (control && control->Parent() == this)
    area_->ensureWidgetVisible(control->Widget(), 0, 0);
}

// --- TApplication -------------------------------------------------------------------------

TApplication *Application = nullptr;

TApplication::TApplication() : TComponent(nullptr) {
  Application = this;
  SetExceptionHook([this](TObject *sender, const std::exception &e) { HandleException(sender, e); });
  SetHintHidePause(hintHidePause_);
}

TApplication::~TApplication() {
  SetExceptionHook(nullptr);
  if (Application == this)
    Application = nullptr;
}

void TApplication::Run() {
  if (TForm *f = MainForm())
    f->Show();
  if (!terminated_)
    QApplication::exec();
}

void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::quit();
}

void TApplication::SetHintHidePause(int ms) {
  hintHidePause_ = ms;
  SetHintDuration(ms);
}

void TApplication::HandleException(TObject *sender, const std::exception &e) {
  if (OnException)
    OnException(sender, e);
  else
    ShowException(e);
}

void TApplication::ShowException(const std::exception &e) { MessageDlg(e.what(), mtError, mbOK); }
