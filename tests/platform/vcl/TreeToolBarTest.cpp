// Tree operations, image lists, menu pictures, tool bar groups and tabs on the right.
#include "platform/vcl/ActnList.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/ProgressBar.h"
#include "platform/vcl/ToolBar.h"
#include "platform/vcl/TreeView.h"
#include "VclFixture.h"

#include <QImage>
#include <QTabBar>
#include <QTreeWidget>

namespace {
std::string Render(TTreeView &tree) {
  std::string out;
  auto walk = [&](auto &self, TTreeNode *n) -> void {
    out += std::string(static_cast<size_t>(2 * n->Level()), ' ') + n->Text() + ":" + std::to_string(n->Data()) +
           "\n";
    for (int i = 0; i < n->Count(); ++i)
      self(self, n->Item(i));
  };
  for (TTreeNode *r : tree.Roots())
    walk(walk, r);
  return out;
}
} // namespace

TEST(TreeView, DeleteRenameAndClear) {
  TTestWindow w;
  auto *tree = new TTreeView(&w);
  tree->SetParent(&w);
  TTreeNode *a = tree->AddRoot("a", 1);
  TTreeNode *b = tree->AddChild(a, "b", 2);
  tree->AddChild(b, "c", 3);
  TTreeNode *d = tree->AddRoot("d", 4);
  tree->AddChild(d, "e", 5);
  int changes = 0;
  tree->OnChange = [&](TObject *, TTreeNode *) { ++changes; };
  tree->SetSelected(b);
  EXPECT_EQ(changes, 1);
  b->SetText("B");
  b->SetData(20);
  EXPECT_EQ(Render(*tree), "a:1\n  B:20\n    c:3\nd:4\n  e:5\n");
  EXPECT_EQ(b->QtItem()->text(0).toStdString(), "B");
  // Deleting the children takes the selection inside with them, and reports no choice.
  tree->DeleteChildren(a);
  EXPECT_EQ(Render(*tree), "a:1\nd:4\n  e:5\n");
  EXPECT_EQ(tree->Selected(), nullptr);
  EXPECT_EQ(tree->Count(), 3);
  EXPECT_EQ(changes, 1);
  tree->Delete(d);
  EXPECT_EQ(Render(*tree), "a:1\n");
  EXPECT_EQ(tree->Count(), 1);
  tree->DeleteChildren(nullptr);
  tree->Delete(nullptr);
  tree->Clear();
  EXPECT_EQ(tree->Count(), 0);
  EXPECT_TRUE(tree->Roots().empty());
  EXPECT_EQ(tree->Tree()->topLevelItemCount(), 0);
}

TEST(TreeView, SortsEveryLevelAndReportsExpandAndCollapse) {
  TTestWindow w;
  auto *tree = new TTreeView(&w);
  tree->SetParent(&w);
  TTreeNode *z = tree->AddRoot("z", 1);
  tree->AddChild(z, "b", 2);
  tree->AddChild(z, "a", 3);
  tree->AddRoot("B", 4);
  tree->AddRoot("a", 5);
  std::vector<std::string> events;
  tree->OnExpanded = [&](TObject *, TTreeNode *n) { events.push_back("+" + n->Text()); };
  tree->OnCollapsed = [&](TObject *, TTreeNode *n) { events.push_back("-" + n->Text()); };
  w.Open();
  z->Expand();
  tree->SetSelected(z->Item(0));
  tree->AlphaSort(); // byte order: upper case first
  EXPECT_EQ(Render(*tree), "B:4\na:5\nz:1\n  a:3\n  b:2\n");
  EXPECT_TRUE(z->Expanded());
  EXPECT_EQ(tree->Selected()->Text(), "b");
  // The owner's order: by data, equal ones kept as they are.
  tree->OnCompare = [](TObject *, TTreeNode *a, TTreeNode *b) { return int(a->Data() / 2 - b->Data() / 2); };
  tree->AlphaSort();
  EXPECT_EQ(Render(*tree), "z:1\n  a:3\n  b:2\nB:4\na:5\n"); // a and b equal: kept
  z->Collapse();
  EXPECT_FALSE(z->Expanded());
  // The user's key opens the node as well.
  tree->SetSelected(z);
  QTest::keyClick(tree->Tree(), Qt::Key_Right);
  EXPECT_TRUE(z->Expanded());
  EXPECT_EQ(events, (std::vector<std::string>{"+z", "-z", "+z"}));
}

TEST(TreeView, NodePicturesFromTheImageList) {
  TTestWindow w;
  TImageList images(&w, 16, 16);
  images.SetPicture(2, [](TCanvas &c) {
    c.Brush = TBrush{clRed, bsSolid};
    c.FillRect({0, 0, 16, 16});
  });
  EXPECT_EQ(images.Count(), 3);
  EXPECT_EQ(images.Picture(0)->pixelColor(3, 3).alpha(), 0); // unpainted pictures stay clear
  EXPECT_EQ(images.Picture(2)->pixelColor(3, 3), QColor(Qt::red));
  EXPECT_EQ(images.Picture(3), nullptr);
  auto *tree = new TTreeView(&w);
  tree->SetParent(&w);
  TTreeNode *n = tree->AddRoot("n", 0);
  n->SetImageIndex(2);
  EXPECT_TRUE(n->QtItem()->icon(0).isNull()); // no list yet
  tree->SetImages(&images);
  EXPECT_FALSE(n->QtItem()->icon(0).isNull());
  n->SetImageIndex(7); // outside the list: no picture
  EXPECT_TRUE(n->QtItem()->icon(0).isNull());
  // Drawn onto a canvas over what is there: clear pixels keep it.
  TBitmap bmp;
  bmp.SetSize(20, 20);
  images.Draw(bmp.Canvas(), 2, 2, 2);
  images.Draw(bmp.Canvas(), 2, 2, 0);
  images.Draw(bmp.Canvas(), 2, 2, 99);
  EXPECT_EQ(bmp.Pixel(5, 5), clRed);
  EXPECT_EQ(bmp.Pixel(1, 1), clWhite);
}

