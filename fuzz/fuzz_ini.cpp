// links: corvane_core corvane_platform
// A key/value file: parsed, every value read through the store (long values, lists,
// texts, typed reads), and the text written back must parse to the same text.
#include "core/IniFileEx.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/Windows.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  TIniFile parsed("");
  parsed.SetText(text);
  std::string once = parsed.ToText();
  TIniFile again("");
  again.SetText(once);
  if (again.ToText() != once)
    std::abort();

  // The store reads the parsed text; nothing is ever written to disk.
  SIniFileEx ini(GetPrivateTempFolder() + "/fuzz_ini_never_written.ini");
  ini.Ini().SetText(text);
  std::vector<std::string> sections, keys, items;
  ini.ReadSections(sections);
  for (const auto &s : sections) {
    ini.ReadSection(s, keys);
    for (const auto &k : keys) {
      ini.ReadString(s, k, "d");
      ini.ReadStringList(s, k, items, "d");
      ini.ReadFloat(s, k, "s", 0);
      ini.ReadInteger(s, k, 0);
      ini.ReadBool(s, k, false);
      ini.ReadList(s, k, "", items);
    }
    ini.ReadSectionLines(s, items);
  }
  // A one-line value without outer blanks, written back, reads back the same.
  if (!sections.empty()) {
    ini.ReadSection(sections[0], keys);
    if (!keys.empty()) {
      std::string v = ini.ReadString(sections[0], keys[0], "");
      if (v.find_first_of("\r\n") == std::string::npos && v == Trim(v)) {
        ini.WriteString(sections[0], keys[0], v);
        if (ini.ReadString(sections[0], keys[0], "") != v)
          std::abort();
      }
    }
  }
  ini.Ini().SetText(""); // drop the write-back
  return 0;
}
