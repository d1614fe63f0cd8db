// The MAT v5 export of an experiment.
#include "storage/MatExport.h"

#include "core/ByteCoding.h"
#include "core/ValueWithUnit.h"
#include "experiment/Experiment.h"
#include "experiment/Variable.h"
#include "storage/ExperimentText.h"
#include "storage/SaveFormat.h"
#include "streams/DataStream.h"
#include "streams/MatioWrapper.h"

#include <fstream>
#include <map>
#include <vector>

namespace {

using STextMap = std::map<std::string, std::string>;

// A one-element structure of text fields in the given order.
bool WriteTextStruct(SMatioWrapper &mat, const std::string &name,
                     const std::vector<std::pair<std::string, std::string>> &fields) {
  // The struct is created with its complete field list, so a first pass gathers the names and a
  // second fills in the texts. The fields keep the order of `fields`.
  std::vector<std::string> names;
  for (const auto &f : fields)
    names.push_back(f.first);
  auto s = mat.CreateStruct(name, 1, names);
  if (!s)
    return false;
  for (const auto &[field, text] : fields)
    s->SetStringField(field, 0, text);
  return !s->HasError();
}

// Each variable of the kind becomes a field named after it, holding its entry text.
// WriteDescription asks for kinds 0, 1 and 2 in turn.
bool WriteVariables(SMatioWrapper &mat, SExperiment &e, int32_t kind, const char *name) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (SVariable *v : exptext::VariablesOfKind(e, kind))
    fields.emplace_back(v->name, exptext::VariableEntry(*v));
  return WriteTextStruct(mat, name, fields);
}

// Writes 14 top-level variables: seven up to "program", the three setup sections, "scope", "pack",
// "warmup" and "DeviceSettings". With "Streams" and the two information maps that makes the 17 of
// kMatVariables, so adding or dropping one here means changing that constant too, or
// MatFileComplete rejects the file.
bool WriteDescription(SMatioWrapper &mat, SExperiment &e, const SSaveFormat &format) {
  std::string start, finish;
  // A time that cannot be turned into text is exported as an empty text and does not fail the
  // export.
  if (!exptext::AscTimeText(e.startTime, start))
    start.clear();
  if (!exptext::AscTimeText(e.finishTime, finish))
    finish.clear();
  bool ok = WriteTextStruct(mat, "general",
                            {{"version", "1.1"},
                             {"demon", format.demon},
                             {"name", e.name},
                             {"dconfig", e.devConfigFile},
                             {"pconfig", e.pulseConfigFile},
                             {"normalized", (format.flags & sfNormalized) ? "true" : "false"},
                             {"starttime", start},
                             {"finishtime", finish},
                             {"totaltime", exptext::DurationText(e.totalTime)},
                             {"tformat", exptext::NumberText(e.timeFormat)},
                             {"stream_axis", exptext::NumberText(e.streamAxis)},
                             {"no_auto_save", exptext::NumberText(e.noAutoSave ? 1 : 0)}});
  // A non-zero result of WriteCharVariable means failure, hence the negation. `ok` stands last in
  // these lines so that each write still runs after an earlier one failed; put first, it would
  // short-circuit the call.
  ok = !mat.WriteCharVariable("text", "") && ok;
  ok = WriteTextStruct(mat, "sweep", exptext::SweepEntries(e)) && ok;
  ok = WriteVariables(mat, e, 0, "acquisition") && ok;
  ok = WriteVariables(mat, e, 1, "parameters") && ok;
  ok = WriteVariables(mat, e, 2, "decision") && ok;
  std::string program;
  for (const std::string &line : e.programText)
    program += line + "\n";
  ok = !mat.WriteCharVariable("program", program) && ok;
  for (int i = 0; i < 3; ++i) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (SVariable *v : exptext::SetupParameters(e, i))
      fields.emplace_back(v->name, exptext::SetupEntry(*v));
    ok = WriteTextStruct(mat, exptext::kSetupSections[i], fields) && ok;
  }
  STextMap scope;
  e.scopeIntegration.ToMap(scope);
  ok = WriteTextStruct(mat, "scope", {scope.begin(), scope.end()}) && ok;
  ok = WriteTextStruct(mat, "pack",
                       {{"PackAxis", exptext::NumberText(e.packAxis)},
                        {"MaxSeqPerShot", exptext::NumberText(e.maxSeqPerShot)}}) && ok;
  ok = WriteTextStruct(mat, "warmup",
                       {{"WarmUp", exptext::NumberText(e.warmUp)},
                        {"WarmUpScans", exptext::NumberText(e.warmUpScans)},
                        {"WarmUpTime", FormatValueWithUnit(e.warmUpTime, "s", fvAutoPrefix, -3, true)}}) && ok;

  // Devices and their properties in ascending order; a later value of a property wins.
  std::map<std::string, STextMap> devices;
  for (const SDeviceSettings &d : e.deviceSettings)
    devices[d.deviceName][d.key] = d.value;
  std::vector<std::string> names;
  for (const auto &kv : devices)
    names.push_back(kv.first);
  // One struct with a field per device. Without it there is nothing to attach the devices to, so
  // the function gives up here.
  auto all = mat.CreateStruct("DeviceSettings", 1, names);
  if (!all)
    return false;
  for (const auto &[device, properties] : devices) {
    std::vector<std::string> keys;
    for (const auto &kv : properties)
      keys.push_back(kv.first);
    // The properties form a struct of their own, which is then stored as the device's field of
    // `all`. A device whose struct cannot be made is skipped and the others are still written, but
    // the result is false.
    auto one = mat.CreateStruct(device, 1, keys);
    if (!one) {
      ok = false;
      continue;
    }
    for (const auto &[key, value] : properties)
      one->SetStringField(key, 0, value);
    ok = !one->HasError() && ok;
    all->SetStructField(device, 0, *one);
  }
  return !all->HasError() && ok;
}

