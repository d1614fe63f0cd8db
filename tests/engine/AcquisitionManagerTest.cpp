// The daemon's acquisition engine: where processed traces go (streams, decision streams, the
// save stream), the full-state posts, the client's edits and the scope traces.
#include "core/CVException.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace {

using enginetest::Index;
using enginetest::ManagerWithStreams;
using enginetest::PostRecorder;
using enginetest::RecordingSaveStream;
using streamtest::LogCapture;
using streamtest::MakeStream;

// Single-buffer double streams of `points` points along the signal axis.
void AddStreams(ManagerWithStreams &m, int count, uint32_t points, int32_t type = SDataStream::kDouble) {
  for (int i = 0; i < count; ++i) {
    m.streams.push_back(MakeStream(type, points, 1, false, points));
    m.streams.back()->name = "stream" + std::to_string(i);
  }
}

std::vector<double> Scan(const SDataStream &s) { return streamtest::Line(s, 0); }

TEST(AcquisitionManager, WritesEveryDestinationItCanReach) {
  LogCapture log;
  ManagerWithStreams m;
  AddStreams(m, 2, 4);
  SCondition above;
  above.conditionOperator = csBiggerThan;
  above.thresholds[0] = 2.5;
  above.decisionIfTrue = 7;
  above.decisionIfFalse = 3;
  m.decisions.emplace_back(above);
  m.decisions.emplace_back(above);

  SDataIndex index = Index(0, 3); // three of the four points reach the streams
  index.AddDestination(1, 2.0).offset = 1;
  index.AddDestination(0, 1.0);
  index.AddDestination(2, 1.0);    // no such stream
  index.AddDestination(-1, 1.0);   // neither
  index.AddDestination(1001, 1.0); // second decision stream
  index.AddDestination(1002, 1.0); // no such decision stream
  index.AddDestination(999, 1.0);
  double v[4] = {4, 5, 6, 7};
  SSingleAcquisition acq;
  m.manager.ProcessDoubleTrace(index, v, 4, acq);

  EXPECT_EQ(Scan(*m.streams[0]), (std::vector<double>{4, 5, 6, 0}));
  EXPECT_EQ(Scan(*m.streams[1]), (std::vector<double>{0, 8, 10, 12}));
  EXPECT_EQ(m.decisions[0].result, dtAccept);
  EXPECT_EQ(m.decisions[1].result, 7); // v[0] = 4 > 2.5

  // The int path tests v[0] as a double too.
  SDataIndex decide = Index(4097, 1);
  decide.AddDestination(1000, 1.0);
  int32_t iv[2] = {1, 2};
  m.manager.ProcessIntTrace(decide, iv, 2, acq);
  EXPECT_EQ(m.decisions[0].result, 3); // mean 1 (truncated) is not above 2.5
}

TEST(AcquisitionManager, NoStreamListOrEmptyTraceDoesNothing) {
  SAcquisitionManager manager;
  manager.AddChannel(SDataChannel("s", 0));
  manager.SelectChannel(0);
  SDataIndex index = Index(1, 4);
  double v[4] = {1, 2, 3, 4};
  SSingleAcquisition acq;
  acq.xStep = 0.5;
  manager.ProcessDoubleTrace(index, v, 4, acq); // no stream list
  EXPECT_EQ(v[3], 4.0);
  EXPECT_EQ(acq.xStep, 0.5);
  SScopeTraceCopy copy;
  ASSERT_TRUE(manager.CopyScopeTrace(0, copy));
  EXPECT_EQ(copy.count, 0);

  ManagerWithStreams m;
  AddStreams(m, 1, 4);
  m.manager.AddChannel(SDataChannel("s", 0));
  m.manager.SelectChannel(0);
  for (int32_t kind : {0, 1, 4097, 4098, 4099}) {
    SDataIndex k = Index(kind, 4);
    k.AddDestination(0, 1.0);
    k.AddDestination(1000, 1.0);
    m.manager.ProcessDoubleTrace(k, nullptr, 0, acq);
    int32_t none = 0;
    m.manager.ProcessIntTrace(k, &none, 0, acq);
    m.manager.ProcessIntTrace(k, &none, -5, acq);
  }
  EXPECT_EQ(acq.xStep, 0.5);
  ASSERT_TRUE(m.manager.CopyScopeTrace(0, copy));
  EXPECT_EQ(copy.count, 0);
}

