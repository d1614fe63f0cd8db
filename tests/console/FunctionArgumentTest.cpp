#include "console/CalcNode.h"
#include "console/FunctionArgument.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace consoleparserspc;

namespace {

// A node that returns a fixed value and counts its evaluations.
class FixedNode : public CalcNode {
public:
  explicit FixedNode(SRValue v) : v_(v) {}
  SRValue Evaluate(std::ostream &out) override {
    ++calls;
    out << "eval;";
    return v_;
  }
  void Describe(std::ostream &, int) override {}
  int calls = 0;

private:
  SRValue v_;
};

TEST(FunctionArgument, EvaluatesItsExpressionIntoTheValue) {
  FixedNode node(SRValue(2.5));
  CNFunctionArgument arg;
  arg.expression = &node;
  std::ostringstream out;
  EXPECT_TRUE(arg.EvaluateAs(out, vtDouble));
  EXPECT_DOUBLE_EQ(arg.GetReal(), 2.5);
  EXPECT_FALSE(arg.EvaluateAs(out, vtInt));
  EXPECT_EQ(node.calls, 2);
  EXPECT_EQ(out.str(), "eval;eval;");
  EXPECT_TRUE(arg.Evaluate(out));
}

TEST(FunctionArgument, ValueOnlyRecordKeepsItsValue) {
  CNFunctionArgument arg(SRValue(int32_t(4)));
  std::ostringstream out;
  EXPECT_TRUE(arg.EvaluateAs(out, vtInt));
  EXPECT_FALSE(arg.EvaluateAs(out, vtDouble));
  EXPECT_DOUBLE_EQ(arg.GetReal(), 4.0);
  // Evaluate without an expression means "not given".
  EXPECT_FALSE(arg.Evaluate(out));
  EXPECT_EQ(arg.value.Type, vtNoValue);
}

TEST(FunctionArgument, ErrorResultHasNoValue) {
  FixedNode node{SRValue(vtError)};
  CNFunctionArgument arg;
  arg.expression = &node;
  std::ostringstream out;
  EXPECT_FALSE(arg.Evaluate(out));
  EXPECT_TRUE(arg.EvaluateAs(out, vtError));
}

} // namespace
