// The experiment the data benchmarks move: a signal axis of 1024 points with two variables (re,
// im) over an X axis of 1000 points, streams built and prepared: two streams of 1024 x 1000
// doubles (16 MB).
#pragma once
#include "experiment/Axis.h"
#include "experiment/Experiment.h"

#include <memory>

inline std::unique_ptr<SExperiment> MakeTwoStreamExperiment() {
  auto e = std::make_unique<SExperiment>();
  SAxis *signal = e->sweepAxes.FindAxis(0x10001, true);
  signal->SetSize(1024);
  signal->CreateVariable("re", 0);
  signal->CreateVariable("im", 0);
  SAxis *x = e->sweepAxes.FindAxis(0x800, true);
  x->SetSize(1000);
  e->BuildStreams();
  e->PrepareStreams(2, 0, true);
  return e;
}
