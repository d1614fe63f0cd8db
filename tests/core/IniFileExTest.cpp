#include "core/IniFileEx.h"

#include "platform/rtl/IniFile.h"
#include "tests/core/Interop.h"
#include "tests/core/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

const std::string kData = std::string(CORVANE_SOURCE_DIR) + "/tests/core/data/";

std::string Pattern(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i)
    s += static_cast<char>('a' + i % 26);
  return s;
}

std::string Raw(SIniFileEx &ini, const std::string &section, const std::string &key) {
  return ini.Ini().ReadString(section, key, "<missing>");
}

TEST(IniFileExStoredForms, ShortAndLongValues) {
  TempDir dir;
  SIniFileEx ini(dir.File("a.ini"));
  ini.WriteString("s", "short", Pattern(1023));
  EXPECT_EQ(Raw(ini, "s", "short"), Pattern(1023));
  EXPECT_FALSE(ini.ValueExists("s", "short_0"));

  std::string v1024 = Pattern(1024);
  ini.WriteString("s", "k", v1024);
  EXPECT_EQ(Raw(ini, "s", "k"), "*****");
  EXPECT_EQ(Raw(ini, "s", "k_0"), "*" + v1024.substr(0, 1021) + "*");
  EXPECT_EQ(Raw(ini, "s", "k_1"), "*" + v1024.substr(1021) + "*");
  EXPECT_EQ(Raw(ini, "s", "k_2"), "*****");
  EXPECT_EQ(ini.ReadString("s", "k", ""), v1024);

  std::string v2042 = Pattern(2042);
  ini.WriteString("s", "m", v2042);
  EXPECT_EQ(Raw(ini, "s", "m_2"), "**");
  EXPECT_EQ(Raw(ini, "s", "m_3"), "*****");
  EXPECT_EQ(ini.ReadString("s", "m", ""), v2042);
}

TEST(IniFileExStoredForms, EndMarkerInsideAValue) {
  // The reader decides by how a value begins: "*****" in the middle of a short value is stored
  // plainly; at its start, and in a list item (the list reader stops at it), in pieces.
  TempDir dir;
  SIniFileEx ini(dir.File("a.ini"));
  const struct {
    const char *value, *raw;
  } cases[] = {
      {"note ***** important", "note ***** important"},
      {"tail *****", "tail *****"},
      {"*****tail", "*****"},
      {"  *****", "*****"},
      {"**T** is not a text", "*****"},
  };
  for (const auto &c : cases) {
    ini.WriteString("s", "v", c.value);
    EXPECT_EQ(Raw(ini, "s", "v"), c.raw) << c.value;
    EXPECT_EQ(ini.ValueExists("s", "v_0"), std::string(c.raw) == "*****") << c.value;
  }
  ini.WriteStringList("s", "L", {"a ***** b", "plain"}, false);
  EXPECT_EQ(Raw(ini, "s", "L_0"), "*****");
  EXPECT_EQ(Raw(ini, "s", "L_0_0"), "*a ***** b*");
  EXPECT_EQ(Raw(ini, "s", "L_1"), "plain");

  // The piece form written before still reads.
  ini.Ini().WriteString("s", "old", "*****");
  ini.Ini().WriteString("s", "old_0", "*note ***** important*");
  ini.Ini().WriteString("s", "old_1", "*****");
  EXPECT_EQ(ini.ReadString("s", "old", ""), "note ***** important");
}

TEST(IniFileExStoredForms, ListsAndTexts) {
  TempDir dir;
  SIniFileEx ini(dir.File("a.ini"));
  ini.WriteStringList("s", "L", {"x", "y z"}, false);
  EXPECT_EQ(Raw(ini, "s", "L"), "*****");
  EXPECT_EQ(Raw(ini, "s", "L_1"), "y z");
  EXPECT_EQ(Raw(ini, "s", "L_2"), "*****");
  ini.WriteStringList("s", "T", {"one", "two"}, true);
  EXPECT_EQ(Raw(ini, "s", "T"), "**T**");
  EXPECT_EQ(ini.ReadString("s", "T", ""), "one\ntwo");
  ini.WriteBool("s", "b", true);
  ini.WriteInteger("s", "i", -42);
  ini.WriteFloat("s", "f", "s", 0.0123, -6);
  EXPECT_EQ(Raw(ini, "s", "b"), "1");
  EXPECT_EQ(Raw(ini, "s", "i"), "-42");
  EXPECT_EQ(Raw(ini, "s", "f"), "12.3 ms");
}

