/* The console grammar. Every complete statement becomes a tree appended to the context's
   statement list; the first syntax error ends the parse (there is no error recovery). */
%require "3.8"
%language "c++"
%skeleton "lalr1.cc"
%define api.namespace {consoleparserspc}
%define api.parser.class {Parser}
%define api.value.type {consoleparserspc::SConsoleSymbol}
%define api.location.type {consoleparserspc::location}
%define parse.error custom
%define parse.trace
%locations
%parse-param {SConsoleDriver &driver}

%code requires {
#include "console/ConsoleTokens.h"
#include "console/Location.h"
namespace consoleparserspc {
class SConsoleDriver;
}
}

%code {
#include "console/CalcContext.h"
#include "console/CalcNodes.h"
#include "console/ConsoleDriver.h"
#include "console/Scanner.h"

#include <memory>

namespace consoleparserspc {
namespace {

// Takes a node out of its stack slot, so that an exception or an abort frees it once.
std::unique_ptr<CalcNode> Own(SConsoleSymbol &s) {
  std::unique_ptr<CalcNode> node(s.node);
  s.node = nullptr;
  return node;
}

std::unique_ptr<std::string> OwnText(SConsoleSymbol &s) {
  std::unique_ptr<std::string> text(s.text);
  s.text = nullptr;
  return text;
}

int Depth(const SConsoleSymbol *s) { return s && s->node ? s->node->depth : 0; }

// False (after reporting it) when a node over children `depth` deep would be too deep.
bool Deep(SConsoleDriver &driver, const location &loc, int depth) {
  if (depth <= SConsoleDriver::kMaxTreeDepth) return true;
  driver.error(loc, "expression nested too deeply");
  return false;
}

CalcNode *Leveled(CalcNode *node, int depth) {
  node->depth = depth;
  return node;
}

template <class Node, class... Extra>
bool Binary(SConsoleDriver &driver, const location &loc, SConsoleSymbol &result, SConsoleSymbol &l,
            SConsoleSymbol &r, Extra... extra) {
  const int depth = 1 + std::max(Depth(&l), Depth(&r));
  auto left = Own(l);
  auto right = Own(r);
  if (!Deep(driver, loc, depth)) return false;
  if constexpr (sizeof...(Extra) == 0)
    result.node = Leveled(new Node(left.get(), right.get()), depth);
  else
    result.node = Leveled(new Node(left.get(), extra..., right.get()), depth);
  left.release();
  right.release();
  return true;
}

// A node over one operand (negation, assignments), built by `make` from the operand.
template <class Make>
bool Unary(SConsoleDriver &driver, const location &loc, SConsoleSymbol &result, SConsoleSymbol &operand,
           Make make) {
  const int depth = 1 + Depth(&operand);
  auto child = Own(operand);
  if (!Deep(driver, loc, depth)) return false;
  result.node = Leveled(make(child.get()), depth);
  child.release();
  return true;
}

// A call: binds the given argument expressions to the function's parameters (those that
// find none are deleted) and builds the call node. `shape` is the number of positional
// arguments, or -1 for one named argument.
bool Call(SConsoleDriver &driver, const location &loc, SConsoleSymbol &result, SConsoleSymbol &name,
          int shape, SConsoleSymbol *a = nullptr, SConsoleSymbol *b = nullptr,
          SConsoleSymbol *parameter = nullptr) {
  const int depth = 1 + std::max(Depth(a), Depth(b));
  auto text = OwnText(name);
  std::unique_ptr<std::string> parameterText = parameter ? OwnText(*parameter) : nullptr;
  std::unique_ptr<CalcNode> first = a ? Own(*a) : nullptr;
  std::unique_ptr<CalcNode> second = b ? Own(*b) : nullptr;
  if (!Deep(driver, loc, depth)) return false;
  CalcContext &context = *driver.context;
  CNFunctionArguments list;
  switch (shape) {
  case 0: context.BindArguments(*text, list); break;
  case 1: context.BindArguments(*text, list, first.release()); break;
  case 2: context.BindArguments(*text, list, first.release(), second.release()); break;
  default: context.BindArguments(*text, list, *parameterText, first.release()); break;
  }
  try {
    result.node = Leveled(new CNFunction(&context, std::move(*text), std::move(list), shape != 0), depth);
  } catch (...) {
    for (auto &argument : list) delete argument.expression;
    throw;
  }
  return true;
}

void Append(SConsoleDriver &driver, SConsoleSymbol &statement, bool printResult) {
  auto &statements = driver.context->statements;
  statements.push_back(statement.node);
  statement.node = nullptr;
  statements.back()->printResult = printResult;
}

} // namespace
} // namespace consoleparserspc

/* The parser's stack size goes to the driver, which refuses texts nested beyond any tree
   the depth bound allows (parentheses or powers alone build no tree levels). */
#undef yylex
#define yylex(value, loc) driver.Lex(value, loc, yystack_.size())
}