TEST(AcquisitionManager, DwellTimeChangeRaisesRequestAndFFTSetsHertz) {
  LogCapture log;
  ManagerWithStreams m;
  AddStreams(m, 2, 8);
  m.streams[0]->onSignalAxis = 1;
  m.streams[0]->SetDwellTime(1e-9);
  m.streams[1]->SetDwellTime(1e-9);
  m.streams[0]->ClearChanged();

  SDataIndex plain = Index(0, 8);
  plain.AddDestination(0, 1.0);
  double v[8] = {};
  SSingleAcquisition acq;
  acq.xStep = 1e-9;
  log.ClearFlags(0xFFFFFFFF);
  m.manager.ProcessDoubleTrace(plain, v, 8, acq);
  EXPECT_FALSE(log.TestFlags(SAcquisitionManager::kRequestDwellTime));
  EXPECT_EQ(m.streams[0]->xUnit, "");

  SDataIndex fft = Index(1, 8);
  fft.AddDestination(0, 1.0);
  fft.AddDestination(1, 1.0);
  m.manager.ProcessDoubleTrace(fft, v, 8, acq);
  EXPECT_TRUE(log.TestFlags(SAcquisitionManager::kRequestDwellTime));
  EXPECT_DOUBLE_EQ(acq.xStep, 1.0 / (1e-9 * 16));
  EXPECT_DOUBLE_EQ(m.streams[0]->dwellTime, acq.xStep);
  EXPECT_DOUBLE_EQ(m.streams[1]->dwellTime, acq.xStep);
  EXPECT_EQ(m.streams[0]->xUnit, "Hz");
  EXPECT_EQ(m.streams[1]->xUnit, ""); // not on the signal axis
}

TEST(AcquisitionManager, RawTracesArePushedAsScaledFloats) {
  ManagerWithStreams m;
  AddStreams(m, 2, 10);
  m.streams[1]->globalOffset = 100;
  RecordingSaveStream save;
  m.manager.saveStream = &save;
  m.manager.streamMask = 0x100300;
  SDataIndex index = Index(0, 3);
  index.AddDestination(1, -0.5).offset = 4;
  index.AddDestination(0, 2.0).offset = 2;
  index.AddDestination(1000, 1.0); // decisions push nothing
  double v[5] = {1, 2, 3, 4, 5};
  SSingleAcquisition acq;
  acq.xStep = 2e-6;

  m.manager.ProcessDoubleTrace(index, v, 5, acq);
  EXPECT_TRUE(save.Pushed().empty()); // not streaming raw traces

  m.manager.streamRawTraces = 1;
  m.manager.ProcessDoubleTrace(index, v, 5, acq);
  int32_t iv[5] = {1, 2, 3, 4, 5};
  m.streams[0]->SetLayout(10, SDataStream::kInt32);
  m.streams[0]->AllocateMemory(true);
  m.streams[0]->AllocateBuffers(10, false);
  m.streams[1]->SetLayout(10, SDataStream::kInt32);
  m.streams[1]->AllocateMemory(true);
  m.streams[1]->AllocateBuffers(10, false);
  m.manager.ProcessIntTrace(index, iv, 5, acq);

  const auto pushed = save.Pushed();
  ASSERT_EQ(pushed.size(), 4u);
  for (int path = 0; path < 2; ++path) {
    const auto &a = pushed[2 * path];
    const auto &b = pushed[2 * path + 1];
    EXPECT_EQ(a.name, "stream1");
    EXPECT_EQ(a.serialIndex, 104);
    EXPECT_EQ(a.values, (std::vector<float>{-0.5f, -1.0f, -1.5f}));
    EXPECT_EQ(b.name, "stream0");
    EXPECT_EQ(b.serialIndex, 2);
    EXPECT_EQ(b.values, (std::vector<float>{2.0f, 4.0f, 6.0f}));
    for (const auto &p : {a, b}) {
      EXPECT_EQ(p.flags, 0x100300u);
      EXPECT_EQ(p.tag, 41);
      EXPECT_EQ(p.format, 4);
      EXPECT_DOUBLE_EQ(p.dwellTime, 2e-6);
    }
  }
}

