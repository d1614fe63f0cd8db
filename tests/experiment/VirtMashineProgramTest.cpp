#include "experiment/Axis.h"
#include "experiment/Variable.h"
#include "experiment/VirtMashineProgram.h"

#include <gtest/gtest.h>

using namespace pplparserspc;

namespace {
// A context as a compilation of "detect a" with a declared time and a phase variable leaves it.
SPPLContext SampleContext() {
  SPPLContext c;
  c.AddPulseCommand("p90", 2);
  c.AddPulseCommand("p180", 2);
  c.AddNamedVariable("triggers", vtInt | vfAssigned);
  c.AddNamedVariable("a", cvvtSignal | vfSignal);
  c.AddConstant("10us", vtTime | vfLiteral, "10us");
  c.AddNamedVariable("tau", vtTime | vfExternal);
  c.Emit(MOVE_A_ADDR, 1);
  c.Emit(PUSH);
  c.Emit(PULSE, kPulseDetect, 1);
  c.MaxDetectArguments = 1;
  c.Compiled = true;
  return c;
}
} // namespace

TEST(VirtMashineProgram, AssignCopiesTheCompilation) {
  SVirtMashineProgram p;
  p.SignalNames = {"stale"};
  p.Assign(SampleContext());
  ASSERT_EQ(p.Variables.size(), 4u);
  EXPECT_EQ(p.Variables[0].Name, "triggers");
  EXPECT_EQ(p.Variables[1].TextValue, "a");
  EXPECT_EQ(p.Variables[3].TypeWord, vtTime | vfExternal);
  EXPECT_EQ(p.Code, (std::vector<SCommand>{{MOVE_A_ADDR, 1, 0}, {PUSH, 0, 0}, {PULSE, kPulseDetect, 1}}));
  EXPECT_EQ(p.PulseNames, (std::vector<std::string>{"p90", "p180"}));
  EXPECT_EQ(p.MaxDetectArguments, 1);
  EXPECT_TRUE(p.Compiled);
  EXPECT_TRUE(p.SignalNames.empty());

  SPPLContext empty;
  p.Assign(empty);
  EXPECT_TRUE(p.Code.empty());
  EXPECT_TRUE(p.Variables.empty());
  EXPECT_FALSE(p.Compiled);
}

TEST(VirtMashineProgram, FindName) {
  SVirtMashineProgram p;
  p.SignalNames = {"b", "a"};
  struct Case {
    const char *text;
    int index;
  } cases[] = {{"  a", 1}, {"1a", 1}, {"b", 0}, {"123", -1}, {"", -1}, {"a ", -1}, {"A", -1}};
  for (const auto &c : cases)
    EXPECT_EQ(p.FindName(c.text), c.index) << "'" << c.text << "'";
  EXPECT_EQ(p.FindName(nullptr), -1);
}

TEST(VirtMashineProgram, ListingLines) {
  SVirtMashineProgram p;
  p.Assign(SampleContext());
  SPPLVariable ph(cvvtPhase | vfAssigned, "ph1");
  while (p.Variables.size() < 5)
    p.Variables.emplace_back(vtReal, "x");
  p.Variables.push_back(ph);
  EXPECT_EQ(p.FormatVariable(5), "  5: ph1           (var,phase)");
  EXPECT_EQ(p.FormatVariable(0), "  0: triggers      (var,int)");
  EXPECT_EQ(p.FormatVariable(1), "  1: a             (ext,signal,a)");
  EXPECT_EQ(p.FormatVariable(3), "  3: tau           (ext,time)");
  // A bare literal shows its value, not its name.
  EXPECT_EQ(p.FormatVariable(2).substr(0, 5), "  2: ");
  EXPECT_NE(p.FormatVariable(2).find("(time)"), std::string::npos);
  EXPECT_EQ(p.FormatVariable(2).find("10us "), std::string::npos);

  SPPLVariable arr(cvvtArrayPtr | vfLiteral, "arr");
  arr.ElementCount = 3;
  arr.IntValue = 7;
  p.Variables.push_back(arr);
  EXPECT_EQ(p.FormatVariable(6), "  6: arr           (array[3]->7)");

  EXPECT_EQ(p.FormatCommand(2, p.Code[2]), "  2: PULSE DETECT, 1 arg(s)");
  EXPECT_EQ(p.FormatCommand(12, SCommand(PULSE, 1, 2)), " 12: PULSE p180, 2 arg(s)");
}

TEST(VirtMashineProgram, ProgramVariablesOnAxes) {
  SVirtMashineProgram p;
  SPPLContext c;
  c.AddNamedVariable("triggers", vtInt | vfAssigned);
  const struct {
    const char *name;
    int type;
    int32_t parameterIndex;
  } ext[] = {{"n", vtInt, -6},     {"tau", vtTime, -2}, {"on", vtBool, -6},
             {"f", cvvtFreq, -4},  {"ph", cvvtPhase, -5}, {"x", vtReal, -3}};
  for (const auto &e : ext)
    c.AddNamedVariable(e.name, e.type | vfExternal);
  c.AddNamedVariable("re", cvvtSignal | vfSignal);
  c.AddNamedVariable("im", cvvtSignal | vfSignal);
  p.Assign(c);

  SAxis parameters(0x100);
  p.AddVariablesToAxis(parameters, kDevicePPLVariable);
  ASSERT_EQ(parameters.GetVariableCount(), 6);
  for (int i = 0; i < 6; ++i) {
    SVariable *v = parameters.GetVariable(i);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetName(), ext[i].name);
    EXPECT_EQ(v->kind, 1);
    EXPECT_EQ(v->target, "Program");
    EXPECT_EQ(v->deviceIndex, kDevicePPLVariable);
    EXPECT_EQ(v->propertyIndex, ext[i].parameterIndex) << ext[i].name;
  }

  SAxis signal(0x10001);
  signal.CreateVariable("old", 0);
  p.FillAxis(signal);
  ASSERT_EQ(signal.GetVariableCount(), 2);
  EXPECT_EQ(signal.GetVariable(0)->GetName(), "re");
  EXPECT_EQ(signal.GetVariable(1)->kind, 0);
  EXPECT_EQ(p.SignalNames, (std::vector<std::string>{"re", "im"}));
  EXPECT_EQ(p.FindName(" im"), 1);

  // A program without external or signal variables adds nothing and leaves the axis empty.
  SVirtMashineProgram plain;
  SAxis other(0x100);
  plain.AddVariablesToAxis(other, kDevicePPLVariable);
  EXPECT_EQ(other.GetVariableCount(), 0);
  plain.FillAxis(signal);
  EXPECT_EQ(signal.GetVariableCount(), 0);
  EXPECT_TRUE(plain.SignalNames.empty());
}
