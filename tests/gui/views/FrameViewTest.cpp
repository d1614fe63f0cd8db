// The data view frame's data side: traces built from the slots, their subscriptions and
// cancellations decoded from the sent frames, data updates handed over as the pump does, the
// id range of a view port, and local slices against the streams' own read-out.
#include "FrameViewFixture.h"
#include "LiveFeeder.h"

#include "components/TrackBar.h"
#include "experiment/Experiment.h"

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

using namespace viewtest;

namespace {

struct STraceWant {
  int32_t kind, stream, id;
  const char *name;
};

} // namespace

// Two streams times two buffers give four traces, grouped by buffer: both streams of bkArray (kind
// 16), then both of bkVisual (kind 2, marked V in the name).
TEST_F(FrameView, RunModeBuildsTracesInOrderAndSubscribesEach) {
  SLocalExperiment e;
  e.Add("a", {8});
  e.Add("b", {8});
  frame->SetTraceSource("E", &e.streams, 0, true);
  frame->SetBufferSelection(TFrameView::bkVisual | TFrameView::bkArray);
  frame->SetViewMode(TFrameView::vmRun, &e.streams);
  // Setting the source and the mode has already sent requests. Clearing here leaves only the
  // traffic of the rebuild below.
  frames.clear();
  frame->RedrawTraces();
  frame->UpdateView();
  const STraceWant want[] = {{16, 0, 0, "E (1)"}, {16, 1, 1, "E (2)"}, {2, 0, 2, "E (V1)"}, {2, 1, 3, "E (V2)"}};
  ASSERT_EQ(frame->TraceCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(frame->Trace(i).Slot.Kind, want[i].kind) << i;
    EXPECT_EQ(frame->Trace(i).StreamIndex, want[i].stream) << i;
    EXPECT_EQ(frame->Trace(i).RequestId, want[i].id) << i;
    EXPECT_EQ(frame->Trace(i).name, want[i].name) << i;
  }
  // The rebuild cancels the four earlier subscriptions, each before the new ones go out.
  const auto sent = Sent();
  // Four cancellations plus four subscriptions. It is an ASSERT because the loop indexes up to
  // sent[7].
  ASSERT_EQ(sent.size(), 8u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sent[size_t(i)].Cancel, std::vector<int32_t>{i});
    const SSent &s = sent[size_t(4 + i)];
    EXPECT_EQ(s.Subscribe, i);
    EXPECT_EQ(s.Field(0), i);
    // The request carries the trace's own sequence number, which a later update must repeat to be
    // accepted.
    EXPECT_EQ(s.Field(1), frame->Trace(i).Slot.Sequence);
    EXPECT_EQ(s.Field(2), want[i].kind);
    EXPECT_EQ(s.Field(3), want[i].stream);
    EXPECT_EQ(s.Field(4), 0);
    EXPECT_EQ(s.Words(5), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(s.Words(6), (std::vector<int32_t>{0, 0, 0, 0}));
  }
  // Sequence numbers are never reused.
  EXPECT_LT(frame->Trace(0).Slot.Sequence, frame->Trace(3).Slot.Sequence);
}

