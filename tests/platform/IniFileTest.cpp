#include "platform/rtl/Exception.h"
#include "platform/rtl/IniFile.h"
#include "tests/core/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kSample[] = "; leading comment\r\n"
                       "[General]\r\n"
                       "Name =  Echo  \r\n"
                       "count=12\r\n"
                       "; inside comment\r\n"
                       "\r\n"
                       "[pattern/p1]\r\n"
                       "hex=0x1F\r\n"
                       "bad=12 ms\r\n"
                       "noequals line\r\n";

int CountEntries(const std::string &folder) {
  int n = 0;
  for (auto it = std::filesystem::directory_iterator(folder); it != std::filesystem::directory_iterator(); ++it)
    ++n;
  return n;
}

TEST(IniFile, LookupIgnoresCaseAndTrimsValues) {
  TIniFile ini("");
  ini.SetText(kSample);
  EXPECT_EQ(ini.ReadString("general", "NAME", "x"), "Echo");
  EXPECT_EQ(ini.ReadString("GENERAL", "Count", "x"), "12");
  EXPECT_EQ(ini.ReadString("General", "missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("nosection", "name", "dflt"), "dflt");
  EXPECT_TRUE(ini.ValueExists("PATTERN/P1", "HEX"));
  EXPECT_FALSE(ini.ValueExists("pattern/p1", "noequals line"));
  EXPECT_EQ(ini.ReadInteger("pattern/p1", "hex", -1), 31);
  EXPECT_EQ(ini.ReadInteger("pattern/p1", "bad", -1), -1);
  EXPECT_EQ(ini.ReadInteger("general", "count", -1), 12);
}

TEST(IniFile, KeepsFileOrderAndLines) {
  TIniFile ini("");
  ini.SetText(kSample);
  std::vector<std::string> v;
  ini.ReadSections(v);
  EXPECT_EQ(v, (std::vector<std::string>{"General", "pattern/p1"}));
  ini.ReadSection("general", v);
  EXPECT_EQ(v, (std::vector<std::string>{"Name", "count"}));
  ini.ReadSectionLines("GENERAL", v);
  EXPECT_EQ(v, (std::vector<std::string>{"Name =  Echo  ", "count=12", "; inside comment", ""}));
  EXPECT_EQ(ini.ToText(), kSample); // unchanged text comes back byte for byte, CRLF kept
}

TEST(IniFile, WritesReadBackAtOnceAndLandInTheirSection) {
  TIniFile ini("");
  ini.SetText(kSample);
  ini.WriteString("GENERAL", "NEWKEY", " spaced ");
  ini.WriteString("general", "name", "Other");
  ini.WriteString("fresh", "a", "1");
  EXPECT_EQ(ini.ReadString("general", "newkey", ""), "spaced");
  EXPECT_EQ(ini.ReadString("general", "name", ""), "Other");
  EXPECT_EQ(ini.ToText(), "; leading comment\r\n"
                          "[General]\r\n"
                          "Name=Other\r\n"
                          "count=12\r\n"
                          "NEWKEY= spaced \r\n"
                          "; inside comment\r\n"
                          "\r\n"
                          "[pattern/p1]\r\n"
                          "hex=0x1F\r\n"
                          "bad=12 ms\r\n"
                          "noequals line\r\n"
                          "\r\n"
                          "[fresh]\r\n"
                          "a=1\r\n");
  // Keys added one after another in front of the closing comment are each found again and
  // overwritten in place.
  for (int i = 0; i < 50; ++i)
    ini.WriteString("General", "k" + std::to_string(i), std::to_string(i));
  ini.WriteString("General", "K0", "first");
  ini.WriteString("General", "k49", "last");
  EXPECT_EQ(ini.ReadString("general", "k0", ""), "first");
  EXPECT_EQ(ini.ReadString("general", "k25", ""), "25");
  EXPECT_EQ(ini.ReadString("general", "k49", ""), "last");
  EXPECT_EQ(ini.ReadString("general", "newkey", ""), "spaced");
  std::vector<std::string> keys;
  ini.ReadSection("General", keys);
  EXPECT_EQ(keys.size(), 53u);
  EXPECT_NE(ini.ToText().find("k49=last\r\n; inside comment\r\n"), std::string::npos);
}

TEST(IniFile, LineBreaksCannotInjectLines) {
  TIniFile ini("");
  ini.WriteString("s", "k", "a\n[evil]\r\nx=1");
  EXPECT_EQ(ini.ReadString("s", "k", ""), "a [evil]  x=1");
  EXPECT_FALSE(ini.SectionExists("evil"));
  TIniFile again("");
  again.SetText(ini.ToText());
  EXPECT_FALSE(again.SectionExists("evil"));
}

TEST(IniFile, RepeatedSectionsReadAsOneAndIndentedBracketsAreLines) {
  TIniFile ini("");
  ini.SetText("[A]\nx=1\ny=2\n[B]\nz=3\n[a]\nw=4\nx=9\n[program]\npulse\n [pack]\ndetect\n");
  std::vector<std::string> keys;
  ini.ReadSection("A", keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"x", "y", "w"}));
  EXPECT_EQ(ini.ReadString("A", "x", ""), "1") << "the first occurrence wins";
  EXPECT_EQ(ini.ReadString("A", "w", ""), "4");
  EXPECT_TRUE(ini.ValueExists("a", "W"));
  std::vector<std::string> sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections, (std::vector<std::string>{"A", "B", "program"}));
  std::vector<std::string> lines;
  ini.ReadSectionLines("program", lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"pulse", " [pack]", "detect"}));
  EXPECT_FALSE(ini.SectionExists("pack"));
}

