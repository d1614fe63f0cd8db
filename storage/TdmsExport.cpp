// The TDMS export of an experiment.
#include "storage/TdmsExport.h"

#include "core/MailBox.h"
#include "core/ValueWithUnit.h"
#include "experiment/Experiment.h"
#include "experiment/Variable.h"
#include "platform/win/Windows.h"
#include "storage/ExperimentText.h"
#include "storage/SaveFormat.h"
#include "storage/TdmsWriter.h"
#include "streams/DataStream.h"

#include <map>
#include <ostream>
#include <utility>
#include <vector>

namespace {

void Put(std::ostream &out, const std::string &bytes) {
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string VariableGroup(SExperiment &e, const char *group, int32_t kind) {
  const auto vars = exptext::VariablesOfKind(e, kind);
  std::string b = TdmsObjectHeader(TdmsGroupPath(group), uint32_t(vars.size()));
  for (SVariable *v : vars)
    b += TdmsStringProperty(v->name, exptext::VariableEntry(*v));
  return b;
}

std::string TimeStamp(const char *name, int64_t seconds) {
  std::tm tm{};
  return TdmsTimeStampProperty(name, LocalTime(seconds, tm) ? seconds + tdms::kEpochOffset : 0);
}

} // namespace

bool TdmsWriteGeneral(SExperiment &e, std::ostream &out, const SSaveFormat &format) {
  STdmsSegment segment(out, tdms::kTocMetaNewList);
  const bool normalized = (format.flags & sfNormalized) != 0;
  std::string b = TdmsUInt32(uint32_t(12 + e.streams.size()));
  b += TdmsObjectHeader("/", 9);
  b += TdmsStringProperty("origin", "CORVANE");
  b += TdmsStringProperty("version", "1.1");
  b += TdmsStringProperty("demon", format.demon);
  b += TdmsStringProperty("name", e.name);
  b += TdmsStringProperty("dconfig", e.devConfigFile);
  b += TdmsStringProperty("pconfig", e.pulseConfigFile);
  b += TdmsStringProperty("normalized", normalized ? "true" : "false");
  b += TdmsInt32Property("tformat", e.timeFormat);
  b += TdmsInt32Property("stream_axis", e.streamAxis);

  const auto sweep = exptext::SweepEntries(e);
  b += TdmsObjectHeader(TdmsGroupPath("axis"), uint32_t(sweep.size() + 2));
  for (const auto &[key, value] : sweep)
    b += TdmsStringProperty(key, value);
  b += TdmsInt32Property("PackAxis", e.packAxis);
  b += TdmsInt32Property("MaxSeqPerShot", e.maxSeqPerShot);

  b += VariableGroup(e, "aquisition", 0);
  b += VariableGroup(e, "params", 1);
  b += VariableGroup(e, "decision", 2);

  b += TdmsObjectHeader(TdmsGroupPath("streams"), 0);
  for (const auto &s : e.streams) {
    b += TdmsObjectHeader(TdmsChannelPath("streams", s->name), 8);
    b += TdmsStringProperty("unit", s->unit);
    b += TdmsUInt32Property("triggers", uint32_t(e.GetTriggers()));
    b += TdmsUInt32Property("scans", normalized ? 1u : uint32_t(s->GetScans()));
    b += TdmsUInt32Property("dims", s->rank);
    for (int d = 0; d < 4; ++d)
      b += TdmsUInt32Property("dim" + std::to_string(d + 1), s->dims[std::size_t(d)]);
  }

  std::string program;
  for (std::size_t i = 0; i < e.programText.size(); ++i) {
    if (i)
      program += '\n';
    program += e.programText[i];
  }
  b += TdmsObjectHeader(TdmsGroupPath("PPL"), 1);
  b += TdmsStringProperty("program", program);

  for (int i = 0; i < 3; ++i) {
    const auto params = exptext::SetupParameters(e, i);
    b += TdmsObjectHeader(TdmsGroupPath(exptext::kSetupSections[i]), uint32_t(params.size()));
    for (SVariable *v : params)
      b += TdmsStringProperty(v->name, exptext::SetupEntry(*v));
  }

  b += TdmsObjectHeader(TdmsGroupPath("scope"), SScopeIntegration::kItems);
  b += e.scopeIntegration.WriteProperties();
  b += TdmsObjectHeader(TdmsGroupPath("warmup"), 3);
  b += TdmsInt32Property("State", e.warmUp);
  b += TdmsInt32Property("Scans", e.warmUpScans);
  b += TdmsStringProperty("Time", FormatValueWithUnit(e.warmUpTime, "s", fvAutoPrefix, -3, true));
  Put(out, b);
  return segment.Finish();
}

bool TdmsWriteStreams(SExperiment &e, std::ostream &out, const SSaveFormat &format, bool sizeLimit) {
  STdmsSegment segment(out, tdms::kTocMetaRaw);
  const bool doubles = (format.flags & sfDoubles) != 0;
  std::vector<SDataStream *> withData;
  std::string b = TdmsUInt32(uint32_t(e.streams.size()));
  for (const auto &s : e.streams) {
    b += TdmsString(TdmsChannelPath("streams", s->name));
    if (s->total > 0 && s->HasSaveData(sizeLimit)) {
      b += TdmsRawDataIndex(20, int32_t(doubles ? tdms::kTypeDouble : tdms::kTypeSingle), 1, s->total);
      withData.push_back(s.get());
    } else {
      if (s->total > 0)
        GetMailBox()->Post("SExperiment", mlWarning,
                           "TDMS export: stream \"%s\" is written without its values (%s).",
                           s->name.c_str(),
                           sizeLimit && s->capacity > SDataStream::kSizeLimit ? "over the size limit"
                                                                               : "no data");
      b += TdmsRawDataIndex(-1, 0, 0, 0);
    }
    b += TdmsUInt32(1);
    b += TdmsDoubleProperty("dwelltime", s->dwellTime);
  }
  Put(out, b);
  segment.EndMetaData();
  bool ok = true;
  for (SDataStream *s : withData)
    ok = s->WriteData(out, format.flags, sizeLimit) && ok;
  return segment.Finish() && ok;
}

bool TdmsWriteDevices(SExperiment &e, std::ostream &out) {
  STdmsSegment segment(out, tdms::kTocMetaNewList);
  // One object per device, holding all its settings: readers keep only the last listing of an
  // object within a segment, so a device listed twice would lose the settings of its first
  // listing. Devices and their settings keep the order they first appear in; where a setting's
  // name repeats, the later value wins (as in the MAT export).
  struct SDeviceGroup {
    std::string name;
    std::vector<std::pair<std::string, std::string>> settings;
    std::map<std::string, std::size_t> at;
  };
  std::vector<SDeviceGroup> devices;
  std::map<std::string, std::size_t> deviceAt;
  for (const SDeviceSettings &d : e.deviceSettings) {
    const auto [it, added] = deviceAt.emplace(d.deviceName, devices.size());
    if (added)
      devices.push_back(SDeviceGroup{d.deviceName, {}, {}});
    SDeviceGroup &device = devices[it->second];
    const auto [set, newName] = device.at.emplace(d.key, device.settings.size());
    if (newName)
      device.settings.emplace_back(d.key, d.value);
    else
      device.settings[set->second].second = d.value;
  }
  std::string b = TdmsUInt32(uint32_t(devices.size() + 1));
  b += TdmsObjectHeader(TdmsGroupPath("devices"), 0);
  for (const SDeviceGroup &device : devices) {
    b += TdmsObjectHeader(TdmsChannelPath("devices", device.name), uint32_t(device.settings.size()));
    for (const auto &[key, value] : device.settings)
      b += TdmsStringProperty(key, value);
  }
  Put(out, b);
  return segment.Finish();
}

bool TdmsWriteInfo(SExperiment &e, std::ostream &out) {
  STdmsSegment segment(out, tdms::kTocMetaNewList);
  std::string b = TdmsUInt32(3);
  b += TdmsObjectHeader("/", 3);
  b += TimeStamp("starttime", e.startTime);
  b += TimeStamp("finishtime", e.finishTime);
  b += TdmsStringProperty("totaltime", exptext::DurationText(e.totalTime));
  b += TdmsObjectHeader(TdmsGroupPath("sample_info"), uint32_t(e.sampleInfo.size()));
  b += e.sampleInfo.WriteTdmsProperties();
  b += TdmsObjectHeader(TdmsGroupPath("exp_info"), uint32_t(e.experimentInfo.size()));
  b += e.experimentInfo.WriteTdmsProperties();
  Put(out, b);
  return segment.Finish();
}

bool TdmsExportExperiment(SExperiment &e, std::ostream &out, const SSaveFormat &format,
                          bool skipStreams, bool sizeLimit) {
  bool ok = TdmsWriteGeneral(e, out, format);
  if (!skipStreams && e.dataState != 2)
    ok = TdmsWriteStreams(e, out, format, sizeLimit) && ok;
  ok = TdmsWriteDevices(e, out) && ok;
  ok = TdmsWriteInfo(e, out) && ok;
  return ok;
}

// ---- the experiment's TDMS members ----

bool SExperiment::WriteTdms(std::ostream &out, const SSaveFormat &format) {
  SExperimentLock guard(*this);
  return TdmsExportExperiment(*this, out, format, false, false);
}

bool SExperiment::WriteTdmsDescription(std::ostream &out, const SSaveFormat &format) {
  SExperimentLock guard(*this);
  return TdmsWriteGeneral(*this, out, format);
}

bool SExperiment::WriteTdmsDevices(std::ostream &out) {
  SExperimentLock guard(*this);
  return ::TdmsWriteDevices(*this, out);
}

bool SExperiment::TdmsWriteInfo(std::ostream &out) {
  SExperimentLock guard(*this);
  return ::TdmsWriteInfo(*this, out);
}
