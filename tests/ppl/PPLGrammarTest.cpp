// Golden code listings: programs compile to exactly these instructions.
#include "tests/ppl/PPLTestSupport.h"

#include <gtest/gtest.h>

using namespace pplparserspc;
using ppltest::Compile;
using Lines = std::vector<std::string>;

// Address 0 belongs to "triggers", so the declared t and s land at 1 and 2. Each argument is
// loaded into ax and pushed before its PULSE.
TEST(PPLGrammar, PulseAndDetect) {
  auto c = Compile({"TIME t", "SIGNAL s", "p t", "DETECT s"}, {{"p", 1}});
  ASSERT_TRUE(c.Accepted);
  EXPECT_EQ(c.Errors, 0);
  EXPECT_EQ(c.Code(), (Lines{"mov ax, [1:t]", "push ax", "PULSE p, 1 arg(s)", "mov ax, [2:s]", "push ax",
                             "PULSE DETECT, 1 arg(s)"}));
  ASSERT_EQ(c.Context.DataSize(), 3);
  EXPECT_EQ(c.Data(1).TypeWord, 0x1003);
  EXPECT_EQ(c.Data(2).TypeWord, 0x2009);
  EXPECT_EQ(c.Data(2).IntValue, 0); // signal number
  EXPECT_EQ(c.Context.MaxDetectArguments, 1);
}

TEST(PPLGrammar, DefaultProgramDetectsTheDefaultSignal) {
  auto c = Compile({"detect a"});
  ASSERT_TRUE(c.Accepted);
  EXPECT_EQ(c.Code(), (Lines{"mov ax, [1:a]", "push ax", "PULSE DETECT, 1 arg(s)"}));
  ASSERT_EQ(c.Context.DataSize(), 2);
  EXPECT_EQ(c.Data(1).Name, "a");
  EXPECT_EQ(c.Context.SignalCount, 1);

  auto empty = Compile({});
  EXPECT_TRUE(empty.Accepted);
  EXPECT_TRUE(empty.Code().empty());
  EXPECT_EQ(empty.Context.DataSize(), 2); // the declarations' end still adds "a"

  // An expression such as s2 * 2 counts as one argument.
  auto three = Compile({"SIGNAL s1, s2, s3", "DETECT s1, s2 * 2, s3"});
  EXPECT_EQ(three.Context.MaxDetectArguments, 3);
  // The largest of all DETECT statements, wherever it stands.
  const struct {
    Lines program;
    int most;
  } detects[] = {{{"SIGNAL s1, s2, s3", "DETECT s1, s2, s3", "DETECT s1"}, 3},
                 {{"SIGNAL s1, s2, s3", "DETECT s1", "DETECT s1, s2", "DETECT s3"}, 2}};
  for (const auto &d : detects) {
    auto c = Compile(d.program);
    EXPECT_EQ(c.Context.MaxDetectArguments, d.most) << d.program[1];
  }
  EXPECT_EQ(three.Context.SignalCount, 3);
  EXPECT_FALSE(three.Context.HasVariable("a"));
}

TEST(PPLGrammar, IfElseJumps) {
  // Address 2 goes to the default signal, which moves the constants to 3 and 4. The jump that
  // skips ELSE is emitted even when ELSE is empty, so jz and jp share the target 9.
  auto empty = Compile({"INT x", "IF x > 1 p 10us ELSE END"}, {{"p", 1}});
  ASSERT_TRUE(empty.Accepted);
  EXPECT_EQ(empty.Code(), (Lines{"mov ax, [1:x]", "push ax", "mov ax, [3:1]", "gt ax, stack; pop stack",
                                 "jz 9", "mov ax, [4:10 us]", "push ax", "PULSE p, 1 arg(s)", "jp 9"}));

  // A false f jumps to 4, the start of ELSE; the true branch ends with jp 7, which passes over
  // ELSE to the PRINT. The condition stays in ax, so nothing is pushed for it.
  auto both = Compile({"BOOL f", "IF f", "  TIMEZERO", "ELSE", "  WAIT 1us", "END", "PRINT f"});
  ASSERT_TRUE(both.Accepted);
  EXPECT_EQ(both.Code(), (Lines{"mov ax, [1:f]", "jz 4", "time zero", "jp 7", "mov ax, [3:1 us]", "push ax",
                                "PULSE WAIT, 1 arg(s)", "mov ax, [1:f]", "PRINT ax"}));
}

