#include "core/FTPDir.h"

#include "core/ConfinedPath.h"
#include "core/IniFileEx.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Key/value files larger than this are not opened to read a description.
constexpr off_t kMaxDescribedFile = 64 * 1024 * 1024;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Match(const char *n, const char *p) {
  // Iterative '*' matching with one back-track point.
  const char *star = nullptr, *resume = nullptr;
  while (*n) {
    if (*p == '*') {
      star = p++;
      resume = n;
    } else if (*p == '?' || (*p && Lower(*p) == Lower(*n))) {
      ++p;
      ++n;
    } else if (star) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*')
    ++p;
  return *p == 0;
}

SFTPData MakeEntry(const std::string &path, const std::string &name, const struct stat &st) {
  SFTPData e;
  e.Name = name;
  e.Size = st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(st.st_size);
  e.Attributes = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
  // The mode bits count too: access() grants root every write.
  if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0)
    e.Attributes |= faReadOnly;
  e.Time = static_cast<int32_t>(st.st_mtime);
  return e;
}

bool StatPath(const std::string &path, struct stat &st) {
  return ::stat(path.c_str(), &st) == 0 || ::lstat(path.c_str(), &st) == 0;
}

} // namespace

bool MatchesFilePattern(const std::string &name, const std::string &pattern) {
  if (pattern == "*.*")
    return true;
  return Match(name.c_str(), pattern.c_str());
}

SFTPDir::SFTPDir(const std::string &folder, const std::string &pattern, const std::string &section,
                 const std::string &key) {
  ListDirectory(*this, folder, pattern, section, key);
}

void ListDirectory(SFTPDir &listing, const std::string &folder, const std::string &pattern,
                   const std::string &section, const std::string &key) {
  std::string dir = folder.empty() ? std::string(".") : folder;
  for (char &c : dir)
    if (c == '\\')
      c = '/';
  DIR *d = ::opendir(dir.c_str());
  if (!d)
    return;
  std::string prefix = dir.back() == '/' ? dir : dir + "/";
  std::vector<SFTPData> folders, files;
  while (dirent *ent = ::readdir(d)) {
    std::string name = ent->d_name;
    if (name == "." || name == "..")
      continue;
    std::string path = prefix + name;
    struct stat st {};
    if (!StatPath(path, st))
      continue;
    if (S_ISDIR(st.st_mode)) {
      folders.push_back(MakeEntry(path, name, st));
    } else if (!pattern.empty() && MatchesFilePattern(name, pattern)) {
      SFTPData e = MakeEntry(path, name, st);
      e.Description = name;
      if (!section.empty() && S_ISREG(st.st_mode) && st.st_size <= kMaxDescribedFile) {
        SIniFileEx ini(path);
        e.Description = ini.ReadString(section, key, name);
      }
      files.push_back(std::move(e));
    }
  }
  ::closedir(d);
  auto byName = [](const SFTPData &a, const SFTPData &b) { return a.Name < b.Name; };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  for (const char *special : {".", ".."}) {
    std::string path = prefix + special;
    struct stat st {};
    if (StatPath(path, st))
      listing.push_back(MakeEntry(path, special, st));
  }
  for (auto &e : folders)
    listing.push_back(std::move(e));
  for (auto &e : files)
    listing.push_back(std::move(e));
}

bool ListConfinedDirectory(SFTPDir &listing, const std::string &root, const std::string &subFolder,
                           const std::string &pattern, const std::string &section,
                           const std::string &key, const char *sender) {
  std::string path;
  if (!ResolveConfinedPath(root, subFolder, path, sender))
    return false;
  ListDirectory(listing, path, pattern, section, key);
  return true;
}

void SerializeDirEntry(const SFTPData &entry, SSerialBlock &item) {
  item.Pack({SSerialBlock(0, entry.Name), SSerialBlock(4, entry.Description),
             SSerialBlock(1, entry.Size), SSerialBlock(2, entry.Attributes),
             SSerialBlock(3, entry.Time)});
}

bool DeserializeDirEntry(SFTPData &entry, SSerialBlock &item) {
  std::vector<SSerialBlock> items;
  item.Unpack(items);
  for (const auto &it : items) {
    switch (it.Tag) {
    case 0:
      entry.Name = it.Data;
      break;
    case 4:
      entry.Description = it.Data;
      break;
    case 1:
    case 2:
    case 3: {
      int32_t &field = it.Tag == 1 ? entry.Size : it.Tag == 2 ? entry.Attributes : entry.Time;
      if (!it.GetValue(field))
        return false;
      break;
    }
    default:
      break;
    }
  }
  return true;
}

void SerializeDirListing(const SFTPDir &listing, SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  items.reserve(listing.size() + 1);
  items.emplace_back(0, static_cast<int32_t>(listing.size()));
  for (const auto &e : listing) {
    SSerialBlock item(1);
    SerializeDirEntry(e, item);
    items.push_back(std::move(item));
  }
  block.Pack(items);
}

bool DeserializeDirListing(SFTPDir &listing, SSerialBlock &block) {
  listing.clear();
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  std::size_t index = 0;
  for (auto &it : items) {
    if (it.Tag == 0) {
      int32_t n = 0;
      // Every entry takes at least an 8-byte item header in the payload.
      if (!it.GetValue(n) || n < 0 || static_cast<std::size_t>(n) > block.Data.size() / 8)
        return false;
      listing.clear();
      listing.resize(static_cast<std::size_t>(n));
      index = 0;
    } else if (it.Tag == 1 && index < listing.size()) {
      DeserializeDirEntry(listing[index], it);
      ++index;
    }
  }
  return true;
}
