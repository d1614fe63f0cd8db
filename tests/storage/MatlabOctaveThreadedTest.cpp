// MATLAB jobs against GNU Octave: an experiment's TDMS image checked inside Octave, a matrix
// computed there read back exactly, an Octave error, a hung command, a missing program.
#include "storage/Matlab.h"

#include "core/MailBox.h"
#include "experiment/Experiment.h"
#include "storage/TdmsExport.h"
#include "tests/storage/LockedLog.h"
#include "tests/storage/SaveFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <sstream>

namespace {

bool HaveOctave() { return std::system("command -v octave-cli > /dev/null 2>&1") == 0; }

#define REQUIRE_OCTAVE()                                                                      \
  if (!HaveOctave())                                                                          \
  GTEST_SKIP() << "octave-cli is not installed: MATLAB jobs against Octave are not tested"


class MatlabOctaveThreaded : public ::testing::Test {
protected:
  void SetUp() override { saved_ = GetMatlabAutomationSettings(); }
  void TearDown() override { SetMatlabAutomationSettings(saved_); }
  void Use(const std::string &program, int callTimeoutMs = 60000) {
    SMatlabAutomationSettings s;
    s.program = program;
    s.callTimeoutMs = callTimeoutMs;
    SetMatlabAutomationSettings(s);
  }
  SMatlabAutomationSettings saved_;
  LockedLog log_;
};

TEST_F(MatlabOctaveThreaded, ExperimentImageArrivesWhole) {
  REQUIRE_OCTAVE();
  Use("octave-cli");
  TempDir dir;
  SExperiment e;
  ASSERT_NO_FATAL_FAILURE(savefixture::Load(e, dir));
  SMatlab m;
  m.saveFormat = savefixture::Format(0);
  std::ostringstream image;
  ASSERT_TRUE(TdmsExportExperiment(e, image, m.saveFormat, false, true));
  const std::string bytes = image.str();
  double sum = 0, weighted = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const double b = static_cast<unsigned char>(bytes[i]);
    sum += b;
    weighted += b * static_cast<double>(i % 997 + 1);
  }
  const int put = m.SubmitExperiment(
      "X", e, "c = [numel(X); sum(double(X)); sum(double(X(:)) .* (mod(0:numel(X) - 1, 997) + 1)'); isa(X, 'uint8')];",
      true);
  ASSERT_GE(put, 0);
  const int get = m.FetchVariable("", "c");
  ASSERT_TRUE(m.WaitForJob(get, 60000)) << log_.Texts();
  SMatlabMatrix c;
  m.GetResult(get, c);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], (std::vector<double>{double(bytes.size()), sum, weighted, 1.0}));
  EXPECT_FALSE(m.HasJob(put)) << "removed when done";
}

TEST_F(MatlabOctaveThreaded, ComputedMatrixComesBackExactAndErrorsFailTheirJob) {
  REQUIRE_OCTAVE();
  Use("octave-cli");
  SMatlab m;
  SMatlabService &service = m;
  int job = service.SubmitScript("p = [0.1 pi; -1e300 2^-1074; 1/3 7];", "p");
  ASSERT_TRUE(service.WaitForJob(job, 60000)) << log_.Texts();
  SMatlabMatrix p;
  service.GetJobData(job, p);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0], (std::vector<double>{0.1, -1e300, 1.0 / 3.0}));
  EXPECT_EQ(p[1], (std::vector<double>{M_PI, std::ldexp(1.0, -1074), 7.0}));

  job = m.FetchVariable("q = undefinedThing + 1;", "q");
  EXPECT_FALSE(m.WaitForJob(job, 60000));
  const std::string texts = log_.Texts();
  EXPECT_NE(texts.find("SMatlab|MATLAB: ??? "), std::string::npos) << texts;
  EXPECT_NE(texts.find("undefinedThing"), std::string::npos) << texts;

  job = m.FetchVariable("z = zeros(2, 2, 2);", "z");
  EXPECT_FALSE(m.WaitForJob(job, 60000));
  EXPECT_NE(log_.Texts().find("SMatlab|MATLAB: only 2D arrays are supported ndim=3."), std::string::npos);
}

TEST_F(MatlabOctaveThreaded, HungCommandIsKilledAndTheNextJobRunsOnAFreshChild) {
  REQUIRE_OCTAVE();
  Use("octave-cli", 2000);
  SMatlab m;
  const int hung = m.FetchVariable("pause(30); h = 1;", "h");
  EXPECT_FALSE(m.WaitForJob(hung, 20000)) << "killed at the call time-out, the job failed";
  const int next = m.FetchVariable("n = exist('h') + 5;", "n");
  ASSERT_TRUE(m.WaitForJob(next, 20000)) << log_.Texts();
  SMatlabMatrix n;
  m.GetResult(next, n);
  EXPECT_EQ(n, (SMatlabMatrix{{5.0}}));
}

TEST_F(MatlabOctaveThreaded, MissingProgramGivesNoConnection) {
  // Needs no Octave: the program is not there.
  Use("/nonexistent/octave-cli");
  SMatlab m;
  const int job = m.FetchVariable("a = 1;", "a");
  EXPECT_FALSE(m.WaitForJob(job, 60000));
  EXPECT_NE(log_.Texts().find("SMatlab|Connection is not established. Unknown error."), std::string::npos);
  Use("");
  const int off = m.FetchVariable("a = 1;", "a");
  EXPECT_FALSE(m.WaitForJob(off, 60000));
}

} // namespace
