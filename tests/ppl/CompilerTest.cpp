/*
 * Drives SCompiler over whole SExperiment objects and compares both results of a compilation: the
 * program stored in the experiment and the lines posted to the log. A LogCapture must exist before
 * Compile runs, because it records only while it is installed as the mailbox. Texts and Listing
 * turn messages and stored code into plain strings, so that expectations can be written as
 * listings. Pulse commands belong to the compiler, not to the experiment, and stay registered from
 * one Compile to the next until Clear.
 */
#include "experiment/Experiment.h"
#include "ppl/Compiler.h"
#include "tests/ppl/LogCapture.h"

#include <gtest/gtest.h>

using namespace pplparserspc;

namespace {
std::vector<std::string> Texts(LogCapture &log) {
  std::vector<std::string> t;
  for (const auto &m : log.Lines())
    t.push_back(m.Text);
  return t;
}

// The vector index is passed as the instruction's address, so the numbers printed here match the
// jump targets in the code.
std::vector<std::string> Listing(const SVirtMashineProgram &p) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < p.Code.size(); ++i)
    lines.push_back(p.FormatCommand(static_cast<int>(i), p.Code[i]));
  return lines;
}
} // namespace

TEST(Compiler, DefaultProgram) {
  LogCapture log;
  SCompiler compiler;
  SExperiment e;
  EXPECT_TRUE(compiler.Compile(e));
  const SVirtMashineProgram &p = e.GetProgram();
  // Operand 1 of the move is the data address of "a"; the push then supplies the single argument
  // that PULSE counts.
  EXPECT_EQ(p.Code, (std::vector<SCommand>{{MOVE_A_ADDR, 1, 0}, {PUSH, 0, 0}, {PULSE, kPulseDetect, 1}}));
  ASSERT_EQ(p.Variables.size(), 2u);
  EXPECT_EQ(p.Variables[0].Name, "triggers");
  EXPECT_EQ(p.Variables[0].TypeWord, 0x4002);
  EXPECT_EQ(p.Variables[1].Name, "a");
  EXPECT_EQ(p.MaxDetectArguments, 1);
  EXPECT_TRUE(p.Compiled);
  EXPECT_TRUE(e.programCompiled);
  // The listing goes to the log at level 0 when the filter lets it through.
  const std::vector<std::string> expected = {"Data",
                                             "  0: triggers      (var,int)",
                                             "  1: a             (ext,signal,a)",
                                             "Code",
                                             Listing(p)[0],
                                             Listing(p)[1],
                                             Listing(p)[2],
                                             "Experiment is compiled."};
  // Comparing the whole vector fixes the order as well: data table, code, then the closing notice.
  // The code lines are taken from the stored program here and checked against literal text below.
  EXPECT_EQ(Texts(log), expected);
  EXPECT_EQ(Listing(p)[0], "  0: mov ax, [1:a]");
  EXPECT_EQ(Listing(p)[1], "  1: push ax");
  EXPECT_EQ(Listing(p)[2], "  2: PULSE DETECT, 1 arg(s)");
  for (const auto &m : log.Lines())
    EXPECT_EQ(m.Sender, "SCompiler");
  EXPECT_EQ(log.Lines().back().Level, mlNotice);
}

// Whole programs through the compiler: the logged listing, data table and code, line by line.
TEST(Compiler, ExamplesCompileToExactListings) {
  // The log holds every expected line. In the empty ELSE case both jumps go to 9, one past the
  // last instruction at 8, which ends the program.
  struct Case {
    const char *what;
    std::vector<std::string> program;
    std::vector<std::string> log;
  } cases[] = {
      {"empty ELSE",
       {"INT x", "IF x > 1 p 10us ELSE END"},
       {"Data", "  0: triggers      (var,int)", "  1: x             (ext,int)",
        "  2: a             (ext,signal,a)", "  3: 1             (int)", "  4: 10 us         (time)",
        "Code", "  0: mov ax, [1:x]", "  1: push ax", "  2: mov ax, [3:1]",
        "  3: gt ax, stack; pop stack", "  4: jz 9", "  5: mov ax, [4:10 us]", "  6: push ax",
        "  7: PULSE p, 1 arg(s)", "  8: jp 9", "Experiment is compiled."}},
      {"no statements",
       {""},
       {"Data", "  0: triggers      (var,int)", "  1: a             (ext,signal,a)", "Code",
        "Experiment is compiled."}},
      {"pulse and detect",
       {"TIME t", "SIGNAL s", "p t", "DETECT s"},
       {"Data", "  0: triggers      (var,int)", "  1: t             (ext,time)",
        "  2: s             (ext,signal,s)", "Code", "  0: mov ax, [1:t]", "  1: push ax",
        "  2: PULSE p, 1 arg(s)", "  3: mov ax, [2:s]", "  4: push ax", "  5: PULSE DETECT, 1 arg(s)",
        "Experiment is compiled."}},
  };
  // One compiler serves all the cases, so "p" is registered once and has to survive each Compile.
  SCompiler compiler;
  ASSERT_TRUE(compiler.AddPulseCommand("p", 1));
  for (const auto &c : cases) {
    // A new capture and experiment for each case keep lines and variables of the previous program
    // out of the comparison.
    LogCapture log;
    SExperiment e;
    e.programText = c.program;
    EXPECT_TRUE(compiler.Compile(e)) << c.what;
    EXPECT_EQ(Texts(log), c.log) << c.what;
  }
}

