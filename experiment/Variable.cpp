/*
 * Holds what an experiment variable is bound to and how its value is shown, exchanges this as
 * items 48 to 59, and formats values for display. SetTarget splits the target text and drops the
 * old binding, so device and property indices have to be set after it. Setters and ReadItem mark
 * item flags, which a changedOnly Write sends and ClearChanged resets. values and current are read
 * and written here under lock because other threads use them too. Sizing and value parsing do
 * nothing at this level and are left to derived classes.
 */
#include "experiment/Variable.h"

#include "core/ValueWithUnit.h"
#include "model/PropImage.h"

#include <cmath>


SVariable::SVariable(const std::string &variableName) : SObject(variableName, 0) {
  SVariable::SetAllChanged();
}

void SVariable::WriteItems(std::vector<SSerialBlock> &list, bool changedOnly) {
  SObject::WriteItems(list, changedOnly);
  // make runs only for items that are sent, so item 56 takes the lock only when needed.
  auto put = [&](int id, auto &&make) {
    if (!changedOnly || IsFlagged(id))
      list.push_back(make());
  };
  // Item 48 has to go before 49, 50 and 55: on the reading side SetTarget sets both indices to -1
  // and compiled to false, which would wipe values already received.
  put(48, [&] { return SSerialBlock(48, target); });
  put(49, [&] { return SSerialBlock(49, deviceIndex); });
  put(50, [&] { return SSerialBlock(50, propertyIndex); });
  put(51, [&] { return SSerialBlock(51, commandIndex); });
  put(52, [&] { return SSerialBlock(52, patternIndex); });
  put(55, [&] { return SSerialBlock(55, int32_t(compiled ? 1 : 0)); });
  put(54, [&] { return SSerialBlock(54, digits); });
  put(53, [&] { return SSerialBlock(53, units); });
  put(58, [&] { return SSerialBlock(58, valueText); });
  put(59, [&] { return SSerialBlock(59, comment); });
  put(57, [&] { return SSerialBlock(57, int32_t(beforeFaster ? 1 : 0)); });
  put(56, [&] {
    lock.BeginRead();
    SSerialBlock b(56, current);
    lock.EndRead();
    return b;
  });
}

int32_t SVariable::ReadItem(const SSerialBlock &item) {
  int32_t i = 0;
  double d = 0;
  switch (item.Tag) {
  case 48:
    SetTarget(item.Data);
    return kVarBindingChanged;
  case 49:
  case 50:
  case 51:
  case 52:
    if (!TakeInt(item, i))
      return kStatusItemFailed;
    (item.Tag == 49 ? deviceIndex : item.Tag == 50 ? propertyIndex : item.Tag == 51 ? commandIndex
                                                                                      : patternIndex) = i;
    Mark(item.Tag);
    return kVarBindingChanged;
  case 53:
    SetUnits(item.Data);
    return kStatusValueChanged;
  case 54:
    if (!TakeInt(item, i))
      return kStatusItemFailed;
    // A significant digit means a power of ten; beyond this no number can be formatted.
    if (i < -kMaxDigits || i > kMaxDigits) {
      // Refused before digits is assigned, so 1001 leaves the old setting; Read adds the returned
      // failure bit to status.
      itemFlags[54] = kItemFailed;
      return kStatusItemFailed;
    }
    digits = i;
    Mark(54);
    return kStatusValueChanged;
  case 55:
    if (!TakeInt(item, i))
      return kStatusItemFailed;
    compiled = i != 0;
    return kStatusValueChanged;
  case 56:
    if (!TakeDouble(item, d))
      return kStatusItemFailed;
    lock.BeginWrite();
    current = d;
    lock.EndWrite();
    Mark(56);
    return kStatusValueChanged;
  case 57:
    if (!TakeInt(item, i))
      return kStatusItemFailed;
    beforeFaster = i != 0;
    Mark(57);
    return kStatusValueChanged;
  case 58:
    valueText = item.Data;
    // The text is only stored here; values stay as they are until a derived Compile parses it.
    pending = true;
    Mark(58);
    return kVarValueTextChanged;
  case 59:
    comment = item.Data;
    Mark(59);
    return kStatusValueChanged;
  default:
    return SObject::ReadItem(item);
  }
}

void SVariable::Write(SSerialBlock &block, bool changedOnly) {
  std::vector<SSerialBlock> items;
  WriteItems(items, changedOnly);
  block.Pack(items);
}

// Collects into status rather than a local, so the result also holds bits of earlier reads until
// ClearChanged resets them.
int32_t SVariable::Read(SSerialBlock &block) {
  for (const auto &item : UnpackItems(block))
    status |= ReadItem(item);
  return status;
}

