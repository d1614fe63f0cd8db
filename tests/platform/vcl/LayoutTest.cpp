// Layout of the toolkit layer: aligned controls follow their siblings' sizes and positions,
// anchored ones their parent's edges; panels size to their children; a scroll box scrolls; a
// window the window system moves keeps Left and Top current.
#include "VclFixture.h"

#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

#include <QScrollArea>

namespace {

TPanel *Child(TWinControl *parent, TAlign align, int size) {
  auto *p = new TPanel(parent);
  p->SetParent(parent);
  if (align == alTop || align == alBottom)
    p->SetHeight(size);
  else
    p->SetWidth(size);
  p->SetAlign(align);
  return p;
}

} // namespace

TEST(ToolkitLayout, AToolbarsHeightChangeMovesTheClientPanel) {
  TTestWindow w(nullptr, 600, 400);
  TPanel *toolbar = Child(&w, alTop, 30);
  TPanel *status = Child(&w, alBottom, 20);
  TPanel *client = Child(&w, alClient, 0);
  EXPECT_EQ(client->BoundsRect(), Rect(0, 30, 600, 380));
  toolbar->SetHeight(50);
  EXPECT_EQ(client->BoundsRect(), Rect(0, 50, 600, 380));
  status->Hide();
  EXPECT_EQ(client->BoundsRect(), Rect(0, 50, 600, 400));
  toolbar->Hide();
  EXPECT_EQ(client->BoundsRect(), Rect(0, 0, 600, 400));
  toolbar->Show();
  status->Show();
  EXPECT_EQ(client->BoundsRect(), Rect(0, 50, 600, 380));
}

TEST(ToolkitLayout, AlignedControlsArePlacedByTheirPosition) {
  TTestWindow w(nullptr, 300, 300);
  TPanel *first = Child(&w, alTop, 30);
  TPanel *second = Child(&w, alTop, 40);
  EXPECT_EQ(first->Top(), 0) << "created later, placed after";
  EXPECT_EQ(second->Top(), 30);
  second->SetTop(-1); // moved above the first
  EXPECT_EQ(second->Top(), 0);
  EXPECT_EQ(first->Top(), 40);
  TPanel *left = Child(&w, alLeft, 50);
  TPanel *right = Child(&w, alRight, 60);
  EXPECT_EQ(left->BoundsRect(), Rect(0, 70, 50, 300));
  EXPECT_EQ(right->BoundsRect(), Rect(240, 70, 300, 300));
}

TEST(ToolkitLayout, CustomAlignedControlsArePlacedByTheParent) {
  TTestWindow w(nullptr, 300, 200);
  Child(&w, alTop, 20);
  auto *port = new TPanel(&w);
  port->SetParent(&w);
  TRect seen;
  w.OnAlignPosition = [&](TWinControl *, TControl *c, int &l, int &t, int &width, int &height, TRect &area) {
    seen = area;
    if (c == port) {
      l = area.Left + 10;
      t = area.Top + 10;
      width = area.Width() - 20;
      height = area.Height() - 20;
    }
  };
  port->SetAlign(alCustom);
  EXPECT_EQ(seen, Rect(0, 20, 300, 200));
  EXPECT_EQ(port->BoundsRect(), Rect(10, 30, 290, 190));
  w.SetBounds(0, 0, 400, 300);
  EXPECT_EQ(port->BoundsRect(), Rect(10, 30, 390, 290));
}

TEST(ToolkitLayout, AnchorsKeepAButtonAtTheBottomRight) {
  TTestWindow w(nullptr, 400, 300);
  auto *ok = new TButton(&w);
  ok->SetParent(&w);
  ok->SetBounds(310, 265, 75, 25);
  ok->SetAnchors(akRight | akBottom);
  auto *edit = new TEdit(&w);
  edit->SetParent(&w);
  edit->SetBounds(10, 10, 380, 21);
  edit->SetAnchors(akLeft | akTop | akRight);
  w.SetBounds(0, 0, 640, 480);
  EXPECT_EQ(ok->BoundsRect(), Rect(550, 445, 625, 470));
  EXPECT_EQ(edit->BoundsRect(), Rect(10, 10, 630, 31));
  w.SetBounds(0, 0, 300, 200);
  EXPECT_EQ(ok->BoundsRect(), Rect(210, 165, 285, 190));
  EXPECT_EQ(edit->Width(), 280);
}

TEST(ToolkitLayout, AnAutoSizedPanelFitsItsChildren) {
  TTestWindow w(nullptr, 400, 300);
  auto *bar = new TPanel(&w);
  bar->SetParent(&w);
  bar->SetAlign(alTop);
  bar->SetAutoSize(true);
  TPanel *client = Child(&w, alClient, 0);
  auto *big = new TPanel(bar);
  big->SetParent(bar);
  big->SetBounds(4, 4, 100, 56);
  EXPECT_EQ(bar->Height(), 60);
  EXPECT_EQ(client->Top(), 60);
  big->SetHeight(20);
  EXPECT_EQ(bar->Height(), 24);
  EXPECT_EQ(client->Top(), 24);
}

TEST(ToolkitLayout, AScrollBoxScrollsTwoHundredControls) {
  TTestWindow w(nullptr, 300, 300);
  auto *box = new TScrollBox(&w);
  box->SetParent(&w);
  box->SetAlign(alClient);
  std::vector<TEdit *> edits;
  for (int i = 0; i < 200; ++i) {
    auto *e = new TEdit(box);
    e->SetParent(box);
    e->SetBounds(5, 5 + 25 * i, 200, 21);
    edits.push_back(e);
  }
  w.Open();
  ProcessMessages();
  ASSERT_TRUE(box->VertScrollBar()->Visible());
  EXPECT_EQ(box->VertScrollBar()->Maximum(), 5 + 25 * 199 + 21 - box->ClientArea().Height());
  auto shown = [&](TEdit *e) {
    QWidget *viewport = box->Widget()->findChild<QScrollArea *>()->viewport();
    const QPoint at = e->Widget()->mapTo(viewport, QPoint(0, 0));
    return at.y() >= 0 && at.y() + e->Height() <= viewport->height();
  };
  EXPECT_TRUE(shown(edits.front()));
  EXPECT_FALSE(shown(edits.back()));
  box->ScrollInView(edits.back());
  EXPECT_TRUE(shown(edits.back()));
  EXPECT_FALSE(shown(edits.front()));
  box->VertScrollBar()->SetPosition(0);
  EXPECT_TRUE(shown(edits.front()));
  EXPECT_EQ(edits[100]->Top(), 5 + 2500) << "positions stay those of the scrolled area";
}

TEST(ToolkitLayout, LeftAndTopFollowTheWindowSystemAndShowOpensATopLevelWindow) {
  TTestWindow w(nullptr, 200, 100);
  EXPECT_FALSE(w.Widget()->isVisible());
  w.Show();
  EXPECT_TRUE(w.Widget()->isVisible());
  w.Widget()->move(120, 80); // as the window system does when the user drags the window
  ProcessMessages();
  EXPECT_EQ(w.Left(), w.Widget()->geometry().x());
  EXPECT_EQ(w.Top(), w.Widget()->geometry().y());
  EXPECT_EQ(w.Width(), 200);
  w.Hide();
  EXPECT_FALSE(w.Widget()->isVisible());
}
