// The messages an operator sees for a faulty program, three lines each, exactly.
#include "tests/ppl/PPLTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace pplparserspc;
using ppltest::Compile;
using Lines = std::vector<std::string>;

namespace {

// One command, p, taking up to three arguments. That makes "p 10us, 1, 2, 3" fail with the count 4
// in its message, while "pulse" is not registered and is reported as unknown.
const ppltest::SCommands kCommands = {{"p", 3}};

// The expected messages are the whole text of a run, so an extra diagnostic fails a case as surely
// as a wrong one. The last two fields vary independently: a type error is counted while the parse
// succeeds, an unrecovered syntax error gives 0 and false, and one recovered inside a declaration
// gives a nonzero count and true.
struct SMessageCase {
  Lines program;
  std::string messages;
  int errors;    // counted semantic errors
  bool accepted; // whether the parser got through
};

// Compiles every program into a context of its own, so a variable defined by one case cannot cause
// a redefinition in the next.
void Check(const std::vector<SMessageCase> &cases) {
  for (const auto &c : cases) {
    std::string text;
    // Joins the source lines into one string for the trace, because the loop would otherwise not
    // show which program a failed expectation belongs to.
    for (const auto &l : c.program) text += l + " | ";
    SCOPED_TRACE(text);
    auto compiled = Compile(c.program, kCommands);
    EXPECT_EQ(compiled.Messages, c.messages);
    EXPECT_EQ(compiled.Errors, c.errors);
    EXPECT_EQ(compiled.Accepted, c.accepted);
  }
}

} // namespace

// The column range in the text ends one before the last underlined column. WAIT covers columns 1
// to 4, so its four carets go with "1-3"; IF covers 1 to 2 and prints as the single column 1 above
// two carets. Dots fill the marker line up to the length of the source line.
TEST(PPLMessages, SemanticErrors) {
  // Messages come out from the inside outwards: in "WAIT 1us + 2" the sum is rejected first, then
  // WAIT complains about the Unknown type it receives, which makes two errors for one mistake. The
  // 'triggers' case depends on Compile having defined that name before the parse.
  Check({
      {{"TIME t", "WAIT 5"},
       "stream input:2.1-3: Non-time value int in WAIT command\n2: WAIT 5\n2: ^^^^..\n", 1, true},
      {{"REFERENCE 5us"},
       "stream input:1.1-8: Non-frequency value time in REFERENCE command\n1: REFERENCE 5us\n"
       "1: ^^^^^^^^^....\n",
       1, true},
      {{"  p 5"}, "stream input:1.3: Non time value in pulse operation\n1:   p 5\n1: ..^..\n", 1, true},
      {{"pulse 1us"},
       "stream input:1.1-4: Unknown pulse command  pulse\n1: pulse 1us\n1: ^^^^^....\n", 1, true},
      {{"p 10us, 1, 2, 3"},
       "stream input:1.1: Too many arguments are specified for pulse command p (4).\n1: p 10us, 1, 2, 3\n"
       "1: ^..............\n",
       1, true},
      {{"INT a, a"}, "stream input:1.8: Redefinition of the variable 'a'\n1: INT a, a\n1: .......^\n", 1, true},
      {{"INT triggers"},
       "stream input:1.5-11: Redefinition of the variable 'triggers'\n1: INT triggers\n1: ....^^^^^^^^\n", 1,
       true},
      {{"x = [1]", "x = [2]"},
       "stream input:2.1: Array is assigned to previously defined variable.\n2: x = [2]\n2: ^......\n", 1, true},
      {{"IF 1 ELSE END"},
       "stream input:1.1: Non boolean value in if statement.\n1: IF 1 ELSE END\n1: ^^...........\n", 1, true},
      {{"REPEAT 1.5 END"},
       "stream input:1.1-5: Non integer value in repeat statement\n1: REPEAT 1.5 END\n1: ^^^^^^........\n", 1,
       true},
      {{"HREPEAT 1us END"},
       "stream input:1.1-6: Non integer value in repeat statement\n1: HREPEAT 1us END\n1: ^^^^^^^........\n", 1,
       true},
      {{"y = z"}, "stream input:1.5: Undefined rvalue\n1: y = z\n1: ....^\n", 1, true},
      {{"x = ROUND(5)"},
       "stream input:1.5-8: ROUND function requires real argument\n1: x = ROUND(5)\n1: ....^^^^^...\n", 1, true},
      {{"x = z(1)"}, "stream input:1.5: Undefined array\n1: x = z(1)\n1: ....^...\n", 1, true},
      {{"INT n", "x = n(1.5)"},
       "stream input:2.5: Variable is used as array.\n2: x = n(1.5)\n2: ....^.....\n"
       "stream input:2.5: Non integer value in array reference\n2: x = n(1.5)\n2: ....^.....\n",
       2, true},
      {{"x = -TRUE"},
       "stream input:1.5: Sign inversion could not be applied to logical values\n1: x = -TRUE\n1: ....^....\n", 1,
       true},
      {{"x = !5"},
       "stream input:1.5: Logical inversion could not be applied to non logical values\n1: x = !5\n1: ....^.\n", 1,
       true},
      {{"WAIT 1us + 2"},
       "stream input:1.6-7: Incorrect expression vtTime ADD vtInt\n1: WAIT 1us + 2\n1: .....^^^....\n"
       "stream input:1.1-3: Non-time value Unknown in WAIT command\n1: WAIT 1us + 2\n1: ^^^^........\n",
       2, true},
      // A rejected combination cascades with its own message naming cvvtError.
      {{"x = 1us * 2us + 1"},
       "stream input:1.5-6: Incorrect expression vtTime MUL vtTime\n1: x = 1us * 2us + 1\n1: ....^^^..........\n"
       "stream input:1.5-12: Incorrect expression cvvtError ADD vtInt\n1: x = 1us * 2us + 1\n"
       "1: ....^^^^^^^^^....\n",
       2, true},
      {{"BOOL flag", "IF flag == TRUE ELSE END"},
       "stream input:2.4-6: Incorrect expression vtBool EQ vtBool\n2: IF flag == TRUE ELSE END\n"
       "2: ...^^^^.................\n"
       "stream input:2.1: Non boolean value in if statement.\n2: IF flag == TRUE ELSE END\n"
       "2: ^^......................\n",
       2, true},
      {{"x = 'a' + 'b'"},
       "stream input:1.5-6: Incorrect expression vtString ADD vtString\n1: x = 'a' + 'b'\n1: ....^^^......\n", 1,
       true},
      {{"x = [1, 2]", "WAIT x(2)"},
       "stream input:2.1-3: Non-time value Unknown in WAIT command\n2: WAIT x(2)\n2: ^^^^.....\n", 1, true},
  });
}

