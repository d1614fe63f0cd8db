// Readiness of an experiment to run: valid axes, a compiled program, triggers, stream data.
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "experiment/Variable.h"
#include "streams/DataStream.h"

#include <gtest/gtest.h>

TEST(CheckReady, CasesAndTheChangeMark) {
  SExperiment e;
  e.ClearChanged();
  e.status = 0;
  EXPECT_EQ(e.CheckReady(false), 0) << "program not compiled";
  EXPECT_EQ(e.NotReadyText(false), "PPL: Compilation failed.");
  EXPECT_EQ(e.itemFlags[SExperiment::sidExpState], 0) << "unchanged readiness is not marked";
  e.programCompiled = true;
  EXPECT_EQ(e.CheckReady(false), 1);
  EXPECT_EQ(e.NotReadyText(false), "");
  EXPECT_EQ(e.GetReady(), 1);
  EXPECT_EQ(e.itemFlags[SExperiment::sidExpState], 1);
  EXPECT_NE(e.status & SExperiment::esVisible, 0);

  e.sweepAxes.triggers = 0; // the run loop divides by it
  EXPECT_EQ(e.CheckReady(false), 0);
  EXPECT_EQ(e.NotReadyText(false), "No triggers per point.");
  e.SetTriggers(1);
  EXPECT_EQ(e.CheckReady(false), 1);

  // An unbound variable on a sweep axis, then on a set-up axis.
  SVariable *v = e.sweepAxes.GetAxis(0)->CreateVariable("a", 0);
  ASSERT_TRUE(v);
  v->SetTarget("Signal@Nowhere");
  EXPECT_EQ(e.CheckReady(false), 0);
  EXPECT_EQ(e.NotReadyText(false), "Exp: 'a' assignement failed (Signal@Nowhere).");
  e.sweepAxes.GetAxis(0)->RemoveVariable(v);
  EXPECT_EQ(e.CheckReady(false), 1);
  SVariable *p = e.setupAxes.GetAxis(2)->CreateVariable("Wait", 1);
  ASSERT_TRUE(p);
  EXPECT_EQ(e.CheckReady(false), 0) << "set-up axes count too";
  EXPECT_EQ(e.NotReadyText(false), "Setup: 'Wait' assignement failed (no target).");
  e.setupAxes.GetAxis(2)->RemoveVariable(p);

  // Streams without data only matter when asked.
  e.streams.push_back(std::make_unique<SDataStream>());
  e.streams.back()->SetLayout(4, SDataStream::kDouble);
  EXPECT_EQ(e.CheckReady(false), 1);
  EXPECT_EQ(e.CheckReady(true), 0);
  e.streams.back()->name = "Re";
  EXPECT_EQ(e.NotReadyText(true), "Stream 'Re' holds no data.");
  e.streams.back()->AllocateMemory(true);
  EXPECT_EQ(e.CheckReady(true), 1);
}
