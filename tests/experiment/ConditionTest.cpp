#include "experiment/Condition.h"

#include "Helpers.h"

#include <gtest/gtest.h>

namespace {

TEST(SDecision, NewDecisionDefaults) {
  SDecision d("ok");
  EXPECT_EQ(d.kind, 2);
  EXPECT_EQ(d.conditionOperator, csBiggerThan);
  EXPECT_EQ(d.decisionIfTrue, dtAccept);
  EXPECT_EQ(d.decisionIfFalse, dtRepeat);
  EXPECT_EQ(d.GetThreshold(false), 0.0);
  EXPECT_EQ(d.GetOptionsText(), "d");
}

TEST(SDecision, CompileFromText) {
  LogCapture log;
  SDecision d("noise");
  d.units = "V";
  d.SetText("csSmallerThan,dtRepeat,dtAccept,5 mV");
  EXPECT_TRUE(d.compiled);
  EXPECT_EQ(d.conditionOperator, csSmallerThan);
  EXPECT_EQ(d.decisionIfTrue, dtRepeat);
  EXPECT_EQ(d.decisionIfFalse, dtAccept);
  EXPECT_DOUBLE_EQ(d.GetThreshold(false), 0.005);
  EXPECT_TRUE(log.lines.empty()) << log.Texts();
}

TEST(SDecision, EmptyTextKeepsCodesAndSilentlyZeroes) {
  LogCapture log;
  SDecision d("x");
  d.conditionOperator = csSmallerThan;
  d.decisionIfTrue = dtRepeat;
  d.thresholds[0] = 3;
  d.SetText("");
  EXPECT_TRUE(d.compiled);
  EXPECT_EQ(d.conditionOperator, csSmallerThan);
  EXPECT_EQ(d.decisionIfTrue, dtRepeat);
  EXPECT_EQ(d.GetThreshold(false), 0.0);
  EXPECT_TRUE(log.lines.empty()) << log.Texts();
}

TEST(SDecision, UnreadableThresholdIsZeroAndLogged) {
  struct Case {
    const char *text;
    const char *units;
  } cases[] = {{"csBiggerThan,dtAccept,dtRepeat,5", "V"},   // unit missing
               {"csBiggerThan,dtAccept,dtRepeat,5 mA", "V"}, // wrong unit
               {"csBiggerThan,dtAccept,dtRepeat,O.5", ""}};  // typo
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    LogCapture log;
    SDecision d("signal check");
    d.deviceIndex = 0;
    d.propertyIndex = 3;
    d.units = c.units;
    d.thresholds[0] = 7;
    d.SetText(c.text);
    EXPECT_TRUE(d.compiled);
    EXPECT_EQ(d.GetThreshold(false), 0.0);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].Level, 2);
    EXPECT_NE(log.lines[0].Text.find("signal check"), std::string::npos) << log.lines[0].Text;
    std::string piece = std::string(c.text).substr(std::string(c.text).rfind(',') + 1);
    EXPECT_NE(log.lines[0].Text.find("'" + piece + "'"), std::string::npos) << log.lines[0].Text;
  }
}

TEST(SDecision, UnboundDecisionWaitsForItsUnit) {
  LogCapture log;
  SDecision d("x");
  d.SetText("csBiggerThan,dtAccept,dtRepeat,5 mV");
  EXPECT_EQ(d.GetThreshold(false), 0.0);
  EXPECT_TRUE(log.lines.empty()) << "a header is loaded before the variables are bound";
  d.deviceIndex = 0;
  d.propertyIndex = 1;
  d.units = "V";
  d.Compile();
  EXPECT_DOUBLE_EQ(d.GetThreshold(false), 0.005);
  EXPECT_TRUE(log.lines.empty());
}

TEST(SDecision, UnknownNamesKeepTheCodes) {
  SDecision d("x");
  d.SetText("csEqual,dtMaybe,dtAccept,1");
  EXPECT_EQ(d.conditionOperator, csBiggerThan);
  EXPECT_EQ(d.decisionIfTrue, dtAccept);
  EXPECT_EQ(d.decisionIfFalse, dtAccept);
  EXPECT_EQ(d.GetThreshold(false), 1.0);
}

TEST(SDecision, DefinitionTextReadsBack) {
  SDecision d("x");
  d.units = "V";
  d.conditionOperator = csSmallerThan;
  d.decisionIfTrue = dtRepeat;
  d.decisionIfFalse = dtAccept;
  d.thresholds[0] = 0.02;
  EXPECT_EQ(d.GetDefinitionText(), "csSmallerThan,dtRepeat,dtAccept,20 mV");
  SDecision e("y");
  e.units = "V";
  e.SetText(d.GetDefinitionText());
  EXPECT_EQ(e.GetDefinitionText(), d.GetDefinitionText());
  // Codes outside the name table print as numbers, never index past it.
  d.conditionOperator = 7;
  d.decisionIfTrue = -1;
  EXPECT_EQ(d.GetDefinitionText(), "7,-1,dtAccept");
}

TEST(SDecisionStream, Evaluate) {
  struct Case {
    int32_t op;
    double threshold, value;
    int32_t expected;
  } cases[] = {{csBiggerThan, 1.0, 1.0, dtRepeat},  {csBiggerThan, 1.0, 1.0001, dtAccept},
               {csSmallerThan, 1.0, 1.0, dtRepeat}, {csSmallerThan, 1.0, 0.5, dtAccept},
               {2, 1.0, -5.0, dtAccept},            {-3, 1.0, 5.0, dtAccept}};
  for (const auto &c : cases) {
    SDecisionStream s;
    s.conditionOperator = c.op;
    s.decisionIfTrue = dtAccept;
    s.decisionIfFalse = dtRepeat;
    s.thresholds[0] = c.threshold;
    EXPECT_EQ(s.Evaluate(c.value), c.expected) << c.op << " " << c.value;
    EXPECT_EQ(s.result, c.expected);
  }
  SDecisionStream s;
  s.thresholds[0] = 2;
  EXPECT_EQ(s.EvaluateInt(3), dtAccept);
}

TEST(SDecision, TransferCarriesConditionAlways) {
  SDecision d("x");
  d.conditionOperator = csSmallerThan;
  d.thresholds[0] = 0.25;
  d.thresholds[1] = -1;
  d.ClearChanged();
  SSerialBlock b;
  d.Write(b, true);
  EXPECT_EQ(TagsOf(b), (std::vector<int32_t>{0, 1, 88, 89, 90, 91, 92}));

  d.Write(b, false);
  SDecision e("");
  EXPECT_EQ(e.Read(b) & 0x10100, 0x10100);
  EXPECT_EQ(FullBytes(e), FullBytes(d));
  EXPECT_EQ(e.itemFlags[88], 0);

  SSerialBlock bad = Packed({ShortItem(91), SSerialBlock(88, int32_t(1))});
  SDecision f("f");
  EXPECT_TRUE(f.Read(bad) & 0x2);
  EXPECT_EQ(f.itemFlags[91], 2);
  EXPECT_EQ(f.conditionOperator, csSmallerThan) << "reading goes on after a short item";
}

} // namespace