TEST(AcquisitionManager, WrongElementTypeFailsAndFreesPendingBlocks) {
  ManagerWithStreams m;
  AddStreams(m, 1, 4);
  m.streams.push_back(MakeStream(SDataStream::kInt32, 4, 1, false, 4));
  RecordingSaveStream save;
  m.manager.saveStream = &save;
  m.manager.streamRawTraces = 1;
  SDataIndex index = Index(0, 4);
  index.AddDestination(0, 1.0);
  index.AddDestination(1, 1.0); // an int stream cannot take doubles
  double v[4] = {1, 2, 3, 4};
  SSingleAcquisition acq;
  EXPECT_THROW(m.manager.ProcessDoubleTrace(index, v, 4, acq), CVException);
  EXPECT_TRUE(save.Pushed().empty()); // the first block was built, then freed (ASan checks)
}

TEST(AcquisitionManager, UpdateDestinationAndEndScan) {
  ManagerWithStreams m;
  m.streams.push_back(MakeStream(SDataStream::kDouble, 5, 3, true, 5));
  SStreamDest dest;
  dest.target = 0;
  m.manager.UpdateDestination(dest, {2, 1, 0, 0});
  EXPECT_EQ(dest.offset, 7); // 2 + 1 * 5
  EXPECT_EQ(dest.traceOffset, 2);
  SStreamDest other;
  other.target = 1000;
  other.offset = 9;
  m.manager.UpdateDestination(other, {2, 1, 0, 0});
  EXPECT_EQ(other.offset, 9);
  other.target = 1;
  m.manager.UpdateDestination(other, {2, 1, 0, 0});
  EXPECT_EQ(other.offset, 9);

  SDataIndex index = Index(0, 5);
  index.destinations.push_back(dest);
  double v[5] = {1, 1, 1, 1, 1};
  SSingleAcquisition acq;
  m.manager.ProcessDoubleTrace(index, v, 5, acq);
  EXPECT_EQ(m.streams[0]->GetScans(), 0);
  m.manager.EndScan(true);
  EXPECT_EQ(m.streams[0]->GetScans(), 1);
}

