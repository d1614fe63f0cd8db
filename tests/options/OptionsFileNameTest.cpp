// Where the options file is (the "-I" argument) and where directory options point.
#include "options/OptionsFile.h"
#include "options/OptionsStore.h"

#include "platform/win/Windows.h"

#include <gtest/gtest.h>

namespace {

TEST(OptionsFileName, CommandLineArgument) {
  const std::string exe = "/opt/corvane/bin/corvane";
  struct {
    std::vector<std::string> args;
    const char *expected;
  } cases[] = {
      {{}, "/opt/corvane/bin/corvane.ini"},
      {{"-Ia.ini"}, "a.ini"},
      {{"-I/etc/one.ini", "-x", "-Ilab/two.ini"}, "lab/two.ini"}, // the last one wins
      {{"-ia.ini"}, "/opt/corvane/bin/corvane.ini"},              // case-sensitive
      {{"-Ia.ini", "-I"}, "a.ini"},                               // a bare "-I" names nothing
      {{"-I"}, "/opt/corvane/bin/corvane.ini"},
      {{"-Ia"}, "a"},
      {{"x-Ia.ini", "--Ib.ini"}, "/opt/corvane/bin/corvane.ini"},
      {{"-I C:\\lab.ini"}, " C:\\lab.ini"}, // the rest of the argument as it stands
  };
  for (const auto &c : cases) {
    std::string joined;
    for (const auto &a : c.args)
      joined += "[" + a + "]";
    EXPECT_EQ(OptionsFileName(c.args, exe), c.expected) << joined;
  }
  EXPECT_EQ(OptionsFileName({}, "/opt/Corvane.exe"), "/opt/Corvane.ini");
}

TEST(OptionsFileName, ProgramArguments) {
  const char *argv[] = {"corvane", "-Iwith.ini", nullptr};
  EXPECT_EQ(OptionsFileName(2, argv), "with.ini");
  const char *bare[] = {"corvane", "-I", nullptr};
  std::string exe = GetModuleFileName();
  ASSERT_FALSE(exe.empty());
  std::string name = OptionsFileName(2, bare);
  EXPECT_EQ(name.substr(name.size() - 4), ".ini");
  EXPECT_EQ(name.substr(0, name.rfind('/')), exe.substr(0, exe.rfind('/')));
}

TEST(OptionsFileName, DirectoryValues) {
  struct {
    const char *value, *optionsFile, *expected;
  } cases[] = {
      {"\\cfg", "/opt/corvane/corvane.ini", "/opt/corvane/cfg"},
      {"\\cfg\\lab", "/opt/corvane/corvane.ini", "/opt/corvane/cfg/lab"},
      {"C:\\data\\exp", "/opt/corvane/corvane.ini", "/opt/corvane/data/exp"},
      {"/srv/data", "/opt/corvane/corvane.ini", "/srv/data"},
      {"tpl", "/opt/corvane/corvane.ini", "/opt/corvane/tpl"},
      {"\\cfg", "corvane.ini", "cfg"},
      {"", "/opt/corvane/corvane.ini", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ResolveOptionsDirectory(c.value, c.optionsFile), c.expected) << c.value;

  SOptionsStore store;
  store.LoadOptions("/nonexistent/corvane/o.ini");
  EXPECT_EQ(store.GetDirectoryValue(1), "/nonexistent/corvane/cfg");
  EXPECT_EQ(store.GetDirectoryValue(6), "/nonexistent/corvane/pattern");
  EXPECT_EQ(store.GetStringValue(1), "\\cfg"); // the stored text is unchanged
  EXPECT_EQ(store.GetDirectoryValue(10), "");
}

} // namespace
