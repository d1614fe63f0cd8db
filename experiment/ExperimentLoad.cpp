// Loading an experiment from its header (INI-style text, or a MAT file) and its ".d01" data.
#include "experiment/Experiment.h"

#include "core/CVException.h"
#include "core/IniFileEx.h"
#include "core/MailBox.h"
#include "core/PathHelpers.h"
#include "core/ValueWithUnit.h"
#include "platform/rtl/SysUtils.h"
#include "streams/DataStream.h"
#include "experiment/Axis.h"
#include "experiment/ExperimentLoad.h"
#include "streams/MatioWrapper.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

using SKindTable = std::vector<std::pair<int32_t, std::string>>;

// Variable sections by kind (0 acquisition, 1 parameter, 2 decision).
const SKindTable kTextKinds{{0, "aquisition"}, {1, "params"}, {2, "decision"}};
const SKindTable kMatKinds{{0, "acquisition"}, {1, "parameters"}, {2, "decision"}};
const char *const kSetupSections[3] = {"presetup", "postsetup", "eachpoint"};

bool IsBlank(const std::string &line) {
  return line.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

std::string Trimmed(const std::string &s) {
  const auto b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos)
    return std::string();
  const auto e = s.find_last_not_of(" \t\r\n\v\f");
  return s.substr(b, e - b + 1);
}

// A scan count entry: a plain number, truncated; 1 when it does not read.
int32_t ScanCount(const std::string &entry) {
  const std::string t = Trimmed(entry);
  double v = 1.0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || !std::isfinite(v))
    v = 1.0;
  v = std::trunc(v);
  if (v > double(std::numeric_limits<int32_t>::max()) || v < double(std::numeric_limits<int32_t>::min()))
    return 1;
  return static_cast<int32_t>(v);
}

// A dwell-time entry; 1 ns when it does not read as a time, and likewise when it reads as no
// time a stream can have (zero, negative, not finite), which would only upset the time axes.
double DwellTime(const std::string &entry) {
  const double v = ParseValueOr(entry, "s", 1e-9);
  return std::isfinite(v) && v > 0 ? v : 1e-9;
}

// The extension test is on the file name only and case-sensitive: "x.MAT" is a text header.
bool IsMatHeader(const std::string &path) { return ExtractExtension(path) == "mat"; }

void Warn(const char *text) { GetMailBox()->Post("SExperiment", 1, "%s", text); }

} // namespace

int32_t SExperiment::TypeFromLetter(char letter) {
  switch (letter) {
  case 'A': case 'a': return atPeakToPeak;
  case 'F': case 'f': return atFFT;
  case 'I': case 'i': return atIntegrate;
  case 'R': case 'r': return atRMS;
  case 'S': case 's': return atSum;
  case 'T': case 't': return atTransient;
  case 'V': case 'v': return atSetup;
  case 'X': case 'x': return atX;
  case 'Y': case 'y': return atY;
  case 'Z': case 'z': return atZ;
  default: return atParameter;
  }
}

void SExperiment::SetInfoFields(const SInfoFieldOptions &sampleOptions,
                                const SInfoFieldOptions &experimentOptions) {
  SExperimentLock guard(*this);
  sampleInfo.SetFromOptions(sampleOptions, true);
  experimentInfo.SetFromOptions(experimentOptions, true);
}

void SExperiment::SetDeviceText(const std::vector<std::string> &sections) {
  SExperimentLock guard(*this);
  deviceSections = sections;
}

bool SExperiment::Load(const std::string &path, bool loadData) {
  SExperimentLock guard(*this);
  ClearChanged();
  const bool mat = IsMatHeader(path);
  std::unique_ptr<SParameterFileLoader> store;
  try {
    if (mat)
      store = std::make_unique<SMatioWrapper>(path, SMatioWrapper::Mode::ReadOnly);
    else
      store = std::make_unique<SIniFileEx>(path);
    if (store->ReadString("general", "version", "+") == "+")
      return false;
    LoadHeader(*store, mat);
  } catch (const std::exception &e) {
    throw CVException(std::string("Experiment load error. ") + e.what());
  } catch (...) {
    throw CVException("Experiment load error. Unknown error.");
  }
  store.reset();
  headerFileName = path;
  if (!loadData)
    return true;

  std::vector<SDataStream *> ptrs;
  for (auto &s : streams)
    ptrs.push_back(s.get());
  const expload::SD01Status st = expload::LoadD01File(ChangeExtension(path, "d01"), ptrs);
  if (st != expload::SD01Status::Loaded) {
    Warn(expload::D01Warning(st));
    return false;
  }
  dataState = 0;
  return true;
}

