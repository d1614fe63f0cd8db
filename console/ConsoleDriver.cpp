#include "console/ConsoleDriver.h"

#include "console/ConsoleGrammar.hh"
#include "console/Scanner.h"

namespace consoleparserspc {

SConsoleDriver::SConsoleDriver(CalcContext &c, SConsoleServer *s) : server(s), context(&c) {}

SConsoleDriver::~SConsoleDriver() = default;

void SConsoleDriver::Reset() {
  messageStream.str(std::string());
  messageStream.clear();
}

bool SConsoleDriver::parse_stream(std::istream &in, const std::string &name) {
  streamName = name;
  Scanner source(&in);
  return Run(source);
}

bool SConsoleDriver::parse_string(const std::string &text, const std::string &name) {
  streamName = name;
  Scanner source(text);
  return Run(source);
}

bool SConsoleDriver::Run(Scanner &source) {
  source.set_debug(traceScanner);
  struct SReset {
    SConsoleDriver &driver;
    ~SReset() { driver.scanner = nullptr; }
  } reset{*this};
  scanner = &source;
  if (!parser_) parser_ = std::make_unique<Parser>(*this);
  parser_->set_debug_level(traceParser ? 1 : 0);
  return parser_->parse() == 0;
}

int SConsoleDriver::Lex(SConsoleSymbol *value, location *loc, std::size_t stackSize) {
  const int code = scanner->yylex(value, loc);
  if (stackSize <= kMaxParserStack) return code;
  if (code == kTokenString || code == kTokenVar || code == kTokenObject) {
    delete value->text;
    value->text = nullptr;
  }
  error(*loc, "expression nested too deeply");
  return Parser::token::YYerror;
}

void SConsoleDriver::error(const location &loc, const std::string &message) {
  messageStream << loc << ": " << message << '\n';
}

} // namespace consoleparserspc