TEST(PPLGrammar, RepeatLoops) {
  // The counter is kept on the stack during a pass. The jump back goes to the push at 1, not to
  // the load at 0, which would restart the count. The exit at 6 pops the counter that was pushed
  // before the test.
  auto c = Compile({"REPEAT 3", "END"});
  ASSERT_TRUE(c.Accepted);
  EXPECT_EQ(c.Code(), (Lines{"mov ax, [2:3]", "push ax", "jz 6", "pop  ax", "dec ax", "jp 1", "pop  ax"}));

  // The inner exit at 12 drops the inner counter, and the pop at 13 then brings back the outer one
  // for its decrement. The depth of 3 is made up of both counters and the WAIT argument.
  auto nested = Compile({"REPEAT 2 REPEAT 3 WAIT 1us END END"});
  ASSERT_TRUE(nested.Accepted);
  EXPECT_EQ(nested.Code(),
            (Lines{"mov ax, [2:2]", "push ax", "jz 16", "mov ax, [3:3]", "push ax", "jz 12",
                   "mov ax, [4:1 us]", "push ax", "PULSE WAIT, 1 arg(s)", "pop  ax", "dec ax", "jp 4", "pop  ax",
                   "pop  ax", "dec ax", "jp 1", "pop  ax"}));
  EXPECT_EQ(nested.Context.StackDepth(), 0);
  EXPECT_EQ(nested.Context.MaxStackDepth(), 3);

  // The hardware loop takes its count from ax, without a counter on the stack or any jumps.
  auto hard = Compile({"HREPEAT 4 TIMEZERO END"});
  EXPECT_EQ(hard.Code(), (Lines{"mov ax, [2:4]", "HREP start", "time zero", "HREP end"}));
}

TEST(PPLGrammar, ArraysAndAssignments) {
  // The elements are pushed from left to right and so popped in reverse: E3 at 8 is stored first
  // and E1 at 6 last. Reading x(2) pushes the index and lets the indirect move pop it.
  auto c = Compile({"x = [1, 2, 3]", "y = x(2)"});
  ASSERT_TRUE(c.Accepted);
  EXPECT_EQ(c.Errors, 0);
  EXPECT_EQ(c.Code(), (Lines{"mov ax, [2:1]", "push ax", "mov ax, [3:2]", "push ax", "mov ax, [4:3]", "push ax",
                             "pop  ax", "mov [8:E3], ax", "pop  ax", "mov [7:E2], ax", "pop  ax",
                             "mov [6:E1], ax", "mov ax, [10:2]", "push ax", "mov ax, [[x]+stack]; pop stack",
                             "mov [11:y], ax"}));
  EXPECT_EQ(c.Data(5).Name, "Array");
  EXPECT_EQ(c.Data(5).IntValue, 6);
  EXPECT_EQ(c.Data(5).ElementCount, 3);
  EXPECT_EQ(c.Data(9).Name, "x");
  EXPECT_EQ(c.Data(9).TypeWord, 0x4008);
  EXPECT_EQ(c.Data(11).TypeWord, 0x4000); // an element has no static type

  // The second assignment reuses x at address 3, and going from an integer to a real is not an
  // error.
  auto reassigned = Compile({"x = 5", "x = 2.5"});
  ASSERT_TRUE(reassigned.Accepted);
  EXPECT_EQ(reassigned.Errors, 0);
  EXPECT_EQ(reassigned.Code(), (Lines{"mov ax, [2:5]", "mov [3:x], ax", "mov ax, [4:2.5]", "mov [3:x], ax"}));
  EXPECT_EQ(reassigned.Data(3).TypeWord, 0x4102);
}

