/*
 * Splits the program text into tokens for the parser. yylex looks at the next one or two
 * characters to choose a rule, measures the match with the helpers and passes it to Token, which
 * moves the read position and records identifiers and literals in the context's tables. The value
 * handed to the parser is the number the context returned for that entry, and 0 for other tokens.
 * Comments, newlines and blanks are consumed inside the loop, so a call returns only with a token
 * or at the end of the input.
 */
#include "ppl/PPLScanner.h"

#include "ppl/PPLContext.h"
#include "ppl/PPLDriver.h"

#include <bit>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace pplparserspc {
namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

struct SKeyword {
  std::string_view Upper; // empty: the keyword exists in lower case only
  std::string_view Lower;
  int Code;
};

constexpr SKeyword kKeywords[] = {
    {"ROUND", "round", tkROUND},
    {"INT", "int", tkCVINTEGER},
    {"BOOL", "bool", tkCVBOOLEAN},
    {"REAL", "real", tkCVREAL},
    {"TIME", "time", tkCVTIME},
    {"FREQUENCY", "frequency", tkCVFREQUENCY},
    {"PHASE", "phase", tkCVPHASE},
    {"STRING", "string", tkCVSTRING},
    {"SIGNAL", "signal", tkCVSIGNAL},
    {"PARALLEL", "parallel", tkPARALLEL},
    {"", "asm", tkASM},
    {"IF", "if", tkIF},
    {"END", "end", tkEND},
    {"ELSE", "else", tkELSE},
    {"REPEAT", "repeat", tkREPEAT},
    {"HREPEAT", "hrepeat", tkHREPEAT},
    {"WAIT", "wait", tkPPLWAIT},
    {"DETECT", "detect", tkDETECT},
    {"TIMEZERO", "timezero", tkTIMEZERO},
    {"REFERENCE", "reference", tkREFERENCE},
    {"PRINT", "print", tkPRINT},
};

// Sizes the index below, so it must cover the longest spelling, here FREQUENCY and REFERENCE with
// 9 letters.
constexpr std::size_t kLongestKeyword = 9;

// For each length and first letter, the keywords (as bits of their index) that can match.
struct SKeywordIndex {
  // Length 5 with the letter p, for example, holds the bits of PHASE and PRINT, 6 and 20.
  uint32_t candidates[kLongestKeyword + 1][26] = {};
  constexpr SKeywordIndex() {
    for (std::size_t i = 0; i < std::size(kKeywords); ++i)
      candidates[kKeywords[i].Lower.size()][kKeywords[i].Lower[0] - 'a'] |= uint32_t(1) << i;
  }
};
constexpr SKeywordIndex kKeywordIndex;
// Each keyword needs its own bit in a uint32_t.
static_assert(std::size(kKeywords) <= 32);

// Only all upper or all lower case spellings are keywords. The word starts with a letter.
int KeywordCode(std::string_view word) {
  if (word.size() > kLongestKeyword)
    return 0;
  const int first = (word[0] | 0x20) - 'a'; // the letter in lower case
  if (first < 0 || first >= 26)
    return 0;
  // Visits the set bits from the lowest up; the step clears the one just tried.
  for (uint32_t bits = kKeywordIndex.candidates[word.size()][first]; bits != 0; bits &= bits - 1) {
    const SKeyword &k = kKeywords[std::countr_zero(bits)];
    // The comparison is exact: print and PRINT match, Print becomes an identifier. The empty Upper
    // of asm matches nothing, as a word has at least one character.
    if (word == k.Lower || word == k.Upper)
      return k.Code;
  }
  return 0;
}

// The 0 for other codes tells Token that the match needs no constant.
int LiteralTypeWord(int code) {
  switch (code) {
  case tkLITERAL_REAL: return vtReal | vfLiteral;
  case tkLITERAL_INT: return vtInt | vfLiteral;
  case tkLITERAL_TIME: return vtTime | vfLiteral;
  case tkLITERAL_FREQUENCY: return cvvtFreq | vfLiteral;
  case tkLITERAL_PHASE: return cvvtPhase | vfLiteral;
  case tkLITERAL_STRING: return vtString | vfLiteral;
  default: return 0;
  }
}

} // namespace

