/*
 * Exercises SPPLContext directly, without a parser: the data table, the identifier names, the
 * pulse command table and the emitted code. Addresses are consecutive indexes into Data(), so the
 * expected numbers depend on the order of the Add calls. The listing tests fill a context in the
 * same way and turn single commands into text with its data and command names.
 */
#include "ppl/PPLContext.h"
#include "ppl/PPLListing.h"

#include "core/MailBox.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pplparserspc;

namespace {

// Lines is neither locked nor copied, so this recorder suits only messages posted from the test's
// own thread.
class CaptureLog : public SMailBox {
public:
  CaptureLog() {
    SetPriority(0);
    SetMailBox(this);
  }
  // The mailbox is unset before Lines is destroyed, so no later message can reach a dead object.
  ~CaptureLog() override { SetMailBox(nullptr); }
  std::vector<SMessage> Lines;

protected:
  void Deliver(const SMessage &m) override { Lines.push_back(m); }
};

} // namespace

TEST(PPLContext, ConstantsFromLiteralText) {
  // Only one of the two values matters for a type: integers fill intValue, the others real, and
  // the unused one is expected to be 0.
  struct Case {
    const char *text;
    int type;
    double real;
    int intValue;
  };
  // The unit prefix scales the number, and its case counts: 1.5ms is 0.0015 but 4MHz is 4e6. For
  // 1.0E-3kHz, 0.001 times 1000 gives 1. An integer that is too large stops at 2147483647, a real
  // overflows to infinity and underflows to 0.
  const Case cases[] = {
      {"10us", 0x103, 1e-5, 0},       {"1.5ms", 0x103, 0.0015, 0},   {"2ks", 0x103, 2000, 0},
      {"1e-3s", 0x103, 0.001, 0},     {"3e2s", 0x103, 300, 0},       {"7ps", 0x103, 7e-12, 0},
      {"2.5kHz", 0x106, 2500, 0},     {"9.5GHz", 0x106, 9.5e9, 0},   {"1.0E-3kHz", 0x106, 1, 0},
      {"4MHz", 0x106, 4e6, 0},        {"90deg", 0x107, 90, 0},       {"2.5", 0x101, 2.5, 0},
      {"1e3", 0x101, 1000, 0},        {"42", 0x102, 0, 42},          {"99999999999", 0x102, 0, 2147483647},
      {"1e999", 0x101, HUGE_VAL, 0},  {"1e-999", 0x101, 0, 0},
  };
  SPPLContext ctx;
  for (const auto &c : cases) {
    int address = ctx.AddConstant(c.text, c.type, c.text);
    const SPPLVariable &v = ctx.Data()[static_cast<std::size_t>(address)];
    EXPECT_EQ(v.TypeWord, c.type) << c.text;
    // The name keeps the literal as written; a listing prints 10us as "10 us".
    EXPECT_EQ(v.Name, c.text);
    EXPECT_DOUBLE_EQ(v.RealValue, c.real) << c.text;
    EXPECT_EQ(v.IntValue, c.intValue) << c.text;
  }
  // The quotes stay part of the stored text.
  int s = ctx.AddConstant("'a b'", 0x105, "'a b'");
  EXPECT_EQ(ctx.Data()[static_cast<std::size_t>(s)].Text(), "'a b'");
  // Equal constants are not merged.
  int first = ctx.AddConstant("1", 0x102, "1");
  EXPECT_EQ(ctx.AddConstant("1", 0x102, "1"), first + 1);
}

