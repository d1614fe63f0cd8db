// List boxes, speed-button glyphs and groups, password edits, forms kept on top and action
// categories, driven with real input events.
#include "platform/vcl/ActnList.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/StdCtrls.h"
#include "VclFixture.h"

#include <QImage>
#include <QLineEdit>
#include <QListWidget>

namespace {

std::vector<std::string> Lines(const TListBox &b) {
  std::vector<std::string> out;
  for (int i = 0; i < b.Items().Count(); ++i)
    out.push_back(b.Items()[i]);
  return out;
}

// The centre of a line, in the list widget's viewport.
QPoint LineCentre(TListBox &b, int i) {
  return b.ListWidget()->visualItemRect(b.ListWidget()->item(i)).center();
}

struct SListHost {
  SListHost() {
    box = new TListBox(&w);
    box->SetParent(&w);
    box->SetBounds(10, 10, 200, 150);
    box->OnClick = [this](TObject *) { clicks.push_back(box->ItemIndex()); };
    box->OnDblClick = [this](TObject *) { doubles.push_back(box->ItemIndex()); };
    w.Open();
  }
  TTestWindow w;
  TListBox *box;
  std::vector<int> clicks, doubles;
};

} // namespace

TEST(ListBox, LinesSortedAsTheyComeDeletedAndFound) {
  SListHost h;
  TListBox &b = *h.box;
  for (const char *t : {"gamma", "alpha", "Beta"})
    b.Items().Add(t);
  EXPECT_EQ(Lines(b), (std::vector<std::string>{"gamma", "alpha", "Beta"}));
  b.SetItemIndex(0);
  b.SetSorted(true);
  EXPECT_EQ(Lines(b), (std::vector<std::string>{"alpha", "Beta", "gamma"})) << "case-insensitive";
  EXPECT_EQ(b.ItemIndex(), 2) << "the selected line stays selected";
  EXPECT_EQ(b.Items().Add("b"), 1);
  EXPECT_EQ(b.Items().Add("zeta"), 4);
  EXPECT_EQ(b.Items().IndexOf("BETA"), 2);
  EXPECT_EQ(b.Items().IndexOf("delta"), -1);
  b.Items().Delete(0);
  b.Items().Delete(99);
  b.Items().Delete(-1);
  EXPECT_EQ(Lines(b), (std::vector<std::string>{"b", "Beta", "gamma", "zeta"}));
  b.SetItemIndex(99);
  EXPECT_EQ(b.ItemIndex(), -1);
  EXPECT_TRUE(h.clicks.empty()) << "changes from code raise no OnClick";
  b.Items().Clear();
  EXPECT_EQ(b.Items().Count(), 0);
  EXPECT_EQ(b.ItemIndex(), -1);
}

TEST(ListBox, TheUsersClicksKeysAndDoubleClicks) {
  SListHost h;
  TListBox &b = *h.box;
  for (const char *t : {"one", "two", "three"})
    b.Items().Add(t);
  QWidget *view = b.ListWidget()->viewport();
  ClickAt(view, LineCentre(b, 1).x(), LineCentre(b, 1).y());
  EXPECT_EQ(h.clicks, (std::vector<int>{1})) << "one OnClick per click";
  ClickAt(view, LineCentre(b, 1).x(), LineCentre(b, 1).y());
  EXPECT_EQ(h.clicks, (std::vector<int>{1, 1})) << "a click on the selected line reports it too";
  b.SetFocus();
  KeyOn(&h.w, Qt::Key_Down);
  EXPECT_EQ(b.ItemIndex(), 2);
  EXPECT_EQ(h.clicks, (std::vector<int>{1, 1, 2})) << "a key that moves the line reports it";
  DoubleClickAt(view, LineCentre(b, 0).x(), LineCentre(b, 0).y());
  EXPECT_EQ(h.doubles, (std::vector<int>{0}));
  // Below the last line: no line, nothing reported.
  const std::size_t before = h.clicks.size();
  ClickAt(view, 5, view->height() - 3);
  EXPECT_EQ(h.clicks.size(), before);
  EXPECT_EQ(b.ItemAtPos({5, 140}), -1);
  const TRect r = b.ItemRect(1);
  EXPECT_EQ(b.ItemAtPos({r.Left + 2, (r.Top + r.Bottom) / 2}), 1);
}

TEST(ListBox, MultiSelect) {
  SListHost h;
  TListBox &b = *h.box;
  b.SetMultiSelect(true);
  for (const char *t : {"a", "b", "c", "d"})
    b.Items().Add(t);
  b.SetSelected(0, true);
  b.SetSelected(2, true);
  EXPECT_EQ(b.SelCount(), 2);
  EXPECT_TRUE(b.Selected(2));
  EXPECT_FALSE(b.Selected(1));
  EXPECT_FALSE(b.Selected(9));
  b.SetSelected(0, false);
  EXPECT_EQ(b.SelCount(), 1);
}

