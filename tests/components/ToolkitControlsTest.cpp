// The toolkit layer's form, grid, page control, speed buttons, radio buttons and groups and tree
// view, driven with real Qt input events.
#include "SmallFixture.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/RadioGroup.h"
#include "platform/vcl/TreeView.h"

#include <QRadioButton>
#include <QTabBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {
void Click(QWidget *w, int x, int y) {
  Press(w, x, y);
  Release(w, x, y);
  QApplication::processEvents();
}
void ClickCenter(QWidget *w) { Click(w, w->width() / 2, w->height() / 2); }
} // namespace

TEST(ToolkitForm, TheCloseButtonAsksOnCloseQuery) {
  TForm f(nullptr);
  f.SetCaption("Spectroscopic Data");
  f.SetClientSize(200, 100);
  f.SetDialogBorder(true);
  f.Show();
  QApplication::processEvents();
  EXPECT_EQ(f.Widget()->windowTitle(), "Spectroscopic Data");
  EXPECT_EQ(f.Widget()->minimumSize(), f.Widget()->maximumSize());
  bool allow = false;
  int asked = 0;
  f.OnCloseQuery = [&](TObject *, bool &canClose) {
    ++asked;
    canClose = allow;
  };
  f.Widget()->close();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(f.Showing());
  allow = true;
  f.Widget()->close();
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(f.Showing());
  TComponent child(&f);
  EXPECT_EQ(OwnerForm(&child), &f);
  EXPECT_EQ(OwnerForm(&f), nullptr);
}

TEST(ToolkitGrid, CellsUnderThePointFollowScrollingAndFixedRows) {
  SmallHost host(300, 200);
  auto *g = new TStringGrid(host.Host());
  g->SetParent(host.Host());
  g->SetBounds(0, 0, 200, 100); // the header and 3 scrolled rows of 20 + a grid line
  g->SetColCount(3);
  g->SetFixedCols(0);
  g->SetFixedRows(1);
  g->SetDefaultRowHeight(20);
  g->SetColWidths(0, 40);
  g->SetColWidths(1, 50);
  g->SetColWidths(2, 60);
  g->SetRowCount(11);
  g->SetCells(1, 0, "head");
  g->SetCells(9, 9, "ignored");
  EXPECT_EQ(g->Cells(9, 9), "");
  EXPECT_EQ(g->Cells(1, 0), "head");
  struct Case {
    int x, y, col, row;
  } before[] = {{5, 5, 0, 0}, {45, 5, 1, 0}, {45, 25, 1, 1}, {100, 70, 2, 3}, {155, 5, -1, -1}};
  for (const Case &c : before) {
    int col, row;
    g->MouseToCell(c.x, c.y, col, row);
    EXPECT_EQ(col, c.col) << c.x << "," << c.y;
    EXPECT_EQ(row, c.row) << c.x << "," << c.y;
  }
  EXPECT_TRUE(Wheel(g->Widget(), -1)); // towards the user: three rows down
  EXPECT_EQ(g->TopRow(), 4);
  int col, row;
  g->MouseToCell(45, 25, col, row);
  EXPECT_EQ(row, 4);
  g->MouseToCell(45, 5, col, row);
  EXPECT_EQ(row, 0); // the fixed row stays
  g->SetTopRow(100);
  EXPECT_EQ(g->TopRow(), 11 - g->VisibleRowCount());
  EXPECT_TRUE(g->CellRect(0, 1).Width() == 0); // scrolled away
}

TEST(ToolkitGrid, DraggingAHeaderBorderResizesTheColumnWithoutAClick) {
  SmallHost host(300, 200);
  auto *g = new TStringGrid(host.Host());
  g->SetParent(host.Host());
  g->SetBounds(0, 0, 200, 100);
  g->SetColCount(2);
  g->SetColWidths(0, 40);
  g->SetColSizing(true);
  int downs = 0;
  g->OnMouseDown = [&](TObject *, TMouseButton, TShiftState, int, int) { ++downs; };
  Press(g->Widget(), 40, 5);
  MoveTo(g->Widget(), 70, 5);
  Release(g->Widget(), 70, 5);
  EXPECT_EQ(g->ColWidths(0), 70);
  EXPECT_EQ(downs, 0);
  Click(g->Widget(), 20, 30);
  EXPECT_EQ(downs, 1);
}

