/*
 * Loads the input and moves the read position over accepted matches, keeping the line and column
 * counters in step so that an accepted match and the end of the input get their locations.
 */
#include "ppl/PPLFlexLexer.h"

#include <iostream>
#include <iterator>

namespace pplparserspc {

PPLFlexLexer::PPLFlexLexer(std::istream *in) {
  if (in) buffer_.assign(std::istreambuf_iterator<char>(*in), std::istreambuf_iterator<char>());
  // Set after buffer_ is filled, since the view would not follow a reallocation.
  text_ = buffer_;
}

std::string_view PPLFlexLexer::Accept(int rule, std::size_t length, const std::string *streamName,
                                      SPPLLocation *location) {
  const std::string_view matched = text_.substr(pos_, length);
  if (debug_) std::cerr << "--accepting rule " << rule << " (\"" << matched << "\")\n";
  const int beginColumn = column_;
  const std::size_t lastNewline = matched.rfind('\n');
  if (lastNewline == std::string_view::npos) {
    column_ += static_cast<int>(matched.size());
  } else {
    for (char c : matched)
      if (c == '\n') ++line_;
    // Counts from the last newline: a match of 5 characters with its newline at index 2 leaves the
    // next column at 3.
    column_ = static_cast<int>(matched.size() - lastNewline);
  }
  pos_ += matched.size();
  location->begin = {streamName, line_, beginColumn};
  location->end = {streamName, line_, beginColumn + static_cast<int>(matched.size()) - 1};
  return matched;
}

SPPLLocation PPLFlexLexer::EndLocation(const std::string *streamName) const {
  SPPLLocation at;
  at.begin = {streamName, line_, column_};
  at.end = at.begin;
  return at;
}

} // namespace pplparserspc
