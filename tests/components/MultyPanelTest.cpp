// The split panel: columns by Tag, order by Tag modulo 100, self-sizing frames, the splitter.
#include "components/MultyPanel.h"
#include "SmallFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class SizedFrame : public TFrameAttached {
public:
  SizedFrame(TComponent *owner, int height) : TFrameAttached(owner), height_(height) {}
  bool CanAutoSize() override {
    ++asked;
    return true;
  }
  void AdjustHeight(TRect &cell) override { cell.Bottom = cell.Top + height_; }
  int asked = 0;

private:
  int height_;
};

class MultyPanelTest : public ::testing::Test {
protected:
  SmallHost host{1000, 600};
  SMultyPanel *p = nullptr;
  void SetUp() override {
    p = new SMultyPanel(host.Host());
    p->SetParent(host.Host());
    p->SetBounds(0, 0, 1000, 600);
  }
  TControl *Member(int tag) {
    auto *c = new TPanel(p);
    c->SetParent(p);
    c->SetTag(tag);
    return c;
  }
  static TRect B(TControl *c) { return c->BoundsRect(); }
};

TEST_F(MultyPanelTest, OneLeftOneRight) {
  TControl *l = Member(0), *r = Member(1000);
  p->doLayout();
  EXPECT_EQ(B(l), Rect(0, 0, 494, 600));
  EXPECT_EQ(B(r), Rect(503, 0, 997, 600));
  ASSERT_EQ(p->Splitters().size(), 1u);
  EXPECT_EQ(p->Splitters()[0], Rect(496, 0, 504, 600));
}

TEST_F(MultyPanelTest, OnlyOneGroup) {
  TControl *a = Member(0), *b = Member(1);
  p->doLayout();
  EXPECT_EQ(B(a), Rect(0, 0, 999, 300));
  EXPECT_EQ(B(b), Rect(0, 300, 999, 600));
  EXPECT_TRUE(p->Splitters().empty());
  delete a;
  delete b;
  TControl *r1 = Member(1000), *r2 = Member(1001);
  p->doLayout();
  EXPECT_EQ(B(r1), Rect(0, 0, 999, 296));
  EXPECT_EQ(B(r2), Rect(0, 304, 999, 600));
  EXPECT_TRUE(p->Splitters().empty());
}

TEST_F(MultyPanelTest, RightOrderByTagModulo100) {
  std::vector<TControl *> m;
  for (int tag : {1000, 1050, 1099, 1106, 1108})
    m.push_back(Member(tag));
  p->doLayout();
  std::vector<int> byTop;
  std::vector<TControl *> sorted = m;
  std::sort(sorted.begin(), sorted.end(), [](TControl *a, TControl *b) { return a->Top() < b->Top(); });
  for (TControl *c : sorted)
    byTop.push_back(c->Tag());
  EXPECT_EQ(byTop, (std::vector<int>{1000, 1106, 1108, 1050, 1099}));
}

TEST_F(MultyPanelTest, OutsidersAndHiddenMembersStay) {
  TControl *l = Member(0), *r = Member(1000);
  TControl *big = Member(2000), *neg = Member(-1), *hidden = Member(1001);
  for (TControl *c : {big, neg, hidden})
    c->SetBounds(7, 8, 9, 10);
  hidden->SetVisible(false);
  p->doLayout();
  for (TControl *c : {big, neg, hidden})
    EXPECT_EQ(B(c), Rect(7, 8, 16, 18)) << c->Tag();
  EXPECT_EQ(B(r).Height(), 600);
  EXPECT_EQ(B(l).Width(), 494);
}

TEST_F(MultyPanelTest, SelfSizingFrame) {
  TControl *flex = Member(1000);
  auto *frame = new SizedFrame(p, 200);
  frame->SetParent(p);
  frame->SetTag(1106);
  p->doLayout();
  EXPECT_EQ(flex->Top(), 0);
  EXPECT_EQ(flex->Height(), 392);
  EXPECT_EQ(frame->Top(), 400);
  EXPECT_EQ(frame->Height(), 200);
  // From Tag 1100 on a frame may keep its own height; at 1099 it is not even asked.
  frame->SetTag(1100);
  p->doLayout();
  EXPECT_EQ(frame->Top(), 400);
  EXPECT_EQ(frame->Height(), 200);
  frame->SetTag(1099);
  frame->asked = 0;
  p->doLayout();
  EXPECT_EQ(frame->asked, 0);
  EXPECT_EQ(frame->Top(), 304);
  EXPECT_EQ(frame->Height(), 296);
  frame->SetTag(1106);
  // Alone in its group it fills the height and is not asked.
  delete flex;
  frame->asked = 0;
  p->doLayout();
  EXPECT_EQ(frame->asked, 0);
  EXPECT_EQ(frame->Height(), 600);
}