// Identifier names lie one after the other: each position gives back exactly its own name,
// neighbours and prefixes do not run into each other, and a cleared table starts again at 0.
TEST(PPLContext, IdentifierNamesKeepTheirBounds) {
  SPPLContext ctx;
  const char *names[] = {"tau", "t", "tau2", "t", "ab", "c"};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(ctx.AddIdentifier(names[i]), i);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(ctx.get_identity(i), names[i]) << i;
  // Six names occupy 0 to 5, so 6 is the first position past the end. IdentifierName answers a bad
  // position with an empty string, get_identity with a message.
  EXPECT_EQ(ctx.IdentifierName(6), "");
  EXPECT_EQ(ctx.IdentifierName(-1), "");

  // Definition is looked up by name, not by position, so this one variable defines both entries of
  // "t", 1 and 3.
  ctx.AddNamedVariable("t", 0x1002);
  EXPECT_FALSE(ctx.IsDefined(0)); // "tau" is not "t"
  EXPECT_TRUE(ctx.IsDefined(1));
  EXPECT_TRUE(ctx.IsDefined(3));
  EXPECT_FALSE(ctx.IsDefined(4));

  ctx.Clear();
  EXPECT_EQ(ctx.IdentifierCount(), 0);
  EXPECT_EQ(ctx.AddIdentifier("z"), 0);
  EXPECT_EQ(ctx.get_identity(0), "z");
  EXPECT_EQ(ctx.get_identity(1), "get_identity: wrong ID=1 is supplied.");
}

TEST(PPLContext, VariablesAndIdentifiers) {
  SPPLContext ctx;
  int id = ctx.AddIdentifier("x");
  EXPECT_EQ(ctx.AddIdentifier("x"), id + 1); // repeats get their own entry
  EXPECT_EQ(ctx.get_identity(id), "x");
  EXPECT_EQ(ctx.get_identity(-1), "get_identity: wrong ID=-1 is supplied.");
  EXPECT_EQ(ctx.get_identity(7), "get_identity: wrong ID=7 is supplied.");
  EXPECT_FALSE(ctx.IsDefined(id));

  EXPECT_EQ(ctx.AddNamedVariable("triggers", 0x4002), 0);
  // Takes the name from the identifier entry, while AddNamedVariable takes it as text; both append
  // to the same table.
  EXPECT_EQ(ctx.AddVariable(id, 0x1002), 1);
  // A second "x" is not refused. It gets its own address, and lookups keep finding the first.
  EXPECT_EQ(ctx.AddNamedVariable("x", 0x1001), 2);
  EXPECT_EQ(ctx.FindVariable(id + 1), 1); // the first entry of that name
  // Names are case-sensitive, and -1 means not found.
  EXPECT_EQ(ctx.FindVariableByName("X"), -1);
  EXPECT_EQ(ctx.FindVariable(99), -1);

  // A signal starts with its own name as text and 1.0 as its value.
  int s = ctx.AddNamedVariable("sig", 0x2009);
  EXPECT_EQ(ctx.Data()[static_cast<std::size_t>(s)].TextValue, "sig");
  EXPECT_DOUBLE_EQ(ctx.Data()[static_cast<std::size_t>(s)].RealValue, 1.0);
  int t = ctx.AddTypedVariable("TRUE", 0x104, 1.0);
  EXPECT_TRUE(ctx.Data()[static_cast<std::size_t>(t)].IsTrue());
  int f = ctx.AddTypedVariable("FALSE", 0x104, 0.0);
  EXPECT_FALSE(ctx.Data()[static_cast<std::size_t>(f)].IsTrue());

  // The array entry holds the address of its first element, which is the next free one, so the
  // elements have to be added straight after it. Here the array is at 6 and its elements are at 7
  // and 8.
  int a = ctx.NewArray(2);
  EXPECT_EQ(ctx.Data()[static_cast<std::size_t>(a)].IntValue, a + 1);
  EXPECT_EQ(ctx.NewElement(0, vtReal), a + 1);
  EXPECT_EQ(ctx.NewElement(1, vtReal), a + 2);
  EXPECT_EQ(ctx.Data()[static_cast<std::size_t>(a + 2)].Name, "E2");
  EXPECT_EQ(ctx.Data()[static_cast<std::size_t>(a + 2)].ElementCount, 1);
  // Binding adds a named entry with the same count and first address; the elements are shared, not
  // copied.
  int bound = ctx.BindArray(ctx.AddIdentifier("arr"), a);
  const SPPLVariable &arr = ctx.Data()[static_cast<std::size_t>(bound)];
  EXPECT_EQ(arr.TypeWord, 0x4008);
  EXPECT_EQ(arr.ElementCount, 2);
  EXPECT_EQ(arr.IntValue, a + 1);

  ctx.Clear();
  EXPECT_EQ(ctx.DataSize(), 0);
  EXPECT_EQ(ctx.FindVariableByName("x"), -1);
  EXPECT_EQ(ctx.get_identity(0), "get_identity: wrong ID=0 is supplied.");
}

