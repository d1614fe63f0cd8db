/* The pulse language grammar. Code is generated while rules are reduced (SPPLCodeGen);
   there is no tree. Syntax errors stop the parse except inside declarations, where the parser
   discards tokens until one can follow the faulty declaration. */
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

%code requires {
#include "ppl/PPLLocation.h"
namespace pplparserspc {
class SPPLDriver;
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
  : declarations { driver.CodeGen().EndDeclarations(); } statements
  ;

declarations
  : %empty
  | declarations declaration
  ;

/* declaration -> type_specifier IDENT { ',' IDENT } */
declaration
  : type_specifier declared_list
  | type_specifier error_run { driver.CodeGen().DeclarationError(@1, $1); }
  ;

/* A declaration's error rule is reduced only on a token that can follow the declaration: the
   state after it can shift another error, so it has no default reduction, and a token that cannot
   follow is discarded (silently, until three tokens were read) before the parse goes on. */
error_run
  : error
  | error_run error
  ;

type_specifier
  : CVINTEGER   { $$ = driver.CodeGen().DeclarationType(0x1002); }
  | CVBOOLEAN   { $$ = driver.CodeGen().DeclarationType(0x1004); }
  | CVREAL      { $$ = driver.CodeGen().DeclarationType(0x1001); }
  | CVTIME      { $$ = driver.CodeGen().DeclarationType(0x1003); }
  | CVFREQUENCY { $$ = driver.CodeGen().DeclarationType(0x1006); }
  | CVPHASE     { $$ = driver.CodeGen().DeclarationType(0x1007); }
  | CVSTRING    { $$ = driver.CodeGen().DeclarationType(0x1005); }
  | CVSIGNAL    { $$ = driver.CodeGen().DeclarationType(0x2009); }
  ;

declared_list
  : declared_ident
  | declared_list ',' declared_ident
  ;

declared_ident
  : IDENT       { driver.CodeGen().Declare(@1, $1); }
  | IDENT error_run { driver.CodeGen().DeclaredIdentifierError(@1, $1); }
  ;

statements
  : %empty
  | statements statement
  ;

statement
  : TIMEZERO                 { driver.CodeGen().TimeZero(); }
  | REFERENCE expression     { driver.CodeGen().Reference(@1, $2); }
  | PPLWAIT expression       { driver.CodeGen().Wait(@1, $2); }
  | DETECT pushed_list       { driver.CodeGen().Detect($2); }
  | IDENT expression { driver.CodeGen().PulseDuration(@1, $2); } pulse_arguments { driver.CodeGen().Pulse(@1, $1, $4 + 1); }
  | PARALLEL { driver.CodeGen().ParallelBegin(@1); } statements END { driver.CodeGen().ParallelEnd(); }
  | PRINT expression         { driver.CodeGen().Print(); }
  | IDENT ASSIGN expression  { driver.CodeGen().Assign(@1, $1, $3); }
  | IDENT ASSIGN '[' pushed_list ']' { driver.CodeGen().AssignArray(@1, $1, $4); }
  | IF expression { $$ = driver.CodeGen().IfCondition(@1, $2); } statements { $$ = driver.CodeGen().IfThenEnd(); }
    ELSE { driver.CodeGen().IfElse($3); } statements END { driver.CodeGen().IfEnd($5); }
  | REPEAT expression { $$ = driver.CodeGen().RepeatBegin(@1, $2); } statements END { driver.CodeGen().RepeatEnd($3); }
  | HREPEAT expression { driver.CodeGen().HRepeatBegin(@1, $2); } statements END { driver.CodeGen().HRepeatEnd(); }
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
  : expression { driver.CodeGen().Push(@1); }
  ;

/* expression -> sum [relop sum]: at most one relational or logical operator */
expression
  : sum
  | sum relop sum { $$ = driver.CodeGen().Binary(@1, $1, $2, $3); }
  ;

/* The left operand is pushed before the right one is computed. */
relop
  : OR_OP  { driver.CodeGen().Push(@1); $$ = OR; }
  | AND_OP { driver.CodeGen().Push(@1); $$ = AND; }
  | LE_OP  { driver.CodeGen().Push(@1); $$ = LE; }
  | GE_OP  { driver.CodeGen().Push(@1); $$ = GE; }
  | EQ_OP  { driver.CodeGen().Push(@1); $$ = EQ; }
  | NE_OP  { driver.CodeGen().Push(@1); $$ = NE; }
  | LT_OP  { driver.CodeGen().Push(@1); $$ = LT; }
  | GT_OP  { driver.CodeGen().Push(@1); $$ = GT; }
  ;

sum
  : product
  | sum addop product { $$ = driver.CodeGen().Binary(@1, $1, $2, $3); }
  ;

addop
  : '+' { driver.CodeGen().Push(@1); $$ = ADD; }
  | '-' { driver.CodeGen().Push(@1); $$ = SUB; }
  ;

product
  : unary
  | product mulop unary { $$ = driver.CodeGen().Binary(@1, $1, $2, $3); }
  ;

mulop
  : '*' { driver.CodeGen().Push(@1); $$ = MUL; }
  | '/' { driver.CodeGen().Push(@1); $$ = DIV; }
  ;

unary
  : '-' unary    { $$ = driver.CodeGen().Negate(@1, $2); }
  | NOT_OP unary { $$ = driver.CodeGen().Not(@1, $2); }
  | postfix
  ;

postfix
  : IDENT '(' expression ')' { $$ = driver.CodeGen().ArrayElement(@1, $1, $3); }
  | primary
  ;

primary
  : IDENT                      { $$ = driver.CodeGen().Value(@1, $1); }
  | literal                    { $$ = driver.CodeGen().Literal($1); }
  | ROUND '(' expression ')'   { $$ = driver.CodeGen().Round(@1, $3); }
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
