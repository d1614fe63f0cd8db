// links: corvane_options
// Arbitrary bytes as the options file, loaded from its path: after the load every integer and number option lies
// within its limits, and the saved text loads back to the same values (a second save and load
// reproduces every value exactly; numbers keep their written significant digits).
#include "core/IniFileEx.h"
#include "fuzz/FuzzSupport.h"
#include "options/OptionsStore.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/Windows.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Item = SOptionsStore::SOptionItem;

// The store's values after reading `text`; nothing touches the disk.
void Load(SOptionsStore &store, const std::string &text) {
  SIniFileEx ini(GetPrivateTempFolder() + "/fuzz_options_never_written.ini");
  ini.Ini().SetText(text);
  store.ReadOptions(ini);
}

std::string Save(const SOptionsStore &store, const std::string &onto) {
  SIniFileEx ini(GetPrivateTempFolder() + "/fuzz_options_never_written.ini");
  ini.Ini().SetText(onto);
  store.WriteOptions(ini);
  std::string text = ini.Ini().ToText();
  ini.Ini().SetText(""); // drop the write-back
  return text;
}

void CheckLimits(const SOptionsStore &store) {
  for (const Item &it : store.Items) {
    const SOptionType *t = FindOptionType(it.Type);
    if (t->Field == EOptionField::Int && (it.IntValue < it.IntMin || it.IntValue > it.IntMax))
      std::abort();
    if ((t->Field == EOptionField::Double || t->Field == EOptionField::Font) &&
        !(it.DoubleValue >= it.DoubleMin && it.DoubleValue <= it.DoubleMax))
      std::abort();
  }
}

bool Same(const Item &a, const Item &b) {
  return a.StringValue == b.StringValue && a.BoolValue == b.BoolValue &&
         a.ColorValue == b.ColorValue && a.IntValue == b.IntValue &&
         a.DoubleValue == b.DoubleValue && a.ListValue == b.ListValue;
}

// Equal up to the rounding of the stored forms: numbers keep four significant digits or more,
// a font size its whole points.
bool Close(const Item &a, const Item &b) {
  if (a.BoolValue != b.BoolValue || a.ColorValue != b.ColorValue || a.IntValue != b.IntValue)
    return false;
  if (a.Type == 19)
    return std::trunc(a.DoubleValue) == b.DoubleValue;
  return std::fabs(a.DoubleValue - b.DoubleValue) <= 5e-4 * std::fabs(a.DoubleValue);
}

// The input's lines as the values of the stored options' keys, in turn, so that random input
// reaches every kind's reading and not only the file parser.
std::string AsValues(const std::string &text) {
  static const SOptionsStore table;
  std::vector<const Item *> stored;
  for (const Item &it : table.Items)
    if (!it.Section.empty())
      stored.push_back(&it);
  std::string out;
  std::size_t pos = 0, k = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string value = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    const Item &it = *stored[k++ % stored.size()];
    out += "[" + it.Section + "]\n" + it.Key + "=" + value + "\n";
  }
  return out;
}

// A fresh store is a copy of one built once: building the table costs more than copying it.
SOptionsStore Fresh() {
  static const SOptionsStore built;
  return built;
}

void Check(const std::string &text) {
  // The first load goes through the file, as the program's own does.
  static const std::string path = fuzz_support::Folder() + "/options.ini";
  fuzz_support::WriteFile(path, text.data(), text.size());
  SOptionsStore first = Fresh();
  first.LoadOptions(path);
  if (first.IniFileName != path)
    std::abort();
  CheckLimits(first);

  SOptionsStore second = Fresh();
  const std::string saved = Save(first, text);
  Load(second, saved);
  CheckLimits(second);
  SOptionsStore third = Fresh();
  Load(third, Save(second, saved));
  for (int i = 0; i < SOptionsStore::OptionCount; ++i) {
    const auto n = static_cast<std::size_t>(i);
    if (!Close(first.Items[n], second.Items[n]) || !Same(second.Items[n], third.Items[n]))
      std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  Check(text);
  Check(AsValues(text));
  return 0;
}
