/*
 * Builds small experiments in memory and checks what a run needs from them: data and decision
 * streams, storage offsets, axis positions, the window title and the compilation report. Axes and
 * variables come first, then BuildStreams derives the streams from them, and PrepareStreams
 * allocates those streams. Several tests change the axes and build again, because streams that
 * still fit have to survive a rebuild.
 */
#include "streams/DataStream.h"
#include "experiment/Axis.h"
#include "experiment/Condition.h"
#include "experiment/Experiment.h"
#include "experiment/Parameter.h"
#include "experiment/Variable.h"

#include <gtest/gtest.h>

namespace {
// FindAxis with true creates the axis if it is absent. A new experiment already holds a signal
// axis, so the count of axes does not grow here.
SAxis *Signal(SExperiment &e, int points) {
  SAxis *a = e.sweepAxes.FindAxis(0x10001, true);
  a->SetSize(points);
  return a;
}
// Adds a stepped axis of the given type, in these tests 0x800 for X, 0x1000 for Y and 0x2000 for
// Z.
SAxis *Sweep(SExperiment &e, int32_t type, int points) {
  SAxis *a = e.sweepAxes.FindAxis(type, true);
  a->SetSize(points);
  return a;
}
} // namespace

// Streams on the signal axis take the time format as their element type, while the one on X holds
// doubles. A trace of 64 points at 5 X steps gives a total of 64 * 5 = 320.
TEST(ExperimentRun, BuildStreamsTypesAndReuse) {
  SExperiment e;
  e.SetTimeFormat(1);
  SAxis *sig = Signal(e, 64);
  sig->CreateVariable("re", 0);
  sig->CreateVariable("im", 0);
  SAxis *x = Sweep(e, 0x800, 5);
  x->CreateVariable("field", 0);
  e.BuildStreams();
  ASSERT_EQ(e.streams.size(), 3u);
  EXPECT_EQ(e.streams[0]->elementType, 1);
  EXPECT_EQ(e.streams[1]->elementType, 1);
  EXPECT_EQ(e.streams[2]->elementType, SDataStream::kDouble);
  EXPECT_EQ(e.streams[0]->xUnit, "s");
  EXPECT_EQ(e.streams[2]->name, "field");
  EXPECT_EQ(e.streams[0]->total, 320u);

  // The raw pointer is compared after the rebuild: removing the X variable drops the third stream
  // but must not reallocate the first.
  SDataStream *first = e.streams[0].get();
  x->RemoveVariableByName("field");
  e.BuildStreams();
  ASSERT_EQ(e.streams.size(), 2u);
  EXPECT_EQ(e.streams[0].get(), first); // kept in place

  // SetTimeFormat with the current value leaves the streams alone.
  e.streams[0]->SetElementType(SDataStream::kInt32);
  e.SetTimeFormat(1);
  EXPECT_EQ(e.streams[0]->elementType, SDataStream::kInt32);
  // A different format does reach the existing streams and overrides the type set by hand above.
  e.SetTimeFormat(2);
  EXPECT_EQ(e.streams[0]->elementType, 2);
}

// Variables of kind 2 are conditions. They get decision streams instead of data streams, and their
// streamIndex counts from 1000, which keeps the two kinds of index apart.
TEST(ExperimentRun, DecisionStreams) {
  SExperiment e;
  SAxis *x = Sweep(e, 0x800, 3);
  SVariable *d1 = x->CreateVariable("d1", 2);
  SVariable *d2 = x->CreateVariable("d2", 2);
  auto *decision = dynamic_cast<SDecision *>(d2);
  ASSERT_NE(decision, nullptr);
  decision->thresholds[0] = 0.5;
  e.BuildStreams();
  ASSERT_EQ(e.decisionStreams.size(), 2u);
  EXPECT_EQ(d1->streamIndex, 1000);
  EXPECT_EQ(d2->streamIndex, 1001);
  EXPECT_EQ(e.decisionStreams[1].thresholds[0], 0.5);
  EXPECT_EQ(e.FindDecisionResult(), 0);
  // The result is set by hand in place of a run; one decision stream with result 1 is enough for
  // the overall result to become 1.
  e.decisionStreams[1].result = 1;
  EXPECT_EQ(e.FindDecisionResult(), 1);

  // A rebuild that finds the same conditions leaves the list alone, result and all (a run may
  // be evaluating it); a changed condition or count is taken up.
  const SDecisionStream *kept = e.decisionStreams.data();
  e.BuildStreams();
  EXPECT_EQ(e.decisionStreams.data(), kept);
  EXPECT_EQ(e.FindDecisionResult(), 1);
  decision->thresholds[0] = 0.75;
  e.BuildStreams();
  ASSERT_EQ(e.decisionStreams.size(), 2u);
  EXPECT_EQ(e.decisionStreams[1].thresholds[0], 0.75);
  // Taking up the new threshold rebuilt the list, so the result set by hand is gone.
  EXPECT_EQ(e.FindDecisionResult(), 0);
  // With d1 removed, d2 moves up to the first place: its index drops from 1001 to 1000 and its
  // threshold moves along with it.
  x->RemoveVariableByName("d1");
  e.BuildStreams();
  ASSERT_EQ(e.decisionStreams.size(), 1u);
  EXPECT_EQ(d2->streamIndex, 1000);
  EXPECT_EQ(e.decisionStreams[0].thresholds[0], 0.75);
}

