// The track bar: geometry, limits, keys, dragging, the wheel and wide ranges.
#include "components/TrackBar.h"
#include "SmallFixture.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <vector>

namespace {

class TrackBarTest : public ::testing::Test {
protected:
  SmallHost host;
  STrackBar *t = nullptr;
  std::vector<int> changes;
  void SetUp() override {
    t = new STrackBar(host.Host());
    t->SetParent(host.Host());
    t->SetBounds(10, 10, 150, 24);
    t->OnChangedValue = [this](TObject *, int v) { changes.push_back(v); };
    QApplication::processEvents();
  }
  QWidget *W() const { return t->Widget(); }
  void KeyDown(int qtKey) {
    QKeyEvent e(QEvent::KeyPress, qtKey, Qt::NoModifier);
    QApplication::sendEvent(W(), &e);
  }
};

TEST_F(TrackBarTest, DefaultGeometry) {
  EXPECT_EQ(t->Value(), 45);
  EXPECT_EQ(t->ThumbFirst(), 20);
  EXPECT_EQ(t->ThumbLast(), 130);
  EXPECT_EQ(t->ThumbPosition(), 70);
  EXPECT_EQ(t->ThumbRect(), Rect(60, 3, 80, 21));
}

TEST_F(TrackBarTest, RefusedLimits) {
  t->SetMin(1);
  t->SetMax(1); // not above Min: ignored
  EXPECT_EQ(t->Max(), 100);
  t->SetPos(500);
  EXPECT_EQ(t->Value(), 100);
  t->SetMin(100); // not below Max: ignored
  EXPECT_EQ(t->Min(), 1);
  t->SetPos(-5);
  EXPECT_EQ(t->Value(), 1);
  t->SetMin(50); // raises the value
  EXPECT_EQ(t->Value(), 50);
  t->SetMax(60);
  t->SetPos(60);
  t->SetMax(55); // lowers it
  EXPECT_EQ(t->Value(), 55);
  EXPECT_TRUE(changes.empty());
}

TEST_F(TrackBarTest, Keys) {
  struct Case {
    int key;
    int want;
  } cases[] = {{Qt::Key_Home, 0},     {Qt::Key_Left, 0},    {Qt::Key_PageUp, 0}, {Qt::Key_Right, 1},
               {Qt::Key_PageDown, 11}, {Qt::Key_End, 100},   {Qt::Key_Right, 100}};
  for (const Case &c : cases) {
    changes.clear();
    KeyDown(c.key);
    EXPECT_EQ(t->Value(), c.want) << c.key;
    EXPECT_EQ(changes, std::vector<int>{c.want}) << c.key; // fires at a limit too
  }
}

TEST_F(TrackBarTest, UpDownOfAHorizontalBarReachOnKeyDown) {
  std::vector<int> keys;
  t->SetOnKeyDown([&](TObject *, uint16_t &k, TShiftState) { keys.push_back(k); });
  KeyDown(Qt::Key_Up);
  KeyDown(Qt::Key_Down);
  KeyDown(Qt::Key_A);
  EXPECT_EQ(keys, (std::vector<int>{VK_UP, VK_DOWN, 'A'}));
  EXPECT_EQ(t->Value(), 45);
  EXPECT_TRUE(changes.empty());
  t->SetOrientation(trVertical);
  KeyDown(Qt::Key_Down);
  EXPECT_EQ(t->Value(), 46);
}

TEST_F(TrackBarTest, DragHoldsTheLimitAndSnapsToValuePixels) {
  Press(W(), 70, 12);
  EXPECT_TRUE(t->Dragging());
  MoveTo(W(), 300, 12);
  EXPECT_EQ(t->Value(), 100);
  EXPECT_EQ(t->ThumbPosition(), 130);
  MoveTo(W(), -50, 12);
  EXPECT_EQ(t->Value(), 0);
  EXPECT_EQ(t->ThumbPosition(), 20);
  t->SetMax(10);
  MoveTo(W(), 33, 12); // 13 pixels of 110 = value 1.18 -> 1 at pixel 31
  EXPECT_EQ(t->Value(), 1);
  EXPECT_EQ(t->ThumbPosition(), 31);
  Release(W(), 33, 12);
  EXPECT_FALSE(t->Dragging());
  EXPECT_EQ(changes.size(), 3u);
}

TEST_F(TrackBarTest, PressBesideTheThumbOnlyTakesTheFocus) {
  ASSERT_FALSE(t->Focused());
  Press(W(), 120, 12);
  QApplication::processEvents();
  EXPECT_TRUE(t->Focused());
  EXPECT_FALSE(t->Dragging());
  MoveTo(W(), 130, 12);
  EXPECT_EQ(t->Value(), 45);
  Release(W(), 130, 12);
  EXPECT_TRUE(changes.empty());
}

TEST_F(TrackBarTest, WideMaximumWidensTheThumb) {
  TCanvas c;
  c.Font = *t->Font();
  const int textWidth = c.TextWidth("1000");
  t->SetMax(1000);
  EXPECT_EQ(t->ThumbWidth(), std::max(20, textWidth + 8));
  if (textWidth + 8 > 20) {
    EXPECT_GT(t->ThumbWidth(), 20);
  }
  EXPECT_GE(t->ThumbRect().Width(), textWidth);
}

TEST_F(TrackBarTest, ShortBarAndWideRangeNeitherCrashNorOverflow) {
  t->SetMin(-1000000000);
  t->SetMax(1000000000);
  t->SetPos(0);
  Press(W(), t->ThumbPosition(), 12);
  MoveTo(W(), 129, 12);
  EXPECT_GT(t->Value(), 0); // a 32-bit product would have wrapped negative
  EXPECT_LE(t->Value(), 1000000000);
  MoveTo(W(), 130, 12);
  EXPECT_EQ(t->Value(), 1000000000);
  Release(W(), 130, 12);
  // 30 pixels: the thumb limits cross, there is no travel and the value stays.
  t->SetBounds(10, 10, 30, 24);
  t->SetPos(5);
  EXPECT_GE(t->ThumbFirst(), t->ThumbLast());
  Press(W(), t->ThumbPosition(), 12);
  MoveTo(W(), 25, 12);
  EXPECT_EQ(t->Value(), 5);
  Release(W(), 25, 12);
}

TEST_F(TrackBarTest, WheelMovesByStepOnlyWithFocus) {
  t->SetStep(5);
  EXPECT_FALSE(Wheel(W(), 1)); // left for the parent
  EXPECT_EQ(t->Value(), 45);
  t->SetFocus();
  QApplication::processEvents();
  ASSERT_TRUE(t->Focused());
  EXPECT_TRUE(Wheel(W(), 2));
  EXPECT_EQ(t->Value(), 55);
  Wheel(W(), -1);
  EXPECT_EQ(t->Value(), 50);
  EXPECT_EQ(changes, (std::vector<int>{50, 55, 50}));
}

TEST_F(TrackBarTest, VerticalBackgroundSplitsAtTheThumb) {
  t->SetOrientation(trVertical);
  t->SetBounds(10, 10, 24, 150);
  t->SetThumbWidth(18);
  t->SetThumbHeight(20);
  t->SetLeftBackColor(0x0000FF);
  t->SetRightBackColor(0xFF0000);
  t->SetPos(45);
  ASSERT_EQ(t->ThumbPosition(), 70);
  const QImage img = t->Widget()->grab().toImage();
  EXPECT_EQ(img.pixel(1, 10) & 0xFFFFFF, 0xFF0000u); // red above
  EXPECT_EQ(img.pixel(1, 140) & 0xFFFFFF, 0x0000FFu); // blue below
}

TEST(TrackBarRegister, SamplesPage) {
  Trackbar::Register();
  bool found = false;
  for (const auto &r : RegisteredComponents())
    found |= r.className == "STrackBar" && r.page == "Samples";
  EXPECT_TRUE(found);
}

} // namespace
