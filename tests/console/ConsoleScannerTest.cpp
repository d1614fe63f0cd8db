// The console scanner: token kinds, values and spans.
#include "console/Scanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace consoleparserspc;

namespace {

// One token as "kind[value]@begin-end", the end being the position after the last character.
std::string Describe(int code, const SConsoleSymbol &v, const location &loc) {
  std::ostringstream s;
  switch (code) {
  case kTokenEndOfFile: s << "eof"; break;
  case kTokenEndOfLine: s << "eol"; break;
  case kTokenGreaterEqual: s << ">="; break;
  case kTokenLessEqual: s << "<="; break;
  case kTokenEqual: s << "=="; break;
  case kTokenNotEqual: s << "!="; break;
  case kTokenInteger: s << "int[" << v.number << "]"; break;
  case kTokenDouble: s << "dbl[" << v.number << "]"; break;
  case kTokenString: s << "str[" << *v.text << "]"; break;
  case kTokenVar: s << "var[" << *v.text << "]"; break;
  case kTokenObject: s << "obj[" << *v.text << "]"; break;
  case kTokenUndefined: s << "nul"; break;
  default: s << "ch" << code; break;
  }
  s << '@' << loc.begin.line << '.' << loc.begin.column << '-' << loc.end.line << '.' << loc.end.column;
  return s.str();
}

std::vector<std::string> Tokens(const std::string &text) {
  Scanner scanner(text);
  location loc;
  std::vector<std::string> out;
  for (;;) {
    SConsoleSymbol v;
    const int code = scanner.yylex(&v, &loc);
    out.push_back(Describe(code, v, loc));
    if (code == kTokenString || code == kTokenVar || code == kTokenObject) delete v.text;
    if (code == 0) break;
  }
  return out;
}

using V = std::vector<std::string>;

TEST(ConsoleScanner, TokenTable) {
  struct Case {
    std::string text;
    V tokens;
  } cases[] = {
      {"", {"eof@1.1-1.1"}},
      {"a = 1 + 2*3\n",
       {"var[a]@1.1-1.2", "ch61@1.3-1.4", "int[1]@1.5-1.6", "ch43@1.7-1.8", "int[2]@1.9-1.10",
        "ch42@1.10-1.11", "int[3]@1.11-1.12", "eol@2.1-2.1", "eof@2.1-2.1"}},
      {".spec.dev.list", {"obj[.spec.dev.list]@1.1-1.15", "eof@1.15-1.15"}},
      {".spec.dev.", {"obj[.spec.dev]@1.1-1.10", "ch46@1.10-1.11", "eof@1.11-1.11"}},
      {"..x", {"ch46@1.1-1.2", "obj[.x]@1.2-1.4", "eof@1.4-1.4"}},
      {"x.y", {"var[x]@1.1-1.2", "obj[.y]@1.2-1.4", "eof@1.4-1.4"}},
      {"1.2.3", {"dbl[1.2]@1.1-1.4", "dbl[0.3]@1.4-1.6", "eof@1.6-1.6"}},
      {"12e", {"int[12]@1.1-1.3", "var[e]@1.3-1.4", "eof@1.4-1.4"}},
      {"1.5e+3 12e5 3E-2 .5 .5e3", {"dbl[1500]@1.1-1.7", "dbl[1.2e+06]@1.8-1.12", "dbl[0.03]@1.13-1.17",
                                    "dbl[0.5]@1.18-1.20", "dbl[500]@1.21-1.25", "eof@1.25-1.25"}},
      {"12.", {"int[12]@1.1-1.3", "ch46@1.3-1.4", "eof@1.4-1.4"}},
      {"'it''s'", {"str[it]@1.1-1.5", "str[s]@1.5-1.8", "eof@1.8-1.8"}},
      {"''", {"str[]@1.1-1.3", "eof@1.3-1.3"}},
      // A string spanning lines counts all its bytes on the line where it began.
      {"'a\nb' x", {"str[a\nb]@1.1-1.6", "var[x]@1.7-1.8", "eof@1.8-1.8"}},
      {"'open", {"ch39@1.1-1.2", "var[open]@1.2-1.6", "eof@1.6-1.6"}},
      {"\"q\"", {"ch34@1.1-1.2", "var[q]@1.2-1.3", "ch34@1.3-1.4", "eof@1.4-1.4"}},
      {"# 1", {"ch35@1.1-1.2", "int[1]@1.3-1.4", "eof@1.4-1.4"}},
      {"a >= b", {"var[a]@1.1-1.2", ">=@1.3-1.5", "var[b]@1.6-1.7", "eof@1.7-1.7"}},
      {"a > = b", {"var[a]@1.1-1.2", "ch62@1.3-1.4", "ch61@1.5-1.6", "var[b]@1.7-1.8", "eof@1.8-1.8"}},
      {"<= == != !", {"<=@1.1-1.3", "==@1.4-1.6", "!=@1.7-1.9", "ch33@1.10-1.11", "eof@1.11-1.11"}},
      {"\ta\r\fb\v", {"var[a]@1.2-1.3", "ch12@1.4-1.5", "var[b]@1.5-1.6", "ch11@1.6-1.7", "eof@1.7-1.7"}},
      {"x=5\xE4", {"var[x]@1.1-1.2", "ch61@1.2-1.3", "int[5]@1.3-1.4", "ch228@1.4-1.5", "eof@1.5-1.5"}},
      {"Pi pi E5 1E5 a_1_", {"var[Pi]@1.1-1.3", "var[pi]@1.4-1.6", "var[E5]@1.7-1.9", "dbl[100000]@1.10-1.13",
                             "var[a_1_]@1.14-1.18", "eof@1.18-1.18"}},
      {"_a", {"ch95@1.1-1.2", "var[a]@1.2-1.3", "eof@1.3-1.3"}},
      {std::string("a\0b", 3), {"var[a]@1.1-1.2", "nul@1.2-1.3", "var[b]@1.3-1.4", "eof@1.4-1.4"}},
  };
  for (const auto &c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST(ConsoleScanner, EndOfInputRepeats) {
  Scanner scanner(std::string_view("x"));
  location loc;
  SConsoleSymbol v;
  EXPECT_EQ(scanner.yylex(&v, &loc), kTokenVar);
  delete v.text;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(scanner.yylex(&v, &loc), kTokenEndOfFile);
}

TEST(ConsoleScanner, IntegerBeyond32BitsKeepsItsValue) {
  // No wrap-around: the digit run's value as a double.
  struct Case {
    std::string digits;
    double value;
  } cases[] = {{"2147483647", 2147483647.0},
               {"2147483648", 2147483648.0},
               {"99999999999", 99999999999.0},
               {"18446744073709551616", 18446744073709551616.0},
               {std::string(400, '9'), HUGE_VAL}};
  for (const auto &c : cases) {
    Scanner scanner(c.digits);
    location loc;
    SConsoleSymbol v;
    EXPECT_EQ(scanner.yylex(&v, &loc), kTokenInteger);
    EXPECT_EQ(v.number, c.value) << c.digits;
  }
  Scanner tiny(std::string_view("1e-400 1e400"));
  location loc;
  SConsoleSymbol v;
  EXPECT_EQ(tiny.yylex(&v, &loc), kTokenDouble);
  EXPECT_EQ(v.number, 0.0);
  EXPECT_EQ(tiny.yylex(&v, &loc), kTokenDouble);
  EXPECT_EQ(v.number, HUGE_VAL);
}

TEST(ConsoleScanner, LongTokensAndStreamInput) {
  const std::string name(100000, 'a');
  std::istringstream in(name + " 'x'");
  Scanner scanner(&in);
  location loc;
  SConsoleSymbol v;
  ASSERT_EQ(scanner.yylex(&v, &loc), kTokenVar);
  EXPECT_EQ(*v.text, name);
  delete v.text;
  ASSERT_EQ(scanner.yylex(&v, &loc), kTokenString);
  EXPECT_EQ(*v.text, "x");
  delete v.text;
  EXPECT_EQ(loc.begin.column, 100002u);
}

TEST(ConsoleScanner, LocationPrintedForm) {
  const std::string name = "input";
  const std::string other = "other";
  struct Case {
    unsigned bl, bc, el, ec;
    const std::string *endName;
    const char *text;
  } cases[] = {
      {1, 5, 1, 8, &name, "input:1.5-7"}, {1, 5, 1, 6, &name, "input:1.5"},
      {1, 5, 1, 5, &name, "input:1.5"},   {1, 5, 2, 3, &name, "input:1.5-2.2"},
      {1, 5, 1, 8, &other, "input:1.5-other:1.7"}, {2, 1, 2, 0, &name, "input:2.1"},
  };
  for (const auto &c : cases) {
    location loc;
    loc.begin = position(&name, c.bl, c.bc);
    loc.end = position(c.endName, c.el, c.ec);
    std::ostringstream s;
    s << loc;
    EXPECT_EQ(s.str(), c.text);
  }
  location unnamed;
  unnamed.columns(3);
  std::ostringstream s;
  s << unnamed;
  EXPECT_EQ(s.str(), "1.1-3");
  // Negative steps never go below column 1.
  unnamed.columns(-10);
  EXPECT_EQ(unnamed.end.column, 1u);
}

} // namespace
