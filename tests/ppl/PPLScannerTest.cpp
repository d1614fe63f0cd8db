/*
 * Runs the scanner on short texts without a parser and checks the token codes, values and
 * locations it returns. Most tests go through Lex, which reads a text to its end and keeps the
 * tokens together with the context that the scanner filled. Token values are indexes into that
 * context: literals point into its data table and identifiers into a separate name table. The last
 * two tests drive the scanner directly, to see what happens at the end of input and what the debug
 * trace prints.
 */
#include "ppl/PPLContext.h"
#include "ppl/PPLScanner.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace pplparserspc;

namespace {

// For a character without a token of its own, such as '(' or ';', Code is the character itself.
struct SToken {
  int Code;
  int Value;
  SPPLLocation Where;
};

// The context travels with the tokens because their values mean nothing without the tables they
// index.
struct SLexed {
  SPPLContext Context;
  std::vector<SToken> Tokens; // without the final end of file
  std::vector<int> Codes() const {
    std::vector<int> codes;
    for (const auto &t : Tokens) codes.push_back(t.Code);
    return codes;
  }
};

// Locations store the address of this string, so it has to live longer than the tokens Lex
// returns.
const std::string kStream = "stream input";

SLexed Lex(const std::string &text) {
  SLexed out;
  std::istringstream in(text);
  SPPLScanner scanner(out.Context, &kStream, &in);
  // The bound keeps a scanner that stops advancing from hanging the test; the run then ends with
  // 10000 tokens and fails its comparison.
  for (int guard = 0; guard < 10000; ++guard) {
    SToken t{};
    t.Code = scanner.yylex(&t.Value, &t.Where);
    if (t.Code == tkEndOfFile) break;
    out.Tokens.push_back(t);
  }
  return out;
}

} // namespace

