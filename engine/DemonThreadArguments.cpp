// The experiment thread's hand-over of experiment values to the pulse program's variables.
#include "engine/DemonThread.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "experiment/Parameter.h"

void SDemonThread::SetProgramArgument(SExperiment &experiment, const std::string &name,
                                      double value) {
  SExperimentLock lock(experiment);
  for (auto &v : experiment.GetProgram().Variables)
    if (v.Name == name) {
      v.SetReal(value);
      return;
    }
}

void SDemonThread::SetAxisArgument(SExperiment &experiment, SVariable &variable) {
  SetProgramArgument(experiment, variable.name, variable.GetValue(-1));
}

void SDemonThread::SetAxisArguments(SExperiment &experiment, SAxis &axis) {
  SExperimentLock lock(experiment);
  for (int32_t i = 0; i < axis.GetVariableCount(); ++i)
    if (SVariable *v = axis.GetVariable(i); v && SAxis::AsParameter(v))
      SetAxisArgument(experiment, *v);
}