TEST(Menus, ActionPicturesAndShortCuts) {
  TTestWindow w;
  TImageList images(&w, 16, 16);
  images.SetPicture(1, [](TCanvas &c) { c.FillRect({0, 0, 16, 16}); });
  TAction act(&w);
  act.SetCaption("Go");
  act.SetImageIndex(1);
  TMenuItem item(&w);
  item.ImageIndex = 5;
  EXPECT_EQ(item.ShownImageIndex(), 5);
  item.SetAction(&act);
  EXPECT_EQ(item.ShownImageIndex(), 1);
  int heard = 0;
  act.AddChangeListener([&] { ++heard; });
  act.SetImageIndex(1);
  EXPECT_EQ(heard, 0);
  act.SetImageIndex(0);
  EXPECT_EQ(heard, 1);
}

TEST(ToolBar, GroupedCheckButtons) {
  TTestWindow w;
  w.Open();
  auto *bar = new TToolBar(&w);
  bar->SetParent(&w);
  std::vector<TToolButton *> b;
  for (int i = 0; i < 5; ++i) {
    auto *t = new TToolButton(&w);
    t->SetParent(bar);
    b.push_back(t);
  }
  // A push button, a run of three grouped check buttons, a lone check button.
  for (int i : {1, 2, 3}) {
    b[i]->SetStyle(tbsCheck);
    b[i]->SetGrouped(true);
  }
  b[4]->SetStyle(tbsCheck);
  EXPECT_EQ(bar->ButtonCount(), 5);
  EXPECT_EQ(b[2]->Left(), 2 * bar->ButtonWidth());
  EXPECT_EQ(b[2]->Group().size(), 3u);
  EXPECT_EQ(b[4]->Group().size(), 1u);
  int clicks = 0;
  b[3]->OnClick = [&](TObject *) { ++clicks; };
  auto click = [&](TToolButton *t) {
    QWidget *wid = t->Widget();
    QTest::mouseClick(wid, Qt::LeftButton, {}, QPoint(5, 5));
    QApplication::processEvents();
  };
  click(b[1]);
  EXPECT_TRUE(b[1]->Down());
  click(b[3]);
  EXPECT_FALSE(b[1]->Down());
  EXPECT_TRUE(b[3]->Down());
  EXPECT_EQ(clicks, 1);
  click(b[3]); // the one down stays down
  EXPECT_TRUE(b[3]->Down());
  b[2]->SetDown(true);
  EXPECT_FALSE(b[3]->Down());
  click(b[4]); // a lone check button toggles
  EXPECT_TRUE(b[4]->Down());
  click(b[4]);
  EXPECT_FALSE(b[4]->Down());
  b[0]->SetDown(true); // a push button never stays down
  EXPECT_FALSE(b[0]->Down());
  // A separator is narrow and does nothing.
  b[0]->SetStyle(tbsSeparator);
  EXPECT_EQ(b[0]->Width(), 8);
  EXPECT_EQ(b[1]->Left(), 8);
}

TEST(PageControl, TabsOnTheRight) {
  TTestWindow w(nullptr, 400, 300);
  auto *pages = new TPageControl(&w);
  pages->SetParent(&w);
  pages->SetBounds(0, 0, 300, 200);
  auto *a = new TTabSheet(&w);
  a->SetCaption("exp");
  a->SetPageControl(pages);
  auto *b = new TTabSheet(&w);
  b->SetCaption("setup");
  b->SetPageControl(pages);
  pages->SetActivePage(a);
  pages->SetTabPosition(tpRight);
  EXPECT_LT(a->Left() + a->Width(), 300 - 10);
  EXPECT_GT(a->Height(), 180);
  b->SetTabVisible(false);
  EXPECT_TRUE(pages->TabRect(1).Right == 0);
  pages->SetTabPosition(tpTop);
  EXPECT_GT(a->Top(), 10);
}

TEST(ProgressBar, FillAndErrorState) {
  TTestWindow w;
  w.Open();
  auto *bar = new TProgressBar(&w);
  bar->SetParent(&w);
  bar->SetBounds(0, 0, 102, 10);
  struct Case {
    int min, max, pos, filled;
  } cases[] = {{0, 100, 50, 50}, {0, 100, 150, 100}, {0, 100, -5, 0}, {10, 10, 10, 0}, {20, 10, 15, 0}, {0, 3, 1, 33}};
  for (const auto &c : cases) {
    bar->SetRange(c.min, c.max);
    bar->SetPosition(c.pos);
    EXPECT_EQ(bar->FilledWidth(), c.filled) << c.min << " " << c.max << " " << c.pos;
    EXPECT_GE(bar->Position(), bar->Min());
    EXPECT_LE(bar->Position(), bar->Max());
  }
  bar->SetRange(0, 100);
  bar->SetPosition(50);
  auto pixel = [&](int x) {
    const QImage img = bar->Parent()->Widget()->grab(QRect(bar->Left(), bar->Top(), bar->Width(), bar->Height())).toImage();
    const QColor c = img.pixelColor(x, 5);
    return static_cast<TColor>(c.red() | c.green() << 8 | c.blue() << 16);
  };
  EXPECT_EQ(pixel(20), TProgressBar::kNormalColor);
  EXPECT_NE(pixel(80), TProgressBar::kNormalColor);
  bar->SetState(pbsError);
  EXPECT_EQ(pixel(20), TProgressBar::kErrorColor);
}