TEST(ToolkitPages, TabsSwitchPagesUnlessHidden) {
  SmallHost host(300, 200);
  auto *pc = new TPageControl(host.Host());
  pc->SetParent(host.Host());
  pc->SetBounds(0, 0, 300, 200);
  TTabSheet *pages[3];
  for (int i = 0; i < 3; ++i) {
    pages[i] = new TTabSheet(host.Host());
    pages[i]->SetCaption("Page " + std::to_string(i));
    pages[i]->SetPageControl(pc);
  }
  QApplication::processEvents();
  EXPECT_EQ(pc->ActivePage(), pages[0]);
  int changes = 0;
  pc->OnChange = [&](TObject *) { ++changes; };
  const TRect r = pc->TabRect(2);
  ASSERT_GT(r.Width(), 0);
  QWidget *bar = pc->Widget()->childAt(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
  ASSERT_NE(bar, nullptr);
  Click(bar, r.Left + r.Width() / 2, r.Top + r.Height() / 2);
  EXPECT_EQ(pc->ActivePageIndex(), 2);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(pages[2]->Widget()->isVisible());
  EXPECT_FALSE(pages[0]->Widget()->isVisible());
  for (TTabSheet *p : pages)
    p->SetTabVisible(false);
  EXPECT_EQ(pc->TabRect(1).Width(), 0);
  pc->SetActivePageIndex(1);
  EXPECT_EQ(pc->ActivePage(), pages[1]);
  EXPECT_EQ(pages[1]->Top(), 0); // without tabs the page fills the control
  EXPECT_EQ(changes, 1);
}

TEST(ToolkitButtons, SpeedButtonsOfAGroupReleaseEachOther) {
  SmallHost host;
  TSpeedButton *b[3];
  int clicks = 0;
  for (int i = 0; i < 3; ++i) {
    b[i] = new TSpeedButton(host.Host());
    b[i]->SetParent(host.Host());
    b[i]->SetBounds(10 + 30 * i, 10, 25, 22);
    b[i]->SetGroupIndex(i < 2 ? 1 : 0);
    b[i]->OnClick = [&](TObject *) { ++clicks; };
  }
  b[0]->SetDown(true);
  ClickCenter(b[1]->Widget());
  EXPECT_TRUE(b[1]->Down());
  EXPECT_FALSE(b[0]->Down());
  EXPECT_EQ(clicks, 1);
  ClickCenter(b[2]->Widget()); // no group: a push button
  EXPECT_FALSE(b[2]->Down());
  EXPECT_TRUE(b[1]->Down());
  EXPECT_EQ(clicks, 2);
}

TEST(ToolkitRadio, ButtonsAndGroupsChooseOneAndReportTheUsersChoice) {
  SmallHost host(300, 200);
  auto *a = new TRadioButton(host.Host());
  auto *b = new TRadioButton(host.Host());
  a->SetParent(host.Host());
  b->SetParent(host.Host());
  a->SetBounds(0, 0, 60, 17);
  b->SetBounds(0, 20, 60, 17);
  a->SetCaption("Vp-p");
  b->SetCaption("Vrms");
  int clicks = 0;
  b->OnClick = [&](TObject *) { ++clicks; };
  a->SetChecked(true);
  ClickCenter(b->Button());
  EXPECT_TRUE(b->Checked());
  EXPECT_FALSE(a->Checked());
  EXPECT_EQ(clicks, 1);
  a->SetChecked(true);
  EXPECT_FALSE(b->Checked());
  EXPECT_EQ(clicks, 1);
  Click(b->Widget(), 55, 8); // beside the button's hit area, still on the control
  EXPECT_TRUE(b->Checked());
  EXPECT_EQ(clicks, 2);

  auto *g = new TRadioGroup(host.Host());
  g->SetParent(host.Host());
  g->SetBounds(100, 0, 93, 44);
  g->AddItem("None");
  g->AddItem("Larmor");
  g->SetItemIndex(0);
  int groupClicks = 0;
  g->OnClick = [&](TObject *) { ++groupClicks; };
  ClickCenter(g->ItemButton(1));
  EXPECT_EQ(g->ItemIndex(), 1);
  EXPECT_FALSE(g->ItemButton(0)->isChecked());
  EXPECT_EQ(groupClicks, 1);
  g->SetItemIndex(0);
  EXPECT_EQ(groupClicks, 1);
  Click(g->Widget(), 3, 3); // the frame: no choice
  EXPECT_EQ(groupClicks, 1);
  EXPECT_EQ(g->ItemIndex(), 0);
}

TEST(ToolkitTree, AClickSelectsANodeAndReportsIt) {
  SmallHost host(300, 200);
  auto *t = new TTreeView(host.Host());
  t->SetParent(host.Host());
  t->SetBounds(0, 0, 200, 150);
  TTreeNode *root = t->AddRoot("EPR formulas", 0);
  t->AddChild(root, "Field [G] and frequency", 1);
  TTreeNode *other = t->AddRoot("Rapid Scan", 5);
  t->FullExpand();
  QApplication::processEvents();
  intptr_t got = -1;
  t->OnChange = [&](TObject *, TTreeNode *n) { got = n->Data(); };
  const QRect r = t->Tree()->visualItemRect(t->Node(1)->QtItem());
  Click(t->Tree()->viewport(), r.left() + 20, r.center().y());
  EXPECT_EQ(got, 1);
  EXPECT_EQ(t->Selected(), t->Node(1));
  EXPECT_EQ(t->Node(1)->Parent(), root);
  t->SetSelected(other);
  EXPECT_EQ(got, 5);
}