TEST(IniFile, DeleteAndErase) {
  TIniFile ini("");
  ini.SetText(kSample);
  ini.DeleteKey("general", "NAME");
  EXPECT_FALSE(ini.ValueExists("general", "name"));
  EXPECT_EQ(ini.ReadString("general", "count", ""), "12");
  ini.EraseSection("PATTERN/p1");
  EXPECT_FALSE(ini.SectionExists("pattern/p1"));
  EXPECT_TRUE(ini.Modified());
}

TEST(IniFile, LfFileWithoutFinalLineEndAndBom) {
  TIniFile ini("");
  ini.SetText("\xEF\xBB\xBF[a]\nk=v");
  EXPECT_EQ(ini.ReadString("a", "k", ""), "v");
  EXPECT_EQ(ini.ToText(), "\xEF\xBB\xBF[a]\nk=v");
}

// A CR ends a line only before an LF of a CR LF file (the first line end tells): a last line
// ending in CR, or a CR LF line of an LF file, keeps it, so the text written back reads back
// to itself; the values read are the same either way.
TEST(IniFile, LastLineEndingInCarriageReturnKeepsIt) {
  const struct {
    const char *text, *written;
  } cases[] = {
      {"\r\r", "\r\r"},
      {"\r", "\r"},
      {"[a]\r\nk=v\r", "[a]\r\nk=v\r"},
      {"\n\n\r\r\n\n", "\n\n\r\r\n\n"},
      {"[a]\nk=v\r\n", "[a]\nk=v\r\n"},
      {"[a]\r\nk=v\n\r\r\n", "[a]\r\nk=v\r\n\r\r\n"}, // an LF line of a CR LF file takes CR LF
  };
  for (const auto &c : cases) {
    TIniFile ini("");
    ini.SetText(c.text);
    const std::string once = ini.ToText();
    EXPECT_EQ(once, c.written);
    TIniFile again("");
    again.SetText(once);
    EXPECT_EQ(again.ToText(), once);
  }
  for (const char *text : {"[a]\r\nk=v\r", "[a]\nk=v\r\n", "[a]\r\nk=v\r\n"}) {
    TIniFile ini("");
    ini.SetText(text);
    EXPECT_EQ(ini.ReadString("a", "k", ""), "v") << text;
  }
}

TEST(IniFile, SavesOnlyWhenModifiedAndAtomically) {
  TempDir dir;
  std::string path = dir.File("conf.ini");
  TempDir::Write(path, kSample);
  ::chmod(path.c_str(), 0640);
  {
    TIniFile ini(path);
    EXPECT_FALSE(ini.Modified());
    ini.WriteString("General", "count", "13");
    ini.UpdateFile();
    EXPECT_FALSE(ini.Modified());
  }
  TIniFile back(path);
  EXPECT_EQ(back.ReadString("general", "count", ""), "13");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // No temporary file is left beside it.
  EXPECT_EQ(CountEntries(dir.Path()), 1);
}

TEST(IniFile, FailedSaveLeavesTheOldFile) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root writes into read-only folders";
  TempDir dir;
  std::string sub = dir.File("ro");
  std::filesystem::create_directory(sub);
  std::string path = sub + "/conf.ini";
  TempDir::Write(path, kSample);
  TIniFile ini(path);
  ini.WriteString("General", "count", "99");
  ::chmod(sub.c_str(), 0500);
  EXPECT_THROW(ini.UpdateFile(), Exception);
  ::chmod(sub.c_str(), 0700);
  EXPECT_EQ(TempDir::Read(path), kSample);
}

TEST(IniFile, FailedRenameRemovesTheTemporaryFile) {
  TempDir dir;
  std::string path = dir.File("taken");
  std::filesystem::create_directory(path); // rename cannot replace a folder, even for root
  TIniFile ini(path);
  ini.WriteString("a", "k", "1");
  EXPECT_THROW(ini.UpdateFile(), Exception);
  EXPECT_TRUE(ini.Modified());
  EXPECT_EQ(CountEntries(dir.Path()), 1);
}

TEST(IniFile, SaveThroughALinkReplacesTheTarget) {
  TempDir dir;
  std::string target = dir.File("real.ini"), link = dir.File("link.ini");
  TempDir::Write(target, "[a]\nk=1\n");
  std::filesystem::create_symlink(target, link);
  {
    TIniFile ini(link);
    ini.WriteString("a", "k", "2");
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(TempDir::Read(target), "[a]\nk=2\n");
}

} // namespace
