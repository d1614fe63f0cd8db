// The spin edit: value rules, text with unit and prefix, keys, stepping, postponement, hint.
#include "components/SpinEdit.h"
#include "SmallFixture.h"
#include "platform/rtl/Exception.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class SpinEditTest : public ::testing::Test {
protected:
  SmallHost host;
  SSpinEdit *e = nullptr;
  void SetUp() override {
    e = new SSpinEdit(host.Host());
    e->SetParent(host.Host());
    e->SetBounds(10, 10, 150, 20);
    QApplication::processEvents();
  }
  std::wstring Text() const { return e->Edit()->LineEdit()->text().toStdWString(); }
  QWidget *Line() const { return e->Edit()->LineEdit(); }
  void TypeText(const QString &t) {
    e->Edit()->LineEdit()->clear();
    Type(Line(), t);
  }
  void Focus() {
    e->SetFocus();
    QApplication::processEvents();
    ASSERT_TRUE(e->Edit()->Focused());
  }
  std::string Hint() const { return e->Button()->Hint(); }
};

TEST_F(SpinEditTest, NewControlShowsZeroAndTheIncrementHint) {
  EXPECT_EQ(Text(), L"0");
  EXPECT_EQ(e->ValueType(), vtInt);
  EXPECT_EQ(e->Layout(), slRightWithUnit);
  EXPECT_EQ(Hint(), "Increment 1");
  EXPECT_EQ(e->GetValue(), 0);
}

TEST_F(SpinEditTest, ValueTable) {
  e->SetValueType(vtFloat);
  e->SetValue(1.23456);
  EXPECT_EQ(Text(), L"1.23");
  EXPECT_DOUBLE_EQ(e->GetValue(), 1.23);

  e->SetMinIncrement(0.25);
  e->SetValue(0.3);
  EXPECT_EQ(Text(), L"0.25");
  e->SetIncrement(0.1);
  e->UpClick(nullptr);
  EXPECT_DOUBLE_EQ(e->GetValue(), 0.5);
}

TEST_F(SpinEditTest, IntegerRoundingAndAltStep) {
  e->SetValue(2.5);
  EXPECT_EQ(Text(), L"3");
  e->SetValue(-2.5);
  EXPECT_EQ(Text(), L"-2");
  e->SetValue(4);
  // Alt divides the step by the modifier: 0.1 rounds away.
  Press(e->Button()->Widget(), 2, 2, Qt::LeftButton, Qt::AltModifier);
  Release(e->Button()->Widget(), 2, 2);
  EXPECT_EQ(Text(), L"4");
  Press(e->Button()->Widget(), 2, 2);
  Release(e->Button()->Widget(), 2, 2);
  EXPECT_EQ(Text(), L"5");
}

TEST_F(SpinEditTest, ValueTypeToIntRoundsIncrement) {
  e->SetValueType(vtFloat);
  e->SetIncrement(0.4);
  e->SetValue(2.6);
  EXPECT_EQ(Text(), L"2.6");
  e->SetValueType(vtInt);
  EXPECT_EQ(Text(), L"3");
  EXPECT_EQ(e->Increment(), 1);
}

TEST_F(SpinEditTest, UnitAreaPrefixes) {
  e->SetValueType(vtFloat);
  e->SetUnit(L"Hz");
  e->SetLastSignificantDigit(-1);
  e->SetValue(1234.5);
  EXPECT_EQ(Text(), L"1.2345");
  EXPECT_EQ(e->ShownPrefixIndex(), 5);
  e->SetUnit(L"V");
  e->SetLastSignificantDigit(0);
  e->SetValue(0.0123);
  EXPECT_EQ(Text(), L"12.3");
  EXPECT_EQ(e->ShownPrefixIndex(), 3);
}

