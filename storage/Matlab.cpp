/*
 * Runs commands in a MATLAB session through a list of jobs served by one worker thread. Callers
 * add a job under lock_ and get its id; the worker copies the oldest unfinished job, sends its
 * data, runs its command, fetches its result and writes the outcome back to the list. wake_ tells
 * the worker about new jobs, finished_ tells waiting callers about settled ones. A caller normally
 * submits, waits with WaitForJob and then takes the matrix with GetResult, which also erases the
 * job. A worker whose session will not start fails the waiting jobs and is replaced at the next
 * submission.
 */
#include "storage/Matlab.h"

#include "core/MailBox.h"
#include "storage/TdmsExport.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <sstream>

namespace {

template <typename... A> void Log(const char *sender, int32_t level, const char *format, A... args) {
  if (SMailBox *mb = GetMailBox())
    mb->Post(sender, level, format, args...);
}

bool IsErrorOutput(const std::string &out) { return out.rfind("??? ", 0) == 0; }

} // namespace

// ---- worker ----

SMatlabThread::SMatlabThread(SMatlab *owner, std::string initScript, std::string closeScript)
    : TThread(false), owner_(owner), initScript_(std::move(initScript)), closeScript_(std::move(closeScript)) {
  // Comes last because Execute uses owner_ and the scripts, which are initialised after the
  // TThread base.
  StartIfRequested();
}

// Takes the owner's lock_, so whoever destroys a worker must not hold it. Terminate comes before
// the locked notify: the worker then either sees the flag at its next test or is already waiting
// and gets woken. The join must finish here, while the members Execute uses still exist.
SMatlabThread::~SMatlabThread() {
  Terminate();
  {
    std::lock_guard<std::mutex> g(owner_->lock_);
    owner_->wake_.notify_all();
  }
  WaitFor();
}

// On true, automation_ is set. With `test`, a trial command must succeed first: a peer created in
// this call that fails it ends the attempt, while one that existed before is replaced once by a
// fresh peer, which is accepted untested.
bool SMatlabThread::StartEngine(bool test) {
  bool existed = automation_ != nullptr;
  for (;;) {
    if (!automation_) {
      try {
        automation_ = owner_->factory_ ? owner_->factory_() : nullptr;
      } catch (const std::exception &) {
        automation_.reset();
      }
      if (!automation_) {
        Log("SMatlab", mlNotice, "Connection is not established. Unknown error.");
        return false;
      }
    }
    if (!test)
      return true;
    try {
      automation_->Execute("a = 2 + 2;");
      Log("MATLAB", mlNotice, "MATLAB engine is activated.");
      return true;
    } catch (const std::exception &) {
      automation_.reset();
      if (!existed)
        return false;
      existed = false; // once more with a fresh peer, without the test
      test = false;
    }
  }
}

// Empty text succeeds without touching the peer, so a job may carry data or a fetch alone.
bool SMatlabThread::RunCommand(const std::string &text) {
  if (text.empty())
    return true;
  if (!automation_ && !StartEngine(true))
    return false;
  try {
    const std::string out = automation_->Execute(text);
    // A question mark anywhere in the output is logged, but the command fails just when the output
    // starts with the error prefix.
    if (out.find('?') != std::string::npos)
      Log("SMatlab", mlWarning, "MATLAB: %s.", out.c_str());
    return !IsErrorOutput(out);
  } catch (const std::exception &x) {
    Log("SMatlab", mlNotice, "MATLAB: %s.", x.what());
    return false;
  }
}

bool SMatlabThread::PutWorkspaceData(const std::string &name, const std::string &bytes) {
  if (!automation_ && !StartEngine(true))
    return false;
  try {
    automation_->PutWorkspaceData(name, "base", bytes);
    return true;
  } catch (const std::exception &x) {
    Log("SMatlab", mlNotice, "MATLAB: %s.", x.what());
    return false;
  }
}

// The matrix is indexed by column, then row. It is emptied first, so a failed fetch leaves no old
// values behind.
bool SMatlabThread::GetWorkspaceData(const std::string &name, SMatlabMatrix &matrix) {
  matrix.clear();
  if (!automation_ && !StartEngine(true))
    return false;
  try {
    SWorkspaceValue v;
    automation_->GetWorkspaceData(name, "base", v);
    const std::size_t d = v.dims.size();
    if (d > 2) {
      Log("SMatlab", mlNotice, "MATLAB: only 2D arrays are supported ndim=%d.", static_cast<int>(d));
      return false;
    }
    if (d == 0)
      return false;
    // A one-dimensional value is one column.
    const std::size_t rows = v.dims[0], columns = d == 2 ? v.dims[1] : 1;
    // Guards rows * columns against overflow; the exception ends in the handler below and becomes
    // an ordinary failure.
    if (rows != 0 && columns > SIZE_MAX / rows)
      throw std::length_error("array too large");
    matrix.assign(columns, std::vector<double>(rows, 0.0));
    // The values lie column after column: for 3 rows and 2 columns, values 3 to 5 go to matrix[1].
    // A value of another type, or with too few numbers, keeps its shape but stays filled with
    // zeros and still counts as success.
    if (v.elementType == 5 && v.values.size() >= rows * columns)
      for (std::size_t c = 0; c < columns; ++c)
        std::copy_n(v.values.begin() + static_cast<std::ptrdiff_t>(c * rows), rows, matrix[c].begin());
    return true;
  } catch (const std::exception &x) {
    matrix.clear();
    Log("SMatlab", mlNotice, "MATLAB: %s.", x.what());
    return false;
  }
}