TEST(Compiler, ListingOnlyWhenTheLogTakesIt) {
  LogCapture log;
  // The listing is posted at level 0, so a priority of 2 holds it back while the compilation
  // itself still succeeds.
  log.SetPriority(2);
  SCompiler compiler;
  SExperiment e;
  EXPECT_TRUE(compiler.Compile(e));
  for (const auto &t : Texts(log)) {
    EXPECT_NE(t, "Data");
    EXPECT_NE(t, "Code");
  }
  // An exception for the sender lets its lines through although the priority is still 2.
  log.AddException("SCompiler");
  // Drops what the first compilation logged, so "Code" can come only from the second.
  log.Clear();
  compiler.Compile(e);
  EXPECT_TRUE(log.Has("Code"));
}

TEST(Compiler, PulseCommandsAndErrors) {
  LogCapture log;
  SCompiler compiler;
  EXPECT_TRUE(compiler.AddPulseCommand("p90", 2));
  SExperiment e;
  e.name = "Echo";
  // The fault is in the third line: WAIT needs a time, and 5 is an integer. "p90 t" passes one
  // argument where two are allowed, which is no error.
  e.programText = {"TIME t", "p90 t", "WAIT 5", "detect a"};
  EXPECT_FALSE(compiler.Compile(e));
  EXPECT_FALSE(e.programCompiled);
  const SVirtMashineProgram &p = e.GetProgram();
  EXPECT_FALSE(p.Compiled);
  // The command names are stored with the program even when compilation fails.
  EXPECT_EQ(p.PulseNames, (std::vector<std::string>{"p90"}));
  const auto t = Texts(log);
  ASSERT_GE(t.size(), 4u);
  EXPECT_EQ(t[0], "stream input:3.1-3: Non-time value int in WAIT command");
  EXPECT_EQ(t[1], "3: WAIT 5");
  // The marker line has one character for each source character: four carets under WAIT and two
  // dots for the blank and the 5.
  EXPECT_EQ(t[2], "3: ^^^^..");
  EXPECT_EQ(t.back(), "Echo compilation failed");
  EXPECT_EQ(log.Lines().back().Level, mlError);

  // A fixed program compiles against the same command table.
  e.programText = {"TIME t", "p90 t", "detect a"};
  log.Clear();
  EXPECT_TRUE(compiler.Compile(e));
  EXPECT_TRUE(e.GetProgram().Compiled);
  bool pulse = false;
  // Operand 0 is the position of p90 in the command table, and Count is the one argument passed,
  // not the limit of 2 it was registered with.
  for (const auto &c : e.GetProgram().Code)
    pulse = pulse || (c.Code == PULSE && c.Operand == 0 && c.Count == 1);
  EXPECT_TRUE(pulse);

  // After Clear the command is unknown.
  compiler.Clear();
  EXPECT_FALSE(compiler.Compile(e));
}

TEST(Compiler, SemanticAndSyntaxErrorsBothLogged) {
  LogCapture log;
  SCompiler compiler;
  SExperiment e;
  e.programText = {"TIME t", "WAIT 5", "t = = 3", "detect a"};
  // A stale program from an earlier compilation must not survive a failed one.
  e.program.Code.assign(5, SCommand(NOP, 0, 0));
  e.program.Compiled = true;
  e.programCompiled = true;
  EXPECT_FALSE(compiler.Compile(e));
  EXPECT_FALSE(e.program.Compiled);
  EXPECT_FALSE(e.programCompiled);
  EXPECT_NE(e.program.Code.size(), 5u);
  const auto t = Texts(log);
  // Each message is three lines: located text, source line, marker line of the same length.
  std::vector<std::size_t> located;
  // rfind with position 0 matches only at the start of the line, so this collects the index of the
  // first line of each message.
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i].rfind("stream input:", 0) == 0)
      located.push_back(i);
  // Exactly two: the broken assignment must not cause further messages for the correct line after
  // it.
  ASSERT_EQ(located.size(), 2u);
  EXPECT_EQ(t[located[0]], "stream input:2.1-3: Non-time value int in WAIT command");
  EXPECT_EQ(t[located[0] + 1], "2: WAIT 5");
  EXPECT_EQ(t[located[0] + 2], "2: ^^^^..");
  EXPECT_EQ(t[located[1]].rfind("stream input:3.", 0), 0u) << t[located[1]];
  EXPECT_EQ(t[located[1] + 1], "3: t = = 3");
  EXPECT_EQ(t[located[1] + 2].size(), t[located[1] + 1].size());
  EXPECT_NE(t[located[1] + 2].find('^'), std::string::npos);
  EXPECT_EQ(t.back(), "Experiment compilation failed");
}

TEST(Compiler, EmptyProgramReplacesTheOldOne) {
  SCompiler compiler;
  SExperiment e;
  ASSERT_TRUE(compiler.Compile(e));
  ASSERT_FALSE(e.program.Code.empty());
  e.programText.clear();
  // Reset by hand, so that a true value at the end can only come from the second Compile.
  e.programCompiled = false;
  // Installed after the first compilation, whose listing would otherwise break the check for an
  // empty log.
  LogCapture log;
  EXPECT_TRUE(compiler.Compile(e));
  EXPECT_TRUE(e.program.Code.empty());
  // With no text lines at all the default signal "a" is not added and nothing is logged, whereas a
  // text of one empty line yields "a" and a listing.
  ASSERT_EQ(e.program.Variables.size(), 1u);
  EXPECT_EQ(e.program.Variables[0].Name, "triggers");
  EXPECT_TRUE(e.program.Compiled);
  EXPECT_TRUE(e.programCompiled);
  EXPECT_TRUE(log.Lines().empty());
}