TEST_F(SpinEditTest, IntegerTypeShowsNoStalePrefix) {
  // Integers are read without a prefix, so the unit area must not keep showing one.
  e->SetValueType(vtFloat);
  e->SetUnit(L"Hz");
  e->SetValue(1234.5);
  ASSERT_EQ(e->ShownPrefixIndex(), 5);
  e->SetValueType(vtInt);
  EXPECT_EQ(e->ShownPrefixIndex(), 4);
  EXPECT_EQ(e->GetValue(), 1234); // read back from "1.234" k
}

TEST_F(SpinEditTest, ReadingWithUnitAndPrefix) {
  e->SetValueType(vtFloat);
  e->SetUnit(L"V");
  e->SetValue(0.0123);
  Focus();
  struct Case {
    const char *typed;
    double value;
  } cases[] = {{"5", 5e-3}, {"5 V", 5}, {"5 u", 5e-6}};
  for (const Case &c : cases) {
    e->SetValue(0.0123); // back to the milli prefix
    TypeText(c.typed);
    Key(Line(), Qt::Key_Return);
    EXPECT_NEAR(e->LastAcceptedValue(), c.value, std::fabs(c.value) * 1e-12) << c.typed;
  }
  e->SetValue(0.0123);
  Key(Line(), Qt::Key_Return);
  const double accepted = e->LastAcceptedValue();
  TypeText("5 mA");
  EXPECT_EQ(e->State(), vsInvalid);
  try {
    e->GetValueNoCatch();
    ADD_FAILURE() << "5 mA was read";
  } catch (const std::exception &x) {
    EXPECT_STREQ(x.what(), "Unit does not match.");
  }
  EXPECT_DOUBLE_EQ(e->GetValue(), accepted);
  EXPECT_EQ(Text(), L"12.3");
}

TEST_F(SpinEditTest, UnitInTheTextLayouts) {
  e->SetValueType(vtFloat);
  e->SetUnit(L"V");
  for (TSpinLayout l : {slLeftButton, slRightButton}) {
    e->SetLayout(l);
    e->SetValue(0.0123);
    EXPECT_EQ(Text(), L"12.3 mV") << l;
    EXPECT_DOUBLE_EQ(e->GetValue(), 0.0123);
  }
}

TEST_F(SpinEditTest, BareNumberInTextLayoutNeedsAShownPrefix) {
  e->SetLayout(slRightButton);
  e->SetUnit(L"V");
  e->SetValueType(vtFloat);
  ASSERT_EQ(e->ShownPrefixIndex(), -1);
  e->Edit()->SetText("5");
  EXPECT_THROW(e->GetValueNoCatch(), EConvertError);
}

