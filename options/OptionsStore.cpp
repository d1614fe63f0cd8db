/*
 * Holds the program's options in memory and moves them to and from an ini file. Items carries the
 * live values and EditItems a second set with its own accessors, which starts as a copy of the
 * defaults; loading and saving touch only Items. An option's type code selects the row from
 * FindOptionType, and that row decides which field is read or written and in what form.
 * LoadOptions also remembers the file name, which SaveOptions uses when given none and
 * GetDirectoryValue uses as the base for folders. Integers and doubles pass through clamping
 * setters, while strings, colours and booleans are stored as given.
 */
#include "options/OptionsStore.h"

#include "core/IniFileEx.h"
#include "core/TextHelpers.h"
#include "core/ValueWithUnit.h"
#include "platform/rtl/IniFile.h"
#include "options/OptionsFile.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/DebugOutput.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <exception>
#include <limits>

// ---- SOptionItem ------------------------------------------------------------------------------

namespace {

// Must equal the code of the FontText row in the type table, since the item code tests this number
// and not the storage form.
constexpr int32_t kFontType = 19;
constexpr double kFontMinSize = 4, kFontMaxSize = 40, kFontDefaultSize = 12;

} // namespace

SOptionsStore::SOptionItem::SOptionItem(std::string caption, std::string help, int32_t type,
                                        std::string section, std::string key, std::string def)
    : Caption(std::move(caption)), Help(std::move(help)), Section(std::move(section)),
      Key(std::move(key)), Type(type), StringDefault(std::move(def)) {
  if (Type == kFontType) {
    DoubleMin = kFontMinSize;
    DoubleMax = kFontMaxSize;
  }
  SetDefaultValue();
}

// Without this overload a string literal would pick the bool constructor, because pointer to bool
// is a standard conversion and beats the one to std::string. A null pointer counts as an empty
// default.
SOptionsStore::SOptionItem::SOptionItem(std::string caption, std::string help, int32_t type,
                                        std::string section, std::string key, const char *def)
    : SOptionItem(std::move(caption), std::move(help), type, std::move(section), std::move(key),
                  std::string(def ? def : "")) {}

SOptionsStore::SOptionItem::SOptionItem(std::string caption, std::string help, int32_t type,
                                        std::string section, std::string key, std::string def,
                                        std::string second)
    : SOptionItem(std::move(caption), std::move(help), type, std::move(section), std::move(key),
                  std::move(def)) {
  // Set after the delegated constructor has finished; SetDefaultValue leaves this text alone, so a
  // reset keeps it.
  SecondString = std::move(second);
}

// An integer option needs both limits: a single int32_t after the key selects the colour
// constructor, which would leave the number in ColorDefault.
SOptionsStore::SOptionItem::SOptionItem(std::string caption, std::string help, int32_t type,
                                        std::string section, std::string key, int32_t def,
                                        int32_t minimum, int32_t maximum)
    : Caption(std::move(caption)), Help(std::move(help)), Section(std::move(section)),
      Key(std::move(key)), Type(type), IntDefault(def), IntMin(minimum), IntMax(maximum) {
  SetDefaultValue();
}

SOptionsStore::SOptionItem::SOptionItem(std::string caption, std::string help, int32_t type,
                                        std::string section, std::string key, double def,
                                        double minimum, double maximum, double step,
                                        std::string unit)
    : Caption(std::move(caption)), Help(std::move(help)), Section(std::move(section)),
      Key(std::move(key)), Unit(std::move(unit)), Type(type), DoubleDefault(def),
      DoubleMin(minimum), DoubleMax(maximum), DoubleStep(step) {
  SetDefaultValue();
}

SOptionsStore::SOptionItem::SOptionItem(std::string caption, std::string help, int32_t type,
                                        std::string section, std::string key, int32_t colorDefault)
    : Caption(std::move(caption)), Help(std::move(help)), Section(std::move(section)),
      Key(std::move(key)), Type(type), ColorDefault(colorDefault), IntMin(-2147483647),
      IntMax(2147483647) {
  SetDefaultValue();
}

SOptionsStore::SOptionItem::SOptionItem(std::string caption, std::string help, int32_t type,
                                        std::string section, std::string key, bool def)
    : Caption(std::move(caption)), Help(std::move(help)), Section(std::move(section)),
      Key(std::move(key)), Type(type), BoolDefault(def) {
  SetDefaultValue();
}

