// The sequence display driven as an operator drives it: sequences received as the engine posts
// them, the error memo, the receive indicator, "+" through the client, the scroll bars by keys,
// and the drawn diagram checked on its pixels.
#include "gui/editing/DisplaySequenceForm.h"

#include "SequenceFixture.h"
#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "net/CommunicationInterface.h"
#include "platform/vcl/Form.h"
#include "tests/components/PlotPictures.h"
#include "tests/components/SmallFixture.h"
#include "tests/ppl/LogCapture.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>

using seqtest::SequenceBuilder;

namespace {

constexpr long double ns = 1e-9L;
constexpr TColor kYellow = 0x00FFFF, kFuchsia = 0xFF00FF, kAqua = 0xFFFF00, kTeal = 0x808000;

// Stands in for the GUI client: records what the display sends.
class RecordingClient : public SCommunicationInterface {
public:
  void Send(SDataBlock *block) override {
    sent.emplace_back(*block);
    delete block;
  }
  std::vector<STCPIPSerialBlock> sent;
};

class SequenceDisplay : public ::testing::Test {
protected:
  void Make(long double dwell, int width = 800, int height = 400) {
    host = std::make_unique<TForm>(nullptr);
    host->SetClientSize(width, height);
    d = new TFormDisplaySequence(host.get(), dwell, &client);
    d->SetParent(host.get());
    d->SetAlign(alClient);
    host->Show();
    QApplication::processEvents();
  }
  void SetUp() override { Make(1 * ns); }
  void Receive(const SequenceBuilder &b, const std::string &text = "") {
    SSerialBlock block = b.Block(text);
    d->ReceiveSequence(block);
    QApplication::processEvents();
  }
  QImage Diagram() { return d->imgDiagram->Parent()->Widget()->grab(QRect(d->imgDiagram->Left(), d->imgDiagram->Top(), d->imgDiagram->Width(), d->imgDiagram->Height())).toImage(); }
  QImage TimeLine() { return d->imgTimeLine->Parent()->Widget()->grab(QRect(d->imgTimeLine->Left(), d->imgTimeLine->Top(), d->imgTimeLine->Width(), d->imgTimeLine->Height())).toImage(); }
  static int Count(const QImage &img, TColor c) { return CountColor(img, c, TRect{0, 0, img.width(), img.height()}); }

  // A two-pulse echo on two channels whose pulse starts two dwells after the other
  // channel's edge, with an error text.
  static SequenceBuilder Echo() {
    SequenceBuilder b;
    b.Channel("1@main@mw", "ch1@DUMMY");
    b.Channel("2@det@det", "ch2@DUMMY");
    b.Pulse(0, 100 * ns, 116 * ns);
    b.Pulse(0, 300 * ns, 332 * ns);
    b.Pulse(1, 334 * ns, 500 * ns);
    return b;
  }

  RecordingClient client;
  std::unique_ptr<TForm> host;
  TFormDisplaySequence *d = nullptr;
};

} // namespace

TEST_F(SequenceDisplay, BeforeTheFirstSequence) {
  const QImage line = TimeLine();
  EXPECT_GT(Count(line, kYellow), 0); // the axis line
  EXPECT_EQ(Count(line, clWhite), 0);  // no window brackets: nothing to place them on
  const QImage diagram = Diagram();
  EXPECT_EQ(Count(diagram, kYellow), 0); // no channels, only the grid
  EXPECT_FALSE(d->memErrorMessage->Visible());
}

TEST_F(SequenceDisplay, ReceivingShowsErrorsAndTheIndicator) {
  Receive(Echo(), "Pulse too long");
  EXPECT_TRUE(d->IndicatorColor() == clLime || d->IndicatorColor() == kTeal);
  EXPECT_TRUE(d->memErrorMessage->Visible());
  EXPECT_EQ(d->memErrorMessage->Text(), "Pulse too long");
  EXPECT_EQ(d->memErrorMessage->Font()->Color, clRed);
  const TColor after = d->IndicatorColor();
  Receive(Echo());
  EXPECT_NE(d->IndicatorColor(), after);
  EXPECT_FALSE(d->memErrorMessage->Visible());
  EXPECT_EQ(d->memErrorMessage->Text(), "");
}

TEST_F(SequenceDisplay, PlusAsksTheEngineForItsSequences) {
  Press(d->Button1->Widget(), 5, 5);
  Release(d->Button1->Widget(), 5, 5);
  QApplication::processEvents();
  ASSERT_EQ(client.sent.size(), 1u);
  EXPECT_EQ(client.sent[0].MessageType, tcpSetParsCFG);
  std::vector<SSerialBlock> items;
  client.sent[0].Unpack(items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Tag, 34);
  int32_t v = 0;
  EXPECT_TRUE(items[0].GetValue(v));
  EXPECT_EQ(v, 2);
}

TEST_F(SequenceDisplay, ABadBlockLeavesItEmpty) {
  Receive(Echo());
  LogCapture log;
  SSerialBlock bad(0);
  bad.Pack({SSerialBlock(0, std::string("x"))});
  d->ReceiveSequence(bad);
  QApplication::processEvents();
  EXPECT_TRUE(d->Model().Channels.empty());
  ASSERT_FALSE(log.Lines().empty());
  EXPECT_EQ(log.Lines()[0].Sender, "SequenceForm");
  EXPECT_EQ(log.Lines()[0].Level, 4);
  EXPECT_EQ(log.Lines()[0].Text, "Error 'Malformed sequence block' during sequence transfer.");
  EXPECT_EQ(Count(Diagram(), kYellow), 0);
}

