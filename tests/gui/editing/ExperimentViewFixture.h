// A small axis list for the experiment view's tests: a transient axis with two variables, an
// X axis with three (one unbound, one a decision) and the parameter axis with two parameters.
#pragma once
#include "experiment/AxisVector.h"
#include "experiment/Parameter.h"
#include "experiment/Variable.h"

#include <memory>

namespace expviewtest {

inline SVariable *Bound(SAxis *axis, const char *name, int kind, int device, int property) {
  SVariable *v = axis->CreateVariable(name, kind);
  v->deviceIndex = device;
  v->propertyIndex = property;
  v->target = std::string(name) + "@Dev";
  return v;
}

// Rows: 0 trace, 1 Sig, 2 Ref, 3 field, 4 Field, 5 Phase (unbound), 6 Stop (decision),
// 7 scans, 8 Atten, 9 Power.
inline void FillThreeAxes(SAxisVector *list) {
  list->DeleteAll();
  SAxis *trace = list->CreateAxis(1, nullptr, atTransient);
  trace->size = 1024;
  trace->repetitions = 3;
  Bound(trace, "Sig", 0, 0, 0);
  Bound(trace, "Ref", 0, 0, 1);
  SAxis *x = list->CreateAxis(1, nullptr, atX);
  x->size = 16;
  x->position = 5;
  Bound(x, "Field", 1, 1, 0)->beforeFaster = true;
  SVariable *phase = x->CreateVariable("Phase", 1);
  phase->beforeFaster = false;
  Bound(x, "Stop", 2, 1, 2);
  SAxis *par = list->CreateAxis(1, nullptr, atParameter);
  par->repetitions = 3;
  par->currentRepetition = 2;
  Bound(par, "Atten", 1, 0, 0);
  Bound(par, "Power", 0, -2, -7);
}

inline std::unique_ptr<SAxisVector> ThreeAxes() {
  auto list = std::make_unique<SAxisVector>();
  FillThreeAxes(list.get());
  return list;
}

} // namespace expviewtest