TEST(PPLGrammar, ExpressionsPushTheLeftOperandFirst) {
  // The left operand waits on the stack while the right one is worked out in ax, which matters for
  // div and ge. The minus applies to the bracket before the multiplication. The two literals 2
  // take separate addresses, 4 and 6.
  auto c = Compile({"REAL r", "FREQUENCY f", "r = -(r + 2) * 3 / ROUND(r)", "REFERENCE f * 2",
                    "b = !(r >= 1)", "PARALLEL TIMEZERO END"});
  ASSERT_TRUE(c.Accepted);
  EXPECT_EQ(c.Errors, 0);
  EXPECT_EQ(c.Code(),
            (Lines{"mov ax, [1:r]", "push ax", "mov ax, [4:2]", "add ax, stack; pop stack", "inv ax", "push ax",
                   "mov ax, [5:3]", "mul ax, stack; pop stack", "push ax", "mov ax, [1:r]", "round ax",
                   "div ax, stack; pop stack", "mov [1:r], ax", "mov ax, [2:f]", "push ax", "mov ax, [6:2]",
                   "mul ax, stack; pop stack", "reference %s", "mov ax, [1:r]", "push ax", "mov ax, [7:1]",
                   "ge ax, stack; pop stack", "not ax", "mov [8:b], ax", "parallel begin", "time zero",
                   "end of parallell"}));
  EXPECT_EQ(c.Data(8).TypeWord, 0x4004);
}

TEST(PPLGrammar, PulseArgumentsWithinTheCommandsLimit) {
  // Since p is registered second, its PULSE carries operand 1.
  auto c = Compile({"p 10us, 1, 2"}, {{"x", 1}, {"p", 3}});
  ASSERT_TRUE(c.Accepted);
  EXPECT_EQ(c.Errors, 0);
  EXPECT_EQ(c.Code(), (Lines{"mov ax, [2:10 us]", "push ax", "mov ax, [3:1]", "push ax", "mov ax, [4:2]",
                             "push ax", "PULSE p, 3 arg(s)"}));
  EXPECT_EQ(c.Context.Code.back(), (SCommand{PULSE, 1, 3}));
  // A parenthesised duration is still a pulse, not an array element.
  auto paren = Compile({"p (10us)"}, {{"p", 1}});
  EXPECT_EQ(paren.Code(), (Lines{"mov ax, [2:10 us]", "push ax", "PULSE p, 1 arg(s)"}));
}

TEST(PPLGrammar, StackDepthBeyondTheMachineIsRefused) {
  // Builds a DETECT with n arguments, all of which are on the stack at once, so n is also the
  // depth needed.
  auto build = [](int n) {
    std::string line = "DETECT a";
    for (int i = 1; i < n; ++i) line += ", a";
    return line;
  };
  auto fits = Compile({build(kPPLStackSize)});
  EXPECT_EQ(fits.Errors, 0);
  EXPECT_EQ(fits.Context.MaxDetectArguments, kPPLStackSize);

  // One entry too many gives a single message, not one for every further push.
  auto tooMany = Compile({build(kPPLStackSize + 1)});
  EXPECT_EQ(tooMany.Errors, 1);
  EXPECT_NE(tooMany.Messages.find("The program needs more than 200 stack entries"), std::string::npos);

  // Nesting needs stack too: each pending left operand holds an entry.
  std::string nested = "WAIT 1us";
  for (int i = 0; i <= kPPLStackSize; ++i) nested += " + (1us";
  nested += std::string(kPPLStackSize + 1, ')');
  // The syntax is valid, so the program is accepted, and the depth is reported as an error beside
  // that.
  auto deep = Compile({nested});
  EXPECT_TRUE(deep.Accepted);
  EXPECT_EQ(deep.Errors, 1);

  std::string loops;
  // Each open REPEAT holds its counter on the stack, so one level more than the stack size is too
  // deep.
  for (int i = 0; i <= kPPLStackSize; ++i) loops += "REPEAT 1 ";
  for (int i = 0; i <= kPPLStackSize; ++i) loops += "END ";
  EXPECT_EQ(Compile({loops}).Errors, 1);

  // Statements whose instructions a message dropped do not add up to a stack overflow.
  Lines faulty;
  // Even lines mix a time with a plain number, odd lines use an unregistered command. Each yields
  // one message, and pushes left over from it must not count towards the next statement.
  for (int i = 0; i <= kPPLStackSize; ++i) faulty.push_back(i % 2 ? "q 1us, 2" : "x = 1us + 1");
  auto reported = Compile(faulty);
  EXPECT_EQ(reported.Errors, kPPLStackSize + 1);
  EXPECT_EQ(reported.Messages.find("stack entries"), std::string::npos);
  EXPECT_EQ(reported.Context.StackDepth(), 0);
}

