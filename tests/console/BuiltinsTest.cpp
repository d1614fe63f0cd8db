// The built-in functions, run through console execution: printed lines and variables.
#include "FakeConsoleServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace consoletest;

namespace {

using Lines = std::vector<std::string>;

class Builtins : public ::testing::Test {
protected:
  SFakeConsoleServer server;

  // The output lines of a one-line call made after `setup`, without the echo.
  Lines Run(const std::string &setup, const std::string &call) {
    server.Console.variables.clear();
    if (!setup.empty()) server.ExecuteConsoleLine(setup);
    server.log.clear();
    server.ExecuteConsoleLine(call);
    Lines lines = server.Lines();
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }
  std::string Names() const {
    std::string names;
    for (const auto &[name, value] : server.Console.variables) names += name + " ";
    return names;
  }
};

TEST_F(Builtins, Clear) {
  struct Case {
    const char *call;
    Lines lines;
    const char *left; // variables afterwards, from a = 1, b = 'a', v = 'b'
  } cases[] = {
      {"clear()", {}, ""},
      {"clear('a')", {}, "b v "},
      {"clear('x')", {"Variable x was not found."}, "a b v "},
      {"clear(v)", {}, "a v "},
      {"clear(3)", {}, "a b v "},
      {"clear(1 < 2)", {}, "a b v "},
      // Arguments that cannot be bound remove nothing.
      {"clear(1, 2)", {"Error in arguments"}, "a b v "},
      {"clear('a', 'b')", {"Error in arguments"}, "a b v "},
      {"clear(x = 'a')", {"Error in arguments"}, "a b v "},
      {"clear(var = 'a')", {}, "b v "},
      // A bound argument without a value still means all of them.
      {"clear(whos())", {"Variables:", "a   vtDouble  1", "b   vtString  a", "v   vtString  b"}, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Run("a = 1; b = 'a'; v = 'b';", c.call), c.lines) << c.call;
    EXPECT_EQ(Names(), c.left) << c.call;
  }
}

TEST_F(Builtins, Whos) {
  EXPECT_EQ(Run("", "whos()"), Lines{"Variables:"});
  EXPECT_EQ(Run("z = 2.5; a = 'text'; b = 1 < 2; e = 'a' - 1;", "whos()"),
            (Lines{"Variables:", "a   vtString  text", "b   vtBool  1", "e   vtError  ", "z   vtDouble  2.5"}));
  EXPECT_EQ(Run("z = 2.5;", "whos(1)"), (Lines{"Variables:", "z   vtDouble  2.5"}));
  // Built-ins give no-value: nothing is printed for the call itself.
  EXPECT_EQ(Run("", "x = whos()"), Lines{"Variables:"});
  EXPECT_EQ(server.Console.variables.at("x").Type, vtNoValue);
}

TEST_F(Builtins, Help) {
  EXPECT_EQ(Run("", "help()"), (Lines{"Functions:", " clear(var)", " help(function)", " iff(condition,expression)",
                                      " sleep(delay_ms)", " whos()"}));
  EXPECT_EQ(Run("", "help('whos')"), (Lines{"Definition: whos() ", "whos() list of variables"}));
  EXPECT_EQ(Run("", "help('clear')"), (Lines{"Definition: clear(var) ", "clear() clear all variables",
                                             "clear('a') clear variable 'a'"}));
  EXPECT_EQ(Run("", "help('help')"), (Lines{"Definition: help(function) ", "help() list of functions",
                                            "help('clear') help for function 'clear'"}));
  EXPECT_EQ(Run("", "help('sleep')"), (Lines{"Definition: sleep(delay_ms) ", "sleep(_delay_ms) delay in ms"}));
  EXPECT_EQ(Run("", "help('iff')"),
            (Lines{"Definition: iff(condition,expression) ",
                   "if(_condition, _expression) evaluate string _expression is _contion is true"}));
  EXPECT_EQ(Run("", "help('foo')"), Lines{"Unknown function foo."});
  EXPECT_EQ(Run("", "help(1)"), Lines{"Unknown function ."});
  EXPECT_EQ(Run("", "help(clear)"), Lines{"Unknown variable \"clear\""});
}

TEST_F(Builtins, SleepIsClamped) {
  struct Case {
    const char *call;
    std::vector<uint32_t> sleeps;
  } cases[] = {
      {"sleep(2.9)", {2}},
      {"sleep(delay_ms = 100)", {100}},
      {"sleep(x = 100)", {}},
      {"sleep('100')", {}},
      {"sleep()", {}},
      {"sleep(1 < 2)", {}},
      {"sleep(-5)", {0}},
      {"sleep(0/0)", {0}},
      {"sleep(1e12)", {60000}},
      {"sleep(1/0)", {60000}},
      {"sleep(-1/0)", {0}},
      {"sleep(60000.5)", {60000}},
  };
  for (const auto &c : cases) {
    server.sleeps.clear();
    EXPECT_EQ(Run("", c.call), Lines{}) << c.call;
    EXPECT_EQ(server.sleeps, c.sleeps) << c.call;
  }
}

TEST_F(Builtins, Iff) {
  struct Case {
    const char *call;
    bool setsA;
  } cases[] = {
      {"iff(1 < 2, 'a = 5;')", true}, {"iff(0.5, 'a = 5;')", false}, {"iff(0.6, 'a = 5;')", true},
      {"iff(-1, 'a = 5;')", false},   {"iff('1', 'a = 5;')", false},  {"iff(1, 5)", false},
      {"iff(1)", false},              {"iff(condition = 1)", false},
  };
  for (const auto &c : cases) {
    Run("", c.call);
    EXPECT_EQ(server.Console.variables.count("a"), c.setsA ? 1u : 0u) << c.call;
  }
  // The nested text's lines are its own execution's: echo, then output.
  EXPECT_EQ(Run("", "iff(1, 'b = 2')"), (Lines{"b = 2", "2"}));
}

TEST_F(Builtins, IffKeepsTheRunningTextAlive) {
  // The nested execution must not free the statements of the text that called it, and the
  // outer text goes on after it.
  Run("", "x = 1; iff(1, 'y = 2; z = 3;'); w = x + y + z; q = 'after'\n");
  EXPECT_DOUBLE_EQ(server.Console.variables.at("w").DValue, 6);
  EXPECT_EQ(server.Console.variables.at("q").SValue, "after");
  // A nested text that fails leaves the outer one running.
  Run("", "iff(1, 'nothere'); r = 1;");
  EXPECT_EQ(server.Console.variables.count("r"), 1u);
}

TEST_F(Builtins, IffNestingIsBounded) {
  // s runs itself: 64 nested executions, then the refusal, and the text ends normally.
  Lines lines = Run("n = 0; s = 'n = n + 1; iff(1, s);';", "iff(1, s); done = 1;");
  EXPECT_DOUBLE_EQ(server.Console.variables.at("n").DValue, 64);
  EXPECT_EQ(server.Console.variables.count("done"), 1u);
  int refusals = 0;
  for (const auto &l : lines) refusals += l == "iff: nesting too deep.";
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(server.Console.IffNesting(), 0);
  // Deep trees in each nested text: the levels running inside one another are bounded too,
  // so the stack is: four texts of 992 levels run, the fifth is refused.
  std::string deep;
  for (int i = 0; i < 990; ++i) deep += "-(";
  deep += "iff(1, t)";
  for (int i = 0; i < 990; ++i) deep += ")";
  server.Console.variables["t"] = SRValue(deep + ";");
  server.log.clear();
  server.ExecuteConsoleLine(deep + ";");
  lines = server.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), deep + ";"), 5);
  EXPECT_EQ(lines.back(), "iff: nesting too deep.");
}