// A stream covers its own axis and the axes outside it: 10 * 2 * 3 = 60 for X, 2 * 3 = 6 for Y and
// 3 for Z. The global offsets are the running sum of these totals, so 0, 60 and 66.
TEST(ExperimentRun, PrepareStreamsOffsets) {
  SExperiment e;
  SAxis *x = Sweep(e, 0x800, 10);
  x->CreateVariable("a", 0);
  SAxis *y = Sweep(e, 0x1000, 2);
  y->CreateVariable("b", 0);
  SAxis *z = Sweep(e, 0x2000, 3);
  z->CreateVariable("c", 0);
  e.BuildStreams();
  ASSERT_EQ(e.streams.size(), 3u);
  ASSERT_EQ(e.streams[0]->total, 60u);
  ASSERT_EQ(e.streams[1]->total, 6u);
  ASSERT_EQ(e.streams[2]->total, 3u);
  e.dataState = 0;
  e.PrepareStreams(1, 0, true);
  EXPECT_EQ(e.dataState, 2);
  EXPECT_EQ(e.streams[0]->globalOffset, 0u);
  EXPECT_EQ(e.streams[1]->globalOffset, 60u);
  EXPECT_EQ(e.streams[2]->globalOffset, 66u);
  EXPECT_EQ(e.streamRunState, 1);
  for (auto &s : e.streams) {
    EXPECT_TRUE(s->IsAllocated());
    EXPECT_EQ(s->dwellTime, 1.0);
  }
  e.ReleaseStreams();
  for (auto &s : e.streams)
    EXPECT_FALSE(s->IsAllocated());
}

// The title shows the path without its last extension. A dot in a folder name does not count as
// one, and of "scan.v2.exp" only ".exp" goes.
TEST(ExperimentRun, Title) {
  SExperiment e;
  EXPECT_EQ(e.GetTitle(), "Experiment");
  struct Case {
    const char *path, *title;
  } cases[] = {{"C:\\data\\scan1.exp", "Experiment (C:\\data\\scan1)"},
               {"/data/scan1.exp", "Experiment (/data/scan1)"},
               {"/data.old/scan1", "Experiment (/data.old/scan1)"},
               {"scan.v2.exp", "Experiment (scan.v2)"}};
  for (const auto &c : cases) {
    e.headerFileName = c.path;
    EXPECT_EQ(e.GetTitle(), c.title);
  }
}