namespace {

// Runs the loop instructions of a compiled program as the stack machine does and counts the
// WAIT pulses; a budget ends a loop that would not stop.
int WaitPasses(const ppltest::SCompiled &compiled, int budget = 1000) {
  std::vector<SPPLVariable> data = compiled.Context.Data();
  std::vector<SPPLVariable> stack;
  SPPLVariable a;
  int waits = 0;
  // The budget drops by one for each instruction, so a loop that never ends brings it below 1 and
  // fails the check after the loop.
  for (std::size_t pc = 0; pc < compiled.Context.Code.size() && budget-- > 0;) {
    // The counter moves on before the command runs, so a jump can simply overwrite it with its
    // absolute target.
    const SCommand &c = compiled.Context.Code[pc++];
    switch (c.Code) {
    case MOVE_A_ADDR: a = data[static_cast<std::size_t>(c.Operand)]; break;
    case NEG: a.Negate(); break;
    case PUSH: stack.push_back(a); break;
    case POP: a = stack.back(); stack.pop_back(); break;
    case DEC: {
      SPPLVariable minusOne(vtInt);
      minusOne.IntValue = -1;
      a.Add(minusOne);
      break;
    }
    case JZ: if (!a.IsTrue()) pc = static_cast<std::size_t>(c.Operand); break;
    case JP: pc = static_cast<std::size_t>(c.Operand); break;
    case PULSE:
      waits += c.Operand == kPulseWait;
      // A pulse removes its arguments itself; without this the next POP would fetch an argument
      // instead of the loop counter.
      stack.resize(stack.size() - static_cast<std::size_t>(c.Count));
      break;
    // Instructions that these loops do not need fail the test, and -1 cannot be mistaken for a
    // number of passes.
    default: ADD_FAILURE() << OpcodeName(c); return -1;
    }
  }
  EXPECT_GT(budget, 0) << "the loop did not end";
  // An empty stack shows that the exit path removed the counter, also when no pass was made.
  EXPECT_TRUE(stack.empty());
  return waits;
}

} // namespace

TEST(PPLGrammar, RepeatCountsBelowOneMakeNoPasses) {
  struct Case {
    const char *count;
    int passes;
  };
  // For 3 the counter runs 3, 2, 1 and leaves at 0. A negative count must leave at the first test,
  // since counting down from -1 would never reach 0 within the budget.
  for (Case c : {Case{"3", 3}, Case{"1", 1}, Case{"0", 0}, Case{"-1", 0}, Case{"-3", 0}}) {
    auto compiled = Compile({std::string("REPEAT ") + c.count + " WAIT 1us END"});
    ASSERT_EQ(compiled.Errors, 0) << compiled.Messages;
    EXPECT_EQ(WaitPasses(compiled), c.passes) << "REPEAT " << c.count;
  }
}