TEST(PPLContext, NumberSignals) {
  SPPLContext ctx;
  ctx.AddNamedVariable("triggers", 0x4002);
  ctx.AddNamedVariable("s1", 0x2009);
  ctx.AddNamedVariable("t", 0x1003);
  ctx.AddNamedVariable("s2", 0x2009);
  // Signals are numbered in table order and other types are skipped, so s1 gets 0 and s2 gets 1
  // although t lies between them. As signals exist, no default "a" is added.
  ctx.NumberSignals();
  EXPECT_EQ(ctx.SignalCount, 2);
  EXPECT_EQ(ctx.Data()[1].IntValue, 0);
  EXPECT_EQ(ctx.Data()[3].IntValue, 1);
  EXPECT_FALSE(ctx.HasVariable("a"));

  SPPLContext plain;
  plain.AddNamedVariable("triggers", 0x4002);
  plain.NumberSignals();
  ASSERT_EQ(plain.DataSize(), 2);
  EXPECT_EQ(plain.Data()[1].Name, "a");
  EXPECT_EQ(plain.Data()[1].TypeWord, 0x2009);
  EXPECT_EQ(plain.Data()[1].IntValue, 0);
  EXPECT_EQ(plain.SignalCount, 1);

  // A program variable named "a" keeps the default signal out.
  SPPLContext taken;
  taken.AddNamedVariable("a", 0x1002);
  taken.NumberSignals();
  EXPECT_EQ(taken.DataSize(), 1);
  EXPECT_EQ(taken.SignalCount, 0);
}

TEST(PPLContext, EmitAndPulseCommands) {
  SPPLContext ctx;
  ctx.AddPulseCommand("p", 3);
  ctx.AddIdentifier("p");
  ctx.AddIdentifier("q");
  // The argument is an identifier position, which is resolved by name to an index in the command
  // table.
  EXPECT_EQ(ctx.CommandIndex(0), 0);
  EXPECT_EQ(ctx.CommandIndex(1), kPulseUnknown);

  EXPECT_TRUE(ctx.Emit(PULSE, 0, 3));
  // A named command takes at most the registered number of arguments, here 3, and an index outside
  // the table is refused.
  EXPECT_FALSE(ctx.Emit(PULSE, 0, 4));
  EXPECT_FALSE(ctx.Emit(PULSE, 1, 1));
  EXPECT_FALSE(ctx.Emit(PULSE, kPulseUnknown, 1));
  EXPECT_TRUE(ctx.Emit(PULSE, kPulseWait, 1));
  // WAIT takes one argument, whereas DETECT below accepts 250.
  EXPECT_FALSE(ctx.Emit(PULSE, kPulseWait, 2));
  EXPECT_TRUE(ctx.Emit(PULSE, kPulseDetect, 250));
  EXPECT_TRUE(ctx.Emit(ADD, 5, 6)); // operand and count dropped
  EXPECT_TRUE(ctx.Emit(JZ, 9, 4));
  // Refused commands leave no trace in the code. JZ keeps its target 9 but loses the count.
  const std::vector<SCommand> expected = {{PULSE, 0, 3}, {PULSE, kPulseWait, 1},
                                          {PULSE, kPulseDetect, 250}, {ADD, 0, 0}, {JZ, 9, 0}};
  EXPECT_EQ(ctx.Code, expected);

  ctx.ClearPulseCommands();
  EXPECT_EQ(ctx.CommandIndex(0), kPulseUnknown);
}

TEST(PPLContext, CommandTableStopsAtTheAddressableIndexes) {
  CaptureLog log;
  SPPLContext ctx;
  // Indexes 0 to 252 are for named commands; the operands 253 and 254 already mean DETECT and
  // WAIT.
  for (int i = 0; i < kMaxPulseCommands; ++i) ASSERT_TRUE(ctx.AddPulseCommand("c" + std::to_string(i), 1));
  EXPECT_FALSE(ctx.AddPulseCommand("extra", 1));
  EXPECT_EQ(ctx.PulseCommands().size(), 253u);
  // One line in total: the accepted commands log nothing, the refused one logs an error with its
  // name.
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_EQ(log.Lines[0].Level, mlError);
  EXPECT_NE(log.Lines[0].Text.find("'extra'"), std::string::npos);
}

