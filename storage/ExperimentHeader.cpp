// The experiment header file.
//
//   [general]    version, demon, name, dconfig, pconfig, normalized, starttime, finishtime,
//                totaltime, tformat, stream_axis, no_auto_save
//   [text]
//   [sweep]      transient = T,<points>,<reps>,<vars>   sweep<k> = <letter><flags>,...
//   [aquisition] [params] [decision]   <name> = <definition>;<options>;<binding>
//   [streams]    names, units, dwelltime, triggers, scans
//   [program]    the program lines
//   [presetup] [postsetup] [eachpoint]   <name> = <value>;<binding>
//   [scope] [pack] [warmup]
//   one section per run of device settings of one device
//   [sample_info] [exp_info]   (written by the second step)
//
// Values are written as they are, except that a line break inside a one-line value becomes
// a blank (it would start a key or a section of its own on reload), and a program line that
// begins with "[" gets one leading blank (the loader would take it for the next section).
#include "storage/ExperimentHeader.h"

#include "core/MailBox.h"
#include "core/TextHelpers.h"
#include "core/ValueWithUnit.h"
#include "experiment/Experiment.h"
#include "experiment/Variable.h"
#include "storage/ExperimentText.h"
#include "storage/SaveFormat.h"
#include "streams/DataStream.h"

#include <ostream>

namespace {

// Values of this length or more are written in pieces.
constexpr std::size_t kLongValue = 1023;
constexpr std::size_t kPiece = 1021;

class SHeaderOut {
public:
  explicit SHeaderOut(std::ostream &out) : out_(out) {}

  void Section(const std::string &name) { out_ << "\n[" << OneLine("section", name) << "]\n"; }

  void Line(const std::string &key, const std::string &value) {
    const std::string k = OneLine("key", key);
    out_ << k << " = " << OneLine(k, value) << "\n";
  }

  // A value that may be long: "*****", pieces "*...*" of 1021 characters, the end line.
  void LongLine(const std::string &key, const std::string &value) {
    const std::string k = OneLine("key", key);
    const std::string v = OneLine(k, value);
    if (v.size() < kLongValue) {
      out_ << k << " = " << v << "\n";
      return;
    }
    out_ << k << " = *****\n";
    std::size_t i = 0;
    for (std::size_t at = 0; at < v.size(); at += kPiece, ++i)
      out_ << k << "_" << std::to_string(i) << " = *" << v.substr(at, kPiece) << "*\n";
    if (v.size() % kPiece == 0)
      out_ << k << "_" << std::to_string(i++) << " = **\n";
    out_ << k << "_" << std::to_string(i) << " = *****\n";
  }

  std::ostream &Raw() { return out_; }

private:
  std::string OneLine(const std::string &what, const std::string &text) {
    bool changed = false;
    std::string line = ToSingleLine(text, changed);
    if (changed)
      GetMailBox()->Post("SExperiment", mlWarning,
                         "Line breaks in the header value of \"%s\" are written as blanks.",
                         what.c_str());
    return line;
  }

  std::ostream &out_;
};

std::string Joined(const std::vector<std::unique_ptr<SDataStream>> &streams,
                   std::string (*text)(const SDataStream &)) {
  std::string s;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (i)
      s += ", ";
    s += text(*streams[i]);
  }
  return s;
}

} // namespace

bool WriteExperimentHeader(SExperiment &e, std::ostream &out, const SSaveFormat &format) {
  SHeaderOut h(out);
  out << "[general]\n";
  h.Line("version", "1.1");
  h.Line("demon", format.demon);
  h.Line("name", e.name);
  h.Line("dconfig", e.devConfigFile);
  h.Line("pconfig", e.pulseConfigFile);
  h.Line("normalized", (format.flags & sfNormalized) ? "true" : "false");
  std::string when;
  // The asctime text brings its own line feed.
  if (exptext::AscTimeText(e.startTime, when))
    out << "starttime = " << when;
  if (exptext::AscTimeText(e.finishTime, when)) {
    out << "finishtime = " << when;
    h.Line("totaltime", exptext::DurationText(e.totalTime));
  }
  h.Line("tformat", std::to_string(e.timeFormat));
  h.Line("stream_axis", std::to_string(e.streamAxis));
  h.Line("no_auto_save", e.noAutoSave ? "1" : "0");
  out << "\n[text]\n";

  h.Section("sweep");
  for (const auto &[key, value] : exptext::SweepEntries(e))
    h.Line(key, value);

  const char *const kinds[3] = {"aquisition", "params", "decision"};
  for (int32_t kind = 0; kind < 3; ++kind) {
    h.Section(kinds[kind]);
    for (SVariable *v : exptext::VariablesOfKind(e, kind))
      h.LongLine(v->name, exptext::VariableEntry(*v));
  }

  h.Section("streams");
  h.Line("names", Joined(e.streams, [](const SDataStream &s) { return s.name; }));
  h.Line("units", Joined(e.streams, [](const SDataStream &s) { return s.unit; }));
  h.Line("dwelltime", Joined(e.streams, [](const SDataStream &s) {
           return FormatValueWithUnit(s.dwellTime, "s", fvAutoPrefix, 6, true);
         }));
  h.Line("triggers", std::to_string(e.GetTriggers()));
  h.Line("scans", Joined(e.streams, [](const SDataStream &s) { return std::to_string(s.GetScans()); }));

  h.Section("program");
  for (const std::string &line : e.programText) {
    bool changed = false;
    std::string l = ToSingleLine(line, changed);
    if (changed)
      GetMailBox()->Post("SExperiment", mlWarning,
                         "Line breaks inside a program line are written as blanks.");
    if (!l.empty() && l.front() == '[')
      l.insert(l.begin(), ' ');
    out << l << "\n";
  }

  for (int i = 0; i < 3; ++i) {
    h.Section(exptext::kSetupSections[i]);
    for (SVariable *v : exptext::SetupParameters(e, i))
      h.Line(v->name, exptext::SetupEntry(*v));
  }

  h.Section("scope");
  e.scopeIntegration.WriteText(out);
  h.Section("pack");
  h.Line("PackAxis", std::to_string(e.packAxis));
  h.Line("MaxSeqPerShot", std::to_string(e.maxSeqPerShot));
  out << "\n";
  h.Section("warmup");
  h.Line("WarmUp", std::to_string(e.warmUp));
  h.Line("WarmUpScans", std::to_string(e.warmUpScans));
  h.Line("WarmUpTime", FormatValueWithUnit(e.warmUpTime, "s", fvAutoPrefix, -3, true));
  out << "\n";

  const std::string *previous = nullptr;
  for (const SDeviceSettings &d : e.deviceSettings) {
    if (!previous || *previous != d.deviceName)
      h.Section(d.deviceName);
    previous = &d.deviceName;
    h.Line(d.key, d.value);
  }
  return static_cast<bool>(out);
}

bool WriteExperimentInfo(SExperiment &e, std::ostream &out) {
  e.sampleInfo.WriteText(out, "sample_info");
  e.experimentInfo.WriteText(out, "exp_info");
  return static_cast<bool>(out);
}
