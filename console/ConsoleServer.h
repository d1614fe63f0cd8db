// Console execution: runs console texts one at a time in the engine's calculation context and
// routes dotted object paths (".spec.dev.list") to the engine's objects.
#pragma once
#include "console/CalcContext.h"
#include "console/FunctionArgument.h"
#include "console/RValue.h"
#include "platform/rtl/CriticalSection.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace consoleparserspc {

// The engine server derives from this class and gives it the text-command handlers of its
// objects and its log; tests use small fakes. The handlers are called under ConsoleLock and
// lock their objects themselves.
class SConsoleServer {
public:
  // How many tree levels the statements running inside one another (through iff()) may
  // take together; a nested text beyond it stops with "iff: nesting too deep.", so no
  // thread's stack overflows however the nested texts are built.
  static constexpr int kMaxEvaluationDepth = 4000;

  SConsoleServer();
  virtual ~SConsoleServer();
  SConsoleServer(const SConsoleServer &) = delete;
  SConsoleServer &operator=(const SConsoleServer &) = delete;

  // Echoes the text to the log (sender ">", level 4, line by line), parses it and, when the
  // whole text parsed, evaluates its statements in order and posts their output. A thrown
  // console text ("Unknown variable "x"") ends the text with that line; any other exception
  // is logged as "Error '...' during command execution." and never reaches the caller.
  // Always gives no-value.
  SRValue ExecuteConsoleLine(const std::string &text);
  // Hands the rest of `path` after its first element to the object the element names
  // (SPEC, PULSE, DEMON ...); see the keyword table in the source.
  SRValue ObjectCommand(std::string path, CNFunctionArguments &args, std::ostream &out);

  CalcContext Console;
  // Re-entrant: iff() runs a console text inside the running one on the same thread. Taken
  // after ServerLock where both are held, never before it.
  TCriticalSection ConsoleLock; // guards Console and every execution

protected:
  // ".spec..." and ".spectrometer...": the spectrometer's text commands.
  virtual SRValue SpectrometerCommand(std::string path, CNFunctionArguments &args,
                                      std::ostream &out) = 0;
  // ".pulse..." and ".puls...": the pulse configuration of the spectrometer.
  virtual SRValue PulseConfigCommand(std::string path, CNFunctionArguments &args,
                                     std::ostream &out) = 0;
  // ".d..." and ".demon...": the experiment daemon.
  virtual SRValue DaemonCommand(std::string path, CNFunctionArguments &args, std::ostream &out) = 0;
  // One log record; `text` is the finished line, never a format.
  virtual void PostConsoleMessage(const char *sender, int32_t level, const std::string &text) = 0;

private:
  // What one execution works with: its output, its line buffer and its parse driver. One per
  // nesting level, kept from text to text (making them anew costs more than a short text).
  struct SFrame;
  SFrame &Frame();

  std::vector<std::unique_ptr<SFrame>> frames_;
  // Console texts running on this thread inside one another (iff()).
  int executionDepth_ = 0;
  // Tree levels of the statements being evaluated now, nested texts included.
  int evaluationDepth_ = 0;
};

} // namespace consoleparserspc
