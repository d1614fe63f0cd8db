/*
 * Turns the numbered text keys in which a user declares extra properties and pulse channels into
 * properties and outputs of the device passed in. LoadParameterKeys counts the "par" keys, and
 * ParseConfigKey continues from that count when "Generate" adds a line. LoadChannelKeys records
 * where the two scope outputs ended up, for Info and for the device that emulates the traces. Both
 * loaders start their numbering and indexes afresh, so a reload does not build on the previous
 * one.
 */
#include "devices/DummyConfig.h"

#include "core/MailBox.h"
#include "core/TextHelpers.h"
#include "core/ValueWithUnit.h"
#include "devices/Device.h"
#include "platform/rtl/SysUtils.h"

#include <cctype>
#include <charconv>

namespace {
const char *const kParameterHelp =
    "<name>, <unit>, [(write)/read/rwrite/awrite/a] [,(nohandshake)/hshake] [,sel1,sel2,sel3,..]";
const char *const kGeneratedHelp = "par[n0] = <name>, <unit>,     [(write)/read/rwrite/awrite/a] "
                                   "[,(nohandshake)/hshake] [,sel1,sel2,sel3,..]";
const char *const kGenerateHelp =
    "Add new property or channel\n"
    "Name, Unit, [(write)/mwrite], [(nohshake)/hshake], step, resolution, sign. digit, min, max\n"
    "Name, Unit, [read], [sync]\n"
    "Name, , write, [(nohshake)/hshake], selection1, selection2, ...\n"
    "Name, number_of_pulses";
// LoadChannelKeys relies on this order: the trigger first, then the signal.
const char *const kScopeOutputs[2] = {"ScopeTrigger", "signal"};
constexpr int32_t kScopeOutputPulses = 1024;

std::string Upper(std::string s) {
  for (auto &c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The decimal integer at the start of the text (after blanks); 0 when there is none, so the
// output takes the default pulse limit.
int32_t PulseCount(const std::string &text) {
  // from_chars does not skip blanks itself. " 12 pulses" gives 12, since trailing text is ignored,
  // while "abc", "-3" and a number above INT32_MAX give 0.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    ++i;
  long long v = 0;
  auto r = std::from_chars(text.data() + i, text.data() + text.size(), v);
  if (r.ec != std::errc() || v < 0 || v > INT32_MAX)
    return 0;
  return static_cast<int32_t>(v);
}

std::string CountText(std::size_t n) {
  return FormatValueWithUnit(static_cast<double>(n), "", 4, 0, true);
}
} // namespace

void SDummyConfig::DefineDataStyle(SDevice &device, SParameterFileLoader *file) {
  device.DefineConfigKey(file, "DataStyle", "sinus", "Sinus / Rand / Signal / Last");
}

bool SDummyConfig::ParseConfigKey(SDevice &device, const std::string &name, std::string &value) {
  if (name == "DataStyle") {
    // Ordered as the ds enumerators, because DataStyle is the index. A word that matches none of
    // the first three becomes Sinus.
    static const char *const kNames[4] = {"Rand", "Signal", "Last", "Sinus"};
    const std::string word = Upper(value);
    DataStyle = word == "RAND" ? dsRand : word == "SIGNAL" ? dsSignal : word == "LAST" ? dsLast
                                                                                        : dsSinus;
    value = kNames[DataStyle];
    return true;
  }
  // Matches anywhere in the name. None of the fixed names tested below contains "par" or "ch", so
  // they still reach their own branches; a new key name must keep to that.
  if (name.find("par") != std::string::npos || name.find("ch") != std::string::npos)
    return true; // the new line takes effect at the next load
  if (name == "PropertyNumber") {
    // The typed text is discarded and replaced by the count, so the key works as a read-only
    // display.
    value = CountText(static_cast<std::size_t>(ParameterCount));
    return true;
  }
  if (name == "PulseNumber") {
    value = CountText(device.Outputs.size());
    return true;
  }
  if (name == "Generate") {
    std::vector<std::string> fields;
    if (SplitString(value, fields, 0, ",", "") >= 3) {
      // The count is both the new key's number and the next free one: after par0 and par1 the line
      // becomes par2 and the count 3.
      device.AddConfigKey(value, "par" + std::to_string(ParameterCount++), kGeneratedHelp);
      device.AddPropertyFromText(value, nullptr);
    }
    // Emptied whether or not a property was made, leaving the key ready for the next line.
    value.clear();
    return true;
  }
  return false;
}

void SDummyConfig::LoadParameterKeys(SDevice &device, SParameterFileLoader *file) {
  ParameterCount = 0;
  for (;;) {
    const std::string key = "par" + std::to_string(ParameterCount);
    // The first gap ends the search: with par0, par1 and par3 stored, par3 is not read.
    if (!device.HasConfigKey(file, key))
      break;
    device.DefineConfigKey(file, key, "", kParameterHelp);
    // Counted before the line is turned into a property, so a line that yields none still keeps
    // its number and "Generate" cannot reuse it.
    ++ParameterCount;
    if (SDeviceProp *p = device.AddPropertyFromText(device.GetConfigKeyValue(file, key), nullptr))
      device.LoadProperty(file, p->Index);
  }
  // After the numbered keys, so a stored line cannot move the fixed properties or take the
  // number of a key that exists.
  device.DefineConfigKey(file, "Generate", "", kGenerateHelp);
}

std::vector<std::string> SDummyConfig::LoadChannelKeys(SDevice &device, SParameterFileLoader *file,
                                                       bool inputs) {
  // Cleared first, so a reload that finds no channels does not keep the old indexes.
  TriggerOutput = SignalOutput = -1;
  std::vector<std::string> names;
  for (int32_t n = 0;; ++n) {
    const std::string key = "ch" + std::to_string(n);
    if (!device.HasConfigKey(file, key))
      break;
    device.DefineConfigKey(file, key, "", "<name>, <number of pulses>");
    std::vector<std::string> fields;
    // Both fields are indexed below without a size check, so this call has to leave at least two
    // in the list.
    SplitString(device.GetConfigKeyValue(file, key), fields, 2, ",", "");
    const std::string name = Trim(fields[0]);
    if (name.empty()) {
      GetMailBox()->Post(device.GetName().c_str(), mlError,
                         "Channel key %s names no channel; it is skipped.", key.c_str());
      continue;
    }
    // The input and the output are added in the same pass, and a skipped key adds neither. The
    // k-th input therefore belongs to the k-th output when the device starts with no outputs.
    if (inputs)
      device.AddProperty("General", "In_" + name, "V",
                         SPropImage::afRead | SPropImage::afMultipleRead);
    device.AddOutput(name, PulseCount(fields[1]));
    names.push_back("In_" + name);
  }
  if (!names.empty()) {
    // The index is taken before the output is appended. Two channels on an empty device put the
    // trigger at 2 and the signal at 3, behind the user's own outputs, so those keep their
    // pairing.
    TriggerOutput = static_cast<int32_t>(device.Outputs.size());
    device.AddOutput(kScopeOutputs[0], kScopeOutputPulses);
    SignalOutput = static_cast<int32_t>(device.Outputs.size());
    device.AddOutput(kScopeOutputs[1], kScopeOutputPulses);
  }
  return names;
}

std::string SDummyConfig::Info(int32_t kind, int32_t index) const {
  switch (kind) {
  case 0:
    return "CFG commands:\n"
           "par[n0] = <name>, <unit>, [write/read/readwrite], [sync/async]\n"
           "ch[n0] = <name>, [n number of pulses]\n"
           "DataStyle = [Rand/Last/Sinus]";
  case 1:
    // Index 0 is described as the delay, so a device using this text must make its delay property
    // first.
    return index == 0 ? " Delays program execution for an appropriate time when called."
                      : " User-defined dummy property.";
  case 2:
    return index == TriggerOutput
               ? " Scope trigger. Define the zero time of the transient acquisition emulation."
               : " User-defined dummy pulse channel.";
  default: return std::string();
  }
}