TEST(ExperimentRun, ReportCompilation) {
  SExperiment e;
  e.programCompiled = true;
  e.ClearChanged();
  // Even an empty report marks the error item as changed, so that a client can replace an older
  // text.
  e.ReportCompilation();
  EXPECT_EQ(e.errorText, "");
  EXPECT_EQ(e.itemFlags[SExperiment::sidErrorEx], 1);
  EXPECT_EQ(e.status, SExperiment::esVisible);

  e.programCompiled = false;
  // Neither variable has a target, so both are reported as unassigned, the plain one on the sweep
  // axis as well as the parameter on the set-up axis.
  SAxis *x = Sweep(e, 0x800, 2);
  x->CreateVariable("unbound", 0);
  e.setupAxes.GetAxis(0)->CreateVariable("pre", 1);
  e.ReportCompilation();
  EXPECT_EQ(e.errorText, "PPL: Compilation failed.\n"
                         "Exp: 'unbound' assignement failed.\n"
                         "Setup: 'pre' assignement failed.\n");

  // Bound parameters: not compiled, compiled but out of range, and fine.
  SExperiment f;
  f.programCompiled = true;
  SAxis *y = Sweep(f, 0x1000, 2);
  // Gives a variable a target and the program as its device, which gets it past the assignment
  // check. The compiled and inRange marks then decide which message appears.
  auto bound = [](SVariable *v) {
    v->SetTarget("Program");
    v->deviceIndex = kDevicePPLVariable;
    return SAxis::AsParameter(v);
  };
  SParameter *raw = bound(y->CreateVariable("raw", 1));
  raw->compiled = false;
  SParameter *wide = bound(y->CreateVariable("wide", 1));
  wide->compiled = true;
  wide->inRange = false;
  SParameter *fine = bound(y->CreateVariable("fine", 1));
  fine->compiled = true;
  fine->inRange = true;
  // A plain variable that is bound has no further check to fail, so it adds no line to the report.
  bound(y->CreateVariable("plain", 0));
  SParameter *pre = bound(f.setupAxes.GetAxis(1)->CreateVariable("pre", 1));
  pre->compiled = false;
  f.ReportCompilation();
  EXPECT_EQ(f.errorText, "Exp: 'raw' syntax or expression error.\n"
                         "Exp: 'wide' validation failed.\n"
                         "Setup: 'pre' syntax error.\n");
}

TEST(ExperimentRun, PositionsAndRange) {
  SExperiment e;
  SAxis *sig = Signal(e, 100);
  SAxis *x = Sweep(e, 0x800, 4);
  SAxis *y = Sweep(e, 0x1000, 3);
  x->CreateVariable("a", 0);
  y->CreateVariable("b", 0);
  ASSERT_EQ(e.sweepAxes.GetCount(), 4);

  // With 1 the axes go to their last points, size - 1, giving 99, 3 and 2; the fourth axis stays
  // at 0.
  e.ResetPositions(nullptr, 1);
  std::vector<int32_t> pos;
  e.CollectAxisValues(pos);
  EXPECT_EQ(pos, (std::vector<int32_t>{99, 3, 2, 0}));
  int32_t s, xi, yi, zi;
  e.GetCurrentIndices(s, xi, yi, zi);
  EXPECT_EQ(s, 99);
  EXPECT_EQ(xi, 3);
  EXPECT_EQ(yi, 2);
  EXPECT_EQ(zi, 0);
  // With an axis given, only the axes before it are reset: signal and X go to 0 while Y keeps its
  // 2.
  e.ResetPositions(y, 0);
  e.CollectAxisValues(pos);
  EXPECT_EQ(pos, (std::vector<int32_t>{0, 0, 2, 0}));
  // Three values for four axes set the first three and leave the last one at 0.
  e.SetPositions({5, 1, 1});
  e.CollectAxisValues(pos);
  EXPECT_EQ(pos, (std::vector<int32_t>{5, 1, 1, 0}));

  // From the signal axis: the first stepped axis is the signal axis, the walk stops at X.
  SAxisRange r = e.FindAxisRange(sig);
  EXPECT_EQ(r.next, x);
  EXPECT_EQ(r.last, x); // a signal-family last becomes the second axis
  EXPECT_EQ(r.index, 0);
  EXPECT_EQ(r.count, 0);
  r = e.FindAxisRange(x);
  EXPECT_EQ(r.last, x);
  EXPECT_EQ(r.next, y);
  EXPECT_EQ(r.index, 1);
  EXPECT_EQ(r.count, 1);
  r = e.FindAxisRange(y);
  EXPECT_EQ(r.last, y);
  EXPECT_EQ(r.index, 2);
  EXPECT_EQ(r.count, 2);
}

TEST(ExperimentRun, SignalAxisText) {
  SExperiment e;
  Signal(e, 8)->CreateVariable("a", 0);
  e.BuildStreams();
  // The dwell time is the step of the signal axis, so 4e-9 s shows up as "step 4 ns" while the
  // units stay plain seconds.
  e.streams[0]->SetDwellTime(4e-9);
  e.UpdateSignalAxisText();
  EXPECT_EQ(e.sweepAxes.GetAxis(0)->ownParameter.GetUnits(), "s");
  EXPECT_EQ(e.sweepAxes.GetAxis(0)->ownParameter.valueText, "0 s step 4 ns");
}
