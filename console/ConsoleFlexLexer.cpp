#include "console/ConsoleFlexLexer.h"

#include "console/ConsoleError.h"

#include <iostream>
#include <new>
#include <iterator>

namespace consoleparserspc {

ConsoleFlexLexer::ConsoleFlexLexer(std::istream *in, std::ostream *out) : out_(out ? out : &std::cout) {
  std::istream &stream = in ? *in : std::cin;
  try {
    owned_.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  } catch (const std::bad_alloc &) {
    throw SConsoleError("out of dynamic memory in yy_get_next_buffer()");
  } catch (const std::exception &) {
    throw SConsoleError("input in flex scanner failed");
  }
  if (stream.bad()) throw SConsoleError("input in flex scanner failed");
  text_ = owned_;
}

int ConsoleFlexLexer::yylex() {
  std::cerr << "in ConsoleFlexLexer::yylex() !" << std::endl;
  return 0;
}

void ConsoleFlexLexer::Trace(int rule, std::size_t length) const {
  if (!debug_) return;
  if (rule < 0)
    std::cerr << "--(end of buffer or a NUL)\n";
  else
    std::cerr << "--accepting rule " << rule << " (\"" << Lexeme(length) << "\")\n";
}

} // namespace consoleparserspc