TEST_F(MultyPanelTest, SplitterRelease) {
  TControl *l = Member(0);
  Member(1000);
  p->doLayout();
  QWidget *w = p->Widget();
  struct Case {
    int press, release;
    double ratio;
  } cases[] = {{500, 50, 0.2}, {500, 900, 0.8}, {500, 600, 0.6}};
  for (const Case &c : cases) {
    Press(w, p->Splitters()[0].Left + 2, 300);
    MoveTo(w, c.release, 300);
    Release(w, c.release, 300);
    EXPECT_DOUBLE_EQ(p->SplitRatio(), c.ratio);
  }
  EXPECT_EQ(l->Width(), static_cast<int>(992 * 0.6 - 2));
  // A press beside the splitter changes nothing.
  Press(w, 100, 300);
  Release(w, 900, 300);
  EXPECT_DOUBLE_EQ(p->SplitRatio(), 0.6);
}

TEST_F(MultyPanelTest, SplitRatioSetByTheOwner) {
  TControl *l = Member(0);
  Member(1000);
  p->SetSplitRatio(0.3);
  EXPECT_EQ(l->Width(), static_cast<int>(992 * 0.3 - 2));
  p->SetSplitRatio(0.01);
  EXPECT_DOUBLE_EQ(p->SplitRatio(), 0.2);
  p->SetSplitRatio(std::nan(""));
  EXPECT_DOUBLE_EQ(p->SplitRatio(), 0.5);
}

TEST_F(MultyPanelTest, CursorOverTheSplitter) {
  Member(0);
  Member(1000);
  p->doLayout();
  MoveTo(p->Widget(), 500, 10, Qt::NoButton);
  EXPECT_EQ(p->Cursor(), crSizeAll);
  MoveTo(p->Widget(), 300, 10, Qt::NoButton);
  EXPECT_EQ(p->Cursor(), crDefault);
}

TEST(MultyPanelRegister, CorvanePage) {
  MultyPanel::Register();
  bool found = false;
  for (const auto &r : RegisteredComponents())
    found |= r.className == "SMultyPanel" && r.page == "Corvane";
  EXPECT_TRUE(found);
}

} // namespace

namespace {

// The frames' base: its name and size, the last mouse position and shift state from real moves,
// and the refresh slot that does nothing until a frame fills it.
TEST(FrameAttached, RecordsTheLastMouseMove) {
  SmallHost host(400, 300);
  auto *frame = new TFrameAttached(host.Host());
  frame->SetParent(host.Host());
  EXPECT_EQ(frame->Name(), "FrameAttached");
  EXPECT_EQ(frame->Width(), 320);
  EXPECT_EQ(frame->Height(), 240);
  EXPECT_EQ(frame->MouseX, 0);
  EXPECT_EQ(frame->MouseY, 0);
  MoveTo(frame->Widget(), 37, 81, Qt::NoButton);
  EXPECT_EQ(frame->MouseX, 37);
  EXPECT_EQ(frame->MouseY, 81);
  EXPECT_FALSE(frame->MouseShift.Contains(ssShift));
  Mouse(frame->Widget(), QEvent::MouseMove, Qt::NoButton, 5, 6, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(frame->MouseX, 5);
  EXPECT_EQ(frame->MouseY, 6);
  EXPECT_TRUE(frame->MouseShift.Contains(ssShift));
  EXPECT_TRUE(frame->MouseShift.Contains(ssLeft));
  frame->UpdateControls();
  EXPECT_FALSE(frame->CanAutoSize());
  TRect cell{0, 0, 100, 50};
  frame->AdjustHeight(cell);
  EXPECT_EQ(cell.Bottom, 50);
}

} // namespace
