// Compiles pulse-program text for the language tests, the way the compiler sets up a run.
#pragma once

#include "ppl/PPLContext.h"
#include "ppl/PPLDriver.h"
#include "ppl/PPLListing.h"

#include <string>
#include <utility>
#include <vector>

namespace ppltest {

// Keeps the context and copies of the driver's results, so tests can inspect them after the driver
// is gone.
struct SCompiled {
  pplparserspc::SPPLContext Context;
  bool Accepted = false;
  int Errors = 0;
  std::string Messages;

  // Instruction texts without their indexes.
  std::vector<std::string> Code() const {
    std::vector<std::string> lines;
    const auto names = Context.PulseCommandNames();
    for (const auto &c : Context.Code) lines.push_back(pplparserspc::InstructionText(c, Context.Data(), names));
    return lines;
  }
  const pplparserspc::SPPLVariable &Data(int address) const {
    return Context.Data()[static_cast<std::size_t>(address)];
  }
};

using SCommands = std::vector<std::pair<std::string, int>>;

// Commands and the predefined "triggers" must be registered before parsing; this order is what
// makes "INT triggers" a redefinition. The driver works on the context inside the returned object,
// so the compiled code and data end up there.
inline SCompiled Compile(const std::vector<std::string> &lines, const SCommands &commands = {}) {
  SCompiled out;
  for (const auto &[name, args] : commands) out.Context.AddPulseCommand(name, args);
  out.Context.AddNamedVariable("triggers", 0x4002);
  pplparserspc::SPPLDriver driver(out.Context);
  out.Accepted = driver.parse_string(lines, "stream input");
  out.Errors = driver.ErrorCount();
  out.Messages = driver.Messages();
  return out;
}

} // namespace ppltest
