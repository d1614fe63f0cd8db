/*
 * Carries small device controls between memory, serial blocks and configuration text. A control
 * travels as tagged items, and a list wraps each control in an item of its own, preceded by either
 * the total count or a position. Reading or marking an item sets its flag, and a changed-only
 * write sends just what is flagged, so flags that are not cleared are sent again. The text form
 * goes through a comma-escaping writer and reader that have to stay in step.
 */
#include "model/CustomControl.h"

#include <cstdlib>

#include "core/ParameterFileLoader.h"
#include "core/TextHelpers.h"
#include "core/ValueWithUnit.h"
#include "model/Calibration.h"
#include "model/ConfigKey.h"


void SCustomControl::WriteToBlock(SSerialBlock &block, bool changedOnly) const {
  std::vector<SSerialBlock> items;
  auto want = [&](int i) { return !changedOnly || Flags[i] != 0; };
  if (want(0))
    items.emplace_back(0, Kind);
  if (want(1))
    items.emplace_back(1, Device);
  if (want(2))
    items.emplace_back(2, Property);
  if (want(3))
    items.emplace_back(3, Label);
  // The number items depend on the kind: a button sends only its value and a slider its limits and
  // steps, so a kind 0 control sends none of items 4 to 7, even in a full write.
  if (Kind == 1 && want(4))
    items.emplace_back(4, Value);
  if (Kind == 2) {
    if (want(5))
      items.emplace_back(5, Maximum);
    if (want(6))
      items.emplace_back(6, Minimum);
    if (want(7))
      items.emplace_back(7, Steps);
  }
  block.Pack(items);
}

int32_t SCustomControl::ReadFromBlock(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  for (auto &it : items) {
    bool ok = true;
    const int32_t tag = it.Tag;
    switch (tag) {
    case 0: ok = it.GetValue(Kind); break;
    case 1: Device = std::move(it.Data); break;
    case 2: Property = std::move(it.Data); break;
    case 3: Label = std::move(it.Data); break;
    case 4: ok = it.GetValue(Value); break;
    case 5: ok = it.GetValue(Maximum); break;
    case 6: ok = it.GetValue(Minimum); break;
    case 7: ok = it.GetValue(Steps); break;
    // An unknown tag ends the read; what earlier items set stays applied and the items behind it
    // are ignored.
    default: return Changed;
    }
    if (!ok) {
      Flags[tag] = 2;
      Changed |= 2;
      return Changed;
    }
    Flags[tag] = 1;
    Changed |= 1;
  }
  return Changed;
}

void SCustomControl::MarkAllChanged() {
  Changed = 1;
  for (auto &f : Flags)
    f = 1;
}

void SCustomControl::ClearChanged() {
  Changed = 0;
  for (auto &f : Flags)
    f = 0;
}

std::string SCustomControl::ToText() const {
  // A comma inside the label or the address is written as "\," so the fields stay apart; the
  // numbers in the shortest form that reads back unchanged.
  std::string text = std::to_string(Kind) + "," + EscapeCommas(Label) + "," +
                     EscapeCommas(Property + "@" + Device);
  if (Kind == 1)
    text += ", " + RoundTripText(Value);
  else if (Kind == 2)
    text += ", " + RoundTripText(Minimum) + ", " + RoundTripText(Maximum) + ", " +
            std::to_string(Steps);
  return text;
}

void SCustomControl::FromText(const std::string &line) {
  // Fields as ToText escapes them: "\," is a comma of the field and "\\" a backslash, so a
  // label keeps its backslashes however often the line is saved and read again.
  std::vector<std::string> f;
  std::string_view rest = line;
  for (bool more = true; more;)
    f.push_back(TakeEscapedField(rest, more));
  // Padding to six lets every kind index its fields without a size check: "0,Gain,g@amp" yields
  // three fields and three empty ones.
  while (f.size() < 6)
    f.emplace_back();
  Kind = static_cast<int32_t>(std::strtol(f[0].c_str(), nullptr, 10));
  Label = f[1];
  SplitAtSign(f[2], Device, Property);
  if (Kind == 1) {
    Value = ParseValueOr(f[3], "", 0.0);
  } else if (Kind == 2) {
    Minimum = ParseValueOr(f[3], "", 0.0);
    Maximum = ParseValueOr(f[4], "", 0.0);
    // Parsed as a double and cut toward zero, so 4.7 gives 4 and 3e9 gives 0; the range test comes
    // before the cast because casting an out-of-range double is undefined.
    const double steps = ParseValueOr(f[5], "", 0.0);
    // Not a number, or out of range: no steps.
    Steps = steps >= -2147483648.0 && steps <= 2147483647.0 ? static_cast<int32_t>(steps) : 0;
  }
}