void SVariable::ClearChanged() {
  for (int id = kFirstItem; id <= kLastItem; ++id)
    itemFlags[id] = kItemUnchanged;
  SObject::ClearChanged();
}

void SVariable::SetAllChanged() {
  for (int id = kFirstItem; id <= kLastItem; ++id)
    itemFlags[id] = kItemChanged;
  SObject::SetAllChanged();
}

std::string SVariable::GetErrorItems() {
  std::string text = SObject::GetErrorItems();
  AppendErrorIds(text, kFirstItem, kLastItem);
  return text;
}

void SVariable::SetText(const std::string &) {}
std::string SVariable::GetDefinitionText() { return std::string(); }

void SVariable::CopyFrom(const SVariable &other) {
  name = other.name;
  // SetTarget is bypassed, so compiled and the flags of the binding items stay as they are.
  target = other.target;
  deviceIndex = other.deviceIndex;
  propertyIndex = other.propertyIndex;
  deviceName = other.deviceName;
  propertyName = other.propertyName;
  SetUnits(other.units);
  digits = other.digits;
}

void SVariable::SetSize(int32_t) {}
void SVariable::SetValueText(const std::string &text) { valueText = text; }
std::string SVariable::GetText(int32_t) { return std::string(); }

void SVariable::SetComment(const std::string &text) {
  comment = text;
  Mark(59);
}

std::string SVariable::GetOptionsText() {
  // Kind 1 with beforeFaster false gives "pf". None of the letters a, p and d is an f, so
  // SetOptionsText can search for that letter alone.
  std::string text = kind == 0 ? "a" : kind == 1 ? "p" : "d";
  if (!beforeFaster)
    text += "f";
  return text;
}

void SVariable::SetOptionsText(const std::string &text) {
  beforeFaster = text.find('f') == std::string::npos;
}

void SVariable::Compile() { compiled = true; }
bool SVariable::IsValid() { return IsBound(); }
double SVariable::GetValue(int32_t) { return 0.0; }

std::vector<double> SVariable::GetValues() {
  lock.BeginRead();
  std::vector<double> copy = values;
  lock.EndRead();
  return copy;
}

void SVariable::SetTarget(const std::string &text) {
  deviceIndex = propertyIndex = -1;
  Mark(48);
  Mark(49);
  Mark(50);
  Mark(55);
  target = text;
  compiled = false;
  // Splits at the first @: "gain@amp" gives property gain and device amp; without an @ both names
  // are empty.
  auto at = text.find('@');
  if (at == std::string::npos) {
    propertyName.clear();
    deviceName.clear();
  } else {
    propertyName = text.substr(0, at);
    deviceName = text.substr(at + 1);
  }
}

void SVariable::Unbind() { deviceIndex = propertyIndex = -1; }

void SVariable::SetUnits(const std::string &text) {
  units = text;
  Mark(53);
}


std::string SVariable::GetDeviceText() const {
  if (deviceIndex == kDevicePPLVariable)
    return "PPL variable";
  if (deviceIndex == kDeviceNone)
    return "Unknown device";
  return target;
}

std::string SVariable::ValueText(const SPropImage &image, double value) const {
  if (image.IsList()) {
    // Truncates, so 1.7 picks entry 1; the check before the cast also turns away NaN and values
    // beyond the list.
    double entry = std::trunc(value);
    if (entry >= 0 && entry < static_cast<double>(image.ListTexts.size()))
      return image.ListTexts[static_cast<std::size_t>(entry)];
    return "wrong selection";
  }
  return FormatValueWithUnit(value, image.GetUnit(), fvAutoPrefix, image.GetSignificantDigit(), true);
}

std::string SVariable::GetSelectionText(const SPropImage *propertyImage) {
  if (!compiled || !propertyImage)
    return "incorrect";
  if (streamIndex >= 0)
    return "-";
  lock.BeginRead();
  double value = current;
  lock.EndRead();
  return ValueText(*propertyImage, value);
}

std::string SVariable::GetValuesText(const SPropImage *propertyImage, int32_t maxLength) {
  if (!compiled || !propertyImage)
    return "incorrect";
  if (streamIndex >= 0)
    return "-";
  // Only the count is read under this lock. GetValue is virtual and does its own locking; should a
  // parameter's list shrink meanwhile, it falls back to current for the missing points.
  lock.BeginRead();
  const std::size_t n = values.size();
  lock.EndRead();
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    text += ValueText(*propertyImage, GetValue(static_cast<int32_t>(i)));
    if (i + 1 < n)
      text += ", ";
    // Checked after a whole value and its separator, so the text can pass the limit: "10", "20",
    // "30" with limit 5 give "10, 20, ". A limit of 0 or less means none.
    if (maxLength > 0 && text.size() >= static_cast<std::size_t>(maxLength))
      break;
  }
  return text;
}