SPPLScanner::SPPLScanner(SPPLDriver &driver, std::istream *in, std::ostream *)
    : SPPLScanner(driver.Context(), &driver.StreamName(), in) {}

SPPLScanner::SPPLScanner(SPPLContext &context, const std::string *streamName, std::istream *in)
    : PPLFlexLexer(in), context_(context), streamName_(streamName) {}

SPPLScanner::SPPLScanner(SPPLDriver &driver, std::string_view text)
    : PPLFlexLexer(text), context_(driver.Context()), streamName_(&driver.StreamName()) {}

// A negative code consumes the match but leaves *location untouched, and yylex goes on scanning.
// The rule number serves the debug trace only.
int SPPLScanner::Token(int rule, int code, std::size_t length, int *value, SPPLLocation *location) {
  SPPLLocation at;
  const std::string_view matched = Accept(rule, length, streamName_, &at);
  if (code < 0) return code; // no token
  *location = at;
  if (code == tkIDENT) {
    *value = context_.AddIdentifier(matched);
  } else if (code == tkLITERAL_BOOL) {
    const std::string text(matched);
    *value = context_.AddTypedVariable(text, vtBool | vfLiteral, (text[0] == 'T' || text[0] == 't') ? 1.0 : 0.0);
  } else if (int typeWord = LiteralTypeWord(code)) {
    const std::string text(matched);
    *value = context_.AddConstant(text, typeWord, text);
  }
  return code;
}

// Only measures; nothing is consumed. A dot or an exponent counts only when a digit follows, so
// "5." has length 1 and "10e" length 2, while "2.5e-3" has length 6 and is real.
std::size_t SPPLScanner::NumberLength(bool *isReal) const {
  std::size_t i = 0;
  while (IsDigit(Peek(i))) ++i;
  *isReal = false;
  if (Peek(i) == '.' && IsDigit(Peek(i + 1))) {
    *isReal = true;
    i += 1;
    while (IsDigit(Peek(i))) ++i;
  }
  if (Peek(i) == 'e' || Peek(i) == 'E') {
    std::size_t j = i + 1;
    if (Peek(j) == '+' || Peek(j) == '-') ++j;
    if (IsDigit(Peek(j))) {
      while (IsDigit(Peek(j))) ++j;
      *isReal = true;
      i = j;
    }
  }
  return i;
}

// The unit must start right after the number, and the character behind it is not looked at:
// "10sec" is the time 10s followed by the identifier ec. *length is set only when a unit is found.
int SPPLScanner::UnitAt(std::size_t at, std::size_t *length) const {
  // The longer spelling first where two share a letter (kHz, ks).
  auto is = [this, at, length](std::string_view unit) {
    if (Rest().substr(at, unit.size()) != unit) return false;
    *length = unit.size();
    return true;
  };
  switch (Peek(at)) {
  case 'k':
    if (is("kHz")) return tkLITERAL_FREQUENCY;
    return is("ks") ? tkLITERAL_TIME : 0;
  case 'M': return is("MHz") ? tkLITERAL_FREQUENCY : 0;
  case 'G': return is("GHz") ? tkLITERAL_FREQUENCY : 0;
  case 'H': return is("Hz") ? tkLITERAL_FREQUENCY : 0;
  case 'd': return is("deg") ? tkLITERAL_PHASE : 0;
  case 'm': return is("ms") ? tkLITERAL_TIME : 0;
  case 'u': return is("us") ? tkLITERAL_TIME : 0;
  case 'n': return is("ns") ? tkLITERAL_TIME : 0;
  case 'p': return is("ps") ? tkLITERAL_TIME : 0;
  case 's': return is("s") ? tkLITERAL_TIME : 0;
  default: return 0;
  }
}

