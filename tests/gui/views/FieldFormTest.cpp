// The field window against a field-controller double: state blocks in, commands out (framed by
// the device's name), per-window direction, registration on show and close.
#include "gui/views/FieldForm.h"
#include "model/SpecImage.h"
#include "tests/gui/views/FieldControllerDouble.h"
#include "tests/gui/views/InstrumentFixture.h"
#include "tests/support/MatchesReference.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <cmath>

using namespace instrtest;

namespace {

std::unique_ptr<STCPIPSerialBlock> Block(const std::vector<SSerialBlock> &items) {
  auto m = std::make_unique<STCPIPSerialBlock>(tcpSetParsCFG);
  m->Pack(items);
  m->Finalize();
  return m;
}

SSerialBlock Doubles(int32_t tag, const std::vector<double> &v) {
  SSerialBlock b(tag);
  SerializeDoubleVector(b, v);
  return b;
}

// A controller that can do everything, idle, enabled, positive polarity, in tesla.
std::vector<SSerialBlock> Ready() {
  return {SSerialBlock(0, std::string("Magnet")), SSerialBlock(1, int32_t(0)), SSerialBlock(2, int32_t(0)),
          SSerialBlock(3, int32_t(15)),          SSerialBlock(5, int32_t(0)), SSerialBlock(6, int32_t(1)),
          SSerialBlock(7, int32_t(1)),           SSerialBlock(8, 0.0),        SSerialBlock(9, 2.0),
          Doubles(11, {1e-4, 1.0, 1e-3}),        Doubles(12, {1e-3, 10.0, 1e-2}), SSerialBlock(4, 0.35)};
}

std::string Command(const std::string &items, const std::string &device = "Field") {
  return "frame 8 err 0 handle 0 tag 0\n  11 text '" + device + "'\n  13\n    25\n" + items;
}

class FieldForm : public ::testing::Test {
protected:
  void SetUp() override {
    window = Make();
    window->Show();
    QApplication::processEvents();
    sent.Clear();
  }
  std::unique_ptr<TFormField> Make(int32_t id = 100) {
    auto w = std::make_unique<TFormField>(nullptr, id, 1, "Field");
    w->Sender = [this](STCPIPSerialBlock *m) { sent(m); };
    return w;
  }
  void Feed(const std::vector<SSerialBlock> &items, TFormField *w = nullptr) {
    auto b = Block(items);
    (w ? w : window.get())->ProcessBlock(*b);
    QApplication::processEvents();
  }
  std::unique_ptr<TFormField> window;
  SRecorder sent;
};

TEST_F(FieldForm, RegistersItsHandleAndAsksForTheState) {
  SRecorder first;
  TFormField w(nullptr, 110, 1, "Field");
  w.Sender = [&](STCPIPSerialBlock *m) { first(m); };
  // The constructor registered before the sender was set; closing and showing again shows it.
  w.Show();
  w.Close();
  const std::string handle = std::to_string(int32_t(w.Handle()));
  EXPECT_EQ(first.Tree(), "frame 2 err 0 handle 0 tag 0\n  13 int " + handle + "\n");
  EXPECT_FALSE(w.Registered());
  EXPECT_FALSE(w.Visible());
  first.Clear();
  w.Show();
  QApplication::processEvents();
  EXPECT_TRUE(w.Registered());
  EXPECT_EQ(first.Tree(), "frame 2 err 0 handle 0 tag 0\n  14 int 0\n  15\n    0 int 0\n    1 int " + handle +
                              "\n    2 int 1\n"
                              "frame 2 err 0 handle 0 tag 0\n  2 text 'Form field'\n" +
                              Command("      18 empty\n"));
  // Showing a window that is open registers nothing more.
  first.Clear();
  w.Show();
  QApplication::processEvents();
  EXPECT_TRUE(first.Sent.empty());
}

TEST_F(FieldForm, StateBlocksShowTheField) {
  struct Case {
    double field;
    const char *text;
  } cases[] = {{2.5e-7, "0.25000u"}, {5e-4, "0.50000m"}, {3.2, " 3.2000"}, {-3.2, "-3.2000"}, {0, "0.00000u"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Feed({SSerialBlock(4, c.field)});
    EXPECT_EQ(window->EditFieldIndicator->Text(), c.text);
    EXPECT_EQ(window->EditFieldIndicator->Font()->Color, clLime);
  }
  Feed(Ready());
  EXPECT_EQ(window->Caption(), "Magnet");
  EXPECT_EQ(window->SpeedButtonUnits->Caption(), "T");
  EXPECT_EQ(window->EditField->Unit(), L"T");
  EXPECT_DOUBLE_EQ(window->EditField->MaxValue(), 2.0);
  EXPECT_DOUBLE_EQ(window->EditField->MinIncrement(), 1e-3) << "a limits change takes set B as the minimum";
  EXPECT_EQ(window->RadioGroupPolarity->ItemIndex(), 1);
  // A short item is marked and leaves the value.
  SSerialBlock shortField(4, std::string("abc"));
  Feed({shortField});
  EXPECT_EQ(window->EditFieldIndicator->Text(), " 0.3500");
}

TEST_F(FieldForm, CapabilitiesAndPolarity) {
  Feed(Ready());
  Feed({SSerialBlock(3, int32_t(0))});
  for (TControl *c : std::initializer_list<TControl *>{window->RadioGroupPolarity, window->ButtonHeater,
                                                       window->SpButMonitor, window->ButtonLeft, window->ButtonRight})
    EXPECT_FALSE(c->Enabled());
  // No polarity on a controller with a switch: red field, no moves, and in state 1 the blink.
  Feed({SSerialBlock(3, int32_t(15)), SSerialBlock(7, int32_t(0)), SSerialBlock(4, 0.1), SSerialBlock(1, int32_t(1))});
  EXPECT_EQ(window->EditFieldIndicator->Font()->Color, TColor(0x0000FF));
  EXPECT_TRUE(window->TimerPolarity->Enabled());
  EXPECT_EQ(window->RadioGroupPolarity->ItemIndex(), -1);
  window->CheckBoxLock->SetChecked(false);
  window->ButtonRight->SetEnabled(true);
  sent.Clear();
  Press(window->ButtonRight->Widget(), 5, 5);
  EXPECT_TRUE(sent.Sent.empty()) << "no move without a polarity";
  Release(window->ButtonRight->Widget(), 5, 5);
  EXPECT_EQ(sent.Tree(), Command("      4 empty\n")) << "a release always stops";
  window->TimerPolarityTimer(nullptr);
  EXPECT_EQ(window->RadioGroupPolarity->Color(), TColor(0xFFFFFF));
  window->TimerPolarityTimer(nullptr);
  EXPECT_EQ(window->RadioGroupPolarity->Color(), clBtnFace);
}

TEST_F(FieldForm, Commands) {
  Feed(Ready());
  struct Case {
    const char *what;
    std::function<void()> act;
    std::string items;
  } cases[] = {
      {"-> without Lock: press and release", [&] { Click(window->ButtonRight); }, "      7 empty\n" + std::string()},
      {"<- without Lock", [&] { Click(window->ButtonLeft); }, "      8 empty\n"},
      {"Set Field down", [&] { Click(window->ButtonSetField); }, "      10 double 0.0\n"},
      {"Set Field up", [&] { Click(window->ButtonSetField); }, "      4 empty\n"},
      {"Center down", [&] { Click(window->ButtonCenter); }, "      5 empty\n"},
      {"Center up", [&] { Click(window->ButtonCenter); }, "      4 empty\n"},
      {"Monitor down", [&] { Click(window->SpButMonitor); }, "      13 empty\n"},
      {"Monitor up", [&] { Click(window->SpButMonitor); }, "      12 empty\n"},
      {"heater on", [&] { Click(window->ButtonHeater); }, "      16 empty\n"},
      {"heater off", [&] { Click(window->ButtonHeater); }, "      17 empty\n"},
      {"units after T", [&] { Click(window->SpeedButtonUnits); }, "      15 int 2\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    sent.Clear();
    c.act();
    std::string want = Command(c.items);
    if (std::string(c.what).find("without Lock") != std::string::npos)
      want += Command("      4 empty\n");
    EXPECT_EQ(sent.Tree(), want);
  }
  // Polarity "+" and "-" as the operator clicks them.
  sent.Clear();
  window->RadioGroupPolarity->SetItemIndex(0);
  window->RadioGroupPolarityClick(window->RadioGroupPolarity);
  EXPECT_EQ(sent.Tree(), Command("      0 int -1\n"));
  EXPECT_FALSE(window->RadioGroupPolarity->Enabled());
}

TEST_F(FieldForm, LockLatchesAMove) {
  Feed(Ready());
  window->CheckBoxLock->SetChecked(true);
  Click(window->ButtonRight);
  EXPECT_EQ(sent.Tree(), Command("      4 empty\n") + Command("      7 empty\n"));
  sent.Clear();
  Click(window->ButtonRight);
  EXPECT_EQ(sent.Tree(), Command("      4 empty\n") + Command("      4 empty\n"));
}

TEST_F(FieldForm, UnitsCycleAndTheirIncrements) {
  Feed(Ready());
  for (const auto &[units, caption, next] : {std::tuple{2, "A", 1}, std::tuple{1, "G", 0}, std::tuple{0, "T", 2}}) {
    SCOPED_TRACE(caption);
    Feed({SSerialBlock(5, int32_t(units))});
    EXPECT_EQ(window->SpeedButtonUnits->Caption(), caption);
    const double setA[3] = {1e-4, 1.0, 1e-3};
    EXPECT_DOUBLE_EQ(window->EditField->MinIncrement(), setA[units])
        << "a units change takes set A as the minimum";
    sent.Clear();
    Click(window->SpeedButtonUnits);
    EXPECT_EQ(sent.Tree(), Command("      15 int " + std::to_string(next) + "\n"));
  }
  // An index with no entry leaves the increments.
  const double before = window->EditField->MinIncrement();
  Feed({SSerialBlock(5, int32_t(7))});
  EXPECT_EQ(window->SpeedButtonUnits->Caption(), "G");
  EXPECT_DOUBLE_EQ(window->EditField->MinIncrement(), before);
  Feed({SSerialBlock(5, int32_t(-2147483647 - 1))});
  EXPECT_DOUBLE_EQ(window->EditField->MinIncrement(), before);
}

TEST_F(FieldForm, ChargeRates) {
  Feed(Ready());
  sent.Clear();
  // The present rate is far below the first: the chosen one is sent at once.
  Feed({SSerialBlock(13, 0.001), SSerialBlock(14, int32_t(0)), Doubles(15, {0.01, 0.02, 0.05})});
  ASSERT_EQ(window->ComboBoxChargeRate->Items().Count(), 3);
  EXPECT_EQ(window->ComboBoxChargeRate->Text(), "10 mT/s");
  EXPECT_EQ(sent.Tree(), Command("      14 double 0.01\n"));
  // A rate unit with no letter leaves the list.
  Feed({SSerialBlock(14, int32_t(9)), Doubles(15, {1.0})});
  EXPECT_EQ(window->ComboBoxChargeRate->Items().Count(), 3);
  // An unreadable text sends nothing.
  sent.Clear();
  window->ComboBoxChargeRate->Items().Add("fast");
  window->ComboBoxChargeRate->SetItemIndex(3);
  window->ComboBoxChargeRateChange(window->ComboBoxChargeRate);
  EXPECT_TRUE(sent.Sent.empty());
  // Item 16 is sticky: a block without it leaves the operator's heater button.
  Feed({SSerialBlock(16, int32_t(1))});
  EXPECT_TRUE(window->ButtonHeater->Down());
  window->ButtonHeater->SetDown(false);
  Feed({SSerialBlock(4, 0.2)});
  EXPECT_FALSE(window->ButtonHeater->Down());
}

TEST_F(FieldForm, TwoWindowsKeepTheirOwnDirection) {
  auto other = Make(110);
  Feed({SSerialBlock(2, int32_t(0x10))});
  EXPECT_EQ(window->Picture(window->ImageLeft), 2);
  Feed({SSerialBlock(2, int32_t(0x20))}, other.get());
  EXPECT_EQ(other->Picture(other->ImageRight), 0);
  EXPECT_EQ(window->LastDirection(), 16);
  EXPECT_EQ(other->LastDirection(), 32);
  Feed({SSerialBlock(2, int32_t(0x10))});
  EXPECT_EQ(window->Picture(window->ImageLeft), 2) << "unchanged, not repainted from the other's";
  window->TimerPolarityTimer(nullptr);
  EXPECT_FALSE(window->Blink());
  EXPECT_TRUE(other->Blink());
}

TEST_F(FieldForm, ObserversSendNoCommand) {
  Feed(Ready());
  window->SetAccessLevel(0);
  for (TControl *c : std::initializer_list<TControl *>{window->ButtonLeft, window->ButtonSetField, window->SpeedButtonUnits,
                                                       window->ButtonHeater, window->RadioGroupPolarity,
                                                       window->ComboBoxChargeRate})
    EXPECT_FALSE(c->Enabled());
  Feed(Ready());
  EXPECT_FALSE(window->ButtonCenter->Enabled()) << "a state block does not enable them again";
  window->ButtonCenterClick(nullptr);
  window->SpeedButtonUnitsClick(nullptr);
  EXPECT_TRUE(sent.Sent.empty());
  window->SetAccessLevel(1);
  EXPECT_TRUE(window->ButtonCenter->Enabled());
}

TEST_F(FieldForm, CommandsReachTheControllerByNameAfterAnEarlierDeviceGoes) {
  // The engine's image: a device before the controller, which then goes.
  SSpecImage engine;
  auto first = std::make_unique<SDeviceImage>();
  first->Name = "Source";
  engine.Devices.push_back(std::move(first));
  auto owned = std::make_unique<SFieldControllerDouble>("Field");
  SFieldControllerDouble *controller = owned.get();
  engine.Devices.push_back(std::move(owned));
  for (int i = 0; i < 2; ++i)
    engine.Devices[std::size_t(i)]->Index = i;
  engine.DeleteDevice(0);
  engine.Devices[0]->Index = 0; // the engine numbers its devices again
  ASSERT_EQ(engine.FindDevice("Field")->Index, 0);
  Feed(Ready());
  Click(window->ButtonCenter);
  ASSERT_EQ(sent.Sent.size(), 1u);
  engine.ApplyParameters(*sent.Sent[0]);
  ASSERT_EQ(controller->Commands.size(), 1u);
  EXPECT_EQ(controller->Commands[0], std::vector<int32_t>{5});
  // A renamed device is selected by no command.
  engine.FindDevice("Field")->Name = "Magnet";
  Click(window->ButtonCenter);
  engine.ApplyParameters(*sent.Sent[1]);
  EXPECT_EQ(controller->Commands.size(), 1u);
  // Registering again takes the index the name has now.
  engine.FindDevice("Magnet")->Name = "Field";
  window->SetSpecImage(&engine, 0);
  window->Close();
  sent.Clear();
  window->Show();
  QApplication::processEvents();
  const std::string tree = sent.Tree();
  EXPECT_NE(tree.find("    2 int 0\n"), std::string::npos) << tree;
}

TEST_F(FieldForm, PicturesOfStates) {
  Feed(Ready());
  for (int state : {0, 2, 6}) {
    SCOPED_TRACE(state);
    Feed({SSerialBlock(1, int32_t(state)), SSerialBlock(2, int32_t(state == 6 ? 0x21 : 0)), SSerialBlock(4, 0.3456)});
    EXPECT_TRUE(MatchesReference(window->Widget()->grab().toImage(), "field-state-" + std::to_string(state),
                                 "tests/gui/views/data"));
  }
}

} // namespace
