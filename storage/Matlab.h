// Jobs for a running MATLAB-compatible peer: callers submit an experiment (as its TDMS image)
// or a command whose result variable is read back, receive a job number at once, and wait for
// the job; one worker thread, started on the first job, runs the jobs one at a time against
// the automation peer.
#pragma once
#include "ppl/MatlabService.h"
#include "storage/MatlabAutomation.h"
#include "storage/SaveFormat.h"
#include "platform/rtl/Thread.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SExperiment;
class SMatlab;

using SMatlabMatrix = std::vector<std::vector<double>>; // one inner vector per column

struct SMatlabJob {
  uint8_t removeWhenDone = 0; // the worker deletes the job after running it
  uint8_t putData = 0;        // put `data` into `putVariable` before the command
  uint8_t getResult = 0;      // read `getVariable` after the command
  uint8_t done = 0;           // set by the worker when the job has run
  uint8_t reserved = 0;
  uint8_t failed = 0;         // the put, the command or the read failed
  std::string putVariable;
  std::string data; // bytes (a TDMS image)
  std::string command;
  std::string getVariable;
  SMatlabMatrix result;
  uint64_t order = 0; // submission order: the oldest pending job runs first
};

// The worker: starts the peer, runs the initialisation script, then the jobs.
class SMatlabThread : public TThread {
public:
  SMatlabThread(SMatlab *owner, std::string initScript, std::string closeScript = {});
  ~SMatlabThread() override;

  // Whether a peer exists afterwards; with the test its "a = 2 + 2;" check runs.
  bool StartEngine(bool test);
  // Runs a command; an output with "?" is logged. False when the command failed (the call
  // threw, or the peer answered with an error "??? ...").
  bool RunCommand(const std::string &text);
  bool PutWorkspaceData(const std::string &name, const std::string &bytes);
  // False when nothing was read (no peer, a failed call, more than two dimensions).
  bool GetWorkspaceData(const std::string &name, SMatlabMatrix &matrix);

protected:
  void Execute() override;

private:
  SMatlab *owner_;
  std::string initScript_;
  std::string closeScript_;
  std::string script_; // not used
  std::unique_ptr<SMatlabAutomation> automation_;
  SMatlabJob job_;
  int jobId_ = -1;
};

class SMatlab : public SMatlabService {
public:
  using Factory = std::function<std::unique_ptr<SMatlabAutomation>()>;
  // factory: makes the automation peer (the Octave stand-in by default).
  explicit SMatlab(Factory factory = CreateMatlabAutomation);
  ~SMatlab() override;
  SMatlab(const SMatlab &) = delete;
  SMatlab &operator=(const SMatlab &) = delete;

  // The experiment's TDMS image goes into `variable`, then the command runs. -1 when the
  // image could not be made.
  int SubmitExperiment(const std::string &variable, SExperiment &e, const std::string &command,
                       bool removeWhenDone);
  // Runs the command, then reads `variable` back.
  int FetchVariable(const std::string &command, const std::string &variable);
  // True when the job finished with its data. A failed job gives false at once; a job whose
  // wait timed out is removed when it finishes.
  bool WaitForJob(int job, int timeoutMs) override;
  // Copies the job's result and removes the job; nothing when the job is missing.
  void GetResult(int job, SMatlabMatrix &matrix);

  // Used by the worker; each does nothing when the job is missing.
  void SetResult(int job, const SMatlabMatrix &matrix);
  void MarkDone(int job, bool failed = false);
  void RemoveJob(int job);

  int NewJobId(); // call with the lock held
  void StartWorker();
  void Wake();

  // The checks WaitForJob makes, 20 ms apart, for a time-out.
  static int WaitChecks(int timeoutMs);

  // The service the pulse patterns use.
  int SubmitScript(const std::string &script, const std::string &variable) override {
    return FetchVariable(script, variable);
  }
  void GetJobData(int job, SMatlabMatrix &columns) override { GetResult(job, columns); }

  SSaveFormat saveFormat;  // for the TDMS image
  std::string initScript;  // run once when a worker starts
  std::string closeScript; // run before the worker ends its peer
  // Both texts, for a link that other threads submit to: the next worker started takes them.
  void SetScripts(const std::string &opening, const std::string &closing);

  bool HasJob(int job);
  std::size_t JobCount();

private:
  friend class SMatlabThread;
  // Worker side: waits for the oldest pending job and copies it; false when terminated.
  bool TakeJob(SMatlabThread &worker, int &id, SMatlabJob &job);
  void FinishJob(int id, const SMatlabJob &job);
  // The peer could not start: every pending job fails and the next submission starts a
  // fresh worker.
  void FailPending();
  int Submit(SMatlabJob job);

  Factory factory_;
  std::mutex lock_;
  std::condition_variable wake_;     // new work, or the worker is asked to stop
  std::condition_variable finished_; // a job is done
  std::unique_ptr<SMatlabThread> worker_;
  bool workerEnded_ = false;
  std::map<int, SMatlabJob> jobs_;
  int nextId_ = 0;
  uint64_t nextOrder_ = 0;
};
