#include "ppl/PPLScanner.h"

#include "ppl/PPLContext.h"
#include "ppl/PPLDriver.h"

#include <iostream>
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

// Only all upper or all lower case spellings are keywords.
int KeywordCode(std::string_view word) {
  for (const auto &k : kKeywords)
    if (word == k.Lower || (!k.Upper.empty() && word == k.Upper)) return k.Code;
  return 0;
}

struct SUnit {
  std::string_view Text;
  int Code;
};

// Longer spellings first, so the first match is the longest.
constexpr SUnit kUnits[] = {
    {"kHz", tkLITERAL_FREQUENCY}, {"MHz", tkLITERAL_FREQUENCY}, {"GHz", tkLITERAL_FREQUENCY},
    {"deg", tkLITERAL_PHASE},     {"Hz", tkLITERAL_FREQUENCY},  {"ks", tkLITERAL_TIME},
    {"ms", tkLITERAL_TIME},       {"us", tkLITERAL_TIME},       {"ns", tkLITERAL_TIME},
    {"ps", tkLITERAL_TIME},       {"s", tkLITERAL_TIME},
};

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
    : context_(context), streamName_(streamName) {
  if (in) text_.assign(std::istreambuf_iterator<char>(*in), std::istreambuf_iterator<char>());
}

void SPPLScanner::Advance(std::size_t length, std::size_t newlines, std::size_t afterLastNewline) {
  pos_ += length;
  if (newlines) {
    line_ += static_cast<int>(newlines);
    column_ = static_cast<int>(afterLastNewline) + 1;
  } else {
    column_ += static_cast<int>(length);
  }
}

int SPPLScanner::Token(int rule, int code, std::size_t length, int *value, SPPLLocation *location) {
  const std::string_view matched(text_.data() + pos_, length);
  if (debug_) std::cerr << "--accepting rule " << rule << " (\"" << matched << "\")\n";
  std::size_t newlines = 0, after = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (matched[i] == '\n') {
      ++newlines;
      after = length - i - 1;
    }
  }
  const int beginColumn = column_;
  Advance(length, newlines, after);
  if (code < 0) return code; // no token
  location->begin = {streamName_, line_, beginColumn};
  location->end = {streamName_, line_, beginColumn + static_cast<int>(length) - 1};
  const std::string text(matched);
  if (code == tkIDENT) {
    *value = context_.AddIdentifier(text);
  } else if (code == tkLITERAL_BOOL) {
    *value = context_.AddTypedVariable(text, vtBool | vfLiteral, (text[0] == 'T' || text[0] == 't') ? 1.0 : 0.0);
  } else if (int typeWord = LiteralTypeWord(code)) {
    *value = context_.AddConstant(text, typeWord, text);
  }
  return code;
}

// Length of the integer or real at `at` (which holds a digit).
std::size_t SPPLScanner::NumberLength(std::size_t at, bool *isReal) const {
  const std::size_t n = text_.size();
  std::size_t i = at;
  while (i < n && IsDigit(text_[i])) ++i;
  *isReal = false;
  if (i + 1 < n && text_[i] == '.' && IsDigit(text_[i + 1])) {
    *isReal = true;
    i += 1;
    while (i < n && IsDigit(text_[i])) ++i;
  }
  if (i < n && (text_[i] == 'e' || text_[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (text_[j] == '+' || text_[j] == '-')) ++j;
    if (j < n && IsDigit(text_[j])) {
      while (j < n && IsDigit(text_[j])) ++j;
      *isReal = true;
      i = j;
    }
  }
  return i - at;
}

int SPPLScanner::UnitAt(std::size_t at, std::size_t *length) const {
  const std::string_view rest(text_.data() + at, text_.size() - at);
  for (const auto &u : kUnits)
    if (rest.substr(0, u.Text.size()) == u.Text) {
      *length = u.Text.size();
      return u.Code;
    }
  return 0;
}

int SPPLScanner::yylex(int *value, SPPLLocation *location) {
  *value = 0;
  const std::size_t n = text_.size();
  while (pos_ < n) {
    const char c = text_[pos_];
    const char next = pos_ + 1 < n ? text_[pos_ + 1] : '\0';
    if (c == '%' && next == '%') {
      std::size_t nl = text_.find('\n', pos_ + 2);
      Token(1, -1, nl == std::string::npos ? n - pos_ : nl - pos_ + 1, value, location);
      continue;
    }
    if (c == '\n') {
      Token(2, -1, 1, value, location);
      continue;
    }
    if (c == '%') {
      std::size_t j = pos_ + 1;
      while (j < n && (IsIdentChar(text_[j]) || text_[j] == ' ')) ++j;
      if (j < n && text_[j] == '%') {
        Token(3, -1, j - pos_ + 1, value, location);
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
      std::size_t j = pos_ + 1;
      while (j < n && IsIdentChar(text_[j])) ++j;
      const std::string_view word(text_.data() + pos_, j - pos_);
      if (int code = KeywordCode(word)) return Token(5, code, word.size(), value, location);
      if (word == "TRUE" || word == "true" || word == "FALSE" || word == "false")
        return Token(6, tkLITERAL_BOOL, word.size(), value, location);
      return Token(13, tkIDENT, word.size(), value, location);
    }
    if (IsDigit(c)) {
      bool isReal = false;
      const std::size_t length = NumberLength(pos_, &isReal);
      std::size_t unitLength = 0;
      if (int code = UnitAt(pos_ + length, &unitLength)) {
        const int rule = code == tkLITERAL_TIME ? 9 : code == tkLITERAL_FREQUENCY ? 10 : 11;
        return Token(rule, code, length + unitLength, value, location);
      }
      return isReal ? Token(8, tkLITERAL_REAL, length, value, location)
                    : Token(7, tkLITERAL_INT, length, value, location);
    }
    if (c == '\'') {
      std::size_t close = text_.find('\'', pos_ + 1);
      if (close != std::string::npos) return Token(12, tkLITERAL_STRING, close - pos_ + 1, value, location);
      return Token(15, '\'', 1, value, location);
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      Token(14, -1, 1, value, location);
      continue;
    }
    // A NUL must not read as the end of the input.
    const int code = c == '\0' ? static_cast<int>(tkUndefined) : static_cast<unsigned char>(c);
    return Token(15, code, 1, value, location);
  }
  location->begin = {streamName_, line_, column_};
  location->end = location->begin;
  return tkEndOfFile;
}

} // namespace pplparserspc