// Values a user may type (comments, memo lines, scripts) must come back as they were.
TEST(IniFileExRoundTrip, UserTextSurvivesSaveAndLoad) {
  std::string edge1024 = Pattern(1021) + "***"; // last piece would look like the end marker
  std::string spanning = Pattern(1019) + "*****" + Pattern(10);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"  padded  ", "padded"}, // short values are trimmed, as INI files do
      {"*****", "*****"},
      {"note ***** important", "note ***** important"},
      {"*****tail", "*****tail"},
      {"**T** is not a text", "**T** is not a text"},
      {"  **T**", "  **T**"}, // stored in pieces, so even its blanks stay
      {"***", "***"},
      {"*x*", "*x*"},
      {Pattern(1023), Pattern(1023)},
      {" " + Pattern(1100) + " ", " " + Pattern(1100) + " "}, // blanks at piece ends stay
      {Pattern(2042), Pattern(2042)},
      {edge1024, edge1024},
      {spanning, spanning},
      {"line one\nline two\r\n\nline four", "line one\nline two\n\nline four"},
  };
  TempDir dir;
  std::string path = dir.File("rt.ini");
  {
    SIniFileEx ini(path);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      ini.WriteString("user", "v" + std::to_string(i), cases[i].first);
      EXPECT_EQ(ini.ReadString("user", "v" + std::to_string(i), "?"), cases[i].second) << i;
    }
  }
  SIniFileEx back(path);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(back.ReadString("user", "v" + std::to_string(i), "?"), cases[i].second) << i;
}

TEST(IniFileExRoundTrip, ListItemsWithMarkersAndLongItems) {
  std::vector<std::string> items = {"first", "has ***** inside", "*****", "**T**", Pattern(1500),
                                    "two\nlines", "last"};
  TempDir dir;
  SIniFileEx ini(dir.File("l.ini"));
  ini.WriteStringList("s", "L", items, false);
  std::vector<std::string> back;
  ini.ReadStringList("s", "L", back, "");
  EXPECT_EQ(back, items);
  ini.WriteStringList("s", "T", items, true);
  EXPECT_EQ(ini.ReadString("s", "T", ""), "first\nhas ***** inside\n*****\n**T**\n" + Pattern(1500) +
                                              "\ntwo\nlines\nlast");
}

TEST(IniFileExRoundTrip, ShorterListDropsWhatTheLongerOneLeft) {
  TempDir dir;
  SIniFileEx ini(dir.File("l.ini"));
  ini.WriteStringList("s", "L", {"a", Pattern(1200), "c", "d", "e"}, false);
  ini.WriteStringList("s", "L", {"x"}, false);
  std::vector<std::string> keys, back;
  ini.ReadSection("s", keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"L", "L_0", "L_1"}));
  ini.ReadStringList("s", "L", back, "");
  EXPECT_EQ(back, std::vector<std::string>{"x"});
  ini.WriteString("s", "L", "plain now");
  ini.ReadSection("s", keys);
  EXPECT_EQ(keys, std::vector<std::string>{"L"});
}

