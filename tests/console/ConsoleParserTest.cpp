// The console parser: syntax-error lines, tree shapes, argument binding, depth bounds.
#include "console/CalcContext.h"
#include "console/CalcNodes.h"
#include "console/ConsoleDriver.h"
#include "console/ConsoleError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <streambuf>
#include <string>

using namespace consoleparserspc;

namespace {

struct SParse {
  CalcContext context;
  SConsoleDriver driver{context, nullptr};
  bool ok = false;
  explicit SParse(const std::string &text) { ok = driver.parse_string(text, "input"); }
  std::string Messages() const { return driver.messageStream.str(); }
  CalcNode *At(std::size_t i) const { return context.statements.at(i); }
};

template <class T> T *As(CalcNode *node) { return dynamic_cast<T *>(node); }

TEST(ConsoleParser, SyntaxErrorLines) {
  struct Case {
    const char *text;
    const char *message;
  } cases[] = {
      {"1 +\n", "input:2.1: syntax error, unexpected end of line"},
      {"f(1\n", "input:2.1: syntax error, unexpected end of line, expecting ')' or ','"},
      {"a = 1 b = 2\n", "input:1.7: syntax error, unexpected var, expecting end of file or end of line or ';'"},
      {"foo bar\n", "input:1.5-7: syntax error, unexpected var, expecting end of file or end of line or ';'"},
      {"a = b = 1\n", "input:1.7: syntax error, unexpected '=', expecting end of file or end of line or ';'"},
      {"2^-1\n", "input:1.3: syntax error, unexpected '-'"},
      {"--3\n", "input:1.2: syntax error, unexpected '-'"},
      {"f(x = 1, 2)\n", "input:1.8: syntax error, unexpected ',', expecting ')'"},
      {"f(1,2,3)\n", "input:1.6: syntax error, unexpected ',', expecting ')'"},
      {".x(1)\n", "input:1.4: syntax error, unexpected integer, expecting ')'"},
      {"x = #\n", "input:1.5: syntax error, unexpected $undefined"},
      {"1.\n", "input:1.2: syntax error, unexpected $undefined, expecting end of file or end of line or ';'"},
      {"x = 5\xE4\n", "input:1.6: syntax error, unexpected $undefined, expecting end of file or end of line or ';'"},
      {"x.y\n", "input:1.2-3: syntax error, unexpected object, expecting end of file or end of line or ';'"},
      {"(1)(2)\n", "input:1.4: syntax error, unexpected '(', expecting end of file or end of line or ';'"},
      {"a\n\nb +\n", "input:4.1: syntax error, unexpected end of line"},
  };
  for (const auto &c : cases) {
    SParse p(c.text);
    EXPECT_FALSE(p.ok) << c.text;
    EXPECT_EQ(p.Messages(), std::string(c.message) + "\n") << c.text;
  }
  // The statement before the error stays in the list.
  SParse p("a\n\nb +\n");
  ASSERT_EQ(p.context.statements.size(), 1u);
  EXPECT_NE(As<CNVariable>(p.At(0)), nullptr);
}

TEST(ConsoleParser, EmptyTextsAppendNothing) {
  for (const char *text : {"", "\n\n\n", ";;", " \t\r\n;"}) {
    SParse p(text);
    EXPECT_TRUE(p.ok) << text;
    EXPECT_TRUE(p.context.statements.empty()) << text;
    EXPECT_EQ(p.Messages(), "");
  }
}

TEST(ConsoleParser, PrintResultFollowsTheStatementEnd) {
  SParse p("a\nb;c\n");
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.context.statements.size(), 3u);
  EXPECT_TRUE(p.At(0)->printResult);
  EXPECT_FALSE(p.At(1)->printResult);
  EXPECT_TRUE(p.At(2)->printResult);

  SParse atEnd("a = 1");
  ASSERT_EQ(atEnd.context.statements.size(), 1u);
  EXPECT_TRUE(atEnd.At(0)->printResult);
  SParse withSemicolon("a = 1;");
  ASSERT_EQ(withSemicolon.context.statements.size(), 1u);
  EXPECT_FALSE(withSemicolon.At(0)->printResult);
}

TEST(ConsoleParser, TreeShapes) {
  {
    SParse p("-2^2");
    auto *neg = As<CNNegate>(p.At(0));
    ASSERT_NE(neg, nullptr);
    EXPECT_NE(As<CNPower>(neg->operand), nullptr);
  }
  {
    SParse p("2^3^2");
    auto *outer = As<CNPower>(p.At(0));
    ASSERT_NE(outer, nullptr);
    EXPECT_NE(As<CNConstant>(outer->left), nullptr);
    auto *inner = As<CNPower>(outer->right);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(As<CNConstant>(inner->left)->value.DValue, 3.0);
  }
  {
    SParse p("1 < 2 < 3");
    auto *outer = As<CNLogical>(p.At(0));
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->kind, 4);
    EXPECT_NE(As<CNLogical>(outer->left), nullptr);
  }
  {
    SParse p("(a = 3) + 1");
    auto *add = As<CNAdd>(p.At(0));
    ASSERT_NE(add, nullptr);
    EXPECT_NE(As<CNSetVariable>(add->left), nullptr);
  }
  {
    SParse p("a >= b\na <= b\na == b\na != b\na > b\na < b\n");
    ASSERT_EQ(p.context.statements.size(), 6u);
    const int codes[] = {3, 5, 0, 1, 2, 4};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(As<CNLogical>(p.At(i))->kind, codes[i]);
  }
  {
    SParse p(".a.b = 2\n.a.b()\n.a.b\n");
    ASSERT_EQ(p.context.statements.size(), 3u);
    EXPECT_EQ(As<CNSetObject>(p.At(0))->path, ".a.b");
    EXPECT_EQ(As<CNGetObject>(p.At(1))->path, ".a.b");
    EXPECT_EQ(As<CNGetObject>(p.At(2))->path, ".a.b");
  }
  {
    // A leading plus builds nothing; literals are always doubles.
    SParse p("+7\n'x'\n");
    auto *c = As<CNConstant>(p.At(0));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->value.Type, vtDouble);
    EXPECT_EQ(As<CNConstant>(p.At(1))->value.Type, vtString);
  }
}

