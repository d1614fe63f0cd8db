// Texts of an experiment shared by the header, MAT and TDMS writers: axis entries, variable
// entries, times and durations, and single-line values.
#pragma once
#include "streams/MatioWrapper.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class SExperiment;
class SVariable;

namespace exptext {

// One entry per sweep axis: key ("transient" for a signal axis, "sweep<k>" for the others, k
// counted over the non-signal axes) and value (letter, flags, ",", points, ",", repetitions,
// then "," and each variable name).
std::vector<std::pair<std::string, std::string>> SweepEntries(SExperiment &e);
// The variables of one kind (0 plain, 1 parameter, 2 decision) over all sweep axes.
std::vector<SVariable *> VariablesOfKind(SExperiment &e, int32_t kind);
// <definition> ";" <options> ";" <binding>
std::string VariableEntry(SVariable &v);
// The parameters of set-up axis i (0 presetup, 1 postsetup, 2 eachpoint).
std::vector<SVariable *> SetupParameters(SExperiment &e, int i);
// <value text> ";" <binding>
std::string SetupEntry(SVariable &v);
extern const char *const kSetupSections[3];

// The C library's asctime text of the local time, with its closing line feed; false when the
// time does not convert.
bool AscTimeText(int64_t seconds, std::string &text);
// "<h>h <m>min <s>s" for whole seconds.
std::string DurationText(int32_t seconds);
// A number in the default stream form ("%g").
inline std::string NumberText(double value) { return MatNumberText(value); }

} // namespace exptext
