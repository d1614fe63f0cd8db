#include "console/Scanner.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace consoleparserspc {

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsWord(unsigned char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Decimal point ".", whatever the process locale. from_chars gives the correctly rounded
// value; out of the double's range the C library's answer (infinity or the subnormal/zero).
double ToDouble(std::string_view lexeme) {
  double value = 0.0;
  const auto result = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
  if (result.ec == std::errc()) return value;
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const std::string copy(lexeme);
  return strtod_l(copy.c_str(), nullptr, cLocale);
}

// Rule numbers, in the order that decides between matches of equal length.
enum Rule { kInteger = 1, kString, kReal, kDotReal, kName, kObject, kBlanks, kLineEnd, kOperator, kChar };

} // namespace

std::size_t Scanner::WordLength(std::size_t from) const {
  std::size_t n = from;
  while (IsWord(Peek(n))) ++n;
  return n - from;
}

std::size_t Scanner::NumberLength(bool *real) const {
  std::size_t n = 0;
  while (IsDigit(Peek(n))) ++n;
  *real = false;
  if (Peek(n) == '.' && IsDigit(Peek(n + 1))) {
    // D.D or .D
    n += 1;
    while (IsDigit(Peek(n))) ++n;
    *real = true;
  } else if (n == 0) {
    return 0;
  }
  // An exponent only with digits after it: 12e is the integer 12 and the name e.
  if (Peek(n) == 'e' || Peek(n) == 'E') {
    std::size_t e = n + 1;
    if (Peek(e) == '+' || Peek(e) == '-') ++e;
    if (IsDigit(Peek(e))) {
      while (IsDigit(Peek(e))) ++e;
      n = e;
      *real = true;
    }
  }
  return n;
}

int Scanner::yylex(SConsoleSymbol *value, location *loc) {
  // The parser reuses its look-ahead slot: what the last token left there belongs to the
  // symbol it became.
  *value = SConsoleSymbol();
  for (;;) {
    loc->step();
    if (AtEnd()) {
      Trace(-1, 0);
      return kTokenEndOfFile;
    }
    const unsigned char c = Peek();
    std::size_t length = 1;
    int rule = kChar;
    int code = c;

    if (IsBlank(c)) {
      while (IsBlank(Peek(length))) ++length;
      rule = kBlanks;
    } else if (c == '\n') {
      rule = kLineEnd;
      code = kTokenEndOfLine;
    } else if (IsDigit(c) || (c == '.' && IsDigit(Peek(1)))) {
      bool real = false;
      length = NumberLength(&real);
      rule = real ? (c == '.' ? kDotReal : kReal) : kInteger;
      code = real ? kTokenDouble : kTokenInteger;
      value->number = ToDouble(Lexeme(length));
    } else if (IsLetter(c)) {
      length = 1 + WordLength(1);
      rule = kName;
      code = kTokenVar;
    } else if (c == '.' && IsLetter(Peek(1))) {
      length = 0;
      while (Peek(length) == '.' && IsLetter(Peek(length + 1))) length += 2 + WordLength(length + 2);
      rule = kObject;
      code = kTokenObject;
    } else if (c == '\'') {
      const std::size_t close = text_.find('\'', pos_ + 1);
      if (close != std::string_view::npos) {
        length = close - pos_ + 1;
        rule = kString;
        code = kTokenString;
      }
    } else if ((c == '>' || c == '<' || c == '=' || c == '!') && Peek(1) == '=') {
      length = 2;
      rule = kOperator;
      code = c == '>' ? kTokenGreaterEqual
             : c == '<' ? kTokenLessEqual
             : c == '=' ? kTokenEqual
                        : kTokenNotEqual;
    } else if (c == 0) {
      // A NUL inside the text is a character the parser does not know, not the end.
      code = kTokenUndefined;
    }

    Trace(rule, length);
    if (code == kTokenVar || code == kTokenObject)
      value->text = new std::string(Lexeme(length));
    else if (code == kTokenString)
      value->text = new std::string(Lexeme(length).substr(1, length - 2));
    Advance(length);
    loc->columns(static_cast<int>(length));
    if (rule == kBlanks) continue;
    if (rule == kLineEnd) {
      loc->lines(1);
      loc->step();
    }
    return code;
  }
}

} // namespace consoleparserspc