TEST(IniFileExLists, EmptyItemsMarkersAndDefaults) {
  TempDir dir;
  SIniFileEx ini(dir.File("l.ini"));
  std::vector<std::string> v;
  ini.WriteStringList("s", "L", {"a", "b", ""}, false);
  ini.ReadStringList("s", "L", v, "");
  EXPECT_EQ(v, (std::vector<std::string>{"a", "b"}));
  ini.WriteStringList("s", "E", {}, false);
  ini.ReadStringList("s", "E", v, "dflt");
  EXPECT_EQ(v, std::vector<std::string>{"dflt"});
  ini.ReadStringList("s", "E", v, "");
  EXPECT_TRUE(v.empty());

  ini.Ini().WriteString("s", "bare", "*****");
  EXPECT_EQ(ini.ReadString("s", "bare", "dflt"), "");
  ini.Ini().WriteString("s", "text", "  **T**");
  EXPECT_EQ(ini.ReadString("s", "text", "dflt"), "dflt");
  // A marker with text around it ends a list written elsewhere.
  ini.Ini().WriteString("s", "M", "*****");
  ini.Ini().WriteString("s", "M_0", "a");
  ini.Ini().WriteString("s", "M_1", "b*****");
  ini.Ini().WriteString("s", "M_2", "c");
  ini.ReadStringList("s", "M", v, "");
  EXPECT_EQ(v, std::vector<std::string>{"a"});
  // Numbered keys that stop before the end marker read up to the last one.
  ini.Ini().WriteString("s", "N", "*****");
  ini.Ini().WriteString("s", "N_0", "a");
  ini.Ini().WriteString("s", "N_1", "b");
  ini.ReadStringList("s", "N", v, "");
  EXPECT_EQ(v, (std::vector<std::string>{"a", "b"}));
}

TEST(IniFileExLists, CraftedDeepTextsAreBounded) {
  TempDir dir;
  SIniFileEx ini(dir.File("deep.ini"));
  std::string key = "K";
  for (int level = 0; level < 200; ++level) {
    ini.Ini().WriteString("s", key, "**T**");
    key += "_0";
  }
  ini.Ini().WriteString("s", key, "bottom");
  std::string v = ini.ReadString("s", "K", "dflt"); // returns without running down 200 levels
  EXPECT_NE(v.find("**T**"), std::string::npos);
  // Texts nested as deep as real data are read.
  ini.WriteStringList("s", "L", {"a", "b\nc"}, true);
  EXPECT_EQ(ini.ReadString("s", "L", ""), "a\nb\nc");
  ini.WriteStringList("s", "M", {"x", "two\nlines"}, false);
  std::vector<std::string> items;
  ini.ReadStringList("s", "M", items, "");
  EXPECT_EQ(items, (std::vector<std::string>{"x", "two\nlines"}));
}

TEST(IniFileExTyped, ReadsFallBackToTheDefault) {
  TempDir dir;
  SIniFileEx ini(dir.File("t.ini"));
  auto &raw = ini.Ini();
  raw.WriteString("s", "ms", "12.3 ms");
  raw.WriteString("s", "bare", "12.3");
  raw.WriteString("s", "yes", "yes");
  raw.WriteString("s", "zero", "0");
  raw.WriteString("s", "maybe", "maybe");
  raw.WriteString("s", "int", " 16 ");
  raw.WriteString("s", "intunit", "16 ms");
  EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "ms", "s", -1), 0.0123);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "bare", "s", -1), -1);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "bare", "", -1), 12.3);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("s", "missing", "s", -1), -1);
  EXPECT_TRUE(ini.ReadBool("s", "yes", false));
  EXPECT_FALSE(ini.ReadBool("s", "zero", true));
  EXPECT_TRUE(ini.ReadBool("s", "maybe", true));
  EXPECT_FALSE(ini.ReadBool("s", "missing", false));
  EXPECT_EQ(ini.ReadInteger("s", "int", -1), 16);
  EXPECT_EQ(ini.ReadInteger("s", "intunit", -1), -1);
  EXPECT_EQ(ini.ReadInteger("s", "missing", -1), -1);
  // The interface's own integer read takes numbers with an exponent.
  raw.WriteString("s", "exp", "1.5e3");
  EXPECT_EQ(ini.SParameterFileLoader::ReadInteger("s", "exp", -1), 1500);
  std::vector<std::string> tokens;
  raw.WriteString("s", "tok", "a;b\\;c");
  ini.ReadTokens("s", "tok", "", 3, ";", "\\", tokens);
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b;c", ""}));
}

