#include "platform/rtl/IniFile.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Lower(const std::string &s) {
  std::string r(s);
  for (char &c : r)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// A name or value written into one line of the file.
std::string OneLine(const std::string &s) {
  std::string r(s);
  for (char &c : r)
    if (c == '\n' || c == '\r')
      c = ' ';
  return r;
}

// A section header begins in the first column: an indented "[" belongs to the value lines of
// the section (a program line, for example).
bool IsHeader(const std::string &raw) { return !raw.empty() && raw[0] == '['; }

std::string HeaderName(const std::string &trimmed) {
  std::size_t close = trimmed.find(']');
  std::size_t end = close == std::string::npos ? trimmed.size() : close;
  return Trim(trimmed.substr(1, end - 1));
}

} // namespace

void TIniFile::Section::Reindex() {
  index.clear();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].key.empty())
      index.emplace(Lower(lines[i].key), i);
}

TIniFile::TIniFile(const std::string &fileName) : fileName_(fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in)
    return;
  std::ostringstream ss;
  ss << in.rdbuf();
  SetText(ss.str());
}

TIniFile::~TIniFile() {
  try {
    UpdateFile();
  } catch (...) {
  }
}

void TIniFile::SetText(const std::string &text) {
  preamble_.clear();
  sections_.clear();
  sectionIndex_.clear();
  eol_ = "\n";
  modified_ = false;
  std::size_t pos = 0;
  bom_ = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (bom_)
    pos = 3;
  finalEol_ = text.empty() || text.back() == '\n';
  bool eolSeen = false;
  Section *cur = nullptr;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    std::string raw = text.substr(pos, end - pos);
    // The first line end sets the file's: CR LF or LF. A CR belongs to the line end only before
    // an LF of a CR LF file; anywhere else (a last line without LF, a line of an LF file) it is
    // the line's own and is written back, so the text written reads back to itself.
    if (nl != std::string::npos && !eolSeen) {
      eol_ = end > pos && text[end - 1] == '\r' ? "\r\n" : "\n";
      eolSeen = true;
    }
    if (nl != std::string::npos && eol_ == "\r\n" && !raw.empty() && raw.back() == '\r')
      raw.pop_back();
    pos = nl == std::string::npos ? text.size() : nl + 1;

    std::string t = Trim(raw);
    if (IsHeader(raw)) {
      sections_.push_back(Section{HeaderName(t), raw, {}, {}});
      cur = &sections_.back();
      continue;
    }
    if (!cur) {
      preamble_.push_back(raw);
      continue;
    }
    Line line{raw, {}, {}};
    if (t[0] != ';' && t[0] != '#') {
      std::size_t eq = t.find('=');
      if (eq != std::string::npos) {
        line.key = Trim(t.substr(0, eq));
        line.value = Trim(t.substr(eq + 1));
      }
    }
    cur->lines.push_back(std::move(line));
  }
  Reindex();
}

void TIniFile::Reindex() {
  sectionIndex_.clear();
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    sections_[i].Reindex();
    sectionIndex_[Lower(sections_[i].name)].push_back(i);
  }
}

const TIniFile::Section *TIniFile::Find(const std::string &section) const {
  auto it = sectionIndex_.find(Lower(section));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second.front()];
}

TIniFile::Section *TIniFile::Find(const std::string &section) {
  auto it = sectionIndex_.find(Lower(section));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second.front()];
}

TIniFile::Section &TIniFile::FindOrAdd(const std::string &section) {
  if (Section *s = Find(section))
    return *s;
  std::string name = Trim(OneLine(section));
  // A blank line between sections keeps the file readable.
  if (!sections_.empty()) {
    auto &prev = sections_.back().lines;
    if (prev.empty() || !Trim(prev.back().raw).empty())
      prev.push_back(Line{});
  } else if (!preamble_.empty() && !Trim(preamble_.back()).empty()) {
    preamble_.emplace_back();
  }
  sections_.push_back(Section{name, "[" + name + "]", {}, {}});
  sectionIndex_[Lower(name)].push_back(sections_.size() - 1);
  return sections_.back();
}

std::vector<const TIniFile::Section *> TIniFile::FindAll(const std::string &section) const {
  std::vector<const Section *> found;
  auto it = sectionIndex_.find(Lower(section));
  if (it == sectionIndex_.end())
    return found;
  found.reserve(it->second.size());
  for (std::size_t i : it->second)
    found.push_back(&sections_[i]);
  return found;
}

std::string TIniFile::ReadString(const std::string &section, const std::string &ident,
                                 const std::string &def) const {
  // The hottest read of every load: the sections are walked in place, with no list made.
  auto found = sectionIndex_.find(Lower(section));
  if (found == sectionIndex_.end())
    return def;
  const std::string k = Lower(ident);
  for (std::size_t i : found->second) {
    const Section &s = sections_[i];
    auto it = s.index.find(k);
    if (it != s.index.end())
      return s.lines[it->second].value;
  }
  return def;
}