// Keywords match in all capitals or all small letters, so "Int" is an identifier; asm is the
// exception and exists in small letters alone. The longest match wins: "INTx" is one identifier
// and "<==" splits into "<=" and "=". A fraction needs digits after its point, which leaves "1."
// as an integer and a '.'.
TEST(PPLScanner, TokenTable) {
  struct Case {
    const char *text;
    std::vector<int> codes;
  };
  // A comment between single percent signs is recognised for plain words and digits; the point in
  // "1.5" or a tab breaks it up into separate tokens. The byte 0x80 must come back as 128, not as
  // a negative char.
  const Case cases[] = {
      {"INT int Int", {tkCVINTEGER, tkCVINTEGER, tkIDENT}},
      {"asm ASM", {tkASM, tkIDENT}},
      {"ROUND BOOL REAL TIME FREQUENCY PHASE STRING SIGNAL",
       {tkROUND, tkCVBOOLEAN, tkCVREAL, tkCVTIME, tkCVFREQUENCY, tkCVPHASE, tkCVSTRING, tkCVSIGNAL}},
      {"parallel if end else repeat hrepeat wait detect reference print",
       {tkPARALLEL, tkIF, tkEND, tkELSE, tkREPEAT, tkHREPEAT, tkPPLWAIT, tkDETECT, tkREFERENCE, tkPRINT}},
      {"TIMEZERO timezero Timezero", {tkTIMEZERO, tkTIMEZERO, tkIDENT}},
      {"TIME ZERO", {tkCVTIME, tkIDENT}},
      {"TRUE false True", {tkLITERAL_BOOL, tkLITERAL_BOOL, tkIDENT}},
      {"INTx x_1", {tkIDENT, tkIDENT}},
      {"<= >= == != < > ! = | & @",
       {tkLE_OP, tkGE_OP, tkEQ_OP, tkNE_OP, tkLT_OP, tkGT_OP, tkNOT_OP, tkASSIGN, tkOR_OP, tkAND_OP,
        tkADDRESS_OP}},
      {"<==", {tkLE_OP, tkASSIGN}},
      {"( ) [ ] , + - * /", {'(', ')', '[', ']', ',', '+', '-', '*', '/'}},
      {"10 2.5 1e3 1E-2", {tkLITERAL_INT, tkLITERAL_REAL, tkLITERAL_REAL, tkLITERAL_REAL}},
      {"10us 2.5kHz 90deg 1e-3s 3e2s 1.0E-3kHz",
       {tkLITERAL_TIME, tkLITERAL_FREQUENCY, tkLITERAL_PHASE, tkLITERAL_TIME, tkLITERAL_TIME,
        tkLITERAL_FREQUENCY}},
      {"1s 1ks 1ms 1us 1ns 1ps 1Hz 1MHz 1GHz",
       {tkLITERAL_TIME, tkLITERAL_TIME, tkLITERAL_TIME, tkLITERAL_TIME, tkLITERAL_TIME, tkLITERAL_TIME,
        tkLITERAL_FREQUENCY, tkLITERAL_FREQUENCY, tkLITERAL_FREQUENCY}},
      // Units are exact and follow their number directly.
      {"10 us", {tkLITERAL_INT, tkIDENT}},
      {"10S", {tkLITERAL_INT, tkIDENT}},
      {"5mHz 3KHz 90DEG", {tkLITERAL_INT, tkIDENT, tkLITERAL_INT, tkIDENT, tkLITERAL_INT, tkIDENT}},
      {"-5us", {'-', tkLITERAL_TIME}},
      {"1sx", {tkLITERAL_TIME, tkIDENT}},
      {"1e3.5", {tkLITERAL_REAL, '.', tkLITERAL_INT}},
      {"1.", {tkLITERAL_INT, '.'}},
      {"1.e3", {tkLITERAL_INT, '.', tkIDENT}},
      {"2e", {tkLITERAL_INT, tkIDENT}},
      {"'a b' ''", {tkLITERAL_STRING, tkLITERAL_STRING}},
      {"'open", {'\'', tkIDENT}},
      {"% pulse 1 % x", {tkIDENT}},
      {"% pulse 1.5 %", {'%', tkIDENT, tkLITERAL_REAL, '%'}},
      {"%\tx%", {'%', tkIDENT, '%'}},
      {"%% 'text' % and % more\nx", {tkIDENT}},
      {"a;b\"\x80", {tkIDENT, ';', tkIDENT, '"', 0x80}},
  };
  for (const auto &c : cases) EXPECT_EQ(Lex(c.text).Codes(), c.codes) << c.text;

  // A NUL byte must not end the input early.
  SLexed nul = Lex(std::string("a\0b", 3));
  // The explicit length 3 keeps the NUL in the string. The scanner returns tkUndefined for it
  // because its own value, 0, is what a Bison parser takes as the end of input.
  EXPECT_EQ(nul.Codes(), (std::vector<int>{tkIDENT, tkUndefined, tkIDENT}));
}

// Numbers are stored in base units, so 10us becomes 1e-5 and 2.5kHz becomes 2500, while phases
// stay in degrees. The type word is 0x100 for a literal plus the type code, as in 0x103 for time.
TEST(PPLScanner, LiteralsEnterConstants) {
  SLexed lexed = Lex("10us 2.5kHz 90deg 1e-3s 3e2s 1.0E-3kHz 7 0.5 'a b' TRUE FALSE");
  struct Expect {
    int type;
    double real;
  };
  const Expect expected[] = {{0x103, 1e-5}, {0x106, 2500}, {0x107, 90}, {0x103, 1e-3},
                             {0x103, 300},  {0x106, 1},    {0x102, 0},  {0x101, 0.5}};
  // An assertion, since the loop below indexes the tokens and must not run on a short list.
  ASSERT_EQ(lexed.Tokens.size(), 11u);
  for (std::size_t i = 0; i < 8; ++i) {
    const SPPLVariable &v = lexed.Context.Data()[static_cast<std::size_t>(lexed.Tokens[i].Value)];
    EXPECT_EQ(v.TypeWord, expected[i].type) << i;
    EXPECT_DOUBLE_EQ(v.RealValue, expected[i].real) << i;
  }
  // Literals take data entries in reading order, so the seventh one, 7, sits at index 6. Its value
  // is in IntValue, and the loop above expects 0 in RealValue.
  EXPECT_EQ(lexed.Context.Data()[6].IntValue, 7);
  EXPECT_EQ(lexed.Context.Data()[8].Text(), "'a b'");
  EXPECT_EQ(lexed.Context.Data()[9].TypeWord, 0x104);
  EXPECT_TRUE(lexed.Context.Data()[9].IsTrue());
  EXPECT_FALSE(lexed.Context.Data()[10].IsTrue());
  EXPECT_EQ(lexed.Context.Data()[10].Name, "FALSE");

  // Identifiers go into the identifier table, every occurrence its own entry.
  SLexed ids = Lex("x y x");
  // The second x gets index 2 instead of reusing 0, and no identifier takes up a data entry.
  EXPECT_EQ(ids.Tokens[2].Value, 2);
  EXPECT_EQ(ids.Context.get_identity(2), "x");
  EXPECT_EQ(ids.Context.DataSize(), 0);
}