TEST_F(Builtins, IffRunsAreBoundedPerText) {
  // A text that runs itself twice would make 2^64 runs; one text runs at most 10000 in all.
  Lines lines = Run("n = 0; s = 'n = n + 1; iff(1, s); iff(1, s);';", "iff(1, s); iff(1, s); done = 1;");
  EXPECT_DOUBLE_EQ(server.Console.variables.at("n").DValue, CalcContext::kMaxIffRuns);
  EXPECT_EQ(server.Console.variables.count("done"), 1u);
  EXPECT_GT(std::count(lines.begin(), lines.end(), "iff: too many runs."), 0);
  // The next text has its own allowance.
  Run("", "s = 'm = 1;'; iff(1, s);");
  EXPECT_EQ(server.Console.variables.count("m"), 1u);
  // Long texts use up the allowance of bytes first: 1 MiB of them run, then no more.
  const std::string body = "k = k + 1;" + std::string(100000, ' ');
  lines = Run("k = 0; long = '" + body + "';", "iff(1, long); iff(1, long); iff(1, long); iff(1, long); iff(1, long); iff(1, long); "
                        "iff(1, long); iff(1, long); iff(1, long); iff(1, long); iff(1, long); iff(1, long);");
  EXPECT_DOUBLE_EQ(server.Console.variables.at("k").DValue, 10);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "iff: too many runs."), 2);
}

} // namespace