// Ignores the changed marks and compares all numbers whatever the kind, so two kind 0 controls
// with different Steps count as different.
bool SCustomControl::SameContent(const SCustomControl &o) const {
  return Kind == o.Kind && Device == o.Device && Property == o.Property && Label == o.Label &&
         Value == o.Value && Maximum == o.Maximum && Minimum == o.Minimum && Steps == o.Steps;
}

void SCustomControls::WriteToBlock(SSerialBlock &block, bool changedOnly) const {
  std::vector<SSerialBlock> items;
  if (!changedOnly || Flags[0]) {
    items.emplace_back(0, static_cast<int32_t>(Controls.size()));
    for (const auto &c : Controls) {
      SSerialBlock item(2);
      c.WriteToBlock(item, false);
      items.push_back(std::move(item));
    }
  } else {
    for (std::size_t i = 0; i < Controls.size(); ++i) {
      if (!Controls[i].Changed)
        continue;
      // Each changed control gets its position first. With only control 2 of 5 changed, the block
      // holds item 1 with value 2 and then that control's flagged items.
      items.emplace_back(1, static_cast<int32_t>(i));
      SSerialBlock item(2);
      Controls[i].WriteToBlock(item, true);
      items.push_back(std::move(item));
    }
  }
  block.Pack(items);
}

int32_t SCustomControls::ReadFromBlock(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  int32_t current = -1;
  for (std::size_t n = 0; n < items.size(); ++n) {
    SSerialBlock &it = items[n];
    // Reading a nested control unpacks the item in place and so replaces its tag with the
    // control's own: the flag is set from the tag the item came with.
    const int32_t tag = it.Tag;
    int32_t v = 0;
    switch (tag) {
    case 0:
      // Every control of a full list comes with an item of its own.
      if (!it.GetValue(v) || v < 0 || static_cast<std::size_t>(v) > items.size() - n - 1) {
        Flags[0] = 2;
        Changed |= 2;
        return Changed;
      }
      // The count has been checked against the items behind it: with three items following, 3
      // passes and 4 is refused before anything is resized. Flag 0 is set below, so until it is
      // cleared a changed-only write sends the full list.
      Resize(static_cast<std::size_t>(v));
      current = 0;
      break;
    case 1:
      if (!it.GetValue(v)) {
        Flags[1] = 2;
        Changed |= 2;
        return Changed;
      }
      // Stored unchecked; the control item tests the range, so a bad position makes that item be
      // skipped and does not fail the read.
      current = v;
      break;
    case 2:
      if (current >= 0 && static_cast<std::size_t>(current) < Controls.size()) {
        Controls[static_cast<std::size_t>(current)].ReadFromBlock(it);
        ++current;
      }
      break;
    default:
      return Changed;
    }
    Flags[tag] = 1;
    Changed |= 1;
  }
  return Changed;
}

void SCustomControls::MarkAllChanged() {
  Changed = 1;
  for (auto &f : Flags)
    f = 1;
}

void SCustomControls::ClearChanged() {
  Changed = 0;
  for (auto &f : Flags)
    f = 0;
}

void SCustomControls::LoadFromIni(SParameterFileLoader &file, const std::string &section,
                                  const std::string &prefix) {
  const int count = ReadListCount(file, section, prefix + "n");
  Controls.clear();
  while (static_cast<int>(Controls.size()) < count) {
    Controls.emplace_back();
    Controls.back().FromText(
        file.ReadString(section, prefix + std::to_string(Controls.size() - 1), ""));
  }
}

void SCustomControls::SaveToIni(SParameterFileLoader &file, const std::string &section,
                                const std::string &prefix) const {
  file.WriteInteger(section, prefix + "n", static_cast<int>(Controls.size()));
  for (std::size_t i = 0; i < Controls.size(); ++i)
    file.WriteString(section, prefix + std::to_string(i), Controls[i].ToText());
}

// Grows the list when needed, which may move the controls: references taken before such a call can
// then be dangling.
SCustomControl &SCustomControls::At(std::size_t index) {
  if (index >= Controls.size())
    Controls.resize(index + 1);
  return Controls[index];
}
