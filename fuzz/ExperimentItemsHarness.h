// Feeds one item list to the Read of an experiment-model class chosen by a selector, then
// writes and reports the object back, so that every path a received list can take runs.
#pragma once
#include "core/SerialBlock.h"
#include "streams/DataHeader.h"
#include "experiment/AxisVector.h"
#include "experiment/Condition.h"
#include "experiment/InfoField.h"
#include "experiment/ScopeIntegration.h"

#include <cstdint>
#include <string>

namespace experiment_fuzz {

constexpr int kTargets = 8;

template <class T> int32_t ReadWriteReport(T &object, SSerialBlock &block) {
  int32_t status = object.Read(block);
  SSerialBlock out;
  object.Write(out, false);
  object.Write(out, true);
  object.GetErrorItems();
  object.ClearChanged();
  // A second read into the changed object takes the other branches (existing slots, kinds).
  SSerialBlock again = out;
  object.Read(again);
  return status;
}

template <class T> int32_t ReadWriteList(T &list, SSerialBlock &block) {
  int32_t status = list.Read(block);
  SSerialBlock out;
  list.Write(out, false);
  list.Write(out, true);
  list.ClearChanged();
  return status;
}

// Returns the status of the first read.
inline int32_t Feed(int target, const std::string &payload) {
  SSerialBlock block;
  block.Data = payload;
  switch (target % kTargets) {
  case 0: {
    SVariable v("v");
    return ReadWriteReport(v, block);
  }
  case 1: {
    SParameter p("p");
    int32_t st = ReadWriteReport(p, block);
    p.Compile();
    return st;
  }
  case 2: {
    SDecision d("d");
    int32_t st = ReadWriteReport(d, block);
    d.Compile();
    d.GetDefinitionText();
    return st;
  }
  case 3: {
    SAxis a(atX);
    int32_t st = ReadWriteReport(a, block);
    a.SetPosition(0);
    a.PositionToIndex(0);
    return st;
  }
  case 4: {
    SAxisVector list;
    list.EnsureStandardAxes();
    int32_t st = list.Read(block);
    SSerialBlock out;
    list.Write(out, false);
    list.GetErrorItems();
    std::vector<SDataHeader> headers;
    list.BuildDataHeaders(headers, true);
    list.EnsureStandardAxes();
    list.MakeNamesUnique();
    list.ClearChanged();
    return st;
  }
  case 5: {
    SScopeIntegration s;
    int32_t st = s.Read(block);
    SSerialBlock out;
    s.Write(out, false);
    s.GetErrorItems();
    return st;
  }
  case 6: {
    SInfoFields f;
    int32_t st = ReadWriteList(f, block);
    f.AllFilled();
    std::map<std::string, std::string> m;
    f.ToMap(m);
    return st;
  }
  default: {
    SInfoFieldOptions o;
    int32_t st = ReadWriteList(o, block);
    for (const auto &d : o)
      d.GetText();
    return st;
  }
  }
}

} // namespace experiment_fuzz