TEST(PPLMessages, SyntaxErrors) {
  Check({
      {{"INT x", "IF x > 1 p 10us END"},
       "stream input:2.17-18: syntax error, unexpected END, expecting ELSE\n2: IF x > 1 p 10us END\n"
       "2: ................^^^\n",
       0, false},
      {{"WAIT 1us ;"},
       "stream input:1.10: syntax error, unexpected $undefined, expecting end of file\n1: WAIT 1us ;\n"
       "1: .........^\n",
       0, false},
      {{"x = 1", "y = x < 2 & 1"},
       "stream input:2.11: syntax error, unexpected AND_OP, expecting end of file\n2: y = x < 2 & 1\n"
       "2: ..........^..\n",
       0, false},
      {{"x = [1", ""},
       "stream input:3.1: syntax error, unexpected end of file, expecting ',' or ']'\n3: \n3: ^\n", 0, false},
      {{"x = ROUND 1"},
       "stream input:1.11: syntax error, unexpected LITERAL_INT, expecting '('\n1: x = ROUND 1\n1: ..........^\n", 0,
       false},
      // More than four tokens could follow: none is listed.
      {{"x = )"}, "stream input:1.5: syntax error, unexpected ')'\n1: x = )\n1: ....^\n", 0, false},
      // Where a statement could begin, the parser has already closed the program.
      {{"asm"}, "stream input:1.1-2: syntax error, unexpected ASM, expecting end of file\n1: asm\n1: ^^^\n", 0,
       false},
      {{"x = @"}, "stream input:1.5: syntax error, unexpected ADDRESS_OP\n1: x = @\n1: ....^\n", 0, false},
      // A declaration after the first statement stops the parse.
      {{"WAIT 1us", "INT x", "WAIT 2us"},
       "stream input:2.1-2: syntax error, unexpected CVINTEGER, expecting end of file\n2: INT x\n2: ^^^..\n", 0,
       false},
  });
}

