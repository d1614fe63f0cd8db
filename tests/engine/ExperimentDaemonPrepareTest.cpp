// Preparing an experiment for a run: the program's parameters and signal variables on the
// experiment's axes, binding and parameter checks.
#include "devices/Spectrometer.h"
#include "engine/ExperimentDaemon.h"
#include "experiment/Axis.h"
#include "experiment/Condition.h"
#include "experiment/Experiment.h"
#include "experiment/Parameter.h"
#include "ppl/Compiler.h"
#include "tests/streams/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using streamtest::LogCapture;

namespace {

std::vector<std::string> Names(const SAxis &axis) {
  std::vector<std::string> n;
  for (const SVariable *v : axis)
    n.push_back(v->GetName());
  return n;
}

class DaemonPrepare : public ::testing::Test {
protected:
  void SetUp() override {
    compiler.AddPulseCommand("p90", 2);
    experiment.programText = {"TIME t", "p90 t", "detect a"};
  }
  SAxis &ParameterAxis() { return *experiment.sweepAxes.FindAxis(256, true); }
  SAxis &SignalAxis() { return *experiment.sweepAxes.FindAxis(0x10000, true); }

  LogCapture log;
  SCompiler compiler;
  SExperiment experiment;
  SCustomExperimentDaemon daemon{&compiler, nullptr, nullptr, "experiment"};
};

} // namespace

TEST_F(DaemonPrepare, ProgramParametersJoinTheParameterAxis) {
  daemon.SyncProgramVariables(&experiment);
  EXPECT_TRUE(experiment.programCompiled);
  SAxis &parameters = ParameterAxis();
  EXPECT_EQ(Names(parameters), (std::vector<std::string>{"t", "RepTime"}));
  SVariable *rep = parameters.FindVariable("RepTime");
  ASSERT_NE(SAxis::AsParameter(rep), nullptr);
  EXPECT_EQ(rep->deviceIndex, -2);
  EXPECT_EQ(rep->propertyIndex, -7);
  EXPECT_EQ(Names(SignalAxis()), std::vector<std::string>{"a"});
  EXPECT_EQ(experiment.sweepAxes.streamNames, (std::vector<std::string>{"Re", "Im"}));
  EXPECT_NE(experiment.status & SExperiment::esSweepStructure, 0);
  EXPECT_EQ(log.Count("same names"), 0);
  // Twice gives the same axes: nothing is duplicated.
  daemon.SyncProgramVariables(&experiment);
  EXPECT_EQ(Names(ParameterAxis()), (std::vector<std::string>{"t", "RepTime"}));
  EXPECT_EQ(Names(SignalAxis()), std::vector<std::string>{"a"});
}

TEST_F(DaemonPrepare, ANameClashIsLoggedAndTheVariableTakesTheDefinition) {
  SVariable *clash = ParameterAxis().CreateVariable("t", 2); // a decision named like the parameter
  ASSERT_NE(clash, nullptr);
  daemon.SyncProgramVariables(&experiment);
  EXPECT_EQ(log.Count("SCustomExperimentDaemon: Attempt to create variables with the same names."), 1);
  EXPECT_EQ(ParameterAxis().FindVariable("t"), clash);
  EXPECT_EQ(clash->deviceIndex, -2); // the program's definition
}

TEST_F(DaemonPrepare, TheSignalAxisKeepsDecisionsAndDeclaredSignalsOnly) {
  SAxis &signal = SignalAxis();
  signal.DeleteVariables();
  signal.CreateVariable("p", 1);     // a parameter: removed
  signal.CreateVariable("dec", 2);   // a decision: stays
  signal.CreateVariable("stale", 0); // no longer declared: removed
  signal.CreateVariable("a", 0);     // declared: stays, not added again
  daemon.SyncProgramVariables(&experiment);
  EXPECT_EQ(Names(signal), (std::vector<std::string>{"dec", "a"}));
  experiment.programText = {"SIGNAL s", "detect s"};
  experiment.programCompiled = false;
  daemon.SyncProgramVariables(&experiment);
  EXPECT_EQ(Names(signal), (std::vector<std::string>{"dec", "s"}));
}

TEST_F(DaemonPrepare, PrepareAndValidateOnTheSpectrometer) {
  SSpectrometer spec;
  SCustomExperimentDaemon onSpec{&compiler, &spec, nullptr, "experiment"};
  onSpec.PrepareExperiment(&experiment);
  EXPECT_NE(onSpec.preparationFlags & SCustomExperimentDaemon::pfPrepared, 0);
  EXPECT_FALSE(experiment.streams.empty());
  onSpec.PrepareExperiment(nullptr); // nothing to do
  SCustomExperimentDaemon noSpec{&compiler, nullptr, nullptr, "experiment"};
  noSpec.PrepareExperiment(&experiment);
  EXPECT_EQ(noSpec.preparationFlags, 0);
}