// Copies defaults without clamping, so each default must lie within its own limits. An
// out-of-range one would show unchanged here but be clamped once ReadOptions passes it through
// SetInt or SetDouble.
void SOptionsStore::SOptionItem::SetDefaultValue() {
  StringValue = StringDefault;
  BoolValue = BoolDefault;
  ColorValue = ColorDefault;
  IntValue = IntDefault;
  DoubleValue = DoubleDefault;
  ListValue.clear();
  // Runs last because a font keeps its whole default in one text, which replaces the string, size
  // and colour copied above.
  if (Type == kFontType)
    SetFontText(StringDefault);
}

// Limits are inclusive and the correction is silent: with 1 to 8, a 0 becomes 1 and a 9 becomes 8.
void SOptionsStore::SOptionItem::SetInt(int32_t value) {
  IntValue = value < IntMin ? IntMin : value > IntMax ? IntMax : value;
}

void SOptionsStore::SOptionItem::SetDouble(double value) {
  // Every comparison with a NaN is false: it would pass any clamp into the store and the file.
  if (std::isnan(value))
    return;
  DoubleValue = value < DoubleMin ? DoubleMin : value > DoubleMax ? DoubleMax : value;
}

// Spreads a text such as "Arial, 50, 255" over three fields: the face goes to StringValue, the
// size to DoubleValue, here clamped to 40, and the colour to ColorValue. FontText is the inverse,
// so a change of format must be made in both.
void SOptionsStore::SOptionItem::SetFontText(const std::string &text) {
  std::vector<std::string> pieces;
  SplitString(text, pieces, 3, ",", "\\");
  // The pieces are indexed without a size check, so the split has to deliver three entries even
  // for a short or empty text.
  StringValue = pieces[0];
  // The limits must be in place before SetDouble clamps against them.
  DoubleMin = kFontMinSize;
  DoubleMax = kFontMaxSize;
  double size = ParseValueOr(pieces[1], "", kFontDefaultSize);
  // SetDouble ignores a NaN and would leave the previous font's size in place, so the default size
  // is substituted first.
  SetDouble(std::isnan(size) ? kFontDefaultSize : size);
  // NaN serves as the fallback for an unreadable colour: it fails the range test below and so
  // leads to ColorDefault.
  double color = ParseValueOr(pieces[2], "", std::numeric_limits<double>::quiet_NaN());
  color = std::trunc(color);
  // Converting a double outside the int32_t range is undefined, hence the test before the cast.
  // Truncation comes first, so 255.9 gives 255.
  bool fits = color >= std::numeric_limits<int32_t>::min() &&
              color <= std::numeric_limits<int32_t>::max(); // false for a NaN
  ColorValue = fits ? static_cast<int32_t>(color) : ColorDefault;
}

std::string SOptionsStore::SOptionItem::FontText() const {
  // The reader cuts at commas and keeps one after a backslash.
  std::string face;
  // A face named "A,B" is written as "A\,B", so that SetFontText gets it back as one piece.
  for (char c : StringValue) {
    if (c == ',')
      face += '\\';
    face += c;
  }
  // Fractions of a size are dropped in the file: 12.7 is written as 12. The range test guards the
  // cast to int.
  double size = std::trunc(DoubleValue);
  int points = size >= std::numeric_limits<int>::min() && size <= std::numeric_limits<int>::max()
                   ? static_cast<int>(size)
                   : 0;
  return face + ", " + IntToString(points) + ", " + IntToString(ColorValue);
}

// ---- SOptionsStore ----------------------------------------------------------------------------

namespace {

// The attribute avoids an unused-parameter warning when NDEBUG removes the assertion.
void CheckIndex([[maybe_unused]] int index) {
  assert(index >= 0 && index < SOptionsStore::OptionCount && "option index out of range");
}

// Callers pass a valid index; a wrong one trips the assertion of a debug build.
template <class List> auto &At(List &list, int index) {
  // List is deduced as const inside const methods, so one helper gives read-only access to getters
  // and writable access to setters.
  CheckIndex(index);
  return list[static_cast<std::size_t>(index)];
}

} // namespace