TEST(PPLContext, StackDepthFollowsTheCode) {
  SPPLContext ctx;
  ctx.AddPulseCommand("p", 3);
  ctx.Emit(PUSH);
  ctx.Emit(PUSH);
  ctx.Emit(ADD);
  ctx.Emit(REP_START);
  // Two pushes give 2, ADD takes one away, and REP_START adds two, which makes 3.
  EXPECT_EQ(ctx.StackDepth(), 3);
  ctx.Emit(PULSE, 0, 3);
  EXPECT_EQ(ctx.StackDepth(), 0);
  // The maximum stays at 3 after the pulse has consumed its three arguments.
  EXPECT_EQ(ctx.MaxStackDepth(), 3);
}

TEST(PPLListing, InstructionTexts) {
  SPPLContext ctx;
  ctx.AddNamedVariable("triggers", 0x4002);      // 0
  ctx.AddConstant("10us", 0x103, "10us");         // 1
  ctx.AddNamedVariable("t", 0x1003);              // 2
  ctx.AddNamedVariable("s", 0x2009);              // 3
  int a = ctx.NewArray(1);                        // 4
  ctx.NewElement(0, vtReal);                      // 5
  ctx.AddConstant("'x'", 0x105, "'x'");           // 6
  ctx.AddPulseCommand("pi2", 2);
  const auto &d = ctx.Data();
  const auto names = ctx.PulseCommandNames();
  struct Case {
    SCommand c;
    const char *text;
  };
  // The table ends at address 6, so 7 and -1 give an empty text instead of reading outside it.
  // Pulse operands index the names, except 253 and 254, which print as DETECT and WAIT.
  const Case cases[] = {
      {{MOVE_A_ADDR, 1, 0}, "mov ax, [1:10 us]"},
      {{MOVE_A_ADDR, 2, 0}, "mov ax, [2:t]"},
      {{MOVE_ADDR_A, 0, 0}, "mov [0:triggers], ax"},
      {{MOVE_AX_AX, a, 0}, "mov ax, [[Array]+stack]; pop stack"},
      {{MOVE_A_ADDR, 5, 0}, "mov ax, [5:E1]"},
      {{MOVE_A_ADDR, 6, 0}, "mov ax, [6:'x']"},
      {{MOVE_A_ADDR, 7, 0}, ""},
      {{MOVE_A_ADDR, -1, 0}, ""},
      {{MOVE_A_VAL, -3, 0}, "mov ax, -3"},
      {{JZ, 9, 0}, "jz 9"},
      {{JNZ, 2, 0}, "jnz 2"},
      {{JP, 0, 0}, "jp 0"},
      {{PULSE, 0, 2}, "PULSE pi2, 2 arg(s)"},
      {{PULSE, 253, 3}, "PULSE DETECT, 3 arg(s)"},
      {{PULSE, 254, 1}, "PULSE WAIT, 1 arg(s)"},
      {{POP, 0, 0}, "pop  ax"},
      {{PARAL_END, 0, 0}, "end of parallell"},
      {{REFERENCE, 0, 0}, "reference %s"},
      {{ROUND, 0, 0}, "round ax"},
      {{35, 0, 0}, "unknown"},
      {{-1, 0, 0}, "unknown"},
  };
  for (const auto &c : cases) EXPECT_EQ(InstructionText(c.c, d, names), c.text) << OpcodeName(c.c);
  // For codes outside the table OpcodeName falls back to "PULSE", while InstructionText prints
  // "unknown".
  EXPECT_STREQ(OpcodeName(35), "PULSE");
  EXPECT_STREQ(OpcodeName(-4), "PULSE");
  EXPECT_STREQ(OpcodeName(MOVE_AX_AX), "MOVE_AX_AX");
  // The address is right-aligned to three characters, hence one blank before 12.
  EXPECT_EQ(CodeListingLine(12, {MOVE_ADDR_A, 2, 0}, d, names), " 12: mov [2:t], ax");
}
