#include "core/FTPDir.h"

#include "tests/core/LogCapture.h"
#include "tests/core/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

std::vector<std::string> Names(const SFTPDir &d) {
  std::vector<std::string> v;
  for (const auto &e : d)
    v.push_back(e.Name);
  return v;
}

void SetTime(const std::string &path, time_t t) {
  timespec times[2] = {{t, 0}, {t, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

class FTPDirTree : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directory(dir.File("b"));
    std::filesystem::create_directory(dir.File("A"));
    TempDir::Write(dir.File("x.exp"), "[General]\r\nName = Two-pulse echo\r\n");
    TempDir::Write(dir.File("y.EXP"), "[other]\nname=not this\n");
    TempDir::Write(dir.File("z.txt"), "12345");
    TempDir::Write(dir.File("noext"), "");
    SetTime(dir.File("z.txt"), 1500000000);
    ::chmod(dir.File("z.txt").c_str(), 0444);
  }
  TempDir dir;
};

TEST_F(FTPDirTree, FoldersFirstThenMatchingFiles) {
  SFTPDir d(dir.Path(), "*.exp", "general", "name");
  EXPECT_EQ(Names(d), (std::vector<std::string>{".", "..", "A", "b", "x.exp", "y.EXP"}));
  EXPECT_EQ(d[2].Attributes, faDirectory);
  EXPECT_EQ(d[2].Description, "");
  EXPECT_EQ(d[4].Description, "Two-pulse echo");
  EXPECT_EQ(d[5].Description, "y.EXP"); // no such key: the file name
  EXPECT_EQ(d[4].Attributes, faArchive);
}

TEST_F(FTPDirTree, PatternsAndFolderForms) {
  SFTPDir all(dir.Path(), "*.*", "", "");
  EXPECT_EQ(Names(all), (std::vector<std::string>{".", "..", "A", "b", "noext", "x.exp", "y.EXP", "z.txt"}));
  EXPECT_EQ(all[7].Description, "z.txt");
  EXPECT_EQ(all[7].Size, 5);
  EXPECT_EQ(all[7].Time, 1500000000);
  EXPECT_EQ(all[7].Attributes, faArchive | faReadOnly);

  SFTPDir slash(dir.Path() + "/", "*.*", "", "");
  EXPECT_EQ(slash.Entries, all.Entries);
  SFTPDir backslash(dir.Path() + "\\", "*.*", "", "");
  EXPECT_EQ(backslash.Entries, all.Entries);
  SFTPDir folders(dir.Path(), "", "", "");
  EXPECT_EQ(Names(folders), (std::vector<std::string>{".", "..", "A", "b"}));
  SFTPDir some(dir.Path(), "?.T*", "", "");
  EXPECT_EQ(Names(some), (std::vector<std::string>{".", "..", "A", "b", "z.txt"}));
  SFTPDir empty(dir.File("A"), "*.*", "", "");
  EXPECT_EQ(Names(empty), (std::vector<std::string>{".", ".."}));
  SFTPDir missing(dir.File("nothere"), "*.*", "", "");
  EXPECT_TRUE(missing.empty());
}

TEST(FTPDirPattern, WildcardsIgnoreCase) {
  struct {
    const char *name, *pattern;
    bool match;
  } cases[] = {{"a.cfg", "*.CFG", true}, {"a.cfg.bak", "*.cfg", false}, {"noext", "*.*", true},
               {"abc", "a?c", true},     {"ac", "a?c", false},          {"x", "*", true},
               {"aXbXc", "a*b*c", true}, {"ab", "a*b*c", false}};
  for (auto &c : cases)
    EXPECT_EQ(MatchesFilePattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST_F(FTPDirTree, ClientSubFolderIsConfined) {
  LogCapture log;
  SFTPDir d;
  EXPECT_TRUE(ListConfinedDirectory(d, dir.Path(), "b", "*.*", "", "", "Server"));
  EXPECT_EQ(Names(d), (std::vector<std::string>{".", ".."}));
  // One leading backslash stays inside (names written on Windows); a share is absolute.
  for (const char *bad : {"..", "b/../../", "/etc", "\\\\host\\share"}) {
    SFTPDir refused;
    EXPECT_FALSE(ListConfinedDirectory(refused, dir.File("b"), bad, "*.*", "", "", "Server")) << bad;
    EXPECT_TRUE(refused.empty());
  }
  ASSERT_EQ(log.lines.size(), 4u);
  EXPECT_EQ(log.lines[0].rfind("Server: Path '..' refused", 0), 0u) << log.lines[0];
}

TEST(FTPDirItems, EntryBytesAndRoundTrip) {
  SFTPData e{"run.exp", "Echo", 1234, faArchive, 1500000000};
  SSerialBlock item(1);
  SerializeDirEntry(e, item);
  // Items in the order 0, 4, 1, 2, 3.
  std::vector<SSerialBlock> fields;
  SSerialBlock copy = item;
  copy.Unpack(fields);
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[0].Tag, 0);
  EXPECT_EQ(fields[1].Tag, 4);
  EXPECT_EQ(fields[2].Tag, 1);
  EXPECT_EQ(fields[3].Tag, 2);
  EXPECT_EQ(fields[4].Tag, 3);
  EXPECT_EQ(item.Data.substr(0, 8), std::string("\x01\x00\x00\x00\x3f\x00\x00\x00", 8));
  EXPECT_EQ(item.Data.substr(item.Data.size() - 4), std::string("\x00\x2f\x68\x59", 4));

  SFTPDir d;
  d.push_back(e);
  d.push_back(SFTPData{"..", "", 0, faDirectory, 7});
  SSerialBlock block;
  SerializeDirListing(d, block);
  SFTPDir back;
  back.push_back(SFTPData{"stale", "", 1, 1, 1});
  ASSERT_TRUE(DeserializeDirListing(back, block));
  EXPECT_EQ(back.Entries, d.Entries);
}

TEST(FTPDirItems, MalformedListings) {
  SSerialBlock noCount;
  noCount.Pack({SSerialBlock(1, std::string())});
  SFTPDir d;
  EXPECT_TRUE(DeserializeDirListing(d, noCount));
  EXPECT_TRUE(d.empty()); // without its count a listing stays empty

  SSerialBlock huge;
  huge.Pack({SSerialBlock(0, int32_t{1000000})});
  EXPECT_FALSE(DeserializeDirListing(d, huge));
  EXPECT_TRUE(d.empty());

  SSerialBlock shortCount;
  shortCount.Pack({SSerialBlock(0, std::string("\x01", 1))});
  EXPECT_FALSE(DeserializeDirListing(d, shortCount));

  // Extra entries are ignored; a short number stops that entry only.
  SSerialBlock bad(1);
  bad.Pack({SSerialBlock(0, "a"), SSerialBlock(1, std::string("\x05", 1)), SSerialBlock(2, int32_t{16})});
  SSerialBlock good(1);
  SerializeDirEntry(SFTPData{"b", "B", 1, 2, 3}, good);
  SSerialBlock list;
  list.Pack({SSerialBlock(0, int32_t{2}), bad, good, good});
  ASSERT_TRUE(DeserializeDirListing(d, list));
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].Name, "a");
  EXPECT_EQ(d[0].Size, 0);
  EXPECT_EQ(d[0].Attributes, 0);
  EXPECT_EQ(d[1], (SFTPData{"b", "B", 1, 2, 3}));
}

} // namespace