void SExperiment::LoadHeader(SParameterFileLoader &store, bool mat) {
  const SKindTable &kinds = mat ? kMatKinds : kTextKinds;
  name = store.ReadString("general", "name", "unknown");
  const bool normalized = store.ReadBool("general", "normalized", true);
  streamAxis = store.ReadInteger("general", "stream_axis", atParameter);
  noAutoSave = store.ReadBool("general", "no_auto_save", false);
  if (streamAxis == 0 || (streamAxis & 0x200))
    streamAxis = 256;

  // Sweep axes: "transient" (a signal axis, else none are read), then sweep0, sweep1, ...
  // up to the parameter axis or the first missing key.
  sweepAxes.DeleteAll();
  std::string key = "transient";
  for (int k = 0;; ++k) {
    std::vector<std::string> entry;
    store.ReadTokens("sweep", key, "", 4, ",", "", entry);
    const std::string head = entry.empty() ? std::string() : Trimmed(entry[0]);
    const int32_t type = head.empty() ? atParameter : TypeFromLetter(head[0]);
    if (k == 0 && !(type & atSignal))
      break;
    if (SAxis *axis = sweepAxes.FindAxis(type, true)) {
      axis->LoadFromText(entry, store, kinds);
      if ((type & (atX | atY | atZ)) || (type & atSum))
        axis->SetRepetitions(1);
    }
    if (type == atParameter)
      break;
    key = "sweep" + std::to_string(k);
    if (!store.ValueExists("sweep", key))
      break;
  }

  std::vector<std::string> schemeNames;
  store.ReadTokens("sweep", "schemes", "", 0, ",", "", schemeNames);
  for (const std::string &n : schemeNames) {
    const std::string schemeName = Trimmed(n);
    if (schemeName.empty())
      continue;
    schemes.Schemes.emplace_back();
    schemes.Schemes.back().ReadSection(store, schemeName);
  }
  sweepAxes.FindAxis(atSignal, true);
  sweepAxes.FindAxis(atParameter, true);

  // A set-up section lists its parameters by key; the three leading fields keep the axis
  // line form, so a section without keys leaves the axis as it is.
  for (int i = 0; i < 3; ++i) {
    SAxis *axis = setupAxes.GetAxis(i);
    if (!axis)
      continue;
    std::vector<std::string> fields{"P", "1", "1"}, keys;
    store.ReadSection(kSetupSections[i], keys);
    fields.insert(fields.end(), keys.begin(), keys.end());
    axis->LoadFromText(fields, store, {{1, kSetupSections[i]}});
  }

  programCompiled = false;
  std::vector<std::string> lines;
  store.ReadSectionLines("program", lines);
  std::size_t first = 0, last = lines.size();
  while (first < last && IsBlank(lines[first]))
    ++first;
  while (last > first && IsBlank(lines[last - 1]))
    --last;
  programText.assign(lines.begin() + std::ptrdiff_t(first), lines.begin() + std::ptrdiff_t(last));
  if (programText.empty())
    programText = {"detect a"};

  scopeIntegration.Load(store, "scope");
  packAxis = store.ReadInteger("pack", "PackAxis", 0);
  maxSeqPerShot = store.ReadInteger("pack", "MaxSeqPerShot", 0);
  warmUp = store.ReadInteger("warmup", "WarmUp", 0);
  warmUpScans = store.ReadInteger("warmup", "WarmUpScans", 0);
  warmUpTime = store.ReadFloat("warmup", "WarmUpTime", "s", 0.0);

  sweepAxes.streamNames.clear();
  store.ReadTokens("streams", "names", "Re,Im", 0, ",", "", sweepAxes.streamNames);
  for (auto &n : sweepAxes.streamNames)
    n = Trimmed(n);
  SetTriggers(store.ReadInteger("streams", "triggers", 1));

  deviceSettings.clear();
  for (const std::string &section : deviceSections) {
    std::vector<std::string> keys;
    store.ReadSection(section, keys);
    for (const std::string &k : keys)
      AddDeviceSettings(section, k, store.ReadString(section, k, ""));
  }
  sampleInfo.Load(store, "sample_info");
  experimentInfo.Load(store, "exp_info");

  // A data layout that a stream cannot hold is refused here, before anything is allocated,
  // rather than loaded with dimensions dropped.
  uint64_t layout = 1;
  int dimensions = 0;
  for (SAxis *a : sweepAxes)
    if (!(a->GetType() & atSum) && a->ownLength > 1 && SAxisVector::DimensionOfType(a->GetType()) >= 0) {
      layout *= uint64_t(a->ownLength);
      ++dimensions;
      if (dimensions > int(SDataHeader::kMaxRank) || layout > uint64_t(std::numeric_limits<int32_t>::max()))
        throw CVException("The data of the header's axes do not fit into a stream (at most four "
                          "dimensions and 2147483647 points).");
    }

  BuildStreams();
  // Memory is committed lazily on Linux: a header asking for more than the machine has would
  // end in the out-of-memory killer while the arrays are zeroed, not in an allocation error.
  uint64_t bytes = 0;
  for (auto &s : streams) {
    // The shape comes from the header; a product beyond 32 bits cannot be held by a stream.
    uint64_t points = 1;
    for (uint32_t d = 0; d < s->UsedRank(); ++d)
      points *= s->dims[d];
    if (points > std::numeric_limits<uint32_t>::max() || points != s->total)
      throw CVException("Stream '" + s->name + "' has more points than a stream can hold.");
    const bool inFiles = s->elementType == SDataStream::kFileFloat && points > SDataStream::kFileBackedAbove;
    if (!inFiles)
      bytes += points * (s->elementType == SDataStream::kDouble ? 8 : 4);
  }
  if (bytes > PhysicalMemoryBytes())
    throw CVException("The streams of the header need more memory than this computer has.");
  for (auto &s : streams)
    if (!s->HasData())
      s->AllocateMemory(false);

  // The header writer names the units key "units"; older headers may carry "unit".
  const char *unitKey = store.ValueExists("streams", "units") ? "units" : "unit";
  const int count = static_cast<int>(streams.size());
  std::vector<std::string> units, dwell, scans;
  store.ReadTokens("streams", unitKey, "V", count, ",", "", units);
  store.ReadTokens("streams", "dwelltime", "1ns", count, ",", "", dwell);
  store.ReadTokens("streams", "scans", "1", count, ",", "", scans);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    SDataStream &s = *streams[i];
    if (i < units.size())
      s.unit = Trimmed(units[i]);
    if (i < dwell.size())
      s.SetDwellTime(DwellTime(dwell[i]));
    if (i < scans.size())
      s.SetScans(normalized ? 1 : ScanCount(scans[i]));
  }
}