// Both sources show the default stream indexes 0 and 1, giving traces 0 and 1 for the live source
// and 2 and 3 for the local one. Only the live pair may cause requests.
TEST_F(FrameView, BrowseModeRequestsLiveSlotsAndReadsLocalOnes) {
  SLocalExperiment live, local;
  live.Add("a", {8});
  live.Add("b", {8});
  local.Add("c", {6});
  frame->SetTraceSource("Run", &live.streams, 0, true);
  frame->SetTraceSource("File", &local.streams, 1, false);
  frames.clear();
  frame->RedrawTraces();
  frame->UpdateView();
  ASSERT_EQ(frame->TraceCount(), 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(frame->Trace(i).Slot.Kind, 16);
  std::vector<int32_t> subscribed;
  for (const SSent &s : Sent())
    if (s.Subscribe >= 0)
      subscribed.push_back(s.Subscribe);
  EXPECT_EQ(subscribed, (std::vector<int32_t>{0, 1}));
  // The local slot's stream 0 holds 0..5; its second selected index shows its last stream.
  EXPECT_TRUE(frame->Trace(2).HasData);
  // Checked with ASSERT so that reading element 5 below stays inside the trace.
  ASSERT_EQ(frame->Trace(2).count, 6u);
  EXPECT_DOUBLE_EQ(frame->Trace(2).y[5], 5.0);
  // Dimension 0's variable holds 0.5 * i, so index 5 gives 2.5. Its unit is "G" because the
  // dimension sits in axis slot 1 by default.
  EXPECT_DOUBLE_EQ(frame->Trace(2).x[5], 2.5);
  EXPECT_EQ(frame->Trace(2).xUnit, "G");
  EXPECT_TRUE(frame->Trace(3).HasData);
}

// An update is matched by request id and sequence number together. A mismatch in either leaves the
// points alone, hides the marker and raises the dropped count by one.
TEST_F(FrameView, UpdatesNeedTheTracesIdAndSequence) {
  SLocalExperiment e;
  e.Add("a", {4});
  frame->SetTraceSource("E", &e.streams, 0, true);
  frame->SetBufferSelection(TFrameView::bkContinuous | TFrameView::bkArray);
  frame->SetViewMode(TFrameView::vmRun, &e.streams);
  ASSERT_EQ(frame->TraceCount(), 2);
  // These references are read after each update, so nothing in this test may rebuild the traces
  // once they are taken.
  const auto &sum = frame->Trace(0);
  const auto &cont = frame->Trace(1);
  ASSERT_EQ(cont.Slot.Kind, 8);
  SCompressionParameters marker(ptfExtraValue | ptfFirstText | ptfSecondText);
  // A position of 3.7 is expected at 3.0 on the plot: the fraction is cut off, not rounded up to
  // 4. The two texts become the x and y units.
  marker.ExtraValue = 3.7;
  marker.FirstText = "G";
  marker.SecondText = "mV";

  struct Case {
    const char *what;
    int32_t id, sequenceShift;
    std::size_t points;
    // The refused updates carry nine points while five are expected, so an update taken by mistake
    // would show in the count.
    uint32_t wantCount;
    bool marker;
  } cases[] = {
      {"the right trace takes the points and sets the marker", 0, 0, 5, 5, true},
      {"an older sequence number changes nothing, removes the marker", 0, -1, 9, 5, false},
      {"an id no trace holds changes nothing", 7, 0, 9, 5, false},
  };
  uint64_t dropped = frame->DroppedUpdates();
  for (const Case &c : cases) {
    const int32_t seq = sum.Slot.Sequence + c.sequenceShift;
    // Feed returns true for the refused cases too: the message reaches the frame, and it is the
    // frame that drops it.
    ASSERT_TRUE(livefeed::Feed(*frame, livefeed::Update(c.id, seq, 16, livefeed::Ramp(c.points), livefeed::Ramp(c.points, 1), marker)));
    EXPECT_EQ(sum.count, c.wantCount) << c.what;
    // The marker count is tested first because a plot may hold no marker to ask for.
    const bool shown = frame->Plot()->MarkerCount() > 0 && frame->Plot()->GetMarker(0).shown;
    EXPECT_EQ(shown, c.marker) << c.what;
    if (c.marker) {
      EXPECT_DOUBLE_EQ(frame->Plot()->GetMarker(0).x, 3.0) << c.what;
      EXPECT_EQ(sum.xUnit, "G");
      EXPECT_EQ(sum.yUnit, "mV");
    } else {
      EXPECT_EQ(frame->DroppedUpdates(), ++dropped) << c.what;
    }
  }
  // Kind 8 appends, in order.
  for (int k = 0; k < 3; ++k)
    livefeed::Feed(*frame, livefeed::Update(1, cont.Slot.Sequence, 8, livefeed::Ramp(4, 4.0 * k), livefeed::Ramp(4, 4.0 * k)));
  // Three updates of four points, each starting at 4k, must join into the values 0 to 11.
  ASSERT_EQ(cont.count, 12u);
  for (uint32_t i = 0; i < 12; ++i)
    EXPECT_DOUBLE_EQ(cont.y[i], double(i));
}

// Malformed updates must leave the four points from the first, valid update in place. Those run
// from 2 to 5, which is why y[3] is 5 at the end.
TEST_F(FrameView, BadUpdatesChangeNoTraceAndAreCounted) {
  SLocalExperiment e;
  e.Add("a", {4});
  frame->SetTraceSource("E", &e.streams, 0, true);
  ASSERT_TRUE(livefeed::Feed(*frame, livefeed::Update(0, frame->Trace(0).Slot.Sequence, 16, livefeed::Ramp(4), livefeed::Ramp(4, 2))));
  ASSERT_EQ(frame->Trace(0).count, 4u);
  const uint64_t before = frame->DroppedUpdates();
  // This message has the current id and sequence number, so the damage done to its copies is the
  // only reason to refuse them. Its nine points would show if one got through.
  std::string good = livefeed::Update(0, frame->Trace(0).Slot.Sequence, 16, livefeed::Ramp(9), livefeed::Ramp(9));
  // Short of the record: the pump refuses it before any window sees it.
  EXPECT_FALSE(livefeed::Feed(*frame, good.substr(0, 95)));
  // A cut-off trace and one announcing more points than it holds are refused by the reader.
  std::string cut = good.substr(0, good.size() - 5);
  // Only bytes behind the 96-byte record are altered, so the id and sequence number still match
  // and the refusal has to come from reading the trace.
  std::string huge = good;
  huge[96 + 8] = char(0xff);
  huge[96 + 12] = char(0x7f);
  EXPECT_TRUE(livefeed::Feed(*frame, cut));
  EXPECT_TRUE(livefeed::Feed(*frame, huge));
  // Two, not three: the message refused by the pump never reached the frame's counter.
  EXPECT_EQ(frame->DroppedUpdates(), before + 2);
  EXPECT_EQ(frame->Trace(0).count, 4u);
  EXPECT_DOUBLE_EQ(frame->Trace(0).y[3], 5.0);
}

// The streams of the first source have 3, 4 and 5 points and those of the second have 2, so the
// point count tells which stream a trace shows.
TEST_F(FrameView, ThreeStreamsBesideFiveShowTheLastForHigherIndexes) {
  SLocalExperiment three, five;
  for (int i = 0; i < 3; ++i)
    three.Add("t" + std::to_string(i), {3 + uint32_t(i)});
  for (int i = 0; i < 5; ++i)
    five.Add("f" + std::to_string(i), {2});
  frame->SetTraceSource("T", &three.streams, 0, false);
  frame->SetTraceSource("F", &five.streams, 1, false);
  EXPECT_EQ(frame->MaxStreamCount(), 5);
  // Indexes 0 and 1 are selected by default. These calls switch them off and 3 and 4 on, so two
  // indexes in two sources give four traces.
  frame->ToggleStream(0);
  frame->ToggleStream(1);
  frame->ToggleStream(3);
  frame->ToggleStream(4);
  ASSERT_EQ(frame->TraceCount(), 4);
  // Slot 0's indexes 3 and 4 show its third stream (5 points).
  EXPECT_EQ(frame->Trace(0).count, 5u);
  EXPECT_EQ(frame->Trace(1).count, 5u);
  // Neither source is live, so no toggle may send a request.
  EXPECT_TRUE(Sent().empty());
}

TEST_F(FrameView, TheOnlyBufferStaysSelected) {
  frame->SetBufferSelection(TFrameView::bkArray);
  // The xor yields 0, an empty selection, which the frame must refuse by keeping the old one.
  frame->SetBufferSelection(TFrameView::bkArray ^ TFrameView::bkArray);
  EXPECT_EQ(frame->BufferSelection(), TFrameView::bkArray);
  // The cast picks the stream list overload; a bare nullptr would be ambiguous with the one taking
  // an experiment.
  frame->SetViewMode(TFrameView::vmRun, static_cast<SStreamList *>(nullptr));
  // Clicking the button of the only selected buffer asks for the same empty selection through the
  // user interface. The button must stay down to agree with the kept selection.
  frame->ComboBoxSourceChange(frame->ToolButtonArray);
  EXPECT_EQ(frame->BufferSelection(), TFrameView::bkArray);
  EXPECT_TRUE(frame->ToolButtonArray->Down());
}

// Six streams in two buffers make twelve traces. With base 0 each request id equals the trace's
// position.
TEST_F(FrameView, TwelveLiveTracesAllFillAndAreCancelledExactly) {
  SLocalExperiment e;
  for (int i = 0; i < 6; ++i)
    e.Add("s" + std::to_string(i), {4});
  frame->SetTraceSource("E", &e.streams, 0, true);
  for (int i = 2; i < 6; ++i)
    frame->ToggleStream(i);
  frame->SetBufferSelection(TFrameView::bkScan | TFrameView::bkArray);
  frame->SetViewMode(TFrameView::vmRun, &e.streams);
  ASSERT_EQ(frame->TraceCount(), 12);
  for (int i = 0; i < 12; ++i) {
    const auto &t = frame->Trace(i);
    EXPECT_EQ(t.RequestId, i);
    EXPECT_TRUE(frame->OwnsRequest(t.RequestId));
    // Each update uses its own trace's id, sequence number and kind, and a ramp starting at i, so
    // every trace is addressed separately.
    livefeed::Feed(*frame, livefeed::Update(t.RequestId, t.Slot.Sequence, t.Slot.Kind, livefeed::Ramp(3), livefeed::Ramp(3, i)));
  }
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(frame->Trace(i).count, 3u) << i;
  frames.clear();
  frame->ClearData();
  const auto sent = Sent();
  // ClearData puts all twelve ids into one message, unlike a rebuild, which cancels with one
  // message per id.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Cancel, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  // Nothing is left to cancel.
  frames.clear();
  frame->ClearData();
  // Destroying the frame must not cancel again what ClearData has already cancelled. The recorded
  // messages belong to the fixture, so they can still be read afterwards.
  frame.reset();
  EXPECT_TRUE(Sent().empty());
}

// Thirteen streams in two buffers ask for 26 traces, of which 20 are kept. With base 20 their ids
// run from 20 to 39.
TEST_F(FrameView, AViewCapsAtTwentyTracesAndSaysSoOnce) {
  Make(20);
  SLocalExperiment e;
  for (int i = 0; i < 13; ++i)
    e.Add("s" + std::to_string(i), {2});
  frame->SetTraceSource("E", &e.streams, 0, true);
  // Eleven toggles add to the default indexes 0 and 1, so all thirteen streams are selected.
  for (int i = 2; i < 13; ++i)
    frame->ToggleStream(i);
  frames.clear();
  log.clear();
  frame->SetBufferSelection(TFrameView::bkVisual | TFrameView::bkArray);
  frame->SetViewMode(TFrameView::vmRun, &e.streams);
  ASSERT_EQ(frame->TraceCount(), 20);
  EXPECT_EQ(frame->Trace(19).RequestId, 39);
  for (const SSent &s : Sent()) {
    // Cancellations also pass through this loop with Subscribe at -1 and are not held to the id
    // range.
    if (s.Subscribe >= 0) {
      EXPECT_TRUE(s.Subscribe >= 20 && s.Subscribe < 40) << s.Subscribe;
    }
  }
  EXPECT_EQ(log.size(), 1u); // one line for the rebuild that ran over
  // The ids just outside each end, 40 and 19, belong to other frames and must not be claimed.
  EXPECT_FALSE(frame->OwnsRequest(40));
  EXPECT_FALSE(frame->OwnsRequest(19));
}

// With base -1 the frame goes through setting, clearing, setting again and destruction without a
// message.
TEST_F(FrameView, ThePreviewFrameSendsNothing) {
  Make(-1);
  SLocalExperiment e;
  e.Add("a", {5});
  frame->SetTraceSource("File", &e.streams, 0, false);
  frame->ClearData();
  frame->SetTraceSource("File", &e.streams, 0, false);
  // The frame is destroyed before the check so that anything its destructor sends is counted too.
  frame.reset();
  EXPECT_TRUE(frames.empty());
}

TEST_F(FrameView, OneDimensionSendsZeroSlicesAndTheSameModeChangesNothing) {
  SLocalExperiment e;
  e.Add("a", {5});
  frame->SetTraceSource("E", &e.streams, 0, true);
  EXPECT_EQ(frame->DimensionCount(), 1);
  // With a single dimension there is nothing to slice, so the panel shrinks to a width of 1; a
  // three-dimensional source makes it 41 wide.
  EXPECT_EQ(frame->PanelTrackBar->Width(), 1);
  for (const SSent &s : Sent()) {
    if (s.Subscribe >= 0) {
      EXPECT_EQ(s.Words(5), (std::vector<int32_t>{0, 0, 0, 0}));
    }
  }
  frame->SetViewMode(TFrameView::vmRun, &e.streams);
  // Taken after the first switch to run mode. A rebuild would hand out new sequence numbers, so an
  // unchanged one shows that the repeated call rebuilt nothing.
  const int32_t sequence = frame->Trace(0).Slot.Sequence;
  frames.clear();
  frame->SetViewMode(TFrameView::vmRun, &e.streams);
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(frame->Trace(0).Slot.Sequence, sequence);
}

// The frame keeps plain pointers to its sources, so RemoveSource has to come before the source is
// freed.
TEST_F(FrameView, RemovedSourceLeavesNoPointerBehind) {
  auto e = std::make_unique<SLocalExperiment>();
  e->Add("a", {6, 3});
  SLocalExperiment other;
  other.Add("b", {4});
  frame->SetTraceSource("A", &e->streams, 0, false);
  frame->SetTraceSource("B", &other.streams, 1, false);
  frame->RemoveSource(&e->streams);
  e.reset(); // freed at once, as the main window does
  // With the first source's traces gone, the remaining source's trace moves up to index 0.
  EXPECT_EQ(frame->FindTrace(&other.streams), 0);
  // These four calls redraw, move slices and follow the run, so a pointer left to the freed
  // streams would be used here.
  frame->UpdateView();
  frame->SetAxes(0, 1, 0, 0);
  frame->SyncWithExperiment({0, 1, 1, 0});
  frame->RedrawIfRequired();
  for (int i = 0; i < frame->TraceCount(); ++i)
    EXPECT_EQ(frame->Trace(i).Slot.Source, &other.streams);
}

// Takes each dimension as x in turn and compares every slice with CopyArray1D. For dims {5, 3, 2}
// that is 6, 10 and 15 slices.
TEST_F(FrameView, LocalSlicesEqualTheStreamsReadOut) {
  SLocalExperiment e;
  SDataStream &s = e.Add("sig", {5, 3, 2});
  frame->SetTraceSource("E", &e.streams, 0, false);
  ASSERT_EQ(frame->DimensionCount(), 3);
  EXPECT_EQ(frame->PanelTrackBar->Width(), 41);
  for (int x = 0; x < 3; ++x) {
    // The x dimension is set before the order is read because the order depends on it: entries 1
    // and 2 are then the two dimensions left for slicing.
    frame->SetAxes(x, 0, 0, 0);
    const auto &order = frame->DimensionOrder();
    const int n1 = frame->DimensionSize(order[1]), n2 = frame->DimensionSize(order[2]);
    for (int p0 = 0; p0 < n1; ++p0)
      for (int p1 = 0; p1 < n2; ++p1) {
        frame->SetAxes(x, p0, p1, 0);
        ASSERT_EQ(frame->GetSlicePosition(0), p0);
        SAxisIndexes idx{};
        // The index array is addressed by axis slot, not by dimension, so each position goes
        // through dimAxis. Dimension 1 of this stream, for example, sits in slot 2.
        idx[s.dimAxis[size_t(order[1])]] = p0;
        idx[s.dimAxis[size_t(order[2])]] = p1;
        std::vector<double> want(s.dims[size_t(x)]);
        s.CopyArray1D(SDataStream::kKindSum, want.data(), uint32_t(want.size()), x, idx, true, 0);
        const auto &t = frame->Trace(0);
        ASSERT_EQ(t.count, want.size());
        for (std::size_t i = 0; i < want.size(); ++i)
          ASSERT_DOUBLE_EQ(t.y[i], want[i]) << x << " " << p0 << " " << p1 << " " << i;
      }
  }
  // The title names each slice: "name(pos+1)=value unit".
  frame->SetAxes(0, 2, 1, 0);
  // Position 2 of dimension 1 has the value 0.5 * 2 + 1 = 2 and position 1 of dimension 2 has 0.5
  // * 1 + 2 = 2.5. The units dB and K come from slots 2 and 3.
  EXPECT_EQ(frame->Plot()->Title, "sig_d1(3)=2 dB sig_d2(2)=2.5 K ");
  EXPECT_EQ(frame->Plot()->LabelX, "sig_d0");
}

TEST_F(FrameView, AnXDimensionWithoutAxisLeavesThePlotUnlocked) {
  SLocalExperiment e;
  // Dimension 0 is placed in slot 5, outside the four axis slots, so it has no stride and cannot
  // serve as x. Dimension 1 takes slot 1.
  e.Add("sig", {4, 3}, {5, 1});
  frame->SetTraceSource("E", &e.streams, 0, false);
  frame->SetAxes(0, 0, 0, 0);
  EXPECT_EQ(frame->Plot()->TraceCount(), 0);
  auto other = std::async(std::launch::async, [this] {
    frame->Plot()->TryEnter();
    frame->Plot()->Release();
    return true;
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(other.get());
}

TEST_F(FrameView, FollowingTheRunMovesTheSlices) {
  SLocalExperiment e;
  e.Add("sig", {4, 3});
  frame->SetTraceSource("E", &e.streams, 0, false);
  frame->SetViewMode(TFrameView::vmRun, static_cast<SStreamList *>(nullptr));
  // The array gives the run's position by axis slot. Dimension 1 lies in slot 2, so the 2 there is
  // its position.
  frame->SyncWithExperiment({0, 0, 2, 0});
  EXPECT_EQ(frame->GetSlicePosition(0), 0); // not following
  // The click turns following on; the same call that was ignored above now moves the slice.
  frame->btnSyncWithExpClick(frame->btnSyncWithExp);
  frame->SyncWithExperiment({0, 0, 2, 0});
  EXPECT_EQ(frame->GetSlicePosition(0), 2);
  // Index 1 along x in slice 2 holds 10 * 2 + 1 = 21.
  EXPECT_DOUBLE_EQ(frame->Trace(0).y[1], 21.0);
}

TEST_F(FrameView, ServesTheMainWindowAsAViewPort) {
  SExperiment experiment;
  experiment.GetStreams().push_back(std::make_unique<SDataStream>());
  // The calls go through the base class reference, as a caller that knows only the port would make
  // them.
  SViewPort &port = *frame;
  EXPECT_EQ(port.RequestBase(), 0);
  port.SetTraceSource(&experiment, 0, true);
  EXPECT_TRUE(port.ShowsExperiment(&experiment));
  // Index 1 is selected by default as well, but with no second stream in any source it gives no
  // trace.
  ASSERT_EQ(frame->TraceCount(), 1);
  EXPECT_TRUE(frame->Trace(0).Slot.Live);
  port.SetViewMode(TFrameView::vmRun, &experiment);
  EXPECT_EQ(frame->ViewMode(), TFrameView::vmRun);
  port.SetScaleMode(3);
  EXPECT_FALSE(frame->ButtonScale->Enabled());
  port.SetScreenBoundBox(SFloatRect{0, 5, -1, 1});
  EXPECT_DOUBLE_EQ(port.GetScreenBoundBox().xTo, 5);
  port.SetVisible(false);
  EXPECT_FALSE(port.Visible());
  // The source was set as an experiment and is removed by its stream list, and the port must then
  // no longer report the experiment as shown.
  frame->RemoveSource(&experiment.GetStreams());
  EXPECT_FALSE(port.ShowsExperiment(&experiment));
}

// The marker is shown for finite positions only. The 12.0 lies beyond the six points and still
// gets one, and coming last it must appear after two updates without a marker.
TEST_F(FrameView, AProgressPositionThatIsNoNumberShowsNoMarker) {
  SLocalExperiment e;
  e.Add("a", {4});
  frame->SetTraceSource("E", &e.streams, 0, true);
  for (double position : {std::nan(""), double(INFINITY), 12.0}) {
    SCompressionParameters p(ptfExtraValue);
    p.ExtraValue = position;
    ASSERT_TRUE(livefeed::Feed(*frame, livefeed::Update(0, frame->Trace(0).Slot.Sequence, 16, livefeed::Ramp(6), livefeed::Ramp(6, 1), p)));
    // The points are taken even when the position is unusable. The count stays at 6 over three
    // updates because kind 16 replaces the points, where kind 8 appends.
    EXPECT_EQ(frame->Trace(0).count, 6u);
    const bool shown = frame->Plot()->MarkerCount() > 0 && frame->Plot()->GetMarker(0).shown;
    EXPECT_EQ(shown, std::isfinite(position)) << position;
  }
}
