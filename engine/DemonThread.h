// The experiment daemon's worker: one per start (single run, tune run or queue run). It runs
// the experiment loop, tells the clients the outcome, keeps the revert copy, puts the
// spectrometer back in its idle arrangement and leaves the daemon in its final state.
// The daemon reaches it only as an SPausableThread (terminate, pause, resume); the run loop
// defines the body.
#pragma once
#include "engine/PausableThread.h"
#include "streams/RunRecords.h"

#include <memory>
#include <string>
#include <vector>

class SAxis;
class SDemon;
class SExperiment;
class SVariable;

class SDemonThread : public SPausableThread {
public:
  using SDetect = ::SDetect;

  // Starts at once; sets the daemon's state to 5 (tune) or 6 (run).
  SDemonThread(SDemon *daemon, bool tune);
  ~SDemonThread() override;

  // Program arguments from the experiment, set before a sequence is interpreted.
  // The first data-table variable of exactly that name takes the value by its own type.
  static void SetProgramArgument(SExperiment &experiment, const std::string &name, double value);
  // The variable's current value under its own name.
  static void SetAxisArgument(SExperiment &experiment, SVariable &variable);
  // Every swept parameter of the axis, in axis order.
  static void SetAxisArguments(SExperiment &experiment, SAxis &axis);

protected:
  void Execute() override;

  SDemon *daemon_ = nullptr;
  // One list per sequence of a shot group.
  std::vector<std::vector<SDetect>> detect_;
  const bool tune_ = false;
};