TEST(AcquisitionManager, EnableAndDisablePostTheFullState) {
  PostRecorder posts;
  SVirtualAcquisitionEngine base;
  base.Enable();
  base.Disable();
  EXPECT_EQ(posts.Count(), 0u);

  SAcquisitionManager manager;
  manager.AddChannel(SDataChannel("Re", 0));
  manager.accumulations = 4;
  manager.ClearChanged();
  manager.Enable();
  manager.Disable();
  ASSERT_EQ(posts.Count(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    int32_t type = 0;
    const auto items = posts.Items(i, type);
    EXPECT_EQ(type, tcpInfoAcqEngine);
    ASSERT_EQ(items.size(), 4u); // 0, 1, one 4, 5: everything, though nothing was marked
    int32_t value = -1;
    EXPECT_TRUE(items[0].GetValue(value));
    EXPECT_EQ(value, i == 0 ? 1 : 0);
    EXPECT_EQ(items[2].Tag, 4);
    EXPECT_TRUE(items[3].GetValue(value));
    EXPECT_EQ(value, 4);
  }
  SetPostAllHook(nullptr);
  manager.Enable(); // with no server nothing is posted, and nothing fails
  EXPECT_EQ(posts.Count(), 2u);
}

TEST(AcquisitionManager, ClientEditsOfTheChannelList) {
  LogCapture log;
  SAcquisitionManager manager;
  SSerialBlock a(4), b(4), rebuild;
  a.Pack({SSerialBlock(0, std::string("x")), SSerialBlock(1, int32_t(3))});
  b.PackOne(SSerialBlock(0, std::string("y")));
  rebuild.Pack({SSerialBlock(1, int32_t(3)), a, b});
  manager.Deserialize(rebuild);
  ASSERT_EQ(manager.ChannelCount(), 3);
  auto *first = dynamic_cast<SScopeTrace *>(manager.GetChannel(0));
  ASSERT_NE(first, nullptr); // the daemon's channels are scope traces
  EXPECT_EQ(first->name, "x");
  EXPECT_EQ(first->selectedSlot, 3);
  EXPECT_EQ(manager.GetChannel(1)->name, "y");
  EXPECT_EQ(manager.GetChannel(2)->name, "");

  // While a run may write the scope traces, a rebuild is refused with one line; the other
  // items still apply.
  manager.Enable();
  SSerialBlock during;
  during.Pack({SSerialBlock(1, int32_t(1)), SSerialBlock(5, int32_t(6))});
  manager.Deserialize(during);
  EXPECT_EQ(manager.ChannelCount(), 3);
  EXPECT_EQ(manager.accumulations, 6);
  EXPECT_EQ(log.Count("Channel list not rebuilt"), 1);
  manager.Disable();
  manager.Deserialize(during);
  EXPECT_EQ(manager.ChannelCount(), 1);

  // A slot that does not read marks the scope trace's item failed.
  SSerialBlock bad(4), edit;
  SSerialBlock shortSlot(1);
  shortSlot.Data = "x";
  bad.PackOne(shortSlot);
  edit.Pack({SSerialBlock(2, int32_t(0)), bad});
  manager.Deserialize(edit);
  auto *trace = dynamic_cast<SScopeTrace *>(manager.GetChannel(0));
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(trace->changed[1], 2);
  EXPECT_NE(trace->status & SDataChannel::kStatusError, 0);
}

TEST(AcquisitionManager, SelectionAndScopeCopies) {
  ManagerWithStreams m;
  AddStreams(m, 1, 4);
  m.manager.AddChannel(SDataChannel("a", 0));
  m.manager.AddChannel(SDataChannel("b", 1));
  m.manager.SelectChannel(7);  // out of range: nothing
  m.manager.SelectChannel(-1);
  m.manager.SelectChannel(1);
  SScopeTraceCopy copy;
  EXPECT_FALSE(m.manager.CopyScopeTrace(2, copy));
  ASSERT_TRUE(m.manager.CopyScopeTrace(1, copy));
  EXPECT_EQ(copy.state, SScopeTrace::kCollecting);

  // A trace reaches its scope trace only for the selected slot, baseline-corrected and before
  // the reduction.
  m.manager.scopeIntegration.value[sidBFirstPoint] = 0;
  m.manager.scopeIntegration.value[sidBWidth] = 1;
  m.manager.scopeIntegration.value[sidBOption] = 0;
  SDataIndex index = Index(4097, 1);
  index.dataChannel = 1;
  index.slot = 2;
  double v[4] = {1, 2, 3, 4};
  SSingleAcquisition acq;
  acq.xStep = 3e-9;
  m.manager.ProcessDoubleTrace(index, v, 4, acq);
  ASSERT_TRUE(m.manager.CopyScopeTrace(1, copy));
  EXPECT_EQ(copy.state, SScopeTrace::kCollecting); // slot 2 is not selected
  index.slot = 0;
  double w[4] = {1, 2, 3, 4};
  m.manager.ProcessDoubleTrace(index, w, 4, acq);
  EXPECT_EQ(w[0], 1.5); // mean of 0, 1, 2, 3 over the default window
  ASSERT_TRUE(m.manager.CopyScopeTrace(1, copy));
  EXPECT_EQ(copy.state, SScopeTrace::kReady);
  EXPECT_EQ(copy.values, (std::vector<double>{0, 1, 2, 3}));
  EXPECT_DOUBLE_EQ(copy.acquisition.xStep, 3e-9);
  EXPECT_NE(copy.acquisition.changeMask & SSingleAcquisition::kChangedStep, 0u);

  // A deselected trace collects nothing.
  m.manager.DeselectChannel(1);
  ASSERT_TRUE(m.manager.CopyScopeTrace(1, copy));
  EXPECT_EQ(copy.state, SScopeTrace::kIdle);
  double u[4] = {9, 9, 9, 9};
  m.manager.ProcessDoubleTrace(index, u, 4, acq);
  ASSERT_TRUE(m.manager.CopyScopeTrace(1, copy));
  EXPECT_EQ(copy.values, (std::vector<double>{0, 1, 2, 3}));
}

TEST(AcquisitionManager, EmptyWindowWarnsOncePerRun) {
  LogCapture log;
  ManagerWithStreams m;
  AddStreams(m, 1, 4);
  m.manager.scopeIntegration.value[sidIFirstPoint] = 2;
  m.manager.scopeIntegration.value[sidIWidth] = 0;
  SDataIndex index = Index(4098, 1);
  index.AddDestination(0, 1.0);
  SSingleAcquisition acq;
  for (int run = 0; run < 2; ++run) {
    m.manager.Enable();
    for (int k = 0; k < 3; ++k) {
      double v[4] = {5, 6, 7, 8};
      m.manager.ProcessDoubleTrace(index, v, 4, acq);
      EXPECT_EQ(v[0], 5.0);
    }
    m.manager.Disable();
  }
  EXPECT_EQ(log.Count("Integration window at 2 with width 0"), 2);
}

TEST(AcquisitionManager, WorkBuffersGrowForLongTransforms) {
  ManagerWithStreams m;
  AddStreams(m, 1, 4);
  EXPECT_EQ(m.manager.WorkSize(), 65536);
  std::vector<double> v(65536, 1.0);
  SDataIndex index = Index(1, 4);
  SSingleAcquisition acq;
  m.manager.ProcessDoubleTrace(index, v.data(), 65536, acq);
  EXPECT_EQ(m.manager.WorkSize(), 131072);
  EXPECT_DOUBLE_EQ(v[0], 65536.0);
  EXPECT_DOUBLE_EQ(acq.xStep, 1.0 / 131072);
}

TEST(ScopeTrace, InitialStateAndItems) {
  SScopeTrace trace("t", 2);
  EXPECT_EQ(trace.status, 1);
  EXPECT_EQ(trace.changed[0], 1);
  EXPECT_EQ(trace.changed[1], 1);
  EXPECT_EQ(trace.state, SScopeTrace::kIdle);
  EXPECT_EQ(trace.capacity, 0);
  SSerialBlock block;
  trace.Write(block, true);
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Data, "t");

  SScopeIntegration record;
  record.value[sidIFirstPoint] = 9;
  record.value[sidBWidth] = 33;
  record.itemFlags[0] = 1;
  record.status = 5;
  InitScopeWindows(record);
  EXPECT_EQ(record.value[sidIFirstPoint], 0);
  EXPECT_EQ(record.value[sidIWidth], 100);
  EXPECT_EQ(record.value[sidBFirstPoint], -1);
  EXPECT_EQ(record.value[sidBWidth], 33);
  EXPECT_EQ(record.value[sidBOption], -1);
  EXPECT_EQ(record.status, 0);
  EXPECT_EQ(record.itemFlags[0], 0);
  EXPECT_EQ(SAcquisitionManager().scopeIntegration, SScopeIntegration());
}

} // namespace
