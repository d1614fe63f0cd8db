// The MAT v5 export of an experiment: its header sections as structures of texts and its
// data streams as single-precision arrays in the structure array "Streams".
#pragma once
#include <string>

class SExperiment;
class SSaveFormat;

// Writes a new file at `path` (an earlier one is replaced) in three steps: the description
// ("general" to "DeviceSettings"), "Streams", then "sample_info" and "exp_info". False when
// the file could not be created or a variable could not be written.
bool MatExportExperiment(SExperiment &e, const std::string &path, const SSaveFormat &format);
