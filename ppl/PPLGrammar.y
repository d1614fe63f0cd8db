/* The pulse language grammar. Code is generated while rules are reduced (SPPLCodeGen);
   there is no tree. Syntax errors stop the parse except inside declarations. */
%require "3.8"
%language "c++"
%skeleton "lalr1.cc"
%define api.namespace {pplparserspc}
%define api.parser.class {SPPLParser}
%define api.value.type {int}
%define api.location.type {pplparserspc::SPPLLocation}
%define parse.error custom
%define parse.trace
%locations
%parse-param {SPPLDriver &driver}
%parse-param {SPPLCodeGen &gen}

%code requires {
#include "ppl/PPLLocation.h"
namespace pplparserspc {
class SPPLDriver;
class SPPLCodeGen;
}
}

%code {
#include "ppl/PPLCodeGen.h"
#include "ppl/PPLDriver.h"
#include "ppl/PPLInstructions.h"
#include "ppl/PPLScanner.h"
#include "ppl/PPLTokens.h"

#undef yylex
#define yylex driver.Scanner()->yylex
}

/* Characters first: expected tokens are then listed in code order. */
%token '(' ')' '*' '+' ',' '-' '/' '[' ']'
%token END_OF_LINE 258 ROUND 259 CVINTEGER 260 CVBOOLEAN 261 CVREAL 262 CVTIME 263
%token CVFREQUENCY 264 CVPHASE 265 CVSTRING 266 CVSIGNAL 267 IDENT 268
%token LITERAL_REAL 269 LITERAL_INT 270 LITERAL_TIME 271 LITERAL_BOOL 272
%token LITERAL_STRING 273 LITERAL_FREQUENCY 274 LITERAL_PHASE 275
%token PARALLEL 276 ASM 277 IF 278 END 279 ELSE 280 REPEAT 281 HREPEAT 282
%token NOT_OP 283 LE_OP 284 GE_OP 285 EQ_OP 286 NE_OP 287 LT_OP 288 GT_OP 289
%token OR_OP 290 AND_OP 291 ADDRESS_OP 292 ASSIGN 293 PPLWAIT 294 DETECT 295
%token TIMEZERO 296 REFERENCE 297 PRINT 298

%start program

%%

/* program -> declarations statements */
program
  : declarations { gen.EndDeclarations(); } statements
  ;

declarations
  : %empty
  | declarations declaration
  ;

/* declaration -> type_specifier IDENT { ',' IDENT } */
declaration
  : type_specifier declared_list
  | type_specifier error { gen.DeclarationError(@1, $1); }
  ;

type_specifier
  : CVINTEGER   { $$ = gen.DeclarationType(0x1002); }
  | CVBOOLEAN   { $$ = gen.DeclarationType(0x1004); }
  | CVREAL      { $$ = gen.DeclarationType(0x1001); }
  | CVTIME      { $$ = gen.DeclarationType(0x1003); }
  | CVFREQUENCY { $$ = gen.DeclarationType(0x1006); }
  | CVPHASE     { $$ = gen.DeclarationType(0x1007); }
  | CVSTRING    { $$ = gen.DeclarationType(0x1005); }
  | CVSIGNAL    { $$ = gen.DeclarationType(0x2009); }
  ;

declared_list
  : declared_ident
  | declared_list ',' declared_ident
  ;

declared_ident
  : IDENT       { gen.Declare(@1, $1); }
  | IDENT error { gen.DeclaredIdentifierError(@1, $1); }
  ;

statements
  : %empty
  | statements statement
  ;

statement
  : TIMEZERO                 { gen.TimeZero(); }
  | REFERENCE expression     { gen.Reference(@1, $2); }
  | PPLWAIT expression       { gen.Wait(@1, $2); }
  | DETECT pushed_list       { gen.Detect($2); }
  | IDENT expression { gen.PulseDuration(@1, $2); } pulse_arguments { gen.Pulse(@1, $1, $4 + 1); }
  | PARALLEL { gen.ParallelBegin(@1); } statements END { gen.ParallelEnd(); }
  | PRINT expression         { gen.Print(); }
  | IDENT ASSIGN expression  { gen.Assign(@1, $1, $3); }
  | IDENT ASSIGN '[' pushed_list ']' { gen.AssignArray(@1, $1, $4); }
  | IF expression { $$ = gen.IfCondition(@1, $2); } statements { $$ = gen.IfThenEnd(); }
    ELSE { gen.IfElse($3); } statements END { gen.IfEnd($5); }
  | REPEAT expression { $$ = gen.RepeatBegin(@1, $2); } statements END { gen.RepeatEnd($3); }
  | HREPEAT expression { gen.HRepeatBegin(@1, $2); } statements END { gen.HRepeatEnd(); }
  ;

