// Console execution (echo, output, errors) and the routing of object paths.
#include "FakeConsoleServer.h"

#include "console/ConsoleError.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace consoletest;

namespace {

using Lines = std::vector<std::string>;

TEST(ConsoleExecution, PostedLines) {
  struct Case {
    std::string text;
    Lines lines;
  } cases[] = {
      {"a = 2\na + 1\n", {"a = 2", "a + 1", "2", "3"}},
      {"a = 2; a + 1;", {"a = 2; a + 1;"}},
      {"a = 2\n\n\na + 1", {"a = 2", "a + 1", "2", "3"}},
      {"'x' + 'y'", {"'x' + 'y'", "xy"}},
      {"1 / 3\n1e6\n2", {"1 / 3", "1e6", "2", "0.333333", "1e+06", "2"}},
      // A boolean prints an empty line, which is dropped; an error prints nothing.
      {"1 < 2\n'a' - 1\n", {"1 < 2", "'a' - 1"}},
      {"x = 1\ny + 1\nz = 3\n", {"x = 1", "y + 1", "z = 3", "1", "Unknown variable \"y\""}},
      // A failed parse runs nothing, not even the statements before the fault.
      {"x = 1\n1 +\n", {"x = 1", "1 +", "input:3.1: syntax error, unexpected end of line"}},
      {"foo(1)\n", {"foo(1)", "Unknown function \"foo\""}},
      {"", {}},
      {"\n\n", {}},
      {".list\n", {".list", "SPECtrometer, Daemon, EXPeriment, Batch, Server"}},
      {".help", {".help", "SPECtrometer, Daemon, EXPeriment, Batch, Server"}},
      // Format characters in the text are posted as they are.
      {"'%s %d %n'", {"'%s %d %n'", "%s %d %n"}},
  };
  for (const auto &c : cases) {
    SFakeConsoleServer server;
    EXPECT_EQ(server.ExecuteConsoleLine(c.text).Type, vtNoValue);
    EXPECT_EQ(server.Lines(), c.lines) << c.text;
    for (const auto &l : server.log) EXPECT_EQ(l.level, 4);
  }
  SFakeConsoleServer server;
  server.ExecuteConsoleLine("x = 1\ny + 1\nz = 3\n");
  EXPECT_EQ(server.Console.variables.count("z"), 0u);
  server.ExecuteConsoleLine("x = 5\n1 +\n");
  EXPECT_DOUBLE_EQ(server.Console.variables.at("x").DValue, 1);
}

TEST(ConsoleExecution, VariablesLastAcrossTexts) {
  SFakeConsoleServer server;
  server.ExecuteConsoleLine("a = 2;");
  server.ExecuteConsoleLine("b = a * 3;");
  EXPECT_DOUBLE_EQ(server.Console.variables.at("b").DValue, 6);
}

TEST(ConsoleExecution, OutputAfterAThrownTextKeepsEmptyLines) {
  SFakeConsoleServer server;
  server.ExecuteConsoleLine("1 < 2\nnothere\n");
  EXPECT_EQ(server.Lines(), (Lines{"1 < 2", "nothere", "", "Unknown variable \"nothere\""}));
}

// A handler that fails with an exception of its own.
class SThrowingServer : public SFakeConsoleServer {
protected:
  SRValue SpectrometerCommand(std::string, CNFunctionArguments &, std::ostream &out) override {
    out << "half done\n";
    throw std::runtime_error("device gone");
  }
};

TEST(ConsoleExecution, OtherExceptionsAreLoggedAndReleaseTheLock) {
  SThrowingServer server;
  server.ExecuteConsoleLine("a = 1\n.spec.x\nb = 2\n");
  EXPECT_EQ(server.Lines(), (Lines{"a = 1", ".spec.x", "b = 2", "1", "half done",
                                   "Error 'device gone' during command execution."}));
  EXPECT_EQ(server.Console.variables.count("b"), 0u);
  // The lock is free again.
  ASSERT_TRUE(server.ConsoleLock.TryEnter());
  server.ConsoleLock.Leave();
  server.log.clear();
  server.ExecuteConsoleLine("c = 3");
  EXPECT_EQ(server.Lines(), (Lines{"c = 3", "3"}));
}

TEST(ConsoleExecution, ObjectKeywords) {
  struct Case {
    const char *text;
    const char *handler; // "" when no handler is reached
    const char *rest;
    Lines consoleLog;
    Lines output;
  } cases[] = {
      {".spec.dev.list", "spectrometer", ".dev.list", {}, {}},
      {".Spec", "spectrometer", "", {}, {}},
      {".SPECTROMETER.x", "spectrometer", ".x", {}, {}},
      {".pulse.a.b", "pulse", ".a.b", {}, {}},
      {".puls.rtpos", "pulse", ".rtpos", {}, {}},
      {".d", "daemon", "", {}, {}},
      {".demon.x", "daemon", ".x", {}, {}},
      {".exp.run", "", "", {"experiment->.run is requested"}, {}},
      {".E", "", "", {"experiment-> is requested"}, {}},
      {".experiment.a.b", "", "", {"experiment->.a.b is requested"}, {}},
      {".batch.go", "", "", {"batch->.go is requested"}, {}},
      {".b", "", "", {"batch-> is requested"}, {}},
      {".server.x", "", "", {"server->.x is requested"}, {}},
      {".s.x", "", "", {"server->.x is requested"}, {}},
      {".foo.bar", "", "", {"object FOO, .bar is requested"}, {}},
      {".spectr.x", "", "", {"object SPECTR, .x is requested"}, {}},
      {".l", "", "", {}, {"SPECtrometer, Daemon, EXPeriment, Batch, Server"}},
      {".LIST.x", "", "", {}, {"SPECtrometer, Daemon, EXPeriment, Batch, Server"}},
  };
  for (const auto &c : cases) {
    SFakeConsoleServer server;
    std::ostringstream out;
    CNFunctionArguments none;
    const SRValue v = server.ObjectCommand(c.text, none, out);
    if (*c.handler) {
      ASSERT_EQ(server.calls.size(), 1u) << c.text;
      EXPECT_EQ(server.calls[0].handler, c.handler) << c.text;
      EXPECT_EQ(server.calls[0].path, c.rest) << c.text;
      EXPECT_TRUE(server.calls[0].args.empty());
    } else {
      EXPECT_TRUE(server.calls.empty()) << c.text;
    }
    EXPECT_EQ(server.Lines("Console"), c.consoleLog) << c.text;
    Lines output;
    if (!out.str().empty()) output.push_back(out.str().substr(0, out.str().size() - 1));
    EXPECT_EQ(output, c.output) << c.text;
    if (!c.output.empty()) {
      EXPECT_EQ(v.Type, vtNoValue);
    } else if (!c.consoleLog.empty()) {
      EXPECT_TRUE(v.IsError()) << c.text;
    }
  }
  // The daemon always answers the error value; the others give what the handler gives.
  SFakeConsoleServer server;
  server.spectrometerResult = SRValue(2.5);
  std::ostringstream out;
  CNFunctionArguments none;
  EXPECT_DOUBLE_EQ(server.ObjectCommand(".spec.x", none, out).DValue, 2.5);
  EXPECT_TRUE(server.ObjectCommand(".d.x", none, out).IsError());
}

TEST(ConsoleExecution, AssignedPathsPassOneRecord) {
  SFakeConsoleServer server;
  server.pulseResult = SRValue(1.0);
  server.ExecuteConsoleLine(".puls.rtpos = 1\n.spec.dev.x = 'on';");
  ASSERT_EQ(server.calls.size(), 2u);
  EXPECT_EQ(server.calls[0].handler, "pulse");
  EXPECT_EQ(server.calls[0].path, ".rtpos");
  ASSERT_EQ(server.calls[0].args.size(), 1u);
  EXPECT_EQ(server.calls[0].args[0].expression, nullptr);
  EXPECT_EQ(server.calls[0].args[0].value.Type, vtDouble);
  EXPECT_DOUBLE_EQ(server.calls[0].args[0].value.DValue, 1.0);
  EXPECT_EQ(server.calls[1].path, ".dev.x");
  EXPECT_EQ(server.calls[1].args.at(0).value.SValue, "on");
  // The handler's answer is the printed value.
  EXPECT_EQ(server.Lines(), (Lines{".puls.rtpos = 1", ".spec.dev.x = 'on';", "1"}));
}

TEST(ConsoleExecution, HandlerOutputReachesTheLog) {
  SFakeConsoleServer server;
  server.spectrometerOutput = "Devices:\nsource\n";
  server.ExecuteConsoleLine(".spec.dev.list");
  EXPECT_EQ(server.Lines(), (Lines{".spec.dev.list", "Devices:", "source"}));
}

// A handler that changes the number format of the output it is given.
class SFormattingServer : public SFakeConsoleServer {
protected:
  SRValue SpectrometerCommand(std::string, CNFunctionArguments &, std::ostream &out) override {
    out << std::fixed;
    out.precision(2);
    out.width(9);
    return SRValue(vtNoValue);
  }
};

TEST(ConsoleExecution, EveryTextStartsAsIfAfresh) {
  SFormattingServer server;
  server.ExecuteConsoleLine(".spec.x;\n1/3");
  server.ExecuteConsoleLine("1/3");
  server.ExecuteConsoleLine("1 +");
  server.ExecuteConsoleLine("2 +");
  server.ExecuteConsoleLine("x = 1\ny");
  server.ExecuteConsoleLine("");
  server.ExecuteConsoleLine("\n");
  server.ExecuteConsoleLine("z");
  EXPECT_EQ(server.Lines(),
            (Lines{".spec.x;", "1/3", "     0.33", "1/3", "0.333333", "1 +", "input:1.4: syntax error, unexpected end of file",
                   "2 +", "input:1.4: syntax error, unexpected end of file", "x = 1", "y", "1", "Unknown variable \"y\"",
                   "z", "Unknown variable \"z\""}));
}

TEST(ConsoleExecution, ParseFailuresOfAnyKindRunNothing) {
  // A text nested too deeply fails like a syntax error: located, nothing runs.
  SFakeConsoleServer server;
  std::string text = "a = 1\nb = 1";
  for (int i = 0; i < 1000; ++i) text += "+1";
  server.ExecuteConsoleLine(text);
  const Lines lines = server.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "input:2.5-2005: expression nested too deeply");
  EXPECT_TRUE(server.Console.variables.empty());
}

} // namespace
