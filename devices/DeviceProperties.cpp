// SDevice: definition, values, range checks, parameter lines and configuration keys of the
// device's properties.
#include "core/CVException.h"
#include "core/ColumnsFile.h"
#include "core/ConfinedPath.h"
#include "core/IniFileEx.h"
#include "core/MailBox.h"
#include "core/ParameterFileLoader.h"
#include "core/PathHelpers.h"
#include "core/TextHelpers.h"
#include "core/ValueWithUnit.h"
#include "devices/Device.h"
#include "platform/rtl/IniFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {
std::string Upper(std::string s) {
  for (auto &c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Matches upper-case text exactly, so AddPropertyFromText converts the field first. An empty or
// unknown keyword yields plain write access, not an error.
int32_t AccessFromKeyword(const std::string &keyword) {
  if (keyword == "READ")
    return SPropImage::afRead;
  if (keyword == "MULTYREAD" || keyword == "MREAD")
    return SPropImage::afRead | SPropImage::afMultipleRead;
  if (keyword == "MULTYWRITE" || keyword == "MWRITE")
    return SPropImage::afWrite | SPropImage::afMultipleWrite;
  if (keyword == "RWRITE" || keyword == "A" || keyword == "WREAD")
    return SPropImage::afRead | SPropImage::afWrite;
  return SPropImage::afWrite; // "WRITE", "AWRITE", anything else, nothing
}

// The decimal integer at the start of the text (after blanks); 0 when there is none.
int32_t LeadingInteger(const std::string &text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    ++i;
  long long v = 0;
  // from_chars stops at the first non-digit and takes a minus but no plus sign: "12abc" gives 12,
  // "-3" gives -3, "+5" gives 0. A number too large for long long is an error as well and gives 0.
  auto r = std::from_chars(text.data() + i, text.data() + text.size(), v);
  if (r.ec != std::errc())
    return 0;
  // 5000000000 fits long long but not int32_t, so it becomes 2147483647 instead of wrapping.
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// The folder of the configuration file, against which calibration tables are resolved.
std::string ConfigurationFolder(SParameterFileLoader *file) {
  // Only an SIniFileEx has a file name to take the folder from; with any other loader, or none,
  // the folder is empty.
  if (auto *ini = dynamic_cast<SIniFileEx *>(file))
    return ExtractDirectory(ini->Ini().FileName());
  return std::string();
}
} // namespace

// The device owns the property, and the returned pointer only refers to it. Index must equal the
// position in Properties, because GetProperty and SetPropertyValue address the property by it; it
// is therefore read from the size before the push.
SDeviceProp *SDevice::AddProperty(const std::string &group, const std::string &name,
                                  const std::string &unit, int32_t accessFlags) {
  auto p = std::make_unique<SDeviceProp>(this, group, name, unit, accessFlags);
  SDeviceProp *raw = p.get();
  raw->Index = static_cast<int32_t>(Properties.size());
  Properties.push_back(std::move(p));
  Changed[diPropCount] = 1;
  Status = 1;
  return raw;
}

// Reads "name,unit,access,handshake" and hands the fields from number 4 on to ParseLimits.
// "Gain,V,rwrite,hshake" adds a property Gain in V with read, write and handshake access. With an
// existing property the first four fields are ignored and only the limits are parsed again.
SDeviceProp *SDevice::AddPropertyFromText(const std::string &line, SDeviceProp *existing) {
  std::vector<std::string> f;
  SplitString(line, f, 4, ",", "");
  f[2] = Upper(f[2]);
  f[3] = Upper(f[3]);
  SDeviceProp *p = existing;
  if (!p) {
    try {
      int32_t access = AccessFromKeyword(f[2]);
      if (f[3] == "HSHAKE" || f[3] == "HANDSHAKE")
        access |= SPropImage::afHandshake;
      // Thrown before AddProperty, so a line without a name adds nothing.
      if (f[0].empty())
        throw CVException("Property loading error. Configuration file error.");
      p = AddProperty("General", f[0], f[1], access);
      // A missing unit is what marks a property as a list.
      if (f[1].empty())
        p->TypeFlags |= SPropImage::tfList;
    } catch (const std::exception &e) {
      GetMailBox()->Post(Name.c_str(), mlError, "%s", e.what());
      return nullptr;
    }
  }
  // Bad limits are only reported: the property is already in the list by now, so it stays there
  // and is returned.
  try {
    p->ParseLimits(f, 4);
  } catch (const CVException &e) {
    const std::string text = "Property : " + p->Name + ". " + e.what();
    GetMailBox()->Post(Name.c_str(), mlError, "%s", text.c_str());
  } catch (...) {
    GetMailBox()->Post(Name.c_str(), mlError, "%s",
                       "Property parameters loading error. Configuration file error.");
  }
  return p;
}

// Null for an index outside the list; the methods taking an index rely on this as their range
// check.
SDeviceProp *SDevice::GetProperty(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(Properties.size()))
    return nullptr;
  return static_cast<SDeviceProp *>(Properties[index].get());
}

SDeviceProp *SDevice::FindProperty(const std::string &name) const {
  return static_cast<SDeviceProp *>(FindPropImage(name));
}

// An unknown index counts as out of range and posts no message, even when report is set. The range
// test uses the converted value, while the message shows the value as passed.
bool SDevice::CheckRange(int32_t index, double value, bool report) {
  const SDeviceProp *p = GetProperty(index);
  if (!p)
    return false;
  if (p->IsInRange(p->ToDeviceUnits(SPropImage::kDisplayUnits, value, SPropImage::kDeviceUnits)))
    return true;
  if (report)
    GetMailBox()->Post(Name.c_str(), mlError, "'%s' value (%s) is out of range (%s-%s).",
                       p->Name.c_str(), FormatValue(*p, value).c_str(),
                       FormatValue(*p, p->GetMinLimit()).c_str(),
                       FormatValue(*p, p->GetMaxLimit()).c_str());
  return false;
}

std::string SDevice::FormatValue(const SPropImage &property, double value) const {
  // The negated comparison also rejects NaN, which must not reach the cast to an index below. With
  // three texts, 0 up to but not including 3 is accepted.
  if (property.IsList()) {
    // A list without items is range-tested against its limits, so the index is checked too.
    if (!property.IsInRange(value) || !(value >= 0) ||
        value >= static_cast<double>(property.ListTexts.size()))
      return std::string();
    return property.ListTexts[static_cast<std::size_t>(value)];
  }
  return FormatValueWithUnit(value, property.GetUnit(), fvAutoPrefix,
                             property.GetSignificantDigit(), true);
}

// Text for the configuration file. A list value is written as its number, so 2 gives "2" where
// FormatValue gives the third item's text; LoadFromFile reads that number back. Other values use
// the Unit and SignificantDigit fields directly instead of the getters.
std::string SDevice::FormatStoredValue(const SPropImage &property, double value) const {
  if (property.IsList()) {
    if (!property.IsInRange(value))
      return std::string();
    return std::to_string(static_cast<long long>(value));
  }
  return FormatValueWithUnit(value, property.Unit, fvAutoPrefix, property.SignificantDigit, true);
}

int32_t SDevice::LoadParameters(SParameterFileLoader *file) {
  for (std::size_t i = 0; i < Properties.size(); ++i)
    if (Properties[i]->IsWritable())
      LoadProperty(file, static_cast<int32_t>(i));
  // The count of all properties, including those skipped as not writable.
  return static_cast<int32_t>(Properties.size());
}

void SDevice::LoadProperty(SParameterFileLoader *file, int32_t index) {
  SDeviceProp *p = GetProperty(index);
  if (!file || !p)
    return;
  // Must come before the flag test, since reading the line also updates TypeFlags. Without the
  // start-up load flag the value is stored in the property but not sent to the device.
  const double v = LoadFromFile(file, index);
  if (p->TypeFlags & SDeviceProp::tfStartUpLoadValue)
    SetPropertyValue(index, p->ToDeviceUnits(SPropImage::kDeviceUnits, v, SPropImage::kDisplayUnits),
                     1, nullptr, 0);
}

// The line holds value, flags, second value, minimum, maximum and step, in that order; the "_clb"
// key holds the conversion. Conversion comes first because the step below is bounded by a
// resolution scaled through it. The result is the value to load, in the property's own Unit.
double SDevice::LoadFromFile(SParameterFileLoader *file, int32_t index) {
  SDeviceProp *p = GetProperty(index);
  if (!file || !p)
    return 0.0;
  std::vector<std::string> f;
  SplitString(file->ReadString(Name, p->Name, ""), f, 7, ",", "");
  // Flags from the file are added to those already set, except bits 0 and 3, which the mask drops:
  // "33" is 0x21 and adds 0x20, the start-up load flag. An empty field instead clears bit 1 and
  // the start-up and shut-down fields, leaving the calibration field as it was.
  if (!f[1].empty())
    p->TypeFlags |= LeadingInteger(f[1]) & 0xFFF6;
  else
    p->TypeFlags &= ~0xFF2;

  // A conversion with no calibration kind given is taken as linear.
  if (p->TypeFlags & SPropImage::tfConversion) {
    if (!(p->TypeFlags & SDeviceProp::tfCalibrationMask))
      p->TypeFlags |= SPropImage::tfLinear;
    std::vector<std::string> c;
    SplitString(file->ReadString(Name, p->Name + "_clb", ""), c, 6, ",", "");
    p->DisplayUnit = c[0];
    p->Changed[SPropImage::piDisplayUnit] = 1;
    // Back to the identity first, so an earlier factor and offset do not survive when a table is
    // used.
    p->SetLinearConversion(1.0, 0.0);
    if (p->TypeFlags & SPropImage::tfLinear) {
      p->SetLinearConversion(ParseValueOr(c[2], "", 1.0), ParseValueOr(c[3], "", 0.0));
    } else if (p->TypeFlags & SPropImage::tfTable) {
      p->ConversionTable.clear();
      p->Annotation = c[2]; // kept as stored, also when refused, so a save writes it back
      std::string path;
      std::vector<std::vector<double>> columns;
      // The table was emptied above, so it stays empty if the name is missing, the path is refused
      // or the file has fewer than two columns.
      if (!c[2].empty() &&
          ResolveConfinedPath(ConfigurationFolder(file), c[2], path, Name.c_str()) &&
          ReadColumnsFile(path, columns, 0, ",", 2) && columns.size() >= 2) {
        // Pairs need both columns: with 10 and 8 entries, 8 rows are used.
        const std::size_t rows = std::min(columns[0].size(), columns[1].size());
        p->ConversionTable.reserve(rows);
        for (std::size_t r = 0; r < rows; ++r)
          p->ConversionTable.push_back({columns[0][r], columns[1][r]});
      }
      p->Changed[SPropImage::piConversionTable] = p->Changed[SPropImage::piAnnotation] = 1;
    }
  }

  double load = 0.0;
  if (p->IsList()) {
    load = ParseValueOr(f[0], "", 0.0);
    p->SetStoredValue(load);
    p->SetSecondStoredValue(ParseValueOr(f[2], "", 0.0));
    // With three items, 0 to 2 pass, while 3 or -1 posts a warning and makes the returned value 0.
    // SetStoredValue has already been given the number as read.
    if (load < 0.0 || load >= static_cast<double>(p->ListTexts.size())) {
      GetMailBox()->Post(Name.c_str(), mlWarning, "LoadFromFile: %s: value adapted.",
                         p->Name.c_str());
      load = 0.0;
    }
  } else {
    const double minimum = ParseValueOr(f[3], p->Unit, p->LimitMinimum);
    const double maximum = ParseValueOr(f[4], p->Unit, p->LimitMaximum);
    const double minIncrement =
        p->ScaleToDeviceUnits(SPropImage::kDeviceUnits, p->Resolution, SPropImage::kDisplayUnits);
    // The step never goes below the property's resolution: with a minimum increment of 0.01, a
    // stored 0.001 becomes 0.01. An absent step takes the minimum increment.
    p->Step = std::max(ParseValueOr(f[5], p->GetUnit(), minIncrement), minIncrement);
    p->Changed[SPropImage::piStep] = 1;
    // Without a stored value the property starts at the minimum just read, which itself falls back
    // to LimitMinimum.
    load = ParseValueOr(f[0], p->Unit, minimum);
    p->SetStoredValue(load);
    p->SetSecondStoredValue(ParseValueOr(f[2], p->Unit, p->LimitMinimum));
    p->SetCurrentLimits(minimum, maximum);
    return load;
  }
  // Reached by lists only, which keep their present limits; other properties returned above with
  // the limits from the file.
  p->SetCurrentLimits(p->Minimum, p->Maximum);
  return load;
}

void SDevice::SaveProperty(SParameterFileLoader *file, int32_t index, bool full) {
  const SDeviceProp *p = GetProperty(index);
  if (!file || !p || !p->IsWritable())
    return;
  WritePropertyParameters(file, index, full);
}

// Writes the field order that LoadFromFile reads. Without full only the value is written, so
// loading that line finds no flags and takes the clearing branch there. Access is not checked
// here; SaveProperty does that.
void SDevice::WritePropertyParameters(SParameterFileLoader *file, int32_t index, bool full) {
  const SDeviceProp *p = GetProperty(index);
  if (!file || !p)
    return;
  std::string line = FormatStoredValue(*p, p->StoredValue);
  if (full) {
    line += ", " + std::to_string(p->TypeFlags) + "," + FormatStoredValue(*p, p->SecondStoredValue);
    if (!p->IsList())
      line += ", " + FormatStoredValue(*p, p->Minimum) + ", " + FormatStoredValue(*p, p->Maximum) +
              "," + FormatValue(*p, p->Step);
  }
  file->WriteString(Name, p->Name, line);
  // Written for short lines too. The constant 1 fills a field that LoadFromFile skips; after it
  // come factor and offset, or the table name held in Annotation.
  if (p->TypeFlags & SPropImage::tfConversion) {
    std::string clb = p->DisplayUnit + ", 1, ";
    if (p->TypeFlags & SPropImage::tfLinear)
      clb += RoundTripText(p->Factor[1][0]) + ", " + RoundTripText(p->Offset[1][0]);
    else
      clb += p->Annotation;
    file->WriteString(Name, p->Name + "_clb", clb);
  }
}

// Configuration keys.

void SDevice::DefineConfigKey(SParameterFileLoader *file, const std::string &name,
                              const std::string &defaultValue, const std::string &description) {
  // Without a file the key gets an empty value, not the default.
  const std::string value = file ? file->ReadString(Name, name, defaultValue) : std::string();
  AddConfigKey(value, name, description);
}

// A new key is parsed and stored whether or not ParseConfigKey handles it. For a known key the
// value and description arguments are ignored: its present value is parsed again.
SConfigKey &SDevice::AddConfigKey(const std::string &value, const std::string &name,
                                  const std::string &description) {
  auto it = Keys.find(name);
  if (it == Keys.end()) {
    SConfigKey key(name, value, description);
    // ParseConfigKey may rewrite the text, and the rewritten form is what the key keeps.
    std::string v = value;
    bool handled = false;
    ParseConfigKey(name, v, handled);
    key.Value = v;
    key.SetChanged();
    it = Keys.insert_or_assign(name, std::move(key)).first;
    Status = 1;
    Changed[diKey] = Changed[diKeyCount] = 1;
    return it->second;
  }
  // Parsed on a copy, so an unhandled key keeps its stored value unchanged.
  SConfigKey copy = it->second;
  bool handled = false;
  ParseConfigKey(name, copy.Value, handled);
  if (handled) {
    it->second = std::move(copy);
    Status |= 0x10000;
  }
  return it->second;
}

bool SDevice::HasConfigKey(SParameterFileLoader *file, const std::string &name) {
  if (Keys.count(name))
    return true;
  return file && file->ValueExists(Name, name);
}

// A key held in memory wins over the file; one found in neither gives an empty string.
std::string SDevice::GetConfigKeyValue(SParameterFileLoader *file, const std::string &name) {
  auto it = Keys.find(name);
  if (it != Keys.end())
    return it->second.Value;
  return file ? file->ReadString(Name, name, "") : std::string();
}