pulse_arguments
  : %empty { $$ = 0; }
  | pulse_arguments ',' pushed_expression { $$ = $1 + 1; }
  ;

pushed_list
  : pushed_expression { $$ = 1; }
  | pushed_list ',' pushed_expression { $$ = $1 + 1; }
  ;

pushed_expression
  : expression { gen.Push(@1); }
  ;

/* expression -> sum [relop sum]: at most one relational or logical operator */
expression
  : sum
  | sum relop sum { $$ = gen.Binary(@1, $1, $2, $3); }
  ;

/* The left operand is pushed before the right one is computed. */
relop
  : OR_OP  { gen.Push(@1); $$ = OR; }
  | AND_OP { gen.Push(@1); $$ = AND; }
  | LE_OP  { gen.Push(@1); $$ = LE; }
  | GE_OP  { gen.Push(@1); $$ = GE; }
  | EQ_OP  { gen.Push(@1); $$ = EQ; }
  | NE_OP  { gen.Push(@1); $$ = NE; }
  | LT_OP  { gen.Push(@1); $$ = LT; }
  | GT_OP  { gen.Push(@1); $$ = GT; }
  ;

sum
  : product
  | sum addop product { $$ = gen.Binary(@1, $1, $2, $3); }
  ;

addop
  : '+' { gen.Push(@1); $$ = ADD; }
  | '-' { gen.Push(@1); $$ = SUB; }
  ;

product
  : unary
  | product mulop unary { $$ = gen.Binary(@1, $1, $2, $3); }
  ;

mulop
  : '*' { gen.Push(@1); $$ = MUL; }
  | '/' { gen.Push(@1); $$ = DIV; }
  ;

unary
  : '-' unary    { $$ = gen.Negate(@1, $2); }
  | NOT_OP unary { $$ = gen.Not(@1, $2); }
  | postfix
  ;

postfix
  : IDENT '(' expression ')' { $$ = gen.ArrayElement(@1, $1, $3); }
  | primary
  ;

primary
  : IDENT                      { $$ = gen.Value(@1, $1); }
  | literal                    { $$ = gen.Literal($1); }
  | ROUND '(' expression ')'   { $$ = gen.Round(@1, $3); }
  | '(' expression ')'         { $$ = $2; }
  ;

literal
  : LITERAL_REAL | LITERAL_INT | LITERAL_TIME | LITERAL_BOOL | LITERAL_STRING
  | LITERAL_FREQUENCY | LITERAL_PHASE
  ;

%%

namespace pplparserspc {

constexpr bool Same(SPPLParser::token::token_kind_type parser, SPPLToken scanner) {
  return static_cast<int>(parser) == static_cast<int>(scanner);
}
static_assert(Same(SPPLParser::token::END_OF_LINE, tkEndOfLine) && Same(SPPLParser::token::ROUND, tkROUND) &&
              Same(SPPLParser::token::IDENT, tkIDENT) && Same(SPPLParser::token::ASSIGN, tkASSIGN) &&
              Same(SPPLParser::token::PRINT, tkPRINT),
              "the scanner's token codes are the parser's");

namespace {

// Token names as messages show them.
const char *SymbolName(SPPLParser::symbol_kind_type kind) {
  using S = SPPLParser::symbol_kind;
  switch (kind) {
  case S::S_YYEOF: return "end of file";
  case S::S_YYerror: return "error";
  case S::S_YYUNDEF: return "$undefined";
  case S::S_END_OF_LINE: return "end of line";
  default: break;
  }
  const char *name = SPPLParser::symbol_name(kind);
  return name;
}

} // namespace

void SPPLParser::report_syntax_error(const context &ctx) const {
  enum { kMaxExpected = 4 };
  std::string message = "syntax error";
  if (ctx.token() != symbol_kind::S_YYEMPTY) {
    message += ", unexpected ";
    message += SymbolName(ctx.token());
    symbol_kind_type expected[kMaxExpected];
    const int count = ctx.expected_tokens(expected, kMaxExpected);
    for (int i = 0; i < count; ++i) {
      message += i == 0 ? ", expecting " : " or ";
      message += SymbolName(expected[i]);
    }
  }
  driver.WriteMessage(ctx.location(), message);
}

void SPPLParser::error(const location_type &location, const std::string &message) {
  driver.WriteMessage(location, message);
}

} // namespace pplparserspc
