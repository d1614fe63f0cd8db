// The evaluation tree: results of expressions, evaluation order, the if-else node.
#include "FakeConsoleServer.h"

#include "console/CalcNodes.h"
#include "console/ConsoleDriver.h"
#include "console/ConsoleError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace consoletest;

namespace {

class Evaluation : public ::testing::Test {
protected:
  SFakeConsoleServer server;
  std::ostringstream out;

  // The value of the last statement of `text`.
  SRValue Eval(const std::string &text) {
    server.Console.ClearStatements();
    SConsoleDriver driver(server.Console, &server);
    EXPECT_TRUE(driver.parse_string(text, "input")) << driver.messageStream.str();
    SRValue last;
    for (auto *s : server.Console.statements) last = s->Evaluate(out);
    return last;
  }
  double Real(const std::string &text) {
    SRValue v = Eval(text);
    EXPECT_EQ(v.Type, vtDouble) << text;
    return v.DValue;
  }
  SRValue Var(const std::string &name) { return server.Console.variables.at(name); }
};

TEST_F(Evaluation, Arithmetic) {
  struct Case {
    const char *text;
    double value;
  } cases[] = {
      {"2^3^2", 512}, {"-2^2", -4},     {"7 % 3", 1},       {"7.5 % 2", 1.5},    {"-7 % 3", -1},
      {"1 + 2 * 3", 7}, {"(1 + 2) * 3", 9}, {"10 - 4 - 3", 3}, {"12 / 4 / 3", 1}, {"2*-3", -6},
      {"2+-3", -1},   {"1e3 + .5", 1000.5}, {"+4", 4},
  };
  for (const auto &c : cases) EXPECT_DOUBLE_EQ(Real(c.text), c.value) << c.text;
  EXPECT_TRUE(std::isinf(Real("1/0")));
  EXPECT_TRUE(std::isnan(Real("0/0")));
  EXPECT_EQ(Eval("'ab' + 'cd'").SValue, "abcd");
  EXPECT_TRUE(Eval("'ab' - 'cd'").IsError());
  EXPECT_TRUE(Eval("'ab' + 1").IsError());
}

TEST_F(Evaluation, ComparisonsGiveBooleans) {
  SRValue v = Eval("1 < 2");
  EXPECT_EQ(v.Type, vtBool);
  EXPECT_EQ(v.IValue, 1);
  EXPECT_EQ(Eval("'a' < 'b'").IValue, 1);
  EXPECT_EQ(Eval("'abc' > 'ab'").IValue, 1);
  EXPECT_EQ(Eval("2 != 2").IValue, 0);
  // A boolean combines with nothing.
  EXPECT_TRUE(Eval("1 < 2 < 3").IsError());
  EXPECT_TRUE(Eval("x = 1 < 2; x + 1").IsError());
  EXPECT_EQ(Var("x").Type, vtBool);
  EXPECT_TRUE(Eval("1 == '1'").IsError());
}

TEST_F(Evaluation, PowerModuloNegateTakeNumbersOfEveryKind) {
  // Object commands can answer integers and booleans: their numbers count.
  server.spectrometerResult = SRValue(int32_t(3));
  EXPECT_DOUBLE_EQ(Real("-.spec.x"), -3);
  EXPECT_DOUBLE_EQ(Real(".spec.x ^ 2"), 9);
  EXPECT_DOUBLE_EQ(Real("7 % .spec.x"), 1);
  server.spectrometerResult = SRValue(true);
  EXPECT_DOUBLE_EQ(Real("-.spec.x"), -1);
  // A failed command, a no-value or a text stays an error instead of becoming a number.
  for (SRValue v : {SRValue(vtError), SRValue(vtNoValue), SRValue("5")}) {
    server.spectrometerResult = v;
    EXPECT_TRUE(Eval("-.spec.x").IsError());
    EXPECT_TRUE(Eval(".spec.x ^ 2").IsError());
    EXPECT_TRUE(Eval("2 ^ .spec.x").IsError());
    EXPECT_TRUE(Eval(".spec.x % 2").IsError());
    EXPECT_TRUE(Eval("2 % .spec.x").IsError());
  }
  EXPECT_TRUE(Eval("-'a'").IsError());
}

TEST_F(Evaluation, Variables) {
  EXPECT_DOUBLE_EQ(Real("a = 5"), 5);
  EXPECT_DOUBLE_EQ(Real("a = a + 1"), 6);
  EXPECT_DOUBLE_EQ(Var("a").DValue, 6);
  Eval("s = 'text'");
  EXPECT_EQ(Var("s").SValue, "text");
  // Replacing a value replaces all of it.
  Eval("s = 2");
  EXPECT_EQ(Var("s").Type, vtDouble);
  EXPECT_EQ(Var("s").SValue, "");
  try {
    Eval("b");
    FAIL();
  } catch (const SConsoleError &e) {
    EXPECT_EQ(e.Text(), "Unknown variable \"b\"");
  }
  // The failing right side leaves the variable as it was.
  EXPECT_THROW(Eval("a = nothere"), SConsoleError);
  EXPECT_DOUBLE_EQ(Var("a").DValue, 6);
  EXPECT_THROW(Eval("fresh = nothere"), SConsoleError);
  EXPECT_EQ(server.Console.variables.count("fresh"), 0u);
}

TEST_F(Evaluation, ContextLookups) {
  Eval("v = 2;");
  CalcContext &c = server.Console;
  EXPECT_TRUE(c.IsVariable("v"));
  EXPECT_DOUBLE_EQ(c.GetVariable("v").DValue, 2);
  try {
    c.GetVariable("w");
    FAIL();
  } catch (const SConsoleError &e) {
    EXPECT_EQ(e.Text(), "Unknown variable.");
  }
  EXPECT_EQ(c.GetParameterCount("iff"), 2);
  EXPECT_EQ(c.GetParameterCount("nofunc"), 0);
  EXPECT_EQ(c.GetParameterIndex("iff", "expression"), 1);
  EXPECT_EQ(c.GetParameterIndex("iff", "x"), -1);
  EXPECT_EQ(c.GetParameterIndex("nofunc", "x"), -1);
  CNFunctionArguments list(1);
  EXPECT_FALSE(c.EvaluateArgument(out, list, 1));
  EXPECT_TRUE(c.EvaluateArgument(out, list, 0));
  EXPECT_EQ(list[0].value.Type, vtNoValue);
}

TEST_F(Evaluation, RightOperandFirst) {
  Eval("(a = 1) + (a = 2)");
  EXPECT_DOUBLE_EQ(Var("a").DValue, 1);
  Eval("(b = 1) < (b = 2)");
  EXPECT_DOUBLE_EQ(Var("b").DValue, 1);
  // The right operand's failure stops before the left one runs.
  EXPECT_THROW(Eval("(c = 1) * nothere"), SConsoleError);
  EXPECT_EQ(server.Console.variables.count("c"), 0u);
  // Object reads are called in that order too.
  Eval(".spec.left + .puls.right");
  ASSERT_EQ(server.calls.size(), 2u);
  EXPECT_EQ(server.calls[0].handler, "pulse");
  EXPECT_EQ(server.calls[1].handler, "spectrometer");
}

TEST_F(Evaluation, UnknownFunctionFailsWhenItRuns) {
  server.Console.ClearStatements();
  SConsoleDriver driver(server.Console, &server);
  ASSERT_TRUE(driver.parse_string("foo()", "input"));
  try {
    server.Console.statements[0]->Evaluate(out);
    FAIL();
  } catch (const SConsoleError &e) {
    EXPECT_EQ(e.Text(), "Unknown function \"foo\"");
  }
  EXPECT_EQ(Eval("whos()").Type, vtNoValue);
}

TEST_F(Evaluation, IfElseNode) {
  auto make = [](SRValue condition, bool withElse) {
    auto *c = new CNConstant(0.0);
    c->value = condition;
    return CNIfElse(c, new CNConstant("then"), withElse ? new CNConstant("else") : nullptr);
  };
  struct Case {
    SRValue condition;
    const char *branch;
  } cases[] = {
      {SRValue(0.5), "else"},  {SRValue(-0.7), "then"},   {SRValue(0.51), "then"},
      {SRValue("1"), "else"},  {SRValue(true), "then"},    {SRValue(false), "else"},
      {SRValue(int32_t(-2)), "then"}, {SRValue(int32_t(0)), "else"}, {SRValue(vtNoValue), "else"},
  };
  for (const auto &c : cases) {
    CNIfElse node = make(c.condition, true);
    EXPECT_EQ(node.Evaluate(out).SValue, c.branch) << c.condition.ToText();
  }
  CNIfElse noElse = make(SRValue(0.2), false);
  EXPECT_TRUE(noElse.Evaluate(out).IsError());
  CNIfElse errorCondition = make(SRValue(vtError), true);
  EXPECT_TRUE(errorCondition.Evaluate(out).IsError());
  CNIfElse taken = make(SRValue(1.0), false);
  EXPECT_EQ(taken.Evaluate(out).SValue, "then");

  std::ostringstream dump;
  taken.Describe(dump, 1);
  EXPECT_EQ(dump.str(), "  if else\n    then\n");
}

TEST_F(Evaluation, LogicalKindOutOfRangeEvaluatesNothing) {
  CNLogical node(new CNVariable(&server.Console, "nothere"), 9, new CNVariable(&server.Console, "nothere"));
  EXPECT_TRUE(node.Evaluate(out).IsError());
}

} // namespace