SOptionsStore::SOptionsStore() {
  // Row assigns into existing slots, so the full size must be there before the table is built.
  // EditItems is copied afterwards in order to start with the same captions, limits and defaults.
  Items.resize(OptionCount);
  CurrentIndex = 0;
  BuildOptionTable();
  EditItems = Items;
}

void SOptionsStore::Row(int index, int parent, SOptionItem item) {
  assert(index >= 0 && index < OptionCount);
  Items[static_cast<std::size_t>(index)] = std::move(item);
  // Tree keeps the order of the calls, while Items is ordered by index. Using an index twice would
  // replace the item but leave two tree entries.
  Tree.push_back({index, parent});
}

void SOptionsStore::LoadOptions(const std::string &fileName) {
  // Remembered before reading, so later saves and directory lookups refer to this file.
  IniFileName = fileName;
  {
    SIniFileEx ini(fileName);
    ReadOptions(ini);
  }
  // Done after reading, so that this option shows the file really in use, whatever text was stored
  // under its key.
  Items[3].StringValue = IniFileName;
}

bool SOptionsStore::SaveOptions(const std::string &fileName, std::string *error) {
  // Saving under another name does not change IniFileName; later saves without a name still go to
  // the loaded file.
  const std::string &target = fileName.empty() ? IniFileName : fileName;
  try {
    SIniFileEx ini(target);
    WriteOptions(ini);
    try {
      ini.UpdateFile();
    } catch (...) {
      // Keep the destructor from trying (and reporting) the same write again.
      ini.Ini().SetText("");
      throw;
    }
    return true;
  } catch (const std::exception &e) {
    // The caller may pass no error string; on success it is left untouched.
    if (error)
      *error = e.what();
    return false;
  }
}

// Each read passes the item's default as the fallback, not its current value, so loading a second
// file does not carry over values from the first.
void SOptionsStore::ReadOptions(SParameterFileLoader &ini) {
  for (int i = 0; i < OptionCount; ++i) {
    SOptionItem &it = Items[static_cast<std::size_t>(i)];
    const SOptionType *type = FindOptionType(it.Type);
    // An item without a section is not kept in the file; the type test also protects the
    // dereference below.
    if (it.Section.empty() || !type)
      continue;
    switch (type->Storage) {
    case EOptionStorage::Text:
      it.StringValue = ini.ReadString(it.Section, it.Key, it.StringDefault);
      break;
    case EOptionStorage::YesNo:
      it.BoolValue = ini.ReadBool(it.Section, it.Key, it.BoolDefault);
      break;
    case EOptionStorage::Integer:
      // Colours skip SetInt because the integer limits do not apply to them. Scheme colours are
      // negative as int32_t: SysColor(5) is -16777211.
      if (type->Field == EOptionField::Color)
        it.ColorValue = ini.ReadInteger(it.Section, it.Key, it.ColorDefault);
      else
        it.SetInt(ini.ReadInteger(it.Section, it.Key, it.IntDefault));
      break;
    case EOptionStorage::Number: {
      double v = ini.ReadFloat(it.Section, it.Key, "", it.DoubleDefault);
      // A NaN in the file becomes the default, since SetDouble would otherwise silently keep the
      // value from before the load.
      it.SetDouble(std::isnan(v) ? it.DoubleDefault : v);
      break;
    }
    case EOptionStorage::List:
      ini.ReadStringList(it.Section, it.Key, it.ListValue, "");
      break;
    case EOptionStorage::FontText:
      it.SetFontText(ini.ReadString(it.Section, it.Key, it.StringDefault));
      break;
    case EOptionStorage::None:
      break;
    }
  }
}