/* Named tokens first, then the characters: expected tokens are listed in this order. */
%token YYEOF 0 "end of file"
%token END_OF_LINE 258 "end of line"
%token GE 259 ">=" LE 260 "<=" EQ 261 "==" NE 262 "!="
%token INTEGER 263 "integer" DOUBLE 264 "double" STRING 265 "string" VAR 266 "var" OBJECT 267 "object"
%token '(' ')' '=' ',' '^' '+' '-' '*' '/' '%' '>' '<' ';'

%destructor { delete $$.text; } STRING VAR OBJECT
%destructor { delete $$.node; } expr assignment expression binexpr unaryexpr powexpr atomexpr function

/* Loosest first. */
%left '>' ">=" '<' "<=" "!=" "=="
%left '+' '-'
%left '*' '/' '%'

%initial-action { @$.initialize(&driver.streamName); }

%start start

%%

/* start -> { expr? (';' | "end of line") } [expr "end of file"] */
start
  : %empty                  { }
  | start ';'               { }
  | start "end of line"     { }
  | start expr ';'          { Append(driver, $2, false); }
  | start expr "end of line" { Append(driver, $2, true); }
  | start expr "end of file" { Append(driver, $2, true); }
  ;

expr
  : expression
  | assignment
  ;

/* assignment -> "var" '=' expression | "object" '=' expression */
assignment
  : "var" '=' expression {
      auto name = OwnText($1);
      auto make = [&](CalcNode *e) { return new CNSetVariable(e, driver.context, std::move(*name)); };
      if (!Unary(driver, @$, $$, $3, make)) YYABORT;
    }
  | "object" '=' expression {
      auto path = OwnText($1);
      auto make = [&](CalcNode *e) { return new CNSetObject(e, driver.server, std::move(*path)); };
      if (!Unary(driver, @$, $$, $3, make)) YYABORT;
    }
  ;

expression
  : binexpr
  ;

/* binexpr -> unaryexpr { op unaryexpr }: comparisons bind loosest, then '+' '-', then
   '*' '/' '%', each grouping to the left. One rule for the three levels keeps the parser
   from reducing every operand through a chain of single-symbol rules. */
binexpr
  : unaryexpr
  | binexpr '>' binexpr  { if (!Binary<CNLogical>(driver, @$, $$, $1, $3, 2)) YYABORT; }
  | binexpr ">=" binexpr { if (!Binary<CNLogical>(driver, @$, $$, $1, $3, 3)) YYABORT; }
  | binexpr '<' binexpr  { if (!Binary<CNLogical>(driver, @$, $$, $1, $3, 4)) YYABORT; }
  | binexpr "<=" binexpr { if (!Binary<CNLogical>(driver, @$, $$, $1, $3, 5)) YYABORT; }
  | binexpr "!=" binexpr { if (!Binary<CNLogical>(driver, @$, $$, $1, $3, 1)) YYABORT; }
  | binexpr "==" binexpr { if (!Binary<CNLogical>(driver, @$, $$, $1, $3, 0)) YYABORT; }
  | binexpr '+' binexpr  { if (!Binary<CNAdd>(driver, @$, $$, $1, $3)) YYABORT; }
  | binexpr '-' binexpr  { if (!Binary<CNSubtract>(driver, @$, $$, $1, $3)) YYABORT; }
  | binexpr '*' binexpr  { if (!Binary<CNMultiply>(driver, @$, $$, $1, $3)) YYABORT; }
  | binexpr '/' binexpr  { if (!Binary<CNDivide>(driver, @$, $$, $1, $3)) YYABORT; }
  | binexpr '%' binexpr  { if (!Binary<CNModulo>(driver, @$, $$, $1, $3)) YYABORT; }
  ;