TEST_F(SpinEditTest, CtrlUCyclesTheLayout) {
  e->SetValueType(vtFloat);
  e->SetUnit(L"V");
  e->SetLayout(slRightButton);
  e->SetValue(0.5);
  Focus();
  for (TSpinLayout want : {slRightWithUnit, slRightUnit, slRightButton}) {
    Key(Line(), Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(e->Layout(), want);
    EXPECT_DOUBLE_EQ(e->GetValue(), 0.5);
  }
  e->SetLayout(slLeftButton);
  for (TSpinLayout want : {slLeftWithUnit, slLeftUnit, slLeftButton}) {
    Key(Line(), Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(e->Layout(), want);
  }
}

TEST_F(SpinEditTest, RangeEdges) {
  e->SetValueType(vtFloat);
  // Max below min: every value shows as the minimum and every typed number is out of range.
  e->SetMinValue(5);
  e->SetMaxValue(1);
  e->SetValue(3);
  EXPECT_EQ(Text(), L"5");
  e->Edit()->SetText("5");
  EXPECT_EQ(e->State(), vsOutOfRange);
  // Equal limits: no clamping.
  e->SetMaxValue(5);
  e->SetValue(300);
  EXPECT_EQ(Text(), L"300");
  EXPECT_EQ(e->State(), vsAcceptable);
}

TEST_F(SpinEditTest, HugeAndNonFiniteValuesShowZero) {
  e->SetValueType(vtFloat);
  for (double v : {1e101, -1e101, std::nan(""), std::numeric_limits<double>::infinity()}) {
    e->SetValue(v);
    EXPECT_EQ(Text(), L"0") << v;
  }
}

TEST_F(SpinEditTest, IntegersSaturate) {
  e->SetValue(3e10);
  EXPECT_EQ(Text(), L"2147483647");
  e->SetValue(-3e10);
  EXPECT_EQ(Text(), L"-2147483648");
  e->SetValueType(vtFloat);
  e->SetValue(5e20);
  EXPECT_EQ(e->GetAsInteger(), std::numeric_limits<int>::max());
}

TEST_F(SpinEditTest, HexadecimalReadsBack) {
  e->SetValueType(vtHex);
  for (double v : {0.0, 255.0, 4096.0, -300.0, 4294967295.0}) {
    e->SetValue(v);
    EXPECT_DOUBLE_EQ(e->GetValue(), v) << v;
  }
  e->SetValue(255);
  EXPECT_EQ(Text(), L"FF");
  e->SetUnit(L"V");
  e->SetLayout(slRightButton);
  e->SetValue(255);
  EXPECT_EQ(Text(), L"FF V");
  EXPECT_DOUBLE_EQ(e->GetValue(), 255);
  e->Edit()->SetText("0x1a");
  EXPECT_DOUBLE_EQ(e->GetValueNoCatch(), 26);
  e->Edit()->SetText("1A mA");
  EXPECT_EQ(e->State(), vsInvalid);
  e->Edit()->SetText("zz");
  EXPECT_EQ(e->State(), vsInvalid);
}

TEST_F(SpinEditTest, EnterAndEscapeEvents) {
  e->SetValueType(vtFloat);
  std::vector<std::string> events;
  e->OnEnterPress = [&](TObject *, wchar_t &k) { events.push_back("enter " + std::to_string(int(k))); };
  e->OnValueModified = [&](TObject *) { events.push_back("modified"); };
  Focus();
  TypeText("7");
  Key(Line(), Qt::Key_Return);
  EXPECT_EQ(events, (std::vector<std::string>{"enter 13", "modified"}));
  EXPECT_EQ(e->LastAcceptedValue(), 7);
  EXPECT_EQ(e->PostponeTimer()->Interval(), 2000);
  events.clear();
  TypeText("9");
  Key(Line(), Qt::Key_Escape);
  EXPECT_EQ(events, (std::vector<std::string>{"enter 27"}));
  EXPECT_EQ(Text(), L"7");
  EXPECT_EQ(e->Edit()->SelText(), "7");
  EXPECT_FALSE(e->Postponing());
  events.clear();
  e->SetValue(3);
  EXPECT_TRUE(events.empty());
}

TEST_F(SpinEditTest, ModifierStepsUseTheKeyStateAtTheClick) {
  e->SetValueType(vtFloat);
  e->SetLastSignificantDigit(-3);
  int modified = 0;
  e->OnValueModified = [&](TObject *) { ++modified; };
  QWidget *b = e->Button()->Widget();
  struct Case {
    Qt::KeyboardModifiers mods;
    double step;
  } cases[] = {{Qt::NoModifier, 1}, {Qt::ControlModifier, 10}, {Qt::ControlModifier | Qt::ShiftModifier, 100},
               {Qt::AltModifier, 0.1}, {Qt::AltModifier | Qt::ShiftModifier, 0.01}};
  for (const Case &c : cases) {
    e->SetValue(1000);
    Press(b, 2, 2, Qt::LeftButton, c.mods); // top half
    Release(b, 2, 2);
    EXPECT_NEAR(e->GetValue(), 1000 + c.step, 1e-9) << c.step;
  }
  EXPECT_EQ(modified, 5);
  EXPECT_EQ(e->PostponeTimer()->Interval(), 2000);
  e->SetUseUpModifiers(false);
  e->SetValue(1000);
  Press(b, 17, 17, Qt::LeftButton, Qt::ControlModifier); // bottom half
  Release(b, 17, 17);
  EXPECT_NEAR(e->GetValue(), 999, 1e-9);
}

TEST_F(SpinEditTest, PressingTheButtonFocusesTheEdit) {
  int entered = 0;
  e->OnEnter = [&](TObject *s) { entered += s == e; };
  ASSERT_FALSE(e->Edit()->Focused());
  Press(e->Button()->Widget(), 2, 2);
  Release(e->Button()->Widget(), 2, 2);
  QApplication::processEvents();
  EXPECT_TRUE(e->Edit()->Focused());
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(e->GetValue(), 1);
}

TEST_F(SpinEditTest, ArrowKeysStepAndPostponeFiveSeconds) {
  e->SetValueType(vtFloat);
  e->SetValue(2);
  Focus();
  EXPECT_EQ(e->PostponeTimer()->Interval(), 5000);
  Key(Line(), Qt::Key_Up);
  EXPECT_EQ(e->GetValue(), 3);
  Key(Line(), Qt::Key_Down);
  Key(Line(), Qt::Key_Down);
  EXPECT_EQ(e->GetValue(), 1);
  EXPECT_EQ(e->PostponeTimer()->Interval(), 5000);
}

TEST_F(SpinEditTest, ComputedIncrementReplacesStepping) {
  int calls = 0;
  bool lastUp = false;
  e->OnComputedIncrement = [&](TObject *, bool up) {
    ++calls;
    lastUp = up;
  };
  e->SetValue(5);
  e->DownClick(nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(lastUp);
  EXPECT_EQ(e->GetValue(), 5);
}

TEST_F(SpinEditTest, PostponedValueIsHeldShownOrDropped) {
  e->SetValueType(vtFloat);
  e->SetValue(1);
  Focus();
  TypeText("4");
  ASSERT_TRUE(e->Postponing());
  e->SetValueExt(7, L"");
  EXPECT_EQ(Text(), L"4");
  EXPECT_TRUE(e->ValueHeld());
  e->PostponeTimer()->Trigger();
  EXPECT_EQ(Text(), L"7");
  EXPECT_EQ(e->LastAcceptedValue(), 7);
  EXPECT_FALSE(e->Postponing());

  TypeText("4");
  e->SetValueExt(8, L"");
  Key(Line(), Qt::Key_5, {}, "5"); // a key in between drops the held value
  EXPECT_FALSE(e->ValueHeld());
  e->PostponeTimer()->Trigger();
  EXPECT_EQ(Text(), L"45");

  // SetValue from outside replaces the text at once.
  TypeText("4");
  e->SetValue(9);
  EXPECT_EQ(Text(), L"9");
}

TEST_F(SpinEditTest, WithoutFocusSetValueExtShowsAtOnce) {
  e->SetValueType(vtFloat);
  e->SetValueExt(7, L"");
  EXPECT_EQ(Text(), L"7");
  EXPECT_EQ(e->LastAcceptedValue(), 7);
}

TEST_F(SpinEditTest, HintLines) {
  e->SetValueType(vtFloat);
  e->SetUnit(L"V");
  e->SetMinValue(-10);
  e->SetMaxValue(-5);
  e->SetMinIncrement(0.001);
  e->SetIncrement(0.5);
  const std::string h = Hint();
  EXPECT_NE(h.find("Min -10 V\nMax -5 V\n"), std::string::npos) << h;
  EXPECT_NE(h.find("\nResolution 1 mV\n"), std::string::npos) << h;
  EXPECT_NE(h.find("\nIncrement 500 mV"), std::string::npos) << h;
  // Equal increments: no increment line.
  e->SetMinValue(0);
  e->SetMaxValue(0);
  e->SetIncrement(0.001);
  EXPECT_EQ(Hint(), "Resolution 1 mV");
}

TEST_F(SpinEditTest, DisabledControlReturnsTheLastFormattedText) {
  e->SetValue(5);
  e->Edit()->SetText("12");
  e->SetEnabled(false);
  EXPECT_EQ(e->GetValueString(), L"5");
  e->SetEnabled(true);
  EXPECT_EQ(e->GetValueString(), L"12");
}

TEST_F(SpinEditTest, ValidationColoursWhileTyping) {
  e->SetValueType(vtFloat);
  e->SetMinValue(0);
  e->SetMaxValue(10);
  Focus();
  TypeText("5");
  EXPECT_EQ(e->TextColor(), TColor(0x800000)); // navy while focused
  EXPECT_EQ(e->BackgroundColor(), TColor(0xFFF4F2));
  TypeText("50");
  EXPECT_EQ(e->State(), vsOutOfRange);
  EXPECT_EQ(e->TextColor(), TColor(0xFF0000));
  TypeText("x");
  EXPECT_EQ(e->State(), vsInvalid);
  EXPECT_EQ(e->TextColor(), TColor(0x0000FF));
  e->OnValueVerifyEvent = [](TObject *, const std::string &text, TValueState &s) {
    s = text == "ok" ? vsAcceptable : vsOutOfRange;
  };
  TypeText("ok");
  EXPECT_EQ(e->State(), vsAcceptable);
}

TEST_F(SpinEditTest, WheelStepsOnlyWithFocus) {
  e->SetValueType(vtFloat);
  e->SetValue(5);
  int modified = 0;
  e->OnValueModified = [&](TObject *) { ++modified; };
  // Without the focus the event is left unaccepted: Qt passes the user's wheel on to the
  // parent (a test's sent event, not being spontaneous, stops here).
  EXPECT_FALSE(Wheel(Line(), 1));
  EXPECT_EQ(e->GetValue(), 5);
  EXPECT_EQ(modified, 0);
  Focus();
  EXPECT_TRUE(Wheel(Line(), 2));
  EXPECT_EQ(e->GetValue(), 7);
  Wheel(Line(), -1, Qt::ControlModifier);
  EXPECT_EQ(e->GetValue(), -3);
  EXPECT_EQ(modified, 3);
  EXPECT_EQ(e->PostponeTimer()->Interval(), 2000);
}

TEST_F(SpinEditTest, OptionsRecord) {
  e->SetValueType(vtFloat);
  e->SetOptions(SSpinEditOptions("Frequency", "Hz", 1500, -1.7, 0, 1e6, 0.5, 10));
  EXPECT_EQ(e->LastSignificantDigit(), -1);
  EXPECT_EQ(e->Unit(), L"Hz");
  EXPECT_EQ(e->Modifier(), 10);
  EXPECT_EQ(Text(), L"1.5"); // general notation drops trailing zeros
  EXPECT_EQ(e->ShownPrefixIndex(), 5);
  EXPECT_DOUBLE_EQ(e->GetValue(), 1500);
}

TEST_F(SpinEditTest, EditTakesTheTextOfABurstOnce) {
  e->SetValueType(vtFloat);
  int changes = 0;
  QObject::connect(e->Edit()->Widget()->findChild<QLineEdit *>(), &QLineEdit::textChanged, [&] { ++changes; });
  for (int i = 1; i <= 50; ++i)
    e->SetValue(i);
  EXPECT_EQ(e->Edit()->Text(), "50");
  EXPECT_EQ(e->GetValue(), 50);
  QApplication::processEvents();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Text(), L"50");
  // Typing starts from the text in place.
  Focus();
  e->SetValue(12);
  Key(Line(), Qt::Key_End);
  Key(Line(), Qt::Key_3, {}, "3");
  EXPECT_EQ(Text(), L"123");
  EXPECT_EQ(e->GetValue(), 123);
}

TEST(SpinEditRegister, PalettePage) {
  Spinedit::Register();
  bool found = false;
  for (const auto &r : RegisteredComponents())
    found |= r.className == "SSpinEdit" && r.page == "Corvane";
  EXPECT_TRUE(found);
}

} // namespace