// Mirrors ReadOptions case by case; a storage form changed in one must be changed in the other, or
// saved values will not read back. Values equal to their defaults are written too.
void SOptionsStore::WriteOptions(SParameterFileLoader &ini) const {
  for (const SOptionItem &it : Items) {
    const SOptionType *type = FindOptionType(it.Type);
    if (it.Section.empty() || !type)
      continue;
    switch (type->Storage) {
    case EOptionStorage::Text:
      ini.WriteString(it.Section, it.Key, it.StringValue);
      break;
    case EOptionStorage::YesNo:
      ini.WriteBool(it.Section, it.Key, it.BoolValue);
      break;
    case EOptionStorage::Integer:
      ini.WriteInteger(it.Section, it.Key,
                       type->Field == EOptionField::Color ? it.ColorValue : it.IntValue);
      break;
    case EOptionStorage::Number:
      ini.WriteFloat(it.Section, it.Key, "", it.DoubleValue, 0);
      break;
    case EOptionStorage::List:
      OutputDebugString("SAVE: " + std::to_string(it.ListValue.size()));
      ini.WriteStringList(it.Section, it.Key, it.ListValue, false);
      break;
    case EOptionStorage::FontText:
      ini.WriteString(it.Section, it.Key, it.FontText());
      break;
    case EOptionStorage::None:
      break;
    }
  }
}

// ---- accessors --------------------------------------------------------------------------------

std::string SOptionsStore::GetStringValue(int index) const { return At(Items, index).StringValue; }
bool SOptionsStore::GetBoolValue(int index) const { return At(Items, index).BoolValue; }
int32_t SOptionsStore::GetColorValue(int index) const { return At(Items, index).ColorValue; }
int32_t SOptionsStore::GetIntValue(int index) const { return At(Items, index).IntValue; }
double SOptionsStore::GetDoubleValue(int index) const { return At(Items, index).DoubleValue; }

// Replaces the caller's list entirely; nothing is appended to it.
void SOptionsStore::GetListValue(int index, std::vector<std::string> &list) const {
  list = At(Items, index).ListValue;
}

void SOptionsStore::SetStringValue(int index, const std::string &value) {
  At(Items, index).StringValue = value;
}
void SOptionsStore::SetBoolValue(int index, bool value) { At(Items, index).BoolValue = value; }
void SOptionsStore::SetColorValue(int index, int32_t value) { At(Items, index).ColorValue = value; }
void SOptionsStore::SetIntValue(int index, int32_t value) { At(Items, index).SetInt(value); }
void SOptionsStore::SetDoubleValue(int index, double value) { At(Items, index).SetDouble(value); }

// Moves a name to the front: with a, b, c in the list, adding " b " gives b, a, c. Names match
// exactly, including case.
void SOptionsStore::AddToFileList(int index, const std::string &fileName) {
  std::vector<std::string> &list = At(Items, index).ListValue;
  // A separate copy, so the erase below is harmless even if fileName refers to an element of this
  // list.
  std::string name = Trim(fileName);
  std::erase(list, name);
  list.insert(list.begin(), name);
  // A blank name was inserted as an empty string and is removed here, together with any other
  // empty entries.
  std::erase(list, std::string());
}

// The edit accessors work on EditItems alone, so changes made through them do not show in the live
// getters or in a saved file by themselves.
std::string SOptionsStore::GetEditStringValue(int index) const {
  return At(EditItems, index).StringValue;
}
bool SOptionsStore::GetEditBoolValue(int index) const { return At(EditItems, index).BoolValue; }
int32_t SOptionsStore::GetEditColorValue(int index) const {
  return At(EditItems, index).ColorValue;
}
int32_t SOptionsStore::GetEditIntValue(int index) const { return At(EditItems, index).IntValue; }
double SOptionsStore::GetEditDoubleValue(int index) const {
  return At(EditItems, index).DoubleValue;
}
void SOptionsStore::SetEditStringValue(int index, const std::string &value) {
  At(EditItems, index).StringValue = value;
}
void SOptionsStore::SetEditBoolValue(int index, bool value) {
  At(EditItems, index).BoolValue = value;
}
void SOptionsStore::SetEditColorValue(int index, int32_t value) {
  At(EditItems, index).ColorValue = value;
}
// Clamps with the limits held in the edit copy, so reading the value back may give a different
// number from the one set.
void SOptionsStore::SetEditIntValue(int index, int32_t value) {
  At(EditItems, index).SetInt(value);
}
void SOptionsStore::SetEditDoubleValue(int index, double value) {
  At(EditItems, index).SetDouble(value);
}

std::string SOptionsStore::GetDirectoryValue(int index) const {
  CheckIndex(index);
  // The folder is worked out on each call from the live value, and the stored text stays as it
  // was, so a relative entry is saved as relative.
  return ResolveOptionsDirectory(Items[static_cast<std::size_t>(index)].StringValue, IniFileName);
}