TEST(IniFileExLists, ReadListSplitsAtBlanksAndCommas) {
  TempDir dir;
  SIniFileEx ini(dir.File("r.ini"));
  struct {
    const char *text;
    std::vector<std::string> items;
  } cases[] = {{"a, b", {"a", "b"}},       {"a ,b", {"a", "", "b"}}, {"a,", {"a", ""}},
               {"p0 p1 d0", {"p0", "p1", "d0"}}, {"", {}}};
  std::vector<std::string> v;
  for (auto &c : cases) {
    ini.Ini().WriteString("s", "k", c.text);
    ini.ReadList("s", "k", "", v);
    EXPECT_EQ(v, c.items) << c.text;
  }
  ini.ReadList("s", "missing", "x y", v);
  EXPECT_EQ(v, (std::vector<std::string>{"x", "y"}));
}

TEST(IniFileExLists, SectionLinesStopAtTheNextSection) {
  TempDir dir;
  std::string path = dir.File("s.ini");
  TempDir::Write(path, "[a]\nk=1\n; note\n\n[B]\nx=2\n");
  SIniFileEx ini(path);
  std::vector<std::string> lines{"stale"};
  ini.ReadSectionLines("A", lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"k=1", "; note", ""}));
  ini.ReadSectionLines("none", lines);
  EXPECT_TRUE(lines.empty());
}

// What a header loader keeps of the fixture, read and written through the interface.
struct Model {
  std::string name, comment;
  int version = 0;
  std::vector<std::string> axes;
  std::string memo;
  double delay = 0, frequency = 0, amplitude = 0, offset = 0;
  int averages = 0;
  bool enabled = false, blanking = true;
  bool operator==(const Model &) const = default;
};

Model Load(SParameterFileLoader &s) {
  Model m;
  m.name = s.ReadString("general", "name", "");
  m.version = s.ReadInteger("general", "version", 0);
  m.comment = s.ReadString("general", "comment", "");
  s.ReadStringList("sweep", "axes", m.axes, "");
  m.memo = s.ReadString("sweep", "memo", "");
  m.delay = s.ReadFloat("parameters", "delay", "s", NAN);
  m.frequency = s.ReadFloat("parameters", "frequency", "Hz", NAN);
  m.amplitude = s.ReadFloat("parameters", "amplitude", "V", NAN);
  m.offset = s.ReadFloat("parameters", "offset", "Hz", NAN);
  m.averages = s.ReadInteger("parameters", "averages", 0);
  m.enabled = s.ReadBool("parameters", "enabled", false);
  m.blanking = s.ReadBool("parameters", "blanking", true);
  return m;
}

void Save(SParameterFileLoader &s, const Model &m) {
  s.WriteString("general", "name", m.name);
  s.WriteInteger("general", "version", m.version);
  s.WriteString("general", "Comment", m.comment);
  s.WriteStringList("sweep", "Axes", m.axes, false);
  s.WriteString("sweep", "Memo", m.memo);
  s.WriteFloat("Parameters", "Delay", "s", m.delay, -6);
  s.WriteFloat("Parameters", "Frequency", "Hz", m.frequency, 3);
  s.WriteFloat("Parameters", "Amplitude", "V", m.amplitude, -3);
  s.WriteFloat("Parameters", "Offset", "Hz", m.offset, 0);
  s.WriteInteger("Parameters", "Averages", m.averages);
  s.WriteBool("Parameters", "Enabled", m.enabled);
  s.WriteBool("Parameters", "Blanking", m.blanking);
}

