// The arrow button: halves, repeats, tracking, focus hand-over.
#include "components/SpinButton.h"
#include "platform/vcl/StdCtrls.h"
#include "SmallFixture.h"

#include <gtest/gtest.h>

namespace {

class SpinButtonTest : public ::testing::Test {
protected:
  SmallHost host;
  SSpinButton *b = nullptr;
  int top = 0, bottom = 0;
  void SetUp() override {
    b = new SSpinButton(host.Host());
    b->SetParent(host.Host());
    b->SetBounds(10, 10, 20, 20);
    b->OnTopClick = [this](TObject *) { ++top; };
    b->OnBottomClick = [this](TObject *) { ++bottom; };
    QApplication::processEvents();
  }
  QWidget *W() const { return b->Widget(); }
};

TEST_F(SpinButtonTest, TopHalfRepeatsAfter400ThenEvery100) {
  Press(W(), 3, 3);
  EXPECT_EQ(top, 1);
  EXPECT_EQ(b->Down(), sbTopDown);
  ASSERT_NE(b->RepeatTimer(), nullptr);
  EXPECT_EQ(b->RepeatTimer()->Interval(), 400);
  EXPECT_TRUE(b->RepeatTimer()->Enabled());
  b->RepeatTimer()->Trigger();
  EXPECT_EQ(top, 2);
  EXPECT_EQ(b->RepeatTimer()->Interval(), 100);
  b->RepeatTimer()->Trigger();
  EXPECT_EQ(top, 3);
  EXPECT_EQ(bottom, 0);
  Release(W(), 3, 3);
  EXPECT_EQ(b->Down(), sbReleased);
  b->RepeatTimer()->Trigger(); // ticks after the release do nothing
  EXPECT_EQ(top, 3);
  // The next press restarts with 400 ms.
  Press(W(), 17, 17);
  EXPECT_EQ(bottom, 1);
  EXPECT_EQ(b->RepeatTimer()->Interval(), 400);
  Release(W(), 17, 17);
}

TEST_F(SpinButtonTest, DraggingAwayPausesTheRepeats) {
  Press(W(), 3, 3);
  MoveTo(W(), 17, 17); // the other half
  EXPECT_EQ(b->Down(), sbReleased);
  b->RepeatTimer()->Trigger();
  EXPECT_EQ(top, 1);
  EXPECT_EQ(bottom, 0);
  MoveTo(W(), 4, 4); // back
  EXPECT_EQ(b->Down(), sbTopDown);
  b->RepeatTimer()->Trigger();
  EXPECT_EQ(top, 2);
  MoveTo(W(), 40, 4); // off the control
  EXPECT_EQ(b->Down(), sbReleased);
  b->RepeatTimer()->Trigger();
  EXPECT_EQ(top, 2);
  Release(W(), 40, 4); // outside: the state stays released, tracking ends
  EXPECT_FALSE(b->Tracking());
}

TEST_F(SpinButtonTest, DiagonalPointIsTop) {
  EXPECT_EQ(b->HalfAt(10, 10), sbTopDown);
  EXPECT_EQ(b->HalfAt(0, 20), sbTopDown);
  EXPECT_EQ(b->HalfAt(10, 11), sbBottomDown);
  Press(W(), 10, 10);
  EXPECT_EQ(top, 1);
  Release(W(), 10, 10);
}

TEST_F(SpinButtonTest, RightAndMiddlePressesDoNothing) {
  TEdit focusTarget(nullptr);
  focusTarget.SetParent(host.Host());
  b->SetFocusControl(&focusTarget);
  for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
    Press(W(), 3, 3, button);
    Release(W(), 3, 3, button);
  }
  EXPECT_EQ(top, 0);
  EXPECT_EQ(b->RepeatTimer(), nullptr);
  EXPECT_FALSE(focusTarget.Focused());
  Press(W(), 3, 3);
  QApplication::processEvents();
  EXPECT_TRUE(focusTarget.Focused());
  Release(W(), 3, 3);
  b->SetFocusControl(nullptr);
}

TEST_F(SpinButtonTest, ModalDialogInTheHandlerResetsTheState) {
  // The dialog takes the release: the button is no longer down when the handler returns.
  TWinControl dialog(nullptr);
  dialog.SetBounds(0, 0, 50, 50);
  b->OnTopClick = [&](TObject *) {
    ++top;
    Release(dialog.Widget(), 1, 1);
  };
  Press(W(), 3, 3);
  EXPECT_EQ(top, 1);
  EXPECT_EQ(b->Down(), sbReleased);
}

TEST_F(SpinButtonTest, DestroyedFocusControlBecomesNull) {
  auto *target = new TEdit(nullptr);
  target->SetParent(host.Host());
  b->SetFocusControl(target);
  EXPECT_EQ(b->FocusControl(), target);
  delete target;
  EXPECT_EQ(b->FocusControl(), nullptr);
  Press(W(), 3, 3);
  EXPECT_EQ(top, 1);
  Release(W(), 3, 3);
}

TEST_F(SpinButtonTest, DisabledIgnoresPressesAndDropsTracking) {
  Press(W(), 3, 3);
  ASSERT_TRUE(b->Tracking());
  b->SetEnabled(false);
  W()->repaint();
  EXPECT_FALSE(b->Tracking());
  Press(W(), 3, 3);
  EXPECT_EQ(top, 1);
}

TEST(SpinButtonRegister, CorvanePage) {
  Spinbutton::Register();
  bool found = false;
  for (const auto &r : RegisteredComponents())
    found |= r.className == "SSpinButton" && r.page == "Corvane";
  EXPECT_TRUE(found);
}

TEST(SpinGlyphs, BuiltInArrows) {
  for (const char *name : {"CVSPINUP", "CVSPINDOWN", "CVSPINUPG", "CVSPINDOWNG"}) {
    TBitmap bmp;
    ASSERT_TRUE(LoadSpinGlyph(name, bmp)) << name;
    EXPECT_GT(bmp.Width(), 0);
  }
  TBitmap up;
  LoadSpinGlyph("CVSPINUP", up);
  EXPECT_EQ(up.Pixel(3, 0), clBlack); // the tip on top
  EXPECT_EQ(up.Pixel(0, 0), clWhite);
  TBitmap other;
  EXPECT_FALSE(LoadSpinGlyph("CVOTHER", other));
}

} // namespace
