// Texts of an experiment shared by the header, MAT and TDMS writers.
#include "storage/ExperimentText.h"

#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "experiment/Variable.h"
#include "platform/win/Windows.h"

#include <ctime>

namespace exptext {

const char *const kSetupSections[3] = {"presetup", "postsetup", "eachpoint"};

std::vector<std::pair<std::string, std::string>> SweepEntries(SExperiment &e) {
  std::vector<std::pair<std::string, std::string>> entries;
  int k = 0;
  for (SAxis *a : e.sweepAxes) {
    std::string key, value(1, a->GetTypeLetter());
    if (a->IsSignal()) {
      key = "transient";
    } else {
      key = "sweep" + std::to_string(k++);
      value += a->GetFlagsText();
    }
    value += ',';
    value += std::to_string(a->GetSize());
    value += ',';
    value += std::to_string(a->repetitions);
    for (SVariable *v : *a)
      value += "," + v->name;
    entries.emplace_back(std::move(key), std::move(value));
  }
  return entries;
}

std::vector<SVariable *> VariablesOfKind(SExperiment &e, int32_t kind) {
  std::vector<SVariable *> out;
  for (SAxis *a : e.sweepAxes)
    for (SVariable *v : *a)
      if (v->kind == kind)
        out.push_back(v);
  return out;
}

std::string VariableEntry(SVariable &v) {
  return v.GetDefinitionText() + ";" + v.GetOptionsText() + ";" + v.GetDeviceText();
}

std::vector<SVariable *> SetupParameters(SExperiment &e, int i) {
  std::vector<SVariable *> out;
  if (SAxis *a = e.setupAxes.GetAxis(i))
    for (SVariable *v : *a)
      if (v->kind == 1)
        out.push_back(v);
  return out;
}

std::string SetupEntry(SVariable &v) { return v.GetText(0) + ";" + v.GetDeviceText(); }

bool AscTimeText(int64_t seconds, std::string &text) {
  std::tm tm{};
  if (!LocalTime(seconds, tm))
    return false;
  char buf[64];
  if (!asctime_r(&tm, buf))
    return false;
  text = buf;
  return true;
}

std::string DurationText(int32_t seconds) {
  const int64_t t = seconds;
  return std::to_string(t / 3600) + "h " + std::to_string((t / 60) % 60) + "min " +
         NumberText(double(t % 60)) + "s";
}

} // namespace exptext
