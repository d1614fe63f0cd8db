#include "core/IniFileEx.h"

#include "core/MailBox.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"

#include <exception>

namespace {

const std::string kMarker = "*****";
const std::string kTextMarker = "**T**";
constexpr std::size_t kLongValue = 1024;
constexpr std::size_t kPiece = 1021;
constexpr int kMaxNesting = 8;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

bool IsMarkerValue(const std::string &trimmed) {
  return trimmed.starts_with(kMarker) || trimmed.starts_with(kTextMarker);
}

// Text that would be read back as something else when stored directly: a long one, one that
// begins (after the blanks the reader trims) with a marker, and a list item holding the end
// marker anywhere, since the list reader stops there. A plain value keeps "*****" in the
// middle: the reader decides by how a value begins.
bool NeedsPieces(const std::string &v, bool listItem) {
  if (v.size() >= kLongValue || (listItem && v.find(kMarker) != std::string::npos))
    return true;
  std::size_t b = 0;
  while (b < v.size() && IsBlank(v[b]))
    ++b;
  return v.compare(b, kMarker.size(), kMarker) == 0 || v.compare(b, kTextMarker.size(), kTextMarker) == 0;
}

std::string Numbered(const std::string &key, std::size_t i) { return key + "_" + std::to_string(i); }

} // namespace

SIniFileEx::SIniFileEx(const std::string &fileName) : ini_(std::make_unique<TIniFile>(fileName)) {}

SIniFileEx::~SIniFileEx() {
  try {
    UpdateFile();
  } catch (const std::exception &e) {
    GetMailBox()->Post("IniFile", 2, "%s", e.what());
  }
}

void SIniFileEx::UpdateFile() { ini_->UpdateFile(); }

void SIniFileEx::ReadSections(std::vector<std::string> &sections) { ini_->ReadSections(sections); }

void SIniFileEx::EraseNumbered(const std::string &section, const std::string &key, std::size_t from) {
  for (std::size_t j = from;; ++j) {
    std::string k = Numbered(key, j);
    if (!ini_->ValueExists(section, k))
      break;
    std::string raw = Trim(ini_->ReadString(section, k, ""));
    ini_->DeleteKey(section, k);
    if (IsMarkerValue(raw))
      EraseNumbered(section, k, 0);
  }
}

void SIniFileEx::WriteMarker(const std::string &section, const std::string &key,
                             const std::string &marker) {
  if (IsMarkerValue(Trim(ini_->ReadString(section, key, ""))))
    EraseNumbered(section, key, 0);
  ini_->WriteString(section, key, marker);
}

void SIniFileEx::WriteString(std::string section, std::string key, std::string value) {
  WriteValue(section, key, value, false);
}