// Recovery yields two messages but one counted error: the syntax error is printed, and the
// declaration rule then adds its own message and the count. "INT 5" followed by "WAIT 5" therefore
// gives 2, one for the declaration and one for the wait. The var_type number is the external flag
// 0x1000 plus the type code: 4098 is 0x1002 for int, 4099 is 0x1003 for time, 4097 is 0x1001 for
// real.
TEST(PPLMessages, RecoveryInsideDeclarations) {
  Check({
      {{"INT 5"},
       "stream input:1.5: syntax error, unexpected LITERAL_INT, expecting IDENT\n1: INT 5\n1: ....^\n"
       "stream input:1.1-2: Mistake in arguments declaration (var_type=4098)\n1: INT 5\n1: ^^^..\n",
       1, true},
      // The bad token is discarded and the statement after the declaration is still compiled.
      {{"INT 5", "WAIT 5"},
       "stream input:1.5: syntax error, unexpected LITERAL_INT, expecting IDENT\n1: INT 5\n1: ....^\n"
       "stream input:1.1-2: Mistake in arguments declaration (var_type=4098)\n1: INT 5\n1: ^^^..\n"
       "stream input:2.1-3: Non-time value int in WAIT command\n2: WAIT 5\n2: ^^^^..\n",
       2, true},
      // Several bad tokens in a row are all discarded.
      {{"INT 5 6 7", "WAIT 5"},
       "stream input:1.5: syntax error, unexpected LITERAL_INT, expecting IDENT\n1: INT 5 6 7\n1: ....^....\n"
       "stream input:1.1-2: Mistake in arguments declaration (var_type=4098)\n1: INT 5 6 7\n1: ^^^......\n"
       "stream input:2.1-3: Non-time value int in WAIT command\n2: WAIT 5\n2: ^^^^..\n",
       2, true},
      // The keyword's error rule takes the error; the statement after it is compiled.
      {{"TIME WAIT 5us"},
       "stream input:1.6-8: syntax error, unexpected PPLWAIT, expecting IDENT\n1: TIME WAIT 5us\n"
       "1: .....^^^^....\n"
       "stream input:1.1-3: Mistake in arguments declaration (var_type=4099)\n1: TIME WAIT 5us\n"
       "1: ^^^^.........\n",
       1, true},
      {{"INT a 5"},
       "stream input:1.7: syntax error, unexpected LITERAL_INT\n1: INT a 5\n1: ......^\n"
       "stream input:1.5: Error in external variables declaration\n1: INT a 5\n1: ....^..\n",
       1, true},
      {{"INT a 5", "WAIT 1us"},
       "stream input:1.7: syntax error, unexpected LITERAL_INT\n1: INT a 5\n1: ......^\n"
       "stream input:1.5: Error in external variables declaration\n1: INT a 5\n1: ....^..\n",
       1, true},
      {{"REAL x, 7"},
       "stream input:1.9: syntax error, unexpected LITERAL_INT, expecting IDENT\n1: REAL x, 7\n1: ........^\n"
       "stream input:1.1-3: Mistake in arguments declaration (var_type=4097)\n1: REAL x, 7\n1: ^^^^.....\n",
       1, true},
  });

  // After a recovery, a further error is reported only once three tokens were read.
  auto quiet = Compile({"INT WAIT 5us ;"});
  // WAIT and 5us are just two tokens after the recovery, so the failure at ';' prints nothing. The
  // one counted error belongs to the declaration, and the false result is the sole sign that the
  // parse stopped later on.
  EXPECT_EQ(quiet.Errors, 1);
  EXPECT_FALSE(quiet.Accepted);
  EXPECT_EQ(quiet.Messages.find("$undefined"), std::string::npos);

  // Four tokens now stand between the recovery and ';', which is past the limit of three, so the
  // same bad character is reported.
  auto loud = Compile({"INT WAIT 5us WAIT 1us ;"});
  EXPECT_FALSE(loud.Accepted);
  EXPECT_NE(loud.Messages.find("syntax error, unexpected $undefined"), std::string::npos);
}

// Calls the formatter directly, without a parse, to pin the edges of the range rule. The end
// column is lowered by one, so 5 to 7 prints "5-6", and 5 to 6 shrinks to a single column, as does
// the empty range 5 to 5. Across lines the end is written in full, and an end column of 0 stays 0
// instead of becoming -1.
TEST(PPLMessages, LocationText) {
  SPPLContext ctx;
  SPPLDriver driver(ctx);
  const std::string name = "stream input";
  struct Case {
    int bl, bc, el, ec;
    const char *text;
  };
  const Case cases[] = {
      {3, 5, 3, 7, "stream input:3.5-6"}, {3, 5, 3, 6, "stream input:3.5"}, {3, 5, 3, 5, "stream input:3.5"},
      {2, 4, 5, 2, "stream input:2.4-5.1"}, {2, 4, 5, 0, "stream input:2.4-5.0"},
  };
  for (const auto &c : cases) {
    // The location holds a pointer to the name, so name has to outlive it.
    SPPLLocation loc{{&name, c.bl, c.bc}, {&name, c.el, c.ec}};
    EXPECT_EQ(driver.LocationText(loc), c.text);
  }
}

TEST(PPLMessages, MessagesAreCutAndSourceLinesTrimmed) {
  SPPLContext ctx;
  SPPLDriver driver(ctx);
  // The blank, tab and carriage return after the 5 must vanish from the echoed line; otherwise the
  // marker line, which has the same length, would grow with them.
  std::istringstream in("WAIT 5 \t\r\n");
  driver.parse(in, "prog");
  EXPECT_EQ(driver.Messages(), "prog:1.1-3: Non-time value int in WAIT command\n1: WAIT 5\n1: ^^^^..\n");

  SPPLDriver other(ctx);
  // This parse runs for its side effect: it gives the driver the name "prog", which the later
  // message shows although its location is default-built.
  other.parse_string({"x"}, "prog");
  const std::string huge(5000, 'y');
  // Drops the text of that parse, so that the first line read below belongs to the long message.
  other.MessageStream().str("");
  SPPLLocation at;
  other.error(at, "%s", huge.c_str());
  const std::string first = other.Messages().substr(0, other.Messages().find('\n'));
  // The limit of 2047 characters applies to the formatted text alone. The ten-character prefix
  // "prog:1.1: " comes on top, and the line still ends in a newline.
  EXPECT_EQ(first, "prog:1.1: " + std::string(2047, 'y'));
  EXPECT_EQ(other.ErrorCount(), 1);
}
