// The engine's pulse program compiler: compiles an experiment's program text into its
// compiled program against the registered pulse commands, and logs messages and listing.
#pragma once
#include "platform/rtl/CriticalSection.h"
#include "ppl/PPLContext.h"

#include <string>

class SExperiment;

class SCompiler {
public:
  SCompiler() = default;
  ~SCompiler();
  SCompiler(const SCompiler &) = delete;
  SCompiler &operator=(const SCompiler &) = delete;

  // The pulse command table; changes wait for a running compilation to finish.
  bool AddPulseCommand(const std::string &name, int maxArguments);
  void Clear();
  // How many pulse commands are registered.
  int PulseCommandCount();
  int DefineVariable(const std::string &name, int typeWord);

  // True when the program compiled without error. The experiment's compiled program is
  // replaced in every case, also by an empty one for an empty text. Takes the experiment's
  // lock before the compiler's.
  bool Compile(SExperiment &experiment);

private:
  TCriticalSection lock_; // guards context_ for a whole compilation and every table change
  pplparserspc::SPPLContext context_;
};