int TIniFile::ReadInteger(const std::string &section, const std::string &ident, int def) const {
  std::string t = ReadString(section, ident, "");
  if (t.empty())
    return def;
  const char *b = t.data(), *e = t.data() + t.size();
  bool neg = false;
  if (*b == '-' || *b == '+') {
    neg = *b == '-';
    ++b;
  }
  int base = 10;
  if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
    base = 16;
    b += 2;
  } else if (e - b > 1 && b[0] == '$') {
    base = 16;
    b += 1;
  }
  long long v = 0;
  auto r = std::from_chars(b, e, v, base);
  if (r.ec != std::errc() || r.ptr != e)
    return def;
  if (neg)
    v = -v;
  if (v < -2147483648LL || v > 2147483647LL)
    return def;
  return static_cast<int>(v);
}

void TIniFile::WriteString(const std::string &section, const std::string &ident,
                           const std::string &value) {
  std::string key = Trim(OneLine(ident));
  std::string val = OneLine(value);
  Section &s = FindOrAdd(section);
  auto it = s.index.find(Lower(key));
  if (it != s.index.end()) {
    Line &line = s.lines[it->second];
    std::string raw = line.key + "=" + val;
    if (raw != line.raw || line.value != Trim(val)) {
      line.raw = std::move(raw);
      line.value = Trim(val);
      modified_ = true;
    }
    return;
  }
  // New keys go behind the last key line, so blank lines and comments that close the
  // section stay at its end.
  std::size_t at = s.lines.size();
  while (at > 0 && s.lines[at - 1].key.empty())
    --at;
  s.lines.insert(s.lines.begin() + static_cast<std::ptrdiff_t>(at), Line{key + "=" + val, key, Trim(val)});
  // Only lines without a key follow the new one, so no indexed line has moved: a section
  // written key by key stays linear however many keys it gets.
  s.index.emplace(Lower(key), at);
  modified_ = true;
}

void TIniFile::WriteInteger(const std::string &section, const std::string &ident, int value) {
  WriteString(section, ident, std::to_string(value));
}

bool TIniFile::SectionExists(const std::string &section) const { return Find(section) != nullptr; }

bool TIniFile::ValueExists(const std::string &section, const std::string &ident) const {
  auto found = sectionIndex_.find(Lower(section));
  if (found == sectionIndex_.end())
    return false;
  const std::string k = Lower(ident);
  for (std::size_t i : found->second)
    if (sections_[i].index.count(k) != 0)
      return true;
  return false;
}

void TIniFile::DeleteKey(const std::string &section, const std::string &ident) {
  Section *s = Find(section);
  if (!s)
    return;
  std::string k = Lower(ident);
  std::size_t before = s->lines.size();
  std::erase_if(s->lines, [&](const Line &l) { return !l.key.empty() && Lower(l.key) == k; });
  if (s->lines.size() != before) {
    s->Reindex();
    modified_ = true;
  }
}

void TIniFile::EraseSection(const std::string &section) {
  std::string k = Lower(section);
  std::size_t before = sections_.size();
  std::erase_if(sections_, [&](const Section &s) { return Lower(s.name) == k; });
  if (sections_.size() != before) {
    Reindex();
    modified_ = true;
  }
}

void TIniFile::ReadSection(const std::string &section, std::vector<std::string> &keys) const {
  keys.clear();
  std::set<std::string> seen;
  for (const Section *s : FindAll(section))
    for (const Line &l : s->lines)
      // A key written twice is listed once, where it is read from.
      if (!l.key.empty() && seen.insert(Lower(l.key)).second)
        keys.push_back(l.key);
}

void TIniFile::ReadSections(std::vector<std::string> &sections) const {
  sections.clear();
  for (std::size_t i = 0; i < sections_.size(); ++i)
    if (sectionIndex_.at(Lower(sections_[i].name)).front() == i)
      sections.push_back(sections_[i].name);
}

void TIniFile::ReadSectionLines(const std::string &section, std::vector<std::string> &lines) const {
  lines.clear();
  for (const Section *s : FindAll(section))
    for (const Line &l : s->lines)
      lines.push_back(l.raw);
}

std::string TIniFile::ToText() const {
  std::string out;
  std::size_t estimate = 16;
  for (const auto &s : sections_) {
    estimate += s.header.size() + 2;
    for (const auto &l : s.lines)
      estimate += l.raw.size() + 2;
  }
  out.reserve(estimate);
  if (bom_)
    out += "\xEF\xBB\xBF";
  for (const auto &l : preamble_) {
    out += l;
    out += eol_;
  }
  for (const auto &s : sections_) {
    out += s.header;
    out += eol_;
    for (const auto &l : s.lines) {
      out += l.raw;
      out += eol_;
    }
  }
  if (!finalEol_ && !out.empty() && out.size() >= eol_.size())
    out.resize(out.size() - eol_.size());
  return out;
}

void TIniFile::UpdateFile() {
  if (!modified_)
    return;
  // Replace the target of a link, not the link.
  std::string target = fileName_;
  if (char *real = realpath(fileName_.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string tmp = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
  std::vector<char> tmpl(tmp.begin(), tmp.end());
  tmpl.push_back('\0');
  int fd = mkstemp(tmpl.data());
  if (fd < 0)
    throw Exception("Cannot write " + fileName_ + ": " + std::strerror(errno));
  std::string text = ToText();
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    ok = n > 0;
    if (ok)
      done += static_cast<std::size_t>(n);
  }
  struct stat st {};
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  int err = ok ? 0 : errno;
  if (ok && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)) {
    ok = false;
    err = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmpl.data(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmpl.data());
    throw Exception("Cannot write " + fileName_ + ": " + std::strerror(err));
  }
  modified_ = false;
}