// Columns count from 1 and the end column is the token's last character, so WAIT spans 1 to 4.
TEST(PPLScanner, Locations) {
  SLexed lexed = Lex("WAIT 5\n  p 10us %% note 'q'\nx 'a\nb' y\r\n\tz");
  struct Expect {
    int line, begin, end;
  };
  // In the string, the opening quote is column 3, a is 4, the newline 5, b 6 and the closing quote
  // 7. On its own line that quote is column 2, which is why y comes out at 4, below the string's
  // end. A tab counts as one column.
  const Expect expected[] = {
      {1, 1, 4}, {1, 6, 6}, // WAIT 5
      {2, 3, 3}, {2, 5, 8}, // p 10us; the comment eats the newline
      {3, 1, 1},            // x
      {4, 3, 7},            // the string: placed on the line where it ends, columns counted on
      {4, 4, 4},            // y: columns restart after the string's newline
      {5, 2, 2},            // z after a tab
  };
  ASSERT_EQ(lexed.Tokens.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto &w = lexed.Tokens[i].Where;
    EXPECT_EQ(w.begin.line, expected[i].line) << i;
    EXPECT_EQ(w.end.line, expected[i].line) << i;
    EXPECT_EQ(w.begin.column, expected[i].begin) << i;
    EXPECT_EQ(w.end.column, expected[i].end) << i;
    EXPECT_EQ(w.begin.filename, &kStream);
  }
}

TEST(PPLScanner, EndOfInputRepeats) {
  std::istringstream in("x");
  SPPLContext ctx;
  SPPLScanner scanner(ctx, &kStream, &in);
  int value = 0;
  SPPLLocation where;
  EXPECT_EQ(scanner.yylex(&value, &where), tkIDENT);
  EXPECT_EQ(scanner.yylex(&value, &where), tkEndOfFile);
  EXPECT_EQ(scanner.yylex(&value, &where), tkEndOfFile);
}

// Blanks and comments match rules without producing a token, so two tokens leave five trace lines,
// and the end of input leaves none. The expected text contains rule numbers, so inserting or
// moving a scanner rule changes it.
TEST(PPLScanner, TraceNamesEachAcceptedRule) {
  std::istringstream in("WAIT 10us %% c\n");
  SPPLContext ctx;
  SPPLScanner scanner(ctx, &kStream, &in);
  scanner.set_debug(true);
  int value = 0;
  SPPLLocation where;
  // Capturing must start before the first yylex call, as the trace is written while scanning.
  testing::internal::CaptureStderr();
  while (scanner.yylex(&value, &where) != tkEndOfFile) {
  }
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(trace, "--accepting rule 5 (\"WAIT\")\n--accepting rule 14 (\" \")\n--accepting rule 9 (\"10us\")\n"
                   "--accepting rule 14 (\" \")\n--accepting rule 1 (\"%% c\n\")\n");
}
