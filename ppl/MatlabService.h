// The program's MATLAB service as the pulse configuration sees it: submit a script, wait for
// its job, fetch the columns of the returned workspace variable. Storage attaches the real one.
#pragma once
#include <atomic>
#include <string>
#include <vector>

class SMatlabService {
public:
  virtual ~SMatlabService() = default;
  // Queues a job that runs the script and fetches `variable`; returns a non-negative job id.
  virtual int SubmitScript(const std::string &script, const std::string &variable) = 0;
  // True when the job finished with data within the time-out.
  virtual bool WaitForJob(int job, int timeoutMs) = 0;
  // The fetched variable, one vector per column; nothing for an unknown job.
  virtual void GetJobData(int job, std::vector<std::vector<double>> &columns) = 0;
};

namespace matlabservice_detail {
inline std::atomic<SMatlabService *> &Slot() {
  static std::atomic<SMatlabService *> slot{nullptr};
  return slot;
}
} // namespace matlabservice_detail

// None until storage attaches one.
inline SMatlabService *GetMatlabService() { return matlabservice_detail::Slot().load(); }
inline void SetMatlabService(SMatlabService *service) { matlabservice_detail::Slot().store(service); }