void SIniFileEx::WriteValue(const std::string &section, const std::string &key, const std::string &value,
                            bool listItem) {
  if (value.find_first_of("\r\n") != std::string::npos) {
    // A line break would end the value inside the file: keep it as a multi-line text.
    std::vector<std::string> lines;
    std::size_t pos = 0;
    for (;;) {
      std::size_t nl = value.find_first_of("\r\n", pos);
      lines.push_back(value.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
      if (nl == std::string::npos)
        break;
      pos = nl + 1;
      if (value[nl] == '\r' && pos < value.size() && value[pos] == '\n')
        ++pos;
    }
    WriteStringList(section, key, lines, true);
    return;
  }
  if (NeedsPieces(value, listItem)) {
    WriteLongString(section, key, value);
    return;
  }
  bool wasList = IsMarkerValue(Trim(ini_->ReadString(section, key, "")));
  ini_->WriteString(section, key, value);
  if (wasList)
    EraseNumbered(section, key, 0);
}

std::string SIniFileEx::ReadString(std::string section, std::string key, std::string def) {
  std::string v = Trim(ini_->ReadString(section, key, def));
  if (v.starts_with(kMarker))
    return ReadLongString(section, key, def);
  // Texts nest only as deep as a list item that holds line breaks; deeper is a crafted file.
  if (v.starts_with(kTextMarker) && nesting_ < kMaxNesting) {
    ++nesting_;
    std::string text = ReadText(section, key, def);
    --nesting_;
    return text;
  }
  return v;
}

int SIniFileEx::ReadInteger(std::string section, std::string key, int def) {
  try {
    return ini_->ReadInteger(section, key, def);
  } catch (...) {
    return def;
  }
}

bool SIniFileEx::ValueExists(std::string section, std::string key) {
  return ini_->ValueExists(section, key);
}

void SIniFileEx::EraseSection(std::string section) { ini_->EraseSection(section); }

void SIniFileEx::ReadSection(std::string section, std::vector<std::string> &keys) {
  ini_->ReadSection(section, keys);
}

void SIniFileEx::ReadSectionLines(std::string section, std::vector<std::string> &lines) {
  ini_->ReadSectionLines(section, lines);
}

void SIniFileEx::WriteStringList(std::string section, std::string key,
                                 const std::vector<std::string> &items, bool text) {
  bool wasList = IsMarkerValue(Trim(ini_->ReadString(section, key, "")));
  ini_->WriteString(section, key, text ? kTextMarker : kMarker);
  for (std::size_t i = 0; i < items.size(); ++i)
    WriteValue(section, Numbered(key, i), items[i], true);
  WriteMarker(section, Numbered(key, items.size()), kMarker);
  if (wasList)
    EraseNumbered(section, key, items.size() + 1);
}

void SIniFileEx::ReadStringList(std::string section, std::string key, std::vector<std::string> &items,
                                std::string def) {
  items.clear();
  for (std::size_t i = 0;; ++i) {
    std::string k = Numbered(key, i);
    if (!ini_->ValueExists(section, k))
      break;
    std::string raw = Trim(ini_->ReadString(section, k, ""));
    // The end marker; an item stored in pieces has the same head but pieces of its own.
    if (raw == kMarker && !ini_->ValueExists(section, Numbered(k, 0)))
      break;
    if (raw != kMarker && raw.find(kMarker) != std::string::npos)
      break;
    items.push_back(ReadString(section, k, ""));
  }
  while (!items.empty() && items.back().empty())
    items.pop_back();
  if (items.empty() && !def.empty())
    items.push_back(std::move(def));
}

void SIniFileEx::ReadList(std::string section, std::string key, std::string def,
                          std::vector<std::string> &list) {
  list.clear();
  std::string v = ini_->ReadString(section, key, def);
  if (v.empty())
    return;
  std::size_t pos = 0;
  for (;;) {
    while (pos < v.size() && (v[pos] == ' ' || v[pos] == '\t'))
      ++pos;
    std::size_t cut = v.find_first_of(" \t,", pos);
    if (cut == std::string::npos) {
      list.push_back(v.substr(pos));
      return;
    }
    list.push_back(v.substr(pos, cut - pos));
    pos = cut + 1;
  }
}

void SIniFileEx::WriteLongString(const std::string &section, const std::string &key,
                                 const std::string &value) {
  std::vector<std::string> pieces;
  for (std::size_t pos = 0; pos < value.size(); pos += kPiece)
    pieces.push_back(value.substr(pos, kPiece));
  if (value.size() % kPiece == 0)
    pieces.emplace_back();
  // A last piece of three asterisks would be stored as "*****", the end marker: move one
  // character over from the piece before (readers take pieces of any length).
  if (pieces.size() >= 2 && pieces.back() == "***") {
    std::string &prev = pieces[pieces.size() - 2];
    pieces.back().insert(pieces.back().begin(), prev.back());
    prev.pop_back();
  }
  bool wasList = IsMarkerValue(Trim(ini_->ReadString(section, key, "")));
  ini_->WriteString(section, key, kMarker);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string k = Numbered(key, i);
    if (IsMarkerValue(Trim(ini_->ReadString(section, k, ""))))
      EraseNumbered(section, k, 0);
    ini_->WriteString(section, k, "*" + pieces[i] + "*");
  }
  WriteMarker(section, Numbered(key, pieces.size()), kMarker);
  if (wasList)
    EraseNumbered(section, key, pieces.size() + 1);
}

std::string SIniFileEx::ReadLongString(const std::string &section, const std::string &key,
                                       const std::string &def) {
  // Pieces are read as they stand: their text may hold anything, markers included.
  std::vector<std::string> items;
  for (std::size_t i = 0;; ++i) {
    std::string k = Numbered(key, i);
    if (!ini_->ValueExists(section, k))
      break;
    std::string raw = Trim(ini_->ReadString(section, k, ""));
    if (raw == kMarker)
      break;
    items.push_back(std::move(raw));
  }
  while (!items.empty() && items.back().empty())
    items.pop_back();
  if (items.empty() && !def.empty())
    items.push_back(def);
  std::string out;
  for (const auto &item : items) {
    std::size_t first = item.find('*'), last = item.rfind('*');
    if (first == std::string::npos || first == last)
      break;
    out.append(item, first + 1, last - first - 1);
  }
  return out;
}

std::string SIniFileEx::ReadText(const std::string &section, const std::string &key,
                                 const std::string &def) {
  std::vector<std::string> items;
  ReadStringList(section, key, items, def);
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i)
      out += '\n';
    out += items[i];
  }
  return out;
}
