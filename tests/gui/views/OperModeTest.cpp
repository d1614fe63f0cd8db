// The operational-mode panel: one button per mode, laid out from the frame's width, and the
// mode request a press sends; Observers get disabled buttons.
#include "gui/views/FrameOperMode.h"
#include "model/OperationalMode.h"
#include "tests/gui/views/InstrumentFixture.h"
#include "tests/support/MatchesReference.h"

#include <gtest/gtest.h>

using namespace instrtest;

namespace {

class OperMode : public ::testing::Test {
protected:
  void SetUp() override {
    frame = std::make_unique<TframeOpMode>(host.Host());
    frame->SetParent(host.Host());
    frame->Sender = [this](STCPIPSerialBlock *m) { sent(m); };
    frame->SetVisible(true);
  }
  static std::vector<SOperationalMode> Modes(int n) {
    std::vector<SOperationalMode> modes;
    for (int i = 0; i < n; ++i)
      modes.emplace_back("KEY" + std::to_string(i), "Mode " + std::to_string(i), false, true);
    return modes;
  }
  SmallHost host{500, 300};
  std::unique_ptr<TframeOpMode> frame;
  SRecorder sent;
};

TEST_F(OperMode, ButtonsStandFromTheTopAndTakeTheFrameWidth) {
  struct Case {
    int frameWidth, buttonWidth;
  } cases[] = {{100, 100}, {130, 100}, {141, 101}, {400, 360}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frameWidth);
    frame->SetBounds(0, 0, c.frameWidth, 240);
    frame->SetModes(Modes(3));
    ASSERT_EQ(frame->Modes.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      TButton *b = frame->Modes[std::size_t(i)].Button;
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->Tag(), i);
      EXPECT_EQ(b->Left(), 20);
      EXPECT_EQ(b->Top(), 10 + 54 * i);
      EXPECT_EQ(b->Width(), c.buttonWidth);
      EXPECT_EQ(b->Height(), 42);
      EXPECT_EQ(b->Caption(), "Mode " + std::to_string(i));
    }
  }
  // A resize lays the same buttons out again.
  TButton *first = frame->Modes[0].Button;
  frame->SetBounds(0, 0, 300, 240);
  EXPECT_EQ(frame->Modes[0].Button, first);
  EXPECT_EQ(first->Width(), 260);
}

TEST_F(OperMode, AnEmptyListLeavesAnEmptyPanel) {
  frame->SetModes(Modes(2));
  EXPECT_EQ(frame->ControlCount(), 2);
  frame->SetModes({});
  EXPECT_TRUE(frame->Modes.empty());
  EXPECT_EQ(frame->ControlCount(), 0);
}

TEST_F(OperMode, PressingAButtonSendsItsModesKeyAndName) {
  frame->SetModes(Modes(3));
  QApplication::processEvents();
  Click(frame->Modes[1].Button);
  EXPECT_EQ(sent.Tree(), "frame 32 err 0 handle 0 tag 0\n  0 text 'KEY1'\n  1 text 'Mode 1'\n");
}

TEST_F(OperMode, ObserversCannotPress) {
  frame->SetModes(Modes(2));
  frame->SetAccessLevel(0);
  QApplication::processEvents();
  EXPECT_FALSE(frame->Modes[0].Button->Enabled());
  Click(frame->Modes[0].Button);
  frame->ModeClick(frame->Modes[1].Button);
  EXPECT_TRUE(sent.Sent.empty());
  // Buttons built later keep the level; Basic presses again.
  frame->SetModes(Modes(2));
  EXPECT_FALSE(frame->Modes[1].Button->Enabled());
  frame->SetAccessLevel(1);
  Click(frame->Modes[1].Button);
  EXPECT_EQ(sent.Sent.size(), 1u);
}

TEST_F(OperMode, PictureOfThreeModes) {
  frame->SetBounds(0, 0, 320, 190);
  std::vector<SOperationalMode> modes{{"CW", "CW", true, true}, {"Pulse", "Pulse", false, true},
                                      {"ENDOR", "ENDOR", false, true}};
  frame->SetModes(modes);
  QApplication::processEvents();
  EXPECT_TRUE(MatchesReference(frame->Widget()->grab().toImage(), "opmode-three-modes", "tests/gui/views/data"));
}

} // namespace