void SMatlabThread::Execute() {
  if (!StartEngine(true)) {
    owner_->FailPending();
    return;
  }
  RunCommand(initScript_);
  // Sending, command and fetch form a chain: once one fails, the later ones are skipped and the
  // job is reported as failed.
  while (owner_->TakeJob(*this, jobId_, job_)) {
    bool ok = true;
    if (job_.putData)
      ok = PutWorkspaceData(job_.putVariable, job_.data);
    // The bytes have been sent, so their memory is released before a command that may run for
    // long.
    job_.data.clear();
    job_.data.shrink_to_fit();
    if (ok)
      ok = RunCommand(job_.command);
    if (ok && job_.getResult)
      ok = GetWorkspaceData(job_.getVariable, job_.result);
    job_.failed = ok ? 0 : 1;
    owner_->FinishJob(jobId_, job_);
    job_ = SMatlabJob();
    jobId_ = -1;
  }
  // Without the test for a peer, RunCommand would start one just to run the closing script.
  if (automation_ && !closeScript_.empty())
    RunCommand(closeScript_);
  automation_.reset();
}

// ---- job list ----

SMatlab::SMatlab(Factory factory) : factory_(std::move(factory)) {}

SMatlab::~SMatlab() {
  std::unique_ptr<SMatlabThread> w;
  {
    std::lock_guard<std::mutex> g(lock_);
    // Moved out under the lock but destroyed after it, because the worker's destructor locks lock_
    // itself.
    w = std::move(worker_);
  }
  w.reset(); // terminates, wakes and joins it
}

// Needs lock_ held. Ids restart at 0 after INT_MAX, so one still in the list is skipped; -1 is
// left out because SubmitExperiment returns it for failure.
int SMatlab::NewJobId() {
  for (;;) {
    const int id = nextId_;
    nextId_ = nextId_ == INT_MAX ? 0 : nextId_ + 1;
    if (id != -1 && !jobs_.count(id))
      return id;
  }
}

int SMatlab::Submit(SMatlabJob job) {
  int id;
  {
    std::lock_guard<std::mutex> g(lock_);
    id = NewJobId();
    // Since ids can wrap, this counter and not the id decides which job is oldest. The job is
    // listed before the worker starts, so it is either run or settled by FailPending.
    job.order = nextOrder_++;
    jobs_.emplace(id, std::move(job));
  }
  StartWorker();
  Wake();
  return id;
}

int SMatlab::SubmitExperiment(const std::string &variable, SExperiment &e, const std::string &command,
                              bool removeWhenDone) {
  std::ostringstream image;
  SSaveFormat format;
  {
    // The format is copied so that lock_ is not held during the export, which runs in the caller's
    // thread.
    std::lock_guard<std::mutex> g(lock_);
    format = saveFormat;
  }
  bool exported = false;
  try {
    exported = TdmsExportExperiment(e, image, format, false, true);
  } catch (const std::exception &x) {
    Log("SMatlab", mlNotice, "MATLAB: %s.", x.what());
  }
  if (!exported) {
    Log("SMatlab", mlNotice, "MATLAB: the experiment could not be exported.");
    return -1;
  }
  SMatlabJob job;
  job.removeWhenDone = removeWhenDone ? 1 : 0;
  job.putData = 1;
  job.putVariable = variable;
  job.data = std::move(image).str();
  job.command = command;
  return Submit(std::move(job));
}

int SMatlab::FetchVariable(const std::string &command, const std::string &variable) {
  SMatlabJob job;
  job.getResult = 1;
  job.command = command;
  job.getVariable = variable;
  return Submit(std::move(job));
}

// Turns the timeout into checks 20 ms apart: 500 gives 25, anything below 40 gives 1, and 60000 is
// capped at 1000, about 20 seconds.
int SMatlab::WaitChecks(int timeoutMs) { return std::max(1, std::min(timeoutMs / 20, 1000)); }