int SPPLScanner::yylex(int *value, SPPLLocation *location) {
  *value = 0;
  while (!AtEnd()) {
    const char c = Peek();
    const char next = Peek(1);
    // Has to come before the single percent: the short comment rule would accept %% as an empty
    // comment and leave the rest of the line to be scanned as code.
    if (c == '%' && next == '%') {
      const std::size_t nl = Rest().find('\n', 2);
      Token(1, -1, nl == std::string_view::npos ? Rest().size() : nl + 1, value, location);
      continue;
    }
    if (c == '\n') {
      // Goes through Accept, which counts the line and restarts the column.
      Token(2, -1, 1, value, location);
      continue;
    }
    // A short comment holds only identifier characters and spaces: "%a b%" is skipped, while
    // "%a-b%" gives the token % and scanning goes on at a.
    if (c == '%') {
      std::size_t j = 1;
      while (IsIdentChar(Peek(j)) || Peek(j) == ' ') ++j;
      if (Peek(j) == '%') {
        Token(3, -1, j + 1, value, location);
        continue;
      }
      return Token(15, '%', 1, value, location);
    }
    switch (c) {
    case '<': return next == '=' ? Token(4, tkLE_OP, 2, value, location) : Token(4, tkLT_OP, 1, value, location);
    case '>': return next == '=' ? Token(4, tkGE_OP, 2, value, location) : Token(4, tkGT_OP, 1, value, location);
    case '=': return next == '=' ? Token(4, tkEQ_OP, 2, value, location) : Token(4, tkASSIGN, 1, value, location);
    case '!': return next == '=' ? Token(4, tkNE_OP, 2, value, location) : Token(4, tkNOT_OP, 1, value, location);
    case '|': return Token(4, tkOR_OP, 1, value, location);
    case '&': return Token(4, tkAND_OP, 1, value, location);
    case '@': return Token(4, tkADDRESS_OP, 1, value, location);
    default: break;
    }
    if (IsLetter(c)) {
      std::size_t j = 1;
      while (IsIdentChar(Peek(j))) ++j;
      const std::string_view word = Rest().substr(0, j);
      if (int code = KeywordCode(word)) return Token(5, code, word.size(), value, location);
      // Mixed case such as True falls through to an identifier.
      if (word == "TRUE" || word == "true" || word == "FALSE" || word == "false")
        return Token(6, tkLITERAL_BOOL, word.size(), value, location);
      return Token(13, tkIDENT, word.size(), value, location);
    }
    if (IsDigit(c)) {
      bool isReal = false;
      const std::size_t length = NumberLength(&isReal);
      std::size_t unitLength = 0;
      // A unit outranks the choice between int and real: "2.5MHz" is one frequency literal of 3 +
      // 3 characters.
      if (int code = UnitAt(length, &unitLength)) {
        const int rule = code == tkLITERAL_TIME ? 9 : code == tkLITERAL_FREQUENCY ? 10 : 11;
        return Token(rule, code, length + unitLength, value, location);
      }
      return isReal ? Token(8, tkLITERAL_REAL, length, value, location)
                    : Token(7, tkLITERAL_INT, length, value, location);
    }
    if (c == '\'') {
      // The match includes both quotes and may run across newlines; without a closing quote only
      // the opening one is consumed.
      const std::size_t close = Rest().find('\'', 1);
      if (close != std::string_view::npos) return Token(12, tkLITERAL_STRING, close + 1, value, location);
      return Token(15, '\'', 1, value, location);
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      SkipBlank(14);
      continue;
    }
    // A NUL must not read as the end of the input.
    const int code = c == '\0' ? static_cast<int>(tkUndefined) : static_cast<unsigned char>(c);
    // The unsigned conversion keeps bytes above 127 positive; with a negative code Token would
    // report no token for the character.
    return Token(15, code, 1, value, location);
  }
  *location = EndLocation(streamName_);
  return tkEndOfFile;
}

} // namespace pplparserspc
