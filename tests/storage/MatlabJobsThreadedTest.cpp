// The MATLAB job list and its worker on a recording fake peer: the order jobs run in, jobs
// submitted while another runs, failed jobs, the wait's checks, matrices read back, and a
// peer that will not start.
#include "storage/Matlab.h"

#include "core/CVException.h"
#include "core/MailBox.h"
#include "experiment/Experiment.h"
#include "storage/TdmsExport.h"
#include "tests/storage/LockedLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <sstream>
#include <mutex>
#include <string>
#include <vector>

namespace {


// What the fake peer saw and does; shared with the test, which outlives every peer.
struct PeerScript {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> calls;
  bool gateOpen = true;      // "hold" commands wait until the gate opens
  int holding = 0;           // commands waiting at the gate
  SWorkspaceValue value;     // what GetWorkspaceData returns
  bool failPut = false;
  int starts = 0;
  bool refuseStart = false;

  void Record(const std::string &c) {
    std::lock_guard<std::mutex> g(m);
    calls.push_back(c);
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(m);
    return calls;
  }
  void Open() {
    std::lock_guard<std::mutex> g(m);
    gateOpen = true;
    cv.notify_all();
  }
  bool WaitHolding(int n) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(10), [&] { return holding >= n; });
  }
};

class FakePeer : public SMatlabAutomation {
public:
  explicit FakePeer(PeerScript &s) : s_(s) {}
  std::string Execute(const std::string &command) override {
    s_.Record("Execute " + command);
    if (command == "hold") {
      std::unique_lock<std::mutex> g(s_.m);
      ++s_.holding;
      s_.cv.notify_all();
      s_.cv.wait_for(g, std::chrono::seconds(10), [&] { return s_.gateOpen; });
      --s_.holding;
    }
    if (command == "throw")
      throw CVException("the peer ended");
    if (command == "bad")
      return "??? undefined near line 1, column 1";
    if (command == "ask")
      return "ans = ?";
    return "";
  }
  void PutWorkspaceData(const std::string &name, const std::string &workspace,
                        const std::string &bytes) override {
    s_.Record("Put " + name + " " + workspace + " " + std::to_string(bytes.size()));
    if (s_.failPut)
      throw CVException("no room");
  }
  void GetWorkspaceData(const std::string &name, const std::string &workspace,
                        SWorkspaceValue &value) override {
    s_.Record("Get " + name + " " + workspace);
    std::lock_guard<std::mutex> g(s_.m);
    value = s_.value;
  }

private:
  PeerScript &s_;
};

SMatlab::Factory FakeFactory(PeerScript &s) {
  return [&s]() -> std::unique_ptr<SMatlabAutomation> {
    {
      std::lock_guard<std::mutex> g(s.m);
      ++s.starts;
      if (s.refuseStart)
        return nullptr;
    }
    return std::make_unique<FakePeer>(s);
  };
}

TEST(MatlabJobsThreaded, WaitChecksFollowTheTimeOut) {
  struct Case {
    int timeoutMs, checks;
  } cases[] = {{-5, 1}, {0, 1}, {39, 1}, {40, 2}, {10000, 500}, {20000, 1000}, {100000, 1000}};
  for (const auto &c : cases)
    EXPECT_EQ(SMatlab::WaitChecks(c.timeoutMs), c.checks) << c.timeoutMs;
}

TEST(MatlabJobsThreaded, JobsRunOldestFirstAndOneSubmittedDuringAnotherRuns) {
  LockedLog log;
  PeerScript s;
  SMatlab m(FakeFactory(s));
  m.initScript = "init";
  s.value = SWorkspaceValue{{1, 1}, 5, {3}};
  s.gateOpen = false;
  const int first = m.FetchVariable("hold", "p");
  ASSERT_TRUE(s.WaitHolding(1));
  // Submitted while the first one runs: they must not wait for a further wake-up.
  const int second = m.FetchVariable("two", "q");
  const int third = m.FetchVariable("three", "r");
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_GE(first, 0);
  s.Open();
  EXPECT_TRUE(m.WaitForJob(first, 10000));
  EXPECT_TRUE(m.WaitForJob(second, 10000));
  EXPECT_TRUE(m.WaitForJob(third, 10000));
  const std::vector<std::string> expected{"Execute a = 2 + 2;", "Execute init", "Execute hold", "Get p base",
                                          "Execute two", "Get q base", "Execute three", "Get r base"};
  EXPECT_EQ(s.Calls(), expected);
  EXPECT_NE(log.Texts().find("MATLAB|MATLAB engine is activated."), std::string::npos);
}

