// A saved options file as Python's configparser reads it.
#include "options/OptionsStore.h"

#include "tests/core/Interop.h"
#include "tests/core/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace {

TEST(OptionsInterop, ConfigParserReadsTheDefaultFile) {
  TempDir dir;
  const std::string path = dir.File("corvane.ini");
  SOptionsStore store;
  store.LoadOptions(path);
  ASSERT_TRUE(store.SaveOptions(""));

  // "section<US>key<US>value" per line, as configparser found them.
  std::istringstream dump(RunInteropScript("ini_configparser.py", "dump " + path, dir));
  std::map<std::pair<std::string, std::string>, std::string> values;
  std::set<std::string> sections;
  std::string line;
  while (std::getline(dump, line)) {
    std::size_t a = line.find('\x1f'), b = line.find('\x1f', a + 1);
    ASSERT_NE(b, std::string::npos) << line;
    sections.insert(line.substr(0, a));
    values[{line.substr(0, a), line.substr(a + 1, b - a - 1)}] = line.substr(b + 1);
  }
  EXPECT_EQ(sections.size(), 15u);

  // Every stored option under its own key; the only other keys are the lists' numbered ends.
  std::size_t optionKeys = 0;
  for (const auto &it : store.Items) {
    if (it.Section.empty())
      continue;
    ++optionKeys;
    EXPECT_TRUE(values.count({it.Section, it.Key})) << it.Section << "/" << it.Key;
  }
  EXPECT_EQ(optionKeys, 148u);
  EXPECT_EQ(values.size(), 148u + 3u);
  for (const char *key : {"CFGFileHistory", "CFGFileHistory_0"})
    EXPECT_EQ((values[{"Action", key}]), "*****");
  for (const char *key : {"ClientList", "ClientList_0"})
    EXPECT_EQ((values[{"Network", key}]), "*****");
  for (const char *key : {"exceptions", "exceptions_0"})
    EXPECT_EQ((values[{"logging", key}]), "*****");
  EXPECT_EQ((values[{"Print", "AxisLabelFont"}]), "MS Sans Serif, 12, 0");
  EXPECT_EQ((values[{"ViewPort", "Hint"}]), "-16777211");
  EXPECT_EQ((values[{"ViewPort", "BackGR_Run"}]), "14797025");
  EXPECT_EQ((values[{"ScopeColor", "Grid"}]), "7237230");
  EXPECT_EQ((values[{"dir", "cfgdir"}]), "\\cfg");
  EXPECT_EQ((values[{"Action", "ScreenUpdate"}]), "0.2");
  EXPECT_EQ((values[{"matlab", "MATLABAEfinal"}]), kPlotScript);
}

} // namespace