TEST(ListBox, OwnerDrawnRowsOfAFixedHeight) {
  SListHost h;
  TListBox &b = *h.box;
  b.SetStyle(lbOwnerDrawFixed);
  b.SetItemHeight(17);
  for (const char *t : {"red", "green"})
    b.Items().Add(t);
  struct Drawn {
    int index;
    TRect rect;
    TOwnerDrawState state;
  };
  std::vector<Drawn> drawn;
  b.OnDrawItem = [&](TWinControl *control, int index, const TRect &rect, TOwnerDrawState state) {
    EXPECT_EQ(control, &b);
    drawn.push_back({index, rect, state});
    TCanvas *c = b.Canvas();
    c->Brush = TBrush{index == 0 ? clRed : clLime, bsSolid};
    c->FillRect(rect);
  };
  b.SetItemIndex(1);
  const QImage picture = b.ListWidget()->viewport()->grab().toImage();
  ASSERT_GE(drawn.size(), 2u);
  for (const Drawn &d : drawn) {
    EXPECT_EQ(d.rect.Height(), 17) << d.index;
    EXPECT_EQ(d.rect.Top, 17 * d.index);
    EXPECT_EQ((d.state & odSelected) != 0, d.index == 1) << d.index;
  }
  EXPECT_EQ(picture.pixelColor(5, 8), QColor(Qt::red));
  EXPECT_EQ(picture.pixelColor(5, 17 + 8), QColor(Qt::green));
  EXPECT_EQ(b.ItemRect(1).Height(), 17);
}

TEST(SpeedButton, GroupsDownAndAllUpByClicks) {
  TTestWindow w;
  std::vector<TSpeedButton *> b;
  int clicks = 0;
  for (int i = 0; i < 3; ++i) {
    auto *s = new TSpeedButton(&w);
    s->SetParent(&w);
    s->SetBounds(10 + 30 * i, 10, 24, 24);
    s->SetGroupIndex(i < 2 ? 5 : 6);
    s->SetAllowAllUp(i == 2);
    s->OnClick = [&](TObject *) { ++clicks; };
    b.push_back(s);
  }
  w.Open();
  ClickAt(b[0]->Widget(), 5, 5);
  ClickAt(b[1]->Widget(), 5, 5);
  EXPECT_FALSE(b[0]->Down());
  EXPECT_TRUE(b[1]->Down());
  ClickAt(b[1]->Widget(), 5, 5);
  EXPECT_TRUE(b[1]->Down()) << "without all-up a down button stays down";
  ClickAt(b[2]->Widget(), 5, 5);
  EXPECT_TRUE(b[2]->Down());
  EXPECT_TRUE(b[1]->Down()) << "another group";
  ClickAt(b[2]->Widget(), 5, 5);
  EXPECT_FALSE(b[2]->Down()) << "all-up lets it go up";
  EXPECT_EQ(clicks, 5);
  b[0]->SetDown(true);
  EXPECT_FALSE(b[1]->Down());
  EXPECT_EQ(clicks, 5) << "from code: no OnClick";
  b[0]->SetEnabled(false);
  ClickAt(b[0]->Widget(), 5, 5);
  EXPECT_EQ(clicks, 5) << "a disabled button takes no click";
}

TEST(SpeedButton, TheGlyphFromTheImageListFadedWhenDisabled) {
  TTestWindow w;
  TImageList images(&w, 12, 12);
  for (TColor colour : {clRed, clBlue})
    images.AddPicture([colour](TCanvas &c) {
      c.Brush = TBrush{colour, bsSolid};
      c.FillRect({0, 0, 12, 12});
    });
  auto *s = new TSpeedButton(&w);
  s->SetParent(&w);
  s->SetBounds(0, 0, 24, 24);
  w.Open();
  auto centre = [&] { return s->Widget()->grab().toImage().pixelColor(12, 12); };
  const QColor plain = centre();
  s->SetImages(&images);
  s->SetImageIndex(1);
  EXPECT_EQ(centre(), QColor(Qt::blue));
  s->SetImageIndex(0);
  EXPECT_EQ(centre(), QColor(Qt::red));
  s->SetEnabled(false);
  const QColor faded = centre();
  EXPECT_NE(faded, QColor(Qt::red));
  EXPECT_GT(faded.red(), faded.blue()) << "still the red picture, faded";
  s->SetImageIndex(7);
  EXPECT_EQ(centre(), plain) << "outside the list: no glyph";
  s->SetImageIndex(0);
  s->SetEnabled(true);
  EXPECT_EQ(centre(), QColor(Qt::red));
}

TEST(Edit, APasswordCharacterHidesTheText) {
  TTestWindow w;
  auto *e = new TEdit(&w);
  e->SetParent(&w);
  e->SetPasswordChar('*');
  w.Open();
  e->SetFocus();
  TypeOn(&w, "Ab1");
  EXPECT_EQ(e->Text(), "Ab1");
  EXPECT_EQ(e->LineEdit()->displayText(), "***");
  e->SetPasswordChar(0);
  EXPECT_EQ(e->LineEdit()->displayText(), "Ab1");
}

TEST(Form, StayOnTopKeepsTheWindowShown) {
  TForm f(nullptr);
  f.Show();
  f.SetStayOnTop(true);
  EXPECT_TRUE(f.StayOnTop());
  EXPECT_TRUE(f.Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(f.Showing());
  f.SetStayOnTop(false);
  EXPECT_FALSE(f.Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(f.Showing());
}

TEST(Action, CategoryAndRadioGroup) {
  TActionList list(nullptr);
  TAction a(nullptr), b(nullptr);
  for (TAction *x : {&a, &b}) {
    x->SetActionList(&list);
    x->SetGroupIndex(12);
    x->SetCategory("Access");
  }
  EXPECT_EQ(a.Category(), "Access");
  a.SetChecked(true);
  b.SetChecked(true);
  EXPECT_FALSE(a.Checked());
  EXPECT_TRUE(b.Checked());
}
