// The experiment daemon's worker: one per start (single run, tune run or queue run). It runs
// the experiment loop, tells the clients the outcome, keeps the revert copy, puts the
// spectrometer back in its idle arrangement and leaves the daemon in its final state.
// The daemon reaches it only as an SPausableThread (terminate, pause, resume); the run loop
// defines the body.
#pragma once
#include "engine/PausableThread.h"
#include "streams/RunRecords.h"

#include <memory>
#include <vector>

class SDemon;

class SDemonThread : public SPausableThread {
public:
  using SDetect = ::SDetect;

  // Starts at once; sets the daemon's state to 5 (tune) or 6 (run).
  SDemonThread(SDemon *daemon, bool tune);
  ~SDemonThread() override;

protected:
  void Execute() override;

  SDemon *daemon_ = nullptr;
  // One list per sequence of a shot group.
  std::vector<std::vector<SDetect>> detect_;
  const bool tune_ = false;
};
