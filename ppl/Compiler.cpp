/*
 * Turns an experiment's text into code by running the parser over one reused context, then hands
 * the result to the experiment's program. The pulse command table stays in that context from one
 * compilation to the next, while data, names and code are wiped before and after each. Table
 * changes and compilations share one lock, so a command's index cannot shift while code that uses
 * it is being emitted.
 */
#include "ppl/Compiler.h"

#include "core/MailBox.h"
#include "experiment/Experiment.h"
#include "ppl/PPLDriver.h"

#include <mutex>
#include <sstream>

using namespace pplparserspc;

namespace {
constexpr const char *kSender = "SCompiler";
// "triggers" is data entry 0 of every program: an assigned int the run loop sets.
constexpr int kTriggersType = vfAssigned | vtInt;
} // namespace

SCompiler::~SCompiler() { Clear(); }

bool SCompiler::AddPulseCommand(const std::string &name, int maxArguments) {
  std::lock_guard<TCriticalSection> guard(lock_);
  return context_.AddPulseCommand(name, maxArguments);
}

// Drops the command table only; the context's own Clear does the reverse and keeps it.
void SCompiler::Clear() {
  std::lock_guard<TCriticalSection> guard(lock_);
  context_.ClearPulseCommands();
}

int SCompiler::PulseCommandCount() {
  std::lock_guard<TCriticalSection> guard(lock_);
  return static_cast<int>(context_.PulseCommands().size());
}

int SCompiler::DefineVariable(const std::string &name, int typeWord) {
  std::lock_guard<TCriticalSection> guard(lock_);
  return context_.AddNamedVariable(name, typeWord);
}

bool SCompiler::Compile(SExperiment &experiment) {
  SExperimentLock experimentGuard(experiment);
  std::lock_guard<TCriticalSection> guard(lock_);
  SMailBox *log = GetMailBox();

  if (experiment.programText.empty()) {
    // An emptied program must not leave the previous code running as if it were compiled.
    context_.Clear();
    context_.AddNamedVariable("triggers", kTriggersType);
    context_.Compiled = true;
    experiment.program.Assign(context_);
    context_.Clear();
    experiment.programCompiled = true;
    return true;
  }

  context_.Compiled = true;
  SPPLDriver driver(context_);
  context_.Clear();
  // Added straight after the wipe and before parsing, so that it gets address 0.
  context_.AddNamedVariable("triggers", kTriggersType);

  bool compiled = false;
  // An exception leaving here would skip the assignments at the end, and the experiment would keep
  // its former program and compiled flag.
  try {
    compiled = driver.parse_string(experiment.programText, "stream input");
  } catch (const std::exception &e) {
    const std::string what = e.what() ? e.what() : "";
    if (what.empty())
      driver.MessageStream() << "Critical parser error.\n";
    else
      driver.MessageStream() << "Critical parser error:" << what << "\n";
    compiled = false;
  } catch (...) {
    driver.MessageStream() << "Critical parser error.\n";
    compiled = false;
  }

  std::istringstream messages(driver.Messages());
  for (std::string line; std::getline(messages, line);)
    log->Post(kSender, mlNotice, "%s", line.c_str());

  // Code generation reports an error such as an undefined variable and carries on, so the parser
  // can reach the end of a text whose code is unusable.
  if (driver.ErrorCount() != 0)
    compiled = false;
  context_.Compiled = compiled;
  SVirtMashineProgram &program = experiment.program;
  program.Assign(context_);
  context_.Clear();

  // Tested once up front, which spares formatting every entry and instruction when echo is
  // filtered out.
  if (log->PassesFilter(kSender, mlEcho)) {
    log->Post(kSender, mlEcho, "%s", "Data");
    for (std::size_t i = 0; i < program.Variables.size(); ++i)
      log->Post(kSender, mlEcho, "%s", program.FormatVariable(static_cast<int>(i)).c_str());
    log->Post(kSender, mlEcho, "%s", "Code");
    for (std::size_t i = 0; i < program.Code.size(); ++i)
      log->Post(kSender, mlEcho, "%s",
                program.FormatCommand(static_cast<int>(i), program.Code[i]).c_str());
  }
  if (compiled)
    log->Post(kSender, mlNotice, "%s is compiled.", experiment.GetName());
  else
    log->Post(kSender, mlError, "%s compilation failed", experiment.GetName());
  experiment.programCompiled = compiled;
  return compiled;
}
