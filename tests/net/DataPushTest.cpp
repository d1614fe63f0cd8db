// The data push: what each request kind sends, reduced and compressed by the client's
// settings, read back by the outside decoder written from the plot-trace layout.
#include "PushTestSupport.h"

#include "experiment/Variable.h"

#include <cmath>

using namespace pushtest;

namespace {

std::vector<double> Ramp(uint32_t n, double scale = 1.0) {
  std::vector<double> v(n);
  for (uint32_t i = 0; i < n; ++i)
    v[i] = std::sin(0.01 * i) * scale + 0.5 * i / n;
  return v;
}

TEST(DataPush, ScopeBudgetBelowTheFloorCountsAsItAndBitZeroChoosesTheReduction) {
  struct Case {
    uint32_t flags;
    int32_t budget;
    const char *step, *samples;
  } cases[] = {
      {0x3, 50, "10", "100"},   // budget 50 is raised to 100: step (1000 - 1) / 100 + 1
      {0x2, 50, "1", "1000"},   // bit 0 clear: every point, the step only carried
      {0x1, 0, "10", "100"},    // a budget of 0 is raised to the floor too
      {0x1, 400, "3", "333"},
  };
  for (const Case &c : cases) {
    SPushRig rig;
    const std::vector<double> trace = Ramp(1000);
    rig.AddReadyChannel(trace, 2e-9, "mV");
    rig.AddRequest(7, SDataTransferRequest::kindChannel, 0);
    rig.server->LocalContext->ScopeCompression = c.flags;
    rig.server->LocalContext->ScopeMaxPoints = c.budget;
    rig.Push();
    EXPECT_GE(rig.server->LocalContext->ScopeMaxPoints, 100);
    const auto records = rig.Updates();
    ASSERT_EQ(records.size(), 1u) << c.flags << " " << c.budget;
    const auto d = Decode(records, {trace}).at(0);
    SCOPED_TRACE(std::to_string(c.flags) + "/" + std::to_string(c.budget));
    EXPECT_EQ(d.at("request"), "7");
    EXPECT_EQ(d.at("count"), "1000");
    EXPECT_EQ(d.at("step"), c.step);
    EXPECT_EQ(d.at("samples"), c.samples);
    // The straight x axis as start and step; the first text the x unit, the second the y unit.
    EXPECT_TRUE(Flags(d) & 0x10);
    EXPECT_DOUBLE_EQ(Number(d, "xstep"), 2e-9);
    EXPECT_EQ(d.at("first"), "s");
    EXPECT_EQ(d.at("second"), "mV");
    EXPECT_EQ(rig.channelUse.at(0), 1);
  }
}

TEST(DataPush, ScopeTraceGoesOncePerTraceAndAMissingChannelIsCleared) {
  SPushRig rig;
  SScopeTrace &trace = rig.AddReadyChannel(Ramp(300));
  rig.AddRequest(1, SDataTransferRequest::kindChannel, 0);
  rig.AddRequest(2, SDataTransferRequest::kindChannel, 5); // no such channel
  rig.Push();
  EXPECT_EQ(rig.Updates().size(), 1u);
  ASSERT_EQ(rig.channelUse.size(), 1u);
  EXPECT_EQ(rig.channelUse[0], 1);
  // Waiting for the next trace: nothing goes until it is ready.
  trace.state = SScopeTrace::kCollecting;
  rig.Push();
  EXPECT_TRUE(rig.Updates().empty());
  // A deselected channel's request is cleared, nothing sent.
  trace.state = SScopeTrace::kIdle;
  rig.Push();
  EXPECT_TRUE(rig.Updates().empty());
}

TEST(DataPush, StreamKindsTakeTheirClientSettings) {
  // Kind, flags setting, budget setting, the flags word expected (0x40 for the unit "V").
  struct Case {
    int32_t kind;
    uint32_t setting;
    int32_t budget;
    uint32_t flags;
    const char *samples;
  } cases[] = {
      {SDataTransferRequest::kindScanBuffer, 3, 500, 0x40013 | 0x40, "500"},
      // The visual buffer also carries its write position.
      {SDataTransferRequest::kindVisualBuffer, 3, 500, 0x40113 | 0x40, "500"},
      // A setting's point budget above bit 8 is not a flag: 0xC803 counts as flags 3.
      {SDataTransferRequest::kindScanBuffer, 0xC803, 500, 0x40013 | 0x40, "500"},
      // Flags 0: no reduction, 64-bit samples.
      {SDataTransferRequest::kindArray, 0, 500, 0x10 | 0x40, "2000"},
      {SDataTransferRequest::kindArray, 0x5, 1000, 0x20015 | 0x40, "1000"},
      // A budget below 1 with bit 0 asks for no reduction.
      {SDataTransferRequest::kindArray, 0x1, 0, 0x10011 | 0x40, "2000"},
      {SDataTransferRequest::kindArray, 0x1, -5, 0x10011 | 0x40, "2000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " setting " + std::to_string(c.setting));
    SPushRig rig;
    rig.AddStream(2000, [](uint32_t i) { return std::cos(0.003 * i); }, "V");
    rig.AddRequest(3, c.kind, 0);
    SServerContext &ctx = *rig.server->LocalContext;
    ctx.ScanBufferCompression = ctx.VisualBufferCompression = ctx.ArrayCompression = c.setting;
    ctx.ScanBufferMaxPoints = ctx.VisualBufferMaxPoints = ctx.ArrayMaxPoints = c.budget;
    rig.Push();
    const auto records = rig.Updates();
    ASSERT_EQ(records.size(), 1u);
    const auto d = Decode(records).at(0);
    EXPECT_EQ(Flags(d), c.flags) << d.at("flags");
    EXPECT_EQ(d.at("count"), "2000");
    EXPECT_EQ(d.at("samples"), c.samples);
    EXPECT_EQ(d.at("second"), "V");
    EXPECT_DOUBLE_EQ(Number(d, "xstart"), 0.0);
    EXPECT_DOUBLE_EQ(Number(d, "xstep"), 1.0);
    EXPECT_EQ(d.count("extra"), c.kind == SDataTransferRequest::kindVisualBuffer ? 1u : 0u);
  }
}

TEST(DataPush, SampleWidthsStayWithinOneQuantisationStep) {
  struct Case {
    uint32_t flags;
    double steps; // the error bound in units of (max - min)
  } cases[] = {{0x2, 1.0 / 255}, {0x4, 1.0 / 65535}, {0x8, 1e-6}, {0x0, 0.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    SPushRig rig;
    const std::vector<double> values = Ramp(4096, 3.0);
    rig.AddStream(4096, [&](uint32_t i) { return values[i]; });
    rig.AddRequest(4, SDataTransferRequest::kindArray, 0);
    rig.server->LocalContext->ArrayCompression = c.flags;
    rig.Push();
    const auto records = rig.Updates();
    ASSERT_EQ(records.size(), 1u);
    const auto d = Decode(records, {values}).at(0);
    const double range = Number(d, "max") - Number(d, "min");
    if (c.flags == 0) {
      EXPECT_EQ(d.at("width"), "8");
      EXPECT_EQ(Number(d, "maxerr"), 0.0);
    } else {
      EXPECT_LE(Number(d, "maxerr"), c.steps * (c.flags == 0x8 ? std::fabs(Number(d, "max")) + 1 : range) + 1e-12);
    }
  }
}

TEST(DataPush, ArraysGoWhenFreshOrAfterNewScanData) {
  SPushRig rig;
  rig.AddStream(100, [](uint32_t i) { return double(i); });
  rig.AddRequest(1, SDataTransferRequest::kindArray, 0);
  rig.Push();
  EXPECT_EQ(rig.Updates().size(), 1u); // fresh
  rig.Push();
  EXPECT_TRUE(rig.Updates().empty()); // nothing new
  rig.server->SetFlags(2048);
  rig.Push();
  EXPECT_EQ(rig.Updates().size(), 1u);
  // The scan and visual buffers go on every push while their stream holds data.
  rig.server->ClearFlags(2048);
  rig.AddRequest(2, SDataTransferRequest::kindScanBuffer, 0);
  rig.Push();
  rig.Push();
  EXPECT_EQ(rig.Updates().size(), 2u);
}

TEST(DataPush, BoundVariableGivesTheAxisAndAShortOneFallsBackToCountedPoints) {
  struct Case {
    std::size_t values;
    bool even;
    uint32_t startStep; // bit 4 expected
    double xstart, xstep;
    const char *first;
  } cases[] = {
      {50, true, 0x10, 3.0, 0.5, "mT"},   // evenly spaced: start and step
      {50, false, 0x00, 3.0, 0.5, "mT"},  // uneven: the values themselves
      {20, true, 0x10, 0.0, 1.0, ""},     // shorter than the data: counted points
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.values);
    SPushRig rig;
    SDataStream &stream = rig.AddStream(50, [](uint32_t i) { return double(i * i); });
    auto variable = std::make_unique<SVariable>("field");
    variable->units = "mT";
    variable->values.resize(c.values);
    for (std::size_t i = 0; i < c.values; ++i)
      variable->values[i] = 3.0 + 0.5 * double(i) + (c.even ? 0.0 : 0.01 * double(i * i));
    stream.axes.resize(1);
    stream.axes[0].object = variable.get();
    rig.AddRequest(9, SDataTransferRequest::kindArray, 0);
    rig.server->LocalContext->ArrayCompression = 0;
    rig.Push();
    const auto records = rig.Updates();
    stream.axes[0].object = nullptr;
    ASSERT_EQ(records.size(), 1u);
    const auto d = Decode(records).at(0);
    EXPECT_EQ(Flags(d) & 0x10, c.startStep);
    EXPECT_DOUBLE_EQ(Number(d, "xstart"), c.xstart);
    EXPECT_NEAR(Number(d, "xstep"), c.xstep, 0.02);
    EXPECT_EQ(d.count("first") ? d.at("first") : "", c.first);
    if (!c.startStep) {
      EXPECT_EQ(d.at("xcount"), "50");
    }
  }
}

TEST(DataPush, PreparedSliceGoesOnceWhenFilledAndWaitsAgain) {
  SPushRig rig;
  rig.AddStream(10, [](uint32_t i) { return double(i); });
  SDataTransfer &request = rig.AddRequest(5, SDataTransferRequest::kindStream, 0);
  request.State = 1;
  rig.Push();
  EXPECT_TRUE(rig.Updates().empty());
  EXPECT_EQ(request.State, 1u);
  // The run loop's fill.
  request.Allocate(10);
  for (int i = 0; i < 10; ++i)
    request.Data[i] = 2.0 * i;
  request.State = 2;
  rig.Push();
  const auto records = rig.Updates();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(request.State, 1u);
  EXPECT_FALSE(request.Fresh);
  const auto d = Decode(records).at(0);
  EXPECT_TRUE(Flags(d) & 0x10);
  EXPECT_EQ(d.at("count"), "10");
  // A slice of a stream that is not there stays filled for a later push.
  SDataTransfer &missing = rig.AddRequest(6, SDataTransferRequest::kindStream, 4);
  missing.State = 2;
  rig.Push();
  EXPECT_TRUE(rig.Updates().empty());
  EXPECT_EQ(missing.State, 2u);
}

TEST(DataPush, NothingGoesWithoutAnExperimentOrAStream) {
  SPushRig rig;
  rig.AddRequest(1, SDataTransferRequest::kindArray, 3);
  rig.AddRequest(2, SDataTransferRequest::kindVisualBuffer, 0);
  rig.Push();
  EXPECT_TRUE(rig.Updates().empty());
  rig.server->Daemon->currentExperiment.store(nullptr);
  rig.AddStream(10, [](uint32_t) { return 1.0; });
  rig.Push();
  EXPECT_TRUE(rig.Updates().empty());
}

} // namespace
