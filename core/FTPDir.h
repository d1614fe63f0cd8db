// Folder listings the engine sends to remote clients, and their transfer items.
//
// Entry (packed list, written in this order):
//   item 0  Name         text
//   item 4  Description  text
//   item 1  Size         int32
//   item 2  Attributes   int32
//   item 3  Time         int32
// Listing: item 0 = entry count (int32), then one item tagged 1 per entry holding its packed list.
#pragma once
#include "core/SerialBlock.h"

#include <cstdint>
#include <string>
#include <vector>

// Attribute bits of an entry.
inline constexpr int32_t faReadOnly = 0x01;
inline constexpr int32_t faDirectory = 0x10;
inline constexpr int32_t faArchive = 0x20; // a plain file

struct SFTPData {
  std::string Name;        // without path
  std::string Description; // files: the value read from the file, or the file name; folders: empty
  int32_t Size = 0;        // bytes, clamped at 0x7FFFFFFF
  int32_t Attributes = 0;
  int32_t Time = 0; // last write, seconds since 1970
  bool operator==(const SFTPData &) const = default;
};

// One folder listing. Also usable as a vector of its entries.
class SFTPDir {
public:
  std::vector<SFTPData> Entries;

  SFTPDir() = default;
  // Lists the folder at once (see ListDirectory).
  SFTPDir(const std::string &folder, const std::string &pattern, const std::string &section,
          const std::string &key);

  std::size_t size() const { return Entries.size(); }
  bool empty() const { return Entries.empty(); }
  void clear() { Entries.clear(); }
  void resize(std::size_t n) { Entries.resize(n); }
  void push_back(const SFTPData &e) { Entries.push_back(e); }
  SFTPData &operator[](std::size_t i) { return Entries[i]; }
  const SFTPData &operator[](std::size_t i) const { return Entries[i]; }
  auto begin() { return Entries.begin(); }
  auto end() { return Entries.end(); }
  auto begin() const { return Entries.begin(); }
  auto end() const { return Entries.end(); }
};

// Appends the folder's entries: "." and "..", then the sub-folders, then the files matching
// `pattern` (case-insensitive '*' and '?'; "*.*" matches every name, with or without a dot; an
// empty pattern lists folders only), each group sorted by name. An empty folder means the
// working folder; a missing one adds nothing. A file's description is its name when `section`
// is empty, else the value of section/key read from the file as a key/value file (the name when
// the key is missing).
void ListDirectory(SFTPDir &listing, const std::string &folder, const std::string &pattern,
                   const std::string &section, const std::string &key);
// ListDirectory of `subFolder` under `root` for a name that came from outside: refused (false,
// nothing listed, a log line under `sender`) when it is absolute or leaves the root.
bool ListConfinedDirectory(SFTPDir &listing, const std::string &root, const std::string &subFolder,
                           const std::string &pattern, const std::string &section,
                           const std::string &key, const char *sender);
// Case-insensitive wildcard match as the listing uses it.
bool MatchesFilePattern(const std::string &name, const std::string &pattern);

// One entry to and from the payload of `item` (the item's own tag is kept).
void SerializeDirEntry(const SFTPData &entry, SSerialBlock &item);
// Stops at the first number item that holds fewer than 4 bytes (false then).
bool DeserializeDirEntry(SFTPData &entry, SSerialBlock &item);
void SerializeDirListing(const SFTPDir &listing, SSerialBlock &block);
// Empties the listing; the count item sizes it (a missing count leaves it empty), each tag-1
// item fills the next entry; extra entries and other tags are ignored. False when the count is
// short, negative or larger than the payload can hold.
bool DeserializeDirListing(SFTPDir &listing, SSerialBlock &block);