TEST(ConsoleParser, ArgumentBinding) {
  struct Case {
    const char *text;
    std::size_t records;
    bool firstBound;
    bool secondBound;
    bool given;
  } cases[] = {
      {"sleep(delay_ms = 3)", 1, true, false, true},
      {"sleep(x = 3)", 1, false, false, true},
      {"sleep(3)", 1, true, false, true},
      {"whos(1)", 0, false, false, true},
      {"whos()", 0, false, false, false},
      {"clear(1, 2)", 1, false, false, true},
      {"iff(1, 'a')", 2, true, true, true},
      {"iff(expression = 'a')", 2, false, true, true},
      {"nofunc(1, 2)", 0, false, false, true},
  };
  for (const auto &c : cases) {
    SParse p(c.text);
    ASSERT_TRUE(p.ok) << c.text;
    auto *call = As<CNFunction>(p.At(0));
    ASSERT_NE(call, nullptr) << c.text;
    ASSERT_EQ(call->arguments.size(), c.records) << c.text;
    if (c.records > 0) {
      EXPECT_EQ(call->arguments[0].expression != nullptr, c.firstBound) << c.text;
    }
    if (c.records > 1) {
      EXPECT_EQ(call->arguments[1].expression != nullptr, c.secondBound) << c.text;
    }
    EXPECT_EQ(call->argumentsGiven, c.given) << c.text;
  }
}

std::string Repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ConsoleParser, TreeDepthIsBounded) {
  // A chain of 999 additions is 1000 levels deep: allowed; one more fails.
  {
    SParse p("1" + Repeat("+1", 999));
    EXPECT_TRUE(p.ok) << p.Messages();
  }
  {
    SParse p("1" + Repeat("+1", 1000));
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.Messages(), "input:1.1-2001: expression nested too deeply\n");
  }
  // Right-nested powers, negations and calls are bounded the same way.
  for (const std::string &text :
       {"2" + Repeat("^2", 5000), Repeat("-(", 1500) + "1" + Repeat(")", 1500),
        Repeat("sleep(", 1200) + "1" + Repeat(")", 1200)}) {
    SParse p(text);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.Messages().find("expression nested too deeply"), std::string::npos) << p.Messages();
  }
  // Parentheses alone build no levels, but the parser's stack is bounded as well.
  {
    SParse p(Repeat("(", 500) + "1" + Repeat(")", 500));
    EXPECT_TRUE(p.ok);
  }
  {
    SParse p(Repeat("(", 100000) + "1");
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.Messages(), "input:1.8000: expression nested too deeply\n");
  }
  // The refused token follows a name: only the refused token's own value is freed.
  {
    SParse p(Repeat("sleep(", 5000));
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.Messages(), "input:1.24000: expression nested too deeply\n");
  }
  // The deepest allowed tree describes and destroys without trouble.
  SParse p(Repeat("-(", 999) + "1" + Repeat(")", 999));
  ASSERT_TRUE(p.ok) << p.Messages();
  std::ostringstream dump;
  p.At(0)->Describe(dump, 0);
  const std::string text = dump.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1000);
  EXPECT_EQ(text.substr(0, 20), "- negate\n  - negate\n");
}

TEST(ConsoleParser, DescribeWritesOneLinePerNode) {
  SParse p("a = 1\n(2 - x) * -3 % 4 / (1 >= 2)\nf(1)\n.p.q");
  std::ostringstream dump;
  for (auto *node : p.context.statements) node->Describe(dump, 0);
  EXPECT_EQ(dump.str(), "a\n"
                        "/ divide\n"
                        "  % modulo\n"
                        "    * multiply\n"
                        "      - subtract\n"
                        "        2\n"
                        "        x\n"
                        "      - negate\n"
                        "        3\n"
                        "    4\n"
                        "  >= greater or equal\n"
                        "    1\n"
                        "    2\n"
                        "f\n"
                        ".p.q\n");
}

TEST(ConsoleParser, StreamInputParsesLikeText) {
  CalcContext context;
  SConsoleDriver driver(context, nullptr);
  std::istringstream in("a = 1\nb");
  EXPECT_TRUE(driver.parse_stream(in, "input"));
  EXPECT_EQ(context.statements.size(), 2u);
  EXPECT_EQ(driver.streamName, "input");
}

// A stream that fails while it is read.
class SFailingBuffer : public std::streambuf {
protected:
  int_type underflow() override { throw std::ios_base::failure("disk gone"); }
};

TEST(ConsoleParser, UnreadableStreamIsAConsoleError) {
  CalcContext context;
  SConsoleDriver driver(context, nullptr);
  SFailingBuffer buffer;
  std::istream in(&buffer);
  try {
    driver.parse_stream(in, "input");
    FAIL();
  } catch (const SConsoleError &e) {
    EXPECT_EQ(e.Text(), "input in flex scanner failed");
  }
  EXPECT_EQ(driver.scanner, nullptr);
}

} // namespace
