// Program variables onto experiment axes.
#include "experiment/Axis.h"
#include "experiment/Variable.h"
#include "experiment/VirtMashineProgram.h"

using namespace pplparserspc;

namespace {
// Parameter index of a program variable by its value type (the built-in images of the
// pulse-program device).
int ParameterIndexOf(int type) {
  switch (type) {
  case vtInt:
  case vtBool:
    return -6;
  case vtTime:
    return -2;
  case cvvtFreq:
    return -4;
  case cvvtPhase:
    return -5;
  default:
    return -3;
  }
}

constexpr int kVariableKindPlain = 0;
constexpr int kVariableKindParameter = 1;
} // namespace

void SVirtMashineProgram::AddVariablesToAxis(SAxis &axis, int deviceIndex) const {
  for (const auto &v : Variables) {
    if (!(v.TypeWord & vfExternal))
      continue;
    SVariable *var = axis.CreateVariable(v.Name, kVariableKindParameter);
    if (!var)
      continue;
    var->SetTarget("Program");
    var->deviceIndex = deviceIndex;
    var->propertyIndex = ParameterIndexOf(v.Type());
  }
}

void SVirtMashineProgram::FillAxis(SAxis &axis) {
  SignalNames.clear();
  axis.DeleteVariables();
  for (const auto &v : Variables) {
    if (!(v.TypeWord & vfSignal))
      continue;
    axis.CreateVariable(v.Name, kVariableKindPlain);
    SignalNames.push_back(v.Name);
  }
}