// Element i of the structure array describes stream i.
bool WriteStreams(SMatioWrapper &mat, SExperiment &e, const SSaveFormat &format) {
  auto s = mat.CreateStruct("Streams", e.streams.size(),
                            {"name", "data", "unit", "dwelltime", "triggers", "scans"});
  if (!s)
    return false;
  std::vector<float> values;
  for (std::size_t i = 0; i < e.streams.size(); ++i) {
    const SDataStream &d = *e.streams[i];
    d.ToFloatVector(values, format.flags);
    std::vector<std::size_t> dims;
    // Just the used dimensions are passed on, in their stored order. A stream with none becomes a
    // one-dimensional array as long as its values: 500 values give dims {500}.
    for (uint32_t k = 0; k < d.UsedRank(); ++k)
      dims.push_back(d.dims[k]);
    if (dims.empty())
      dims.push_back(values.size());
    s->SetFloatArrayField("data", i, values, dims);
    s->SetStringField("name", i, d.name);
    s->SetStringField("unit", i, d.unit);
    s->SetNumberField("dwelltime", i, d.dwellTime);
    // The trigger count comes from the experiment, so it repeats in every element; the scans are
    // the stream's own.
    s->SetNumberField("triggers", i, e.GetTriggers());
    s->SetNumberField("scans", i, d.GetScans());
  }
  return !s->HasError();
}

bool WriteInformation(SMatioWrapper &mat, SExperiment &e) {
  STextMap map;
  e.sampleInfo.ToMap(map);
  mat.WriteMap("sample_info", map);
  e.experimentInfo.ToMap(map);
  mat.WriteMap("exp_info", map);
  return !mat.HasError();
}

// The library does not report every failed write (a full disk among them). The file is complete
// when its top-level data elements, walked from the 128-byte header by their tags (u32 type,
// u32 byte count, the bytes, padded to 8), end exactly at the end of the file and are as many
// as were written.
bool MatFileComplete(const std::string &path, std::size_t variables) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in)
    return false;
  // The file was opened at its end, so the read position is its size.
  const uint64_t size = uint64_t(in.tellg());
  uint64_t at = 128;
  std::size_t count = 0;
  while (at + 8 <= size) {
    char tag[8];
    in.seekg(std::streamoff(at));
    // A non-zero upper half of the type word marks the format's small element, which packs its
    // data into the tag. The walk does not follow that form and reports the file as incomplete.
    if (!in.read(tag, 8) || corvane::GetU32(tag) >> 16 != 0)
      return false;
    // An element at 128 with 50 bytes of data ends at 128 + 8 + 50 = 186, and the next tag is at
    // 192. The 64-bit offset keeps a large byte count from wrapping.
    at += 8 + corvane::GetU32(tag + 4);
    at = (at + 7) & ~uint64_t(7);
    ++count;
  }
  // A cut-off last element leaves `at` beyond the size, and a few stray bytes leave it short; both
  // fail the comparison. The count catches a file that ends cleanly but lacks a variable.
  return at == size && count == variables;
}

// Top-level variables of an export: "general" to "DeviceSettings", "Streams", "sample_info"
// and "exp_info".
constexpr std::size_t kMatVariables = 17;

} // namespace

// Each step has its own wrapper in its own scope, so one is destroyed before the next opens the
// same path. The later steps must use ReadWrite, since Create would start the file afresh. They
// run even after a failed step, but `ok` stays false.
bool MatExportExperiment(SExperiment &e, const std::string &path, const SSaveFormat &format) {
  bool ok;
  {
    // A fresh file: a variable of a name an earlier export wrote would not be replaced.
    SMatioWrapper mat(path, SMatioWrapper::Mode::Create);
    ok = !mat.HasError() && WriteDescription(mat, e, format) && !mat.HasError();
  }
  {
    SMatioWrapper mat(path, SMatioWrapper::Mode::ReadWrite);
    ok = !mat.HasError() && WriteStreams(mat, e, format) && !mat.HasError() && ok;
  }
  {
    SMatioWrapper mat(path, SMatioWrapper::Mode::ReadWrite);
    ok = !mat.HasError() && WriteInformation(mat, e) && ok;
  }
  // The walk comes after the last wrapper is gone, so that it sees the file as it was left on
  // disk.
  return ok && MatFileComplete(path, kMatVariables);
}
