// The experiment header file (".exp", or ".tpl" for a template): INI-style sections that
// describe the experiment, read back by the experiment loader.
#pragma once
#include <iosfwd>

class SExperiment;
class SSaveFormat;

// Sections "general" to the device sections. The experiment is locked by the caller. Returns
// false when the output failed.
bool WriteExperimentHeader(SExperiment &e, std::ostream &out, const SSaveFormat &format);
// The information sections "sample_info" and "exp_info", written after the header.
bool WriteExperimentInfo(SExperiment &e, std::ostream &out);