TEST(MatlabJobsThreaded, TheClosingTextRunsOnceBeforeThePeerEnds) {
  LockedLog log;
  PeerScript s;
  s.value = SWorkspaceValue{{1, 1}, 5, {3}};
  {
    SMatlab m(FakeFactory(s));
    m.initScript = "init";
    m.closeScript = "close";
    EXPECT_TRUE(m.WaitForJob(m.FetchVariable("one", "p"), 10000));
    EXPECT_TRUE(m.WaitForJob(m.FetchVariable("two", "q"), 10000));
  }
  const std::vector<std::string> expected{"Execute a = 2 + 2;", "Execute init", "Execute one", "Get p base",
                                          "Execute two", "Get q base", "Execute close"};
  EXPECT_EQ(s.Calls(), expected);
  EXPECT_EQ(s.starts, 1);
}

TEST(MatlabJobsThreaded, MatrixComesBackByColumnAndGetResultRemovesTheJob) {
  LockedLog log;
  PeerScript s;
  s.value.dims = {3, 2};
  s.value.elementType = 5;
  s.value.values = {1, 2, 3, 4, 5, 6};
  SMatlab m(FakeFactory(s));
  SMatlabService &service = m;
  const int job = service.SubmitScript("p = [1 4; 2 5; 3 6];", "p");
  ASSERT_TRUE(service.WaitForJob(job, 10000));
  SMatlabMatrix columns;
  service.GetJobData(job, columns);
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0], (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(columns[1], (std::vector<double>{4, 5, 6}));
  EXPECT_FALSE(m.HasJob(job));
  EXPECT_FALSE(m.WaitForJob(job, 10000)) << "a missing job returns false at once";
  SMatlabMatrix untouched{{7}};
  m.GetResult(job, untouched);
  EXPECT_EQ(untouched, (SMatlabMatrix{{7}}));

  // Bytes come back as zeros of the right shape; a vector is one column.
  s.value.elementType = 17;
  s.value.dims = {2, 1};
  int j = m.FetchVariable("", "b");
  ASSERT_TRUE(m.WaitForJob(j, 10000));
  m.GetResult(j, columns);
  EXPECT_EQ(columns, (SMatlabMatrix{{0, 0}}));
  s.value = SWorkspaceValue{{4}, 5, {1, 2, 3, 4}};
  j = m.FetchVariable("", "v");
  ASSERT_TRUE(m.WaitForJob(j, 10000));
  m.GetResult(j, columns);
  EXPECT_EQ(columns, (SMatlabMatrix{{1, 2, 3, 4}}));
}

TEST(MatlabJobsThreaded, FailedJobsAreDoneWithoutData) {
  LockedLog log;
  PeerScript s;
  s.value = SWorkspaceValue{{2, 2, 2}, 5, std::vector<double>(8, 1.0)};
  SMatlab m(FakeFactory(s));
  struct Case {
    const char *command;
    const char *logged;
  } cases[] = {{"", "SMatlab|MATLAB: only 2D arrays are supported ndim=3."},
               {"bad", "SMatlab|MATLAB: ??? undefined near line 1, column 1."},
               {"throw", "SMatlab|MATLAB: the peer ended."}};
  for (const auto &c : cases) {
    const int job = m.FetchVariable(c.command, "p");
    EXPECT_FALSE(m.WaitForJob(job, 10000)) << c.command;
    EXPECT_TRUE(m.HasJob(job)) << "done, kept for the caller";
    SMatlabMatrix columns{{1}};
    m.GetResult(job, columns);
    EXPECT_TRUE(columns.empty()) << c.command;
    EXPECT_NE(log.Texts().find(c.logged), std::string::npos) << log.Texts();
  }
  // An output with "?" is only a warning.
  s.value = SWorkspaceValue{{1, 1}, 5, {3}};
  int job = m.FetchVariable("ask", "p");
  EXPECT_TRUE(m.WaitForJob(job, 10000));
  EXPECT_NE(log.Texts().find("SMatlab|MATLAB: ans = ?."), std::string::npos);

}