// False means that the job failed, timed out or is not in the list. A single check answers at once
// without waiting.
bool SMatlab::WaitForJob(int job, int timeoutMs) {
  const int n = WaitChecks(timeoutMs);
  std::unique_lock<std::mutex> g(lock_);
  for (int i = 0;; ++i) {
    // Looked up anew on each pass, because the lock is released during the wait and the job may be
    // erased meanwhile.
    auto it = jobs_.find(job);
    if (it == jobs_.end())
      return false;
    if (it->second.done)
      return !it->second.failed;
    if (i + 1 >= n) {
      it->second.removeWhenDone = 1; // nobody waits for it any more
      return false;
    }
    finished_.wait_for(g, std::chrono::milliseconds(20), [&] {
      auto j = jobs_.find(job);
      return j == jobs_.end() || j->second.done;
    });
  }
}

// An unknown id leaves `matrix` as it was.
void SMatlab::GetResult(int job, SMatlabMatrix &matrix) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = jobs_.find(job);
  if (it == jobs_.end())
    return;
  matrix = std::move(it->second.result);
  jobs_.erase(it);
}

void SMatlab::SetResult(int job, const SMatlabMatrix &matrix) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = jobs_.find(job);
  if (it != jobs_.end())
    it->second.result = matrix;
}

void SMatlab::MarkDone(int job, bool failed) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = jobs_.find(job);
  if (it == jobs_.end())
    return;
  it->second.done = 1;
  it->second.failed = failed ? 1 : 0;
  it->second.data.clear();
  it->second.data.shrink_to_fit();
  finished_.notify_all();
}

void SMatlab::RemoveJob(int job) {
  std::lock_guard<std::mutex> g(lock_);
  jobs_.erase(job);
  // Waiters wake, no longer find the job and return false. If the worker is running it, FinishJob
  // later drops the result.
  finished_.notify_all();
}

// A worker copies the scripts when it is created, so a change reaches the next worker, not the
// running one.
void SMatlab::SetScripts(const std::string &opening, const std::string &closing) {
  std::lock_guard<std::mutex> g(lock_);
  initScript = opening;
  closeScript = closing;
}

void SMatlab::StartWorker() {
  std::unique_ptr<SMatlabThread> ended;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (worker_ && !workerEnded_)
      return;
    // A worker whose peer would not start has left its loop: a fresh one tries again.
    ended = std::move(worker_);
    // Cleared under the lock before the new thread exists, so it cannot overwrite the flag that
    // this thread's own FailPending may set.
    workerEnded_ = false;
    worker_ = std::make_unique<SMatlabThread>(this, initScript, closeScript);
  }
  ended.reset(); // only joins it
}

void SMatlab::Wake() {
  // Holding the lock keeps the notification from falling between TakeJob's search and its wait.
  std::lock_guard<std::mutex> g(lock_);
  wake_.notify_all();
}

bool SMatlab::HasJob(int job) {
  std::lock_guard<std::mutex> g(lock_);
  return jobs_.count(job) != 0;
}

std::size_t SMatlab::JobCount() {
  std::lock_guard<std::mutex> g(lock_);
  return jobs_.size();
}

// Blocks until there is a job, and returns false just on termination, which is tested first: jobs
// still waiting at shutdown are not run. The taken job stays listed as not done, so callers can
// still find it.
bool SMatlab::TakeJob(SMatlabThread &worker, int &id, SMatlabJob &job) {
  std::unique_lock<std::mutex> g(lock_);
  for (;;) {
    if (worker.Terminated())
      return false;
    auto oldest = jobs_.end();
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
      if (!it->second.done && (oldest == jobs_.end() || it->second.order < oldest->second.order))
        oldest = it;
    if (oldest != jobs_.end()) {
      id = oldest->first;
      job = oldest->second;
      oldest->second.data.clear(); // the worker's copy holds the bytes now
      oldest->second.data.shrink_to_fit();
      return true;
    }
    wake_.wait_for(g, std::chrono::milliseconds(200));
  }
}

void SMatlab::FinishJob(int id, const SMatlabJob &job) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = jobs_.find(id);
  if (it == jobs_.end())
    return; // the caller took it back meanwhile
  it->second.result = job.result;
  it->second.done = 1;
  it->second.failed = job.failed;
  // Both flags count: WaitForJob may have set the listed one on a timeout after the worker made
  // its copy.
  if (it->second.removeWhenDone || job.removeWhenDone)
    jobs_.erase(it);
  finished_.notify_all();
}

void SMatlab::FailPending() {
  std::lock_guard<std::mutex> g(lock_);
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (!it->second.done) {
      it->second.done = 1;
      it->second.failed = 1;
      it->second.data.clear();
      it->second.data.shrink_to_fit();
      if (it->second.removeWhenDone) {
        // erase returns the next entry, so the increment below must be skipped.
        it = jobs_.erase(it);
        continue;
      }
    }
    ++it;
  }
  // Set under the same lock as the sweep: a job added before it has been failed here, and one
  // added later makes StartWorker create a new worker.
  workerEnded_ = true;
  finished_.notify_all();
}
