// Trace processing against a reference table computed with numpy from the processing formulas:
// reductions, baselines, FFT magnitudes, the int path's truncation and saturation, edge windows
// and traces, and the scope completion rules.
#include "tests/core/Interop.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

using enginetest::Index;
using enginetest::ManagerWithStreams;

struct RefCase {
  std::string name, path;
  int32_t kind = 0, n = 0;
  int32_t scope[7] = {};
  double xStep = 1;
  std::vector<double> in, out;
  double outStep = 1;
};

struct RefTrace {
  int32_t subCount = 0;
  std::vector<double> values;
  int32_t state = 0, count = 0;
  std::vector<double> buffer;
};

struct RefScope {
  std::string name, path;
  int32_t accumulations = 0, points = 0;
  std::vector<RefTrace> traces;
};

std::vector<double> ReadValues(std::istringstream &line, std::size_t n) {
  std::vector<double> v;
  v.reserve(n);
  double x;
  while (v.size() < n && line >> x)
    v.push_back(x);
  return v;
}

class TraceReference : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    TempDir dir;
    const std::string file = dir.File("reference.txt");
    RunInteropScript("trace_reference.py", file, dir);
    std::ifstream in(file);
    std::string text;
    while (std::getline(in, text)) {
      std::istringstream line(text);
      std::string head;
      line >> head;
      if (head == "CASE") {
        RefCase c;
        line >> c.name >> c.path >> c.kind >> c.n;
        for (int32_t &s : c.scope)
          line >> s;
        line >> c.xStep;
        for (std::string part; std::getline(in, text) && text != "END";) {
          std::istringstream l(text);
          l >> part;
          if (part == "IN")
            c.in = ReadValues(l, static_cast<std::size_t>(c.n));
          else if (part == "OUT")
            c.out = ReadValues(l, static_cast<std::size_t>(c.n));
          else if (part == "XSTEP")
            l >> c.outStep;
        }
        cases.push_back(std::move(c));
      } else if (head == "SCOPE") {
        RefScope s;
        int32_t count;
        line >> s.name >> s.path >> s.accumulations >> count >> s.points;
        for (std::string part; std::getline(in, text) && text != "END";) {
          std::istringstream l(text);
          l >> part;
          if (part == "TRACE") {
            RefTrace t;
            l >> t.subCount;
            t.values = ReadValues(l, static_cast<std::size_t>(s.points));
            s.traces.push_back(std::move(t));
          } else if (part == "EXPECT" && !s.traces.empty()) {
            l >> s.traces.back().state >> s.traces.back().count;
            s.traces.back().buffer = ReadValues(l, static_cast<std::size_t>(s.points));
          }
        }
        scopes.push_back(std::move(s));
      }
    }
  }
  static void TearDownTestSuite() {
    cases.clear();
    scopes.clear();
  }

  static const RefCase &Case(const std::string &name, const std::string &path) {
    for (const auto &c : cases)
      if (c.name == name && c.path == path)
        return c;
    ADD_FAILURE() << "no reference case " << name << " " << path;
    static RefCase none;
    return none;
  }

  // Runs the case through a manager with the case's windows; returns the processed trace.
  static std::vector<double> Run(const RefCase &c, double &step) {
    ManagerWithStreams m;
    for (int i = 0; i < 7; ++i)
      m.manager.scopeIntegration.value[i] = c.scope[i];
    SDataIndex index = Index(c.kind, c.n);
    SSingleAcquisition acq;
    acq.xStep = c.xStep;
    std::vector<double> result;
    if (c.path == "d") {
      std::vector<double> v = c.in;
      m.manager.ProcessDoubleTrace(index, v.data(), c.n, acq);
      result = v;
    } else {
      std::vector<int32_t> v(c.in.begin(), c.in.end());
      m.manager.ProcessIntTrace(index, v.data(), c.n, acq);
      result.assign(v.begin(), v.end());
    }
    step = acq.xStep;
    return result;
  }

  static inline std::vector<RefCase> cases;
  static inline std::vector<RefScope> scopes;
};

