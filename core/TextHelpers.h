// Text helpers shared by the whole system: splitting and joining, small parsers, name splitting.
#pragma once
#include "core/HexText.h"

#include <string>
#include <string_view>
#include <vector>

// Cuts `text` at any of the `separators` into `out` (emptied first). Leading blanks of each piece
// are dropped, trailing ones kept, empty pieces kept. A separator preceded by the escape
// character (the first of `escape`, when it is 1..127) is kept in the piece and the escape
// removed. `out` is filled up with empty items to `minimum`; returns the number of real pieces
// (with no separators: the whole text is one piece and the filled-up size is returned).
int SplitString(const std::string &text, std::vector<std::string> &out, int minimum,
                const std::string &separators, const std::string &escape);
std::string JoinStrings(const std::vector<std::string> &items, const std::string &separator);
// One item per line ("\n" or "\r\n"); empty lines only with keepEmpty. An empty text leaves
// `out` as it was and returns 0; otherwise returns the size of `out`.
int SplitLines(const std::string &text, std::vector<std::string> &out, bool keepEmpty);
// Hands each line of `text` to `line` (a std::string_view), cut as SplitLines cuts them,
// without copying.
template <class F> void ForEachLine(std::string_view text, bool keepEmpty, F &&line) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::size_t len = end - pos;
    if (len && text[end - 1] == '\r')
      --len;
    if (len || keepEmpty)
      line(text.substr(pos, len));
    pos = end + 1;
  }
}
std::string JoinLines(const std::vector<std::string> &items);
// The text with every CR and LF as a blank, for a value that must stay on one line of a text
// file; `changed` tells whether there were any.
std::string ToSingleLine(const std::string &text, bool &changed);

// Character by character, no code-page conversion.
std::wstring ToWideString(const std::string &s);
std::string ToNarrowString(const std::wstring &s);
std::string IntToString(int v);
std::string UIntToString(unsigned v);

// Substring search, case-sensitive: "TRUE", "1", "YES", "ON" give true, then "FALSE", "0", "NO",
// "OFF" give false, else `def` ("10" and "NONE" are true).
bool ParseBool(const char *text, bool def);
// ParseBool of the upper-cased text.
bool ParseBoolString(const std::string &text, bool def);
// A number without unit, truncated toward zero. Throws EConvertError.
int ParseIntValue(const std::string &text, int &prefix);

// "left@right": without '@' both outputs stay unchanged.
void SplitAtSign(const std::string &text, std::string &right, std::string &left);
// "index@middle@tail"; without '@' both names become empty and the index -1.
void SplitIndexedName(const std::string &text, std::string &tail, std::string &middle, int &index);
// Pieces 3, 2, 1, 0 of the text cut at '@'.
void SplitFourAtSign(const std::string &text, std::string &p3, std::string &p2, std::string &p1,
                     std::string &p0);
// The field between the first and the next '.'; `path` keeps the rest from that '.' on.
// ".spec.dev.list" gives "spec" and leaves ".dev.list".
std::string ExtractDotField(std::string &path);
// White space and punctuation become 'A'.
std::string MakeIdentifier(const std::string &text);
// The shortest text that reads back to the same double ("." whatever the locale); values that
// fit six significant digits come out as the default stream form ("%g") would write them.
std::string RoundTripText(double x);