TEST(MatlabJobsThreaded, ExperimentGoesOverAsItsTdmsImage) {
  LockedLog log;
  PeerScript s;
  SMatlab m(FakeFactory(s));
  SExperiment e;
  std::ostringstream image;
  ASSERT_TRUE(TdmsExportExperiment(e, image, m.saveFormat, false, true));
  const std::string bytes = std::to_string(image.str().size());
  int job = m.SubmitExperiment("X", e, "n = numel(X);", false);
  EXPECT_TRUE(m.WaitForJob(job, 10000));
  auto calls = s.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "Put X base " + bytes);
  EXPECT_EQ(calls.back(), "Execute n = numel(X);");

  // A failed put fails the job and skips its command; removeWhenDone takes it away.
  s.failPut = true;
  job = m.SubmitExperiment("X", e, "never", false);
  EXPECT_FALSE(m.WaitForJob(job, 10000));
  EXPECT_NE(log.Texts().find("SMatlab|MATLAB: no room."), std::string::npos);
  const int gone = m.SubmitExperiment("X", e, "never", true);
  job = m.FetchVariable("", "p");
  m.WaitForJob(job, 10000);
  EXPECT_FALSE(m.HasJob(gone));
  calls = s.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Execute never"), 0);
}

TEST(MatlabJobsThreaded, EmptyJobTouchesNothingAndATimedOutJobIsRemovedWhenItEnds) {
  LockedLog log;
  PeerScript s;
  s.value = SWorkspaceValue{{1, 1}, 5, {3}};
  SMatlab m(FakeFactory(s));
  s.gateOpen = false;
  const int held = m.FetchVariable("hold", "p");
  ASSERT_TRUE(s.WaitHolding(1));
  EXPECT_FALSE(m.WaitForJob(held, 30)) << "one check, not done";
  EXPECT_TRUE(m.HasJob(held));
  s.Open();
  // The next job finishing proves the held one ended: nobody waits for it, so it is gone.
  const int next = m.FetchVariable("", "p");
  ASSERT_TRUE(m.WaitForJob(next, 10000));
  EXPECT_FALSE(m.HasJob(held));
  const auto calls = s.Calls();
  EXPECT_EQ(calls.back(), "Get p base") << "the empty command was not sent";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Execute "), 0);
}

TEST(MatlabJobsThreaded, PeerThatWillNotStartFailsJobsAtOnceAndALaterSubmissionTriesAgain) {
  LockedLog log;
  PeerScript s;
  s.refuseStart = true;
  s.value = SWorkspaceValue{{1, 1}, 5, {3}};
  SMatlab m(FakeFactory(s));
  const int a = m.FetchVariable("x = 1;", "x");
  EXPECT_FALSE(m.WaitForJob(a, 10000));
  EXPECT_NE(log.Texts().find("SMatlab|Connection is not established. Unknown error."), std::string::npos);
  {
    std::lock_guard<std::mutex> g(s.m);
    s.refuseStart = false;
  }
  const int b = m.FetchVariable("x = 1;", "x");
  EXPECT_TRUE(m.WaitForJob(b, 10000));
  std::lock_guard<std::mutex> g(s.m);
  EXPECT_EQ(s.starts, 2);
}

TEST(MatlabJobsThreaded, JobIdsAreUniqueAndNeverMinusOne) {
  LockedLog log;
  PeerScript s;
  s.gateOpen = false;
  SMatlab m(FakeFactory(s));
  std::vector<int> ids;
  ids.push_back(m.FetchVariable("hold", "p"));
  ASSERT_TRUE(s.WaitHolding(1));
  for (int i = 0; i < 50; ++i)
    ids.push_back(m.FetchVariable("", "p"));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  EXPECT_GE(ids.front(), 0);
  s.Open();
  // Destroyed with jobs still pending: the worker stops and is joined.
}

} // namespace