TEST(IniFileExFixture, LoadSaveLoadIsStable) {
  Model fixture;
  {
    SIniFileEx ini(kData + "store.ini");
    fixture = Load(ini);
  }
  EXPECT_EQ(fixture.name, "Two-pulse echo");
  EXPECT_EQ(fixture.version, 3);
  EXPECT_EQ(fixture.comment, TempDir::Read(kData + "store_comment.txt"));
  EXPECT_EQ(fixture.axes, (std::vector<std::string>{"X,field,1024", "Y,tau,64"}));
  EXPECT_EQ(fixture.memo, "first line of the memo\nindented second line\n\nlast line");
  EXPECT_DOUBLE_EQ(fixture.delay, 0.0123);
  EXPECT_DOUBLE_EQ(fixture.frequency, 9.75e9);
  EXPECT_DOUBLE_EQ(fixture.amplitude, 0.25);
  EXPECT_DOUBLE_EQ(fixture.offset, -5000);
  EXPECT_EQ(fixture.averages, 16);
  EXPECT_TRUE(fixture.enabled);
  EXPECT_FALSE(fixture.blanking);

  TempDir dir;
  std::string first = dir.File("first.ini"), second = dir.File("second.ini");
  {
    SIniFileEx out(first);
    Save(out, fixture);
  }
  Model again;
  {
    SIniFileEx in(first);
    again = Load(in);
  }
  EXPECT_EQ(again, fixture);
  {
    SIniFileEx out(second);
    Save(out, again);
  }
  EXPECT_EQ(TempDir::Read(second), TempDir::Read(first));
  // Saving over the file with the same values leaves it byte for byte.
  {
    SIniFileEx over(first);
    Save(over, again);
    EXPECT_FALSE(over.Ini().Modified());
  }
  EXPECT_EQ(TempDir::Read(second), TempDir::Read(first));
}


TEST(IniFileExInterop, ConfigparserReadsWhatWeWrite) {
  TempDir dir;
  std::string path = dir.File("ours.ini");
  {
    SIniFileEx ini(kData + "store.ini");
    Model m = Load(ini);
    SIniFileEx out(path);
    Save(out, m);
    out.WriteString("extra", "long", Pattern(2500));
    out.WriteString("extra", "stars", "a ***** b");
    out.WriteString("extra", "Commands", "p0 p1 d0 ");
  }
  std::string dump = RunInteropScript("ini_configparser.py", "dump " + path, dir);
  TIniFile ours(path);
  std::map<std::string, std::map<std::string, std::string>> seen;
  std::size_t pos = 0;
  while (pos < dump.size()) {
    std::size_t nl = dump.find('\n', pos);
    std::string line = dump.substr(pos, nl - pos);
    pos = nl == std::string::npos ? dump.size() : nl + 1;
    std::size_t a = line.find('\x1f'), b = line.find('\x1f', a + 1);
    ASSERT_NE(b, std::string::npos) << line;
    seen[line.substr(0, a)][line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
  }
  std::vector<std::string> sections, keys;
  ours.ReadSections(sections);
  ASSERT_EQ(seen.size(), sections.size());
  std::size_t total = 0;
  for (const auto &s : sections) {
    ours.ReadSection(s, keys);
    EXPECT_EQ(seen[s].size(), keys.size()) << s;
    for (const auto &k : keys) {
      EXPECT_EQ(seen[s][k], ours.ReadString(s, k, "<missing>")) << s << "/" << k;
      ++total;
    }
  }
  EXPECT_GT(total, 20u);
  EXPECT_EQ(seen["extra"]["long_2"], "*" + Pattern(2500).substr(2042) + "*");
}

TEST(IniFileExInterop, ReadsACrlfFileWrittenByPython) {
  TempDir dir;
  std::string path = dir.File("py.ini");
  RunInteropScript("ini_configparser.py", "write " + path, dir);
  ASSERT_NE(TempDir::Read(path).find("\r\n"), std::string::npos);
  SIniFileEx ini(path);
  EXPECT_EQ(ini.ReadString("general", "name", ""), "Echo detected FID");
  EXPECT_EQ(ini.ReadString("GENERAL", "COMMANDS", ""), "p0 p1 d0");
  EXPECT_DOUBLE_EQ(ini.ReadFloat("general", "delay", "s", -1), 0.0123);
  EXPECT_TRUE(ini.ReadBool("general", "enabled", false));
  EXPECT_EQ(ini.ReadString("general", "comment", ""), "two stars ** inside");
  EXPECT_EQ(ini.ReadString("lines", "memo", ""), "first line\nsecond");
  std::vector<std::string> keys;
  ini.ReadSection("general", keys);
  EXPECT_EQ(keys.front(), "Name");
}

} // namespace