/* unaryexpr -> ['+' | '-'] powexpr */
unaryexpr
  : powexpr
  | '+' powexpr { $$ = $2; $2.node = nullptr; }
  | '-' powexpr {
      if (!Unary(driver, @$, $$, $2, [](CalcNode *operand) { return new CNNegate(operand); })) YYABORT;
    }
  ;

/* powexpr -> atomexpr ['^' powexpr] */
powexpr
  : atomexpr
  | atomexpr '^' powexpr { if (!Binary<CNPower>(driver, @$, $$, $1, $3)) YYABORT; }
  ;

/* atomexpr -> "integer" | "double" | "string" | "var" | "object" ['(' ')'] | function
               | '(' expr ')' */
atomexpr
  : "integer"        { $$.node = new CNConstant($1.number); }
  | "double"         { $$.node = new CNConstant($1.number); }
  | "string"         { auto text = OwnText($1); $$.node = new CNConstant(std::move(*text)); }
  | "var"            { auto name = OwnText($1); $$.node = new CNVariable(driver.context, std::move(*name)); }
  | "object"         { auto path = OwnText($1); $$.node = new CNGetObject(driver.server, std::move(*path)); }
  | "object" '(' ')' { auto path = OwnText($1); $$.node = new CNGetObject(driver.server, std::move(*path)); }
  | function
  | '(' expr ')'     { $$ = $2; $2.node = nullptr; }
  ;

/* function -> "var" '(' [expression [',' expression] | "var" '=' expression] ')' */
function
  : "var" '(' ')'                        { Call(driver, @$, $$, $1, 0); }
  | "var" '(' expression ')'             { if (!Call(driver, @$, $$, $1, 1, &$3)) YYABORT; }
  | "var" '(' "var" '=' expression ')'   { if (!Call(driver, @$, $$, $1, -1, &$5, nullptr, &$3)) YYABORT; }
  | "var" '(' expression ',' expression ')' { if (!Call(driver, @$, $$, $1, 2, &$3, &$5)) YYABORT; }
  ;

%%

namespace consoleparserspc {

static_assert(static_cast<int>(Parser::token::END_OF_LINE) == kTokenEndOfLine &&
                  static_cast<int>(Parser::token::GE) == kTokenGreaterEqual &&
                  static_cast<int>(Parser::token::NE) == kTokenNotEqual &&
                  static_cast<int>(Parser::token::INTEGER) == kTokenInteger &&
                  static_cast<int>(Parser::token::OBJECT) == kTokenObject &&
                  static_cast<int>(Parser::token::YYUNDEF) == kTokenUndefined,
              "the scanner's token codes are the parser's");

namespace {

// Token names as messages print them.
const char *SymbolName(Parser::symbol_kind_type kind) {
  using S = Parser::symbol_kind;
  switch (kind) {
  case S::S_YYEOF: return "end of file";
  case S::S_YYerror: return "error";
  case S::S_YYUNDEF: return "$undefined";
  case S::S_END_OF_LINE: return "end of line";
  case S::S_GE: return ">=";
  case S::S_LE: return "<=";
  case S::S_EQ: return "==";
  case S::S_NE: return "!=";
  case S::S_INTEGER: return "integer";
  case S::S_DOUBLE: return "double";
  case S::S_STRING: return "string";
  case S::S_VAR: return "var";
  case S::S_OBJECT: return "object";
  default: break;
  }
  return Parser::symbol_name(kind);
}

} // namespace

void Parser::report_syntax_error(const context &ctx) const {
  enum { kMaxExpected = 4 };
  std::string message = "syntax error";
  if (ctx.token() != symbol_kind::S_YYEMPTY) {
    message += ", unexpected ";
    message += SymbolName(ctx.token());
    // More than four expected tokens: none are listed.
    symbol_kind_type expected[kMaxExpected];
    const int count = ctx.expected_tokens(expected, kMaxExpected);
    for (int i = 0; i < count; ++i) {
      message += i == 0 ? ", expecting " : " or ";
      message += SymbolName(expected[i]);
    }
  }
  driver.error(ctx.location(), message);
}

void Parser::error(const location_type &loc, const std::string &message) { driver.error(loc, message); }

} // namespace consoleparserspc