TEST_F(TraceReference, EveryCaseMatches) {
  ASSERT_GT(cases.size(), 50u);
  for (const RefCase &c : cases) {
    SCOPED_TRACE(c.name + " " + c.path);
    ASSERT_EQ(c.in.size(), static_cast<std::size_t>(c.n));
    ASSERT_EQ(c.out.size(), static_cast<std::size_t>(c.n));
    double step = 0;
    const std::vector<double> got = Run(c, step);
    EXPECT_DOUBLE_EQ(step, c.outStep);
    const bool fft = c.kind == SAcquisitionManager::kKindFFT;
    double peak = 0;
    for (double x : c.out)
      peak = std::max(peak, std::fabs(x));
    int mismatches = 0;
    for (std::size_t i = 0; i < got.size() && mismatches < 5; ++i) {
      const double want = c.out[i];
      // The int path truncates: an exact match, except an FFT bin whose magnitude lies within
      // rounding of an integer. The double path agrees to rounding (FFT: to the transform's).
      const double tol = c.path == "i" ? (fft ? 1.0 : 0.0)
                                       : (fft ? 1e-9 * peak : 1e-12 * std::max(1.0, std::fabs(want)));
      if (std::isnan(want) ? !std::isnan(got[i]) : !(std::fabs(got[i] - want) <= tol)) {
        ++mismatches;
        ADD_FAILURE() << "point " << i << ": got " << got[i] << ", want " << want;
      }
    }
  }
}

TEST_F(TraceReference, NamedEdgesAreCovered) {
  // The table holds the cases the processing rules single out; keep them there.
  double step = 0;
  const RefCase &fft = Case("fft_1000", "d");
  EXPECT_DOUBLE_EQ(fft.outStep, 1.0 / (1e-9 * 1024));
  Run(Case("fft_1024", "i"), step);
  EXPECT_DOUBLE_EQ(step, 1.0 / (2.5e-9 * 2048));
  Run(Case("fft_65536", "d"), step);
  EXPECT_DOUBLE_EQ(step, 1.0 / (1e-9 * 131072));
  // Window past the end: the last point alone.
  const RefCase &past = Case("window_past_end", "d");
  EXPECT_DOUBLE_EQ(past.out[0], past.in[199]);
  // One point, integrating: unchanged.
  EXPECT_EQ(Case("single_point_integrating", "i").out, Case("single_point_integrating", "i").in);
  // Int saturation: peak-to-peak of the whole int32 range, NaN to 0.
  EXPECT_EQ(Case("int_saturation_p2p", "i").out[0], 2147483647.0);
  EXPECT_EQ(Case("int_rms_nan", "i").out[0], 0.0);
}

TEST_F(TraceReference, ScopeCompletionRules) {
  ASSERT_EQ(scopes.size(), 8u);
  for (const RefScope &s : scopes) {
    SCOPED_TRACE(s.name + " " + s.path);
    ManagerWithStreams m;
    m.manager.AddChannel(SDataChannel("signal", 0));
    m.manager.accumulations = s.accumulations;
    m.manager.SelectChannel(0);
    for (std::size_t k = 0; k < s.traces.size(); ++k) {
      const RefTrace &t = s.traces[k];
      SDataIndex index = Index(0, s.points);
      index.subCount = t.subCount;
      SSingleAcquisition acq;
      if (s.path == "d") {
        std::vector<double> v = t.values;
        m.manager.ProcessDoubleTrace(index, v.data(), s.points, acq);
      } else {
        std::vector<int32_t> v(t.values.begin(), t.values.end());
        m.manager.ProcessIntTrace(index, v.data(), s.points, acq);
      }
      SScopeTraceCopy copy;
      ASSERT_TRUE(m.manager.CopyScopeTrace(0, copy));
      EXPECT_EQ(copy.state, t.state) << "trace " << k;
      EXPECT_EQ(copy.count, t.count) << "trace " << k;
      if (t.state == SScopeTrace::kReady) {
        ASSERT_EQ(copy.values.size(), t.buffer.size());
        for (std::size_t i = 0; i < t.buffer.size(); ++i)
          EXPECT_NEAR(copy.values[i], t.buffer[i], 1e-12) << "trace " << k << " point " << i;
        SScopeTraceCopy taken;
        EXPECT_TRUE(m.manager.TakeReadyScopeTrace(0, taken));
        EXPECT_FALSE(m.manager.TakeReadyScopeTrace(0, taken));
      }
    }
  }
}

} // namespace