TEST_F(SequenceDisplay, ClashesRisesOnHighAndZoomByKeys) {
  // Zoom so the whole echo is in view: 600 ns over the diagram.
  QScrollBar *res = d->ScrollBarResolution->Bar();
  for (int i = 0; i < 9; ++i) { // clicks on the right arrow
    Press(res, res->width() - 3, res->height() / 2);
    Release(res, res->width() - 3, res->height() / 2);
  }
  QApplication::processEvents();
  EXPECT_EQ(d->ScrollBarResolution->Position(), 10);
  EXPECT_NEAR(static_cast<double>(d->Model().R), 10e-9, 1e-21);

  Receive(Echo());
  const int aquaBefore = Count(Diagram(), kAqua); // minimum delay one dwell: nothing marked
  EXPECT_TRUE(d->Model().Marked.empty());
  d->EditClashValue->SetValue(3e-9);
  d->EditClashValueValueModified(d->EditClashValue);
  QApplication::processEvents();
  ASSERT_FALSE(d->Model().Marked.empty());
  EXPECT_GT(Count(Diagram(), kAqua), aquaBefore + 20);
  Receive(Echo(), "Sequence error at 1@main@mw: pulse too close");
  EXPECT_TRUE(MatchesReference(d->Widget()->grab().toImage(), "sequence-echo-clash", "tests/gui/editing/data"));

  // A rise on a channel already high.
  SequenceBuilder b;
  b.Channel("1@main@mw", "ch1@DUMMY");
  b.Event(0, 100 * ns, sbUp);
  b.Event(0, 200 * ns, sbUp);
  b.Event(0, 300 * ns, sbDown);
  Receive(b);
  const QImage img = Diagram();
  EXPECT_GT(Count(img, kFuchsia), 0);
  EXPECT_GT(Count(img, clRed), 0); // the label
}

TEST_F(SequenceDisplay, NothingDividesByZero) {
  for (auto [dwell, width] : {std::pair<long double, int>{0, 800}, {1 * ns, 10}, {1e-3L, 1600}}) {
    Make(dwell, width, 200);
    d->ScrollBarResolution->SetPosition(2000);
    SequenceBuilder b;
    b.Channel("1@main@mw", "ch1@DUMMY");
    b.Pulse(0, 0, 0); // an end time of 0
    Receive(b);
    Receive(Echo());
    (void)Diagram();
    (void)TimeLine();
  }
}

TEST_F(SequenceDisplay, PolarityDutyCycleMarkersAndChannelNames) {
  QScrollBar *res = d->ScrollBarResolution->Bar();
  for (int i = 0; i < 9; ++i) {
    Press(res, res->width() - 3, res->height() / 2);
    Release(res, res->width() - 3, res->height() / 2);
  }
  SequenceBuilder b;
  b.Channel("1@main@mw", "ch1@DUMMY", 1);    // inverted
  b.Channel("2@det@det", "ch2@DUMMY", 0, 1); // duty cycle exceeded
  b.Pulse(0, 100 * ns, 200 * ns);
  b.Pulse(1, 300 * ns, 400 * ns);
  b.Event(1, 350 * ns, static_cast<int32_t>(ceSpecial | 5)); // a marker
  Receive(b);
  const QImage img = Diagram();
  const int rowH = (img.height() - 35) / 2;
  // Display order puts "det" first (the bottom row); the inverted channel is the upper row and
  // starts high: left of its first event its level is the upper one.
  ASSERT_EQ(d->Model().Channels[1].Name, "1@main@mw");
  const int yb = img.height() - 35 - rowH, yHigh = yb + static_cast<int>(std::trunc(-0.7 * rowH));
  auto yellowNear = [&](int x, int y) { return CountColor(img, kYellow, TRect{x, y - 1, x + 1, y + 2}) > 0; };
  EXPECT_TRUE(yellowNear(120, yHigh));
  EXPECT_FALSE(yellowNear(120, yb));
  EXPECT_GT(Count(img, clBlue), 0); // the marker line
  EXPECT_GT(Count(img, clRed), 0);  // the duty-cycle label and its "%"
  EXPECT_GT(CountOther(img, clBlack, TRect{img.width() - 16, 0, img.width(), img.height() - 40}), 0);

  // Physical names replace the virtual ones.
  QComboBox *combo = d->ComboShowChannel->ComboBox();
  combo->setFocus();
  Key(combo, Qt::Key_Down);
  QApplication::processEvents();
  EXPECT_EQ(d->ComboShowChannel->ItemIndex(), 1);
  const QImage physical = Diagram();
  TFont f = *d->Font();
  f.Color = clWhite;
  const int yLabel = static_cast<int>(std::trunc(yb - rowH / 2.0));
  EXPECT_TRUE(TextAt(physical, f, 1, yLabel, "ch1@DUMMY", clBlack, 40));
}
