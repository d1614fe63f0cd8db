// Reading and writing the options file: defaults, clamping, stored forms, round trips, failures.
#include "options/OptionsStore.h"

#include "core/IniFileEx.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/DebugOutput.h"
#include "tests/core/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <sys/resource.h>

namespace {

using Item = SOptionsStore::SOptionItem;

const std::string kData = std::string(CORVANE_SOURCE_DIR) + "/tests/options/data/";

// A store loaded from an options file holding `text`.
struct Loaded {
  TempDir dir;
  std::string path = dir.File("corvane.ini");
  SOptionsStore store;
  explicit Loaded(const std::string &text) {
    TempDir::Write(path, text);
    store.LoadOptions(path);
  }
};

std::string Raw(const std::string &path, const std::string &section, const std::string &key) {
  TIniFile ini(path);
  return ini.ReadString(section, key, "<missing>");
}

// Every value field of two items equal (texts, numbers, lists).
void ExpectSameValue(const Item &a, const Item &b, int index) {
  EXPECT_EQ(a.StringValue, b.StringValue) << index;
  EXPECT_EQ(a.BoolValue, b.BoolValue) << index;
  EXPECT_EQ(a.ColorValue, b.ColorValue) << index;
  EXPECT_EQ(a.IntValue, b.IntValue) << index;
  EXPECT_EQ(a.DoubleValue, b.DoubleValue) << index;
  EXPECT_EQ(a.ListValue, b.ListValue) << index;
}

TEST(OptionsDefaults, NoFileGivesDefaultsAndTheSaveCreatesIt) {
  TempDir dir;
  const std::string path = dir.File("none.ini");
  SOptionsStore store;
  store.LoadOptions(path);
  EXPECT_EQ(store.GetIntValue(116), 3128);
  EXPECT_DOUBLE_EQ(store.GetDoubleValue(17), 0.2);
  EXPECT_TRUE(store.GetBoolValue(167));
  EXPECT_EQ(store.GetColorValue(33), -16777211);
  EXPECT_EQ(store.GetStringValue(3), path);
  EXPECT_EQ(store.IniFileName, path);
  EXPECT_EQ(store.GetStringValue(1), "\\cfg");
  EXPECT_EQ(store.GetStringValue(124), "VOLTIG");
  EXPECT_EQ(store.GetStringValue(113), "MS Sans Serif");
  EXPECT_DOUBLE_EQ(store.GetDoubleValue(113), 12);
  EXPECT_EQ(store.GetColorValue(113), 0);
  EXPECT_FALSE(FileExists(path));

  ASSERT_TRUE(store.SaveOptions(""));
  std::vector<std::string> sections;
  TIniFile(path).ReadSections(sections);
  EXPECT_EQ(sections.size(), 15u);
  // Neither groups nor option 3 are written.
  std::string text = TempDir::Read(path);
  EXPECT_EQ(text.find(path), std::string::npos);
  EXPECT_EQ(text.find("Directories and files"), std::string::npos);
}

TEST(OptionsDefaults, NeverLoadedStoreReadsDefaults) {
  SOptionsStore store;
  EXPECT_EQ(store.GetIntValue(171), 100);
  EXPECT_DOUBLE_EQ(store.GetDoubleValue(76), 120);
  EXPECT_EQ(store.GetColorValue(24), 255);
  EXPECT_EQ(store.GetStringValue(117), "localhost");
  EXPECT_TRUE(store.GetBoolValue(45));
  EXPECT_EQ(store.GetIntValue(48), 511);
  EXPECT_EQ(store.GetEditIntValue(171), 100); // the dialog's copy too
}

TEST(OptionsLoad, IntegersAndNumbersAreClamped) {
  struct {
    const char *text;
    int index;
    double expected;
  } cases[] = {
      {"[logging]\nQueueSize=5000\n", 171, 2000},
      {"[logging]\nQueueSize=abc\n", 171, 100},
      {"[logging]\nQueueSize=3\n", 171, 20},
      {"[Action]\nScreenUpdate=10\n", 17, 5},
      {"[Action]\nScreenUpdate=\n", 17, 0.2},
      {"[Action]\nScreenUpdate=0.01\n", 17, 0.1},
      {"[Action]\nScreenUpdate=nan\n", 17, 0.2},
      {"[dir]\ndirfmt=9\n", 7, 5},
      {"[dir]\ndirfmt=x\n", 7, 0},
      {"[Network]\nDataServerProtocol=3\n", 125, 0},
      {"[Network]\nDataServerProtocol=-3\n", 125, 0},
      {"[Demon]\nArmDelay=-5\n", 78, -1},
      {"[Action]\nRunQueueAddExpRep=-7\n", 106, -1},
  };
  for (const auto &c : cases) {
    Loaded l(c.text);
    const Item &it = l.store.Items[static_cast<std::size_t>(c.index)];
    double got = it.Type == 7 ? it.DoubleValue : it.IntValue;
    EXPECT_DOUBLE_EQ(got, c.expected) << c.text;
  }
  // Colours and texts are taken as they stand.
  Loaded l("[ViewPort]\nTrace0=-5\nHint=2147483647\n[Network]\nHost=  far.example  \n");
  EXPECT_EQ(l.store.GetColorValue(24), -5);
  EXPECT_EQ(l.store.GetColorValue(33), 2147483647);
  EXPECT_EQ(l.store.GetStringValue(117), "far.example");
}

TEST(OptionsLoad, YesNoTexts) {
  struct {
    const char *text;
    bool expected; // option 169 defaults to false, option 167 to true
    bool expectedDefaultTrue;
  } cases[] = {
      {"TRUE", true, true}, {"ON", true, true},     {"10", true, true},
      {"yes", true, true},  {"NONE", true, true},   {"OFF", false, false},
      {"0", false, false},  {"maybe", false, true}, {"", false, true},
  };
  for (const auto &c : cases) {
    Loaded l(std::string("[logging]\nAppendFile=") + c.text + "\nLog2Window=" + c.text + "\n");
    EXPECT_EQ(l.store.GetBoolValue(169), c.expected) << c.text;
    EXPECT_EQ(l.store.GetBoolValue(167), c.expectedDefaultTrue) << c.text;
  }
}

TEST(OptionsLoad, FontTexts) {
  struct {
    const char *text, *face;
    double size;
    int color;
  } cases[] = {
      {"Arial", "Arial", 12, 0},
      {"Arial, 100, 255", "Arial", 40, 255},
      {"Arial, 2, 255", "Arial", 4, 255},
      {"Arial, 60", "Arial", 40, 0},
      {"Arial, 12, 99999999999", "Arial", 12, 0},
      {"Arial, 12, -2147483649", "Arial", 12, 0},
      {"Arial, 12, 255.9", "Arial", 12, 255},
      {"Arial, 12, -16777211", "Arial", 12, -16777211},
      {"Arial, big, red", "Arial", 12, 0},
      {"Times\\, New, 10.5, 1e3", "Times, New", 10.5, 1000},
      {"", "", 12, 0},
  };
  for (const auto &c : cases) {
    Loaded l(std::string("[Print]\nAxisLabelFont=") + c.text + "\n");
    EXPECT_EQ(l.store.GetStringValue(113), c.face) << c.text;
    EXPECT_DOUBLE_EQ(l.store.GetDoubleValue(113), c.size) << c.text;
    EXPECT_EQ(l.store.GetColorValue(113), c.color) << c.text;
  }
}

TEST(OptionsLoad, ListsAndLegacySharedKey) {
  Loaded l("[Action]\nCFGFileHistory=*****\nCFGFileHistory_0=a.cfg\nCFGFileHistory_2=c.cfg\n"
           "ExpSaveCopyToMemory=1000\n"
           "[logging]\nexceptions=*****\nexceptions_0=SDemon\nexceptions_1=\nexceptions_2=*****\n");
  std::vector<std::string> list;
  l.store.GetListValue(11, list);
  EXPECT_EQ(list, std::vector<std::string>{"a.cfg"}); // the first missing numbered key ends it
  l.store.GetListValue(174, list);
  EXPECT_EQ(list, std::vector<std::string>{"SDemon"}); // a trailing empty entry is dropped
  l.store.GetListValue(118, list);
  EXPECT_TRUE(list.empty());
  // The old shared key is option 98's number; the switch has a key of its own.
  EXPECT_FALSE(l.store.GetBoolValue(97));
  EXPECT_DOUBLE_EQ(l.store.GetDoubleValue(98), 1000);
}

TEST(OptionsSave, StoredForms) {
  TempDir dir;
  const std::string path = dir.File("o.ini");
  SOptionsStore store;
  store.LoadOptions(path);
  store.SetDoubleValue(98, 1000000000);
  store.SetDoubleValue(78, 0.00005);
  store.SetDoubleValue(76, 12.3456);
  store.SetColorValue(33, SysColor(5));
  store.SetColorValue(24, RGB(1, 2, 3));
  store.SetBoolValue(97, true);
  store.SetDoubleValue(113, 12.7);
  store.AddToFileList(11, "/cfg/b.cfg");
  store.AddToFileList(11, "/cfg/a.cfg");
  ASSERT_TRUE(store.SaveOptions(""));

  EXPECT_EQ(Raw(path, "Action", "ScreenUpdate"), "0.2");
  EXPECT_EQ(Raw(path, "Network", "TCPIPTimeOut"), "2000");
  EXPECT_EQ(Raw(path, "Demon", "ArmDelay"), "5e-05");
  EXPECT_EQ(Raw(path, "Action", "ExpSaveCopyToMemory"), "1000000000");
  EXPECT_EQ(Raw(path, "Demon", "DemonWaitTime"), "12.35");
  EXPECT_EQ(Raw(path, "ViewPort", "Hint"), "-16777211");
  EXPECT_EQ(Raw(path, "ViewPort", "Trace0"), "197121");
  EXPECT_EQ(Raw(path, "Action", "ExpSaveCopyToMemoryOn"), "1");
  EXPECT_EQ(Raw(path, "logging", "StopOnError"), "1");
  EXPECT_EQ(Raw(path, "Print", "AxisLabelFont"), "MS Sans Serif, 12, 0");
  EXPECT_EQ(Raw(path, "Action", "CFGFileHistory"), "*****");
  EXPECT_EQ(Raw(path, "Action", "CFGFileHistory_0"), "/cfg/a.cfg");
  EXPECT_EQ(Raw(path, "Action", "CFGFileHistory_1"), "/cfg/b.cfg");
  EXPECT_EQ(Raw(path, "Action", "CFGFileHistory_2"), "*****");
  EXPECT_EQ(Raw(path, "Network", "ClientList"), "*****");
  EXPECT_EQ(Raw(path, "Network", "ClientList_0"), "*****");
  EXPECT_EQ(Raw(path, "Network", "ClientList_1"), "<missing>");
  EXPECT_EQ(Raw(path, "GridZero", "ZeroGridColor"), "0");
  EXPECT_EQ(Raw(path, "GridLabel", "ZeroGridColor"), "3");

  SOptionsStore back;
  back.LoadOptions(path);
  EXPECT_DOUBLE_EQ(back.GetDoubleValue(76), 12.35);
  EXPECT_DOUBLE_EQ(back.GetDoubleValue(78), 0.00005);
  EXPECT_EQ(back.GetColorValue(33), static_cast<int32_t>(0xFF000005u));
  EXPECT_TRUE(back.GetBoolValue(97));
  EXPECT_DOUBLE_EQ(back.GetDoubleValue(98), 1000000000);
  EXPECT_DOUBLE_EQ(back.GetDoubleValue(113), 12);
}

TEST(OptionsSave, ListWritesTraceTheEntryCount) {
  std::vector<std::string> lines;
  DebugOutputSink previous =
      SetDebugOutputSink([&](const std::string &text) { lines.push_back(text); });
  TempDir dir;
  SOptionsStore store;
  store.AddToFileList(11, "a.cfg");
  store.AddToFileList(11, "b.cfg");
  store.AddToFileList(174, "SDemon");
  EXPECT_TRUE(store.SaveOptions(dir.File("o.ini")));
  SetDebugOutputSink(previous);
  EXPECT_EQ(lines, (std::vector<std::string>{"SAVE: 2", "SAVE: 0", "SAVE: 1"}));
}

TEST(OptionsSave, FontFaceWithCommaReadsBack) {
  TempDir dir;
  SOptionsStore store;
  store.SetStringValue(113, "Odd, Face");
  store.SetColorValue(113, 255);
  ASSERT_TRUE(store.SaveOptions(dir.File("o.ini")));
  EXPECT_EQ(Raw(dir.File("o.ini"), "Print", "AxisLabelFont"), "Odd\\, Face, 12, 255");
  SOptionsStore back;
  back.LoadOptions(dir.File("o.ini"));
  EXPECT_EQ(back.GetStringValue(113), "Odd, Face");
  EXPECT_EQ(back.GetColorValue(113), 255);
}

TEST(OptionsSave, UnwritableFileIsReportedAndTheOldFileStays) {
  TempDir dir;
  const std::string path = dir.File("sub/o.ini");
  std::filesystem::create_directory(dir.File("sub"));
  SOptionsStore store;
  store.LoadOptions(path);
  ASSERT_TRUE(store.SaveOptions(""));
  const std::string before = TempDir::Read(path);

  // A file limit stands in for a full disk: the write of the new text fails part-way.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  store.SetIntValue(116, 4000);
  std::string error;
  bool ok = store.SaveOptions("", &error);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_EQ(TempDir::Read(path), before);

  // The folder gone.
  std::filesystem::remove_all(dir.File("sub"));
  error.clear();
  EXPECT_FALSE(store.SaveOptions("", &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_FALSE(store.SaveOptions(""));
  EXPECT_TRUE(store.SaveOptions(dir.File("elsewhere.ini")));
}

TEST(OptionsRoundTrip, WindowsWrittenFile) {
  TempDir dir;
  const std::string path = dir.File("lab.ini");
  std::filesystem::copy_file(kData + "windows-options.ini", path);
  SOptionsStore first;
  first.LoadOptions(path);

  EXPECT_EQ(first.GetStringValue(1), "\\cfg\\lab");
  EXPECT_EQ(first.GetDirectoryValue(1), dir.Path() + "/cfg/lab");
  EXPECT_EQ(first.GetStringValue(2), "C:\\Corvane\\tpl");
  EXPECT_EQ(first.GetIntValue(7), 3);
  EXPECT_EQ(first.GetStringValue(10), "C:\\data\\2024");
  EXPECT_DOUBLE_EQ(first.GetDoubleValue(17), 0.25);
  EXPECT_EQ(first.GetIntValue(88), 2);
  EXPECT_FALSE(first.GetBoolValue(97));
  EXPECT_DOUBLE_EQ(first.GetDoubleValue(98), 500);
  EXPECT_TRUE(first.GetBoolValue(99));
  EXPECT_EQ(first.GetIntValue(106), -1);
  EXPECT_EQ(first.GetIntValue(115), 1);
  EXPECT_EQ(first.GetIntValue(116), 4000);
  EXPECT_EQ(first.GetIntValue(18), 51461);
  EXPECT_EQ(first.GetColorValue(24), 12345);
  EXPECT_FALSE(first.GetBoolValue(45));
  EXPECT_EQ(first.GetStringValue(113), "Arial");
  EXPECT_DOUBLE_EQ(first.GetDoubleValue(113), 10);
  EXPECT_EQ(first.GetColorValue(113), 255);
  EXPECT_EQ(first.GetStringValue(124), "LAB001");
  EXPECT_EQ(first.GetStringValue(129), "Data");
  EXPECT_EQ(first.GetStringValue(148), TempDir::Read(kData + "windows-script.txt"));
  EXPECT_EQ(first.GetIntValue(171), 500);
  EXPECT_FALSE(first.GetBoolValue(170));
  std::vector<std::string> list;
  first.GetListValue(11, list);
  EXPECT_EQ(list, (std::vector<std::string>{"C:\\Corvane\\cfg\\pulse.cfg",
                                            "C:\\Corvane\\cfg\\cw.cfg", "\\cfg\\old.cfg"}));
  first.GetListValue(174, list);
  EXPECT_EQ(list, (std::vector<std::string>{"SDemon", "Corvane"}));

  ASSERT_TRUE(first.SaveOptions(""));
  const std::string once = TempDir::Read(path);
  EXPECT_NE(once.find("\r\n"), std::string::npos);
  std::size_t lf = 0, crlf = 0;
  for (std::size_t i = 0; i < once.size(); ++i)
    if (once[i] == '\n') {
      ++lf;
      crlf += i > 0 && once[i - 1] == '\r';
    }
  EXPECT_EQ(lf, crlf); // the file keeps its line ends
  SOptionsStore second;
  second.LoadOptions(path);
  for (int i = 0; i < 175; ++i)
    ExpectSameValue(first.Items[static_cast<std::size_t>(i)],
                    second.Items[static_cast<std::size_t>(i)], i);
  ASSERT_TRUE(second.SaveOptions(""));
  EXPECT_EQ(TempDir::Read(path), once);

  // Keys and sections of no option stay, and the sections keep their letter case.
  EXPECT_EQ(Raw(path, "dir", "Foreign"), "keep me");
  EXPECT_EQ(Raw(path, "Window", "Top"), "20");
  EXPECT_NE(once.find("[VIEWPORT]"), std::string::npos);
  EXPECT_NE(once.find("; written by the Windows program"), std::string::npos);

  // A save under another name leaves later saves going to the loaded file.
  second.SetIntValue(116, 5000);
  ASSERT_TRUE(second.SaveOptions(dir.File("copy.ini")));
  EXPECT_EQ(second.IniFileName, path);
  EXPECT_EQ(Raw(dir.File("copy.ini"), "Network", "Port"), "5000");
  EXPECT_EQ(Raw(path, "Network", "Port"), "4000");
  second.SetIntValue(116, 5001);
  ASSERT_TRUE(second.SaveOptions(""));
  EXPECT_EQ(Raw(path, "Network", "Port"), "5001");
  EXPECT_EQ(Raw(dir.File("copy.ini"), "Network", "Port"), "5000");
}

TEST(OptionsSetters, ClampLikeTheFile) {
  SOptionsStore store;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  store.SetIntValue(171, 5000);
  EXPECT_EQ(store.GetIntValue(171), 2000);
  store.SetIntValue(171, -1);
  EXPECT_EQ(store.GetIntValue(171), 20);
  store.SetDoubleValue(17, 0.5);
  EXPECT_DOUBLE_EQ(store.GetDoubleValue(17), 0.5);
  store.SetDoubleValue(17, nan);
  EXPECT_DOUBLE_EQ(store.GetDoubleValue(17), 0.5);
  store.SetDoubleValue(17, std::numeric_limits<double>::infinity());
  EXPECT_DOUBLE_EQ(store.GetDoubleValue(17), 5);
  store.SetColorValue(24, -123);
  EXPECT_EQ(store.GetColorValue(24), -123);
  store.SetStringValue(117, "");
  EXPECT_EQ(store.GetStringValue(117), "");

  // The dialog's copy follows the same rules and leaves the committed values alone.
  store.SetEditIntValue(171, 5000);
  EXPECT_EQ(store.GetEditIntValue(171), 2000);
  store.SetEditIntValue(125, 7);
  EXPECT_EQ(store.GetEditIntValue(125), 0);
  store.SetEditDoubleValue(17, 0.01);
  EXPECT_DOUBLE_EQ(store.GetEditDoubleValue(17), 0.1);
  store.SetEditDoubleValue(17, nan);
  EXPECT_DOUBLE_EQ(store.GetEditDoubleValue(17), 0.1);
  store.SetEditColorValue(24, -9);
  EXPECT_EQ(store.GetEditColorValue(24), -9);
  store.SetEditBoolValue(45, false);
  EXPECT_FALSE(store.GetEditBoolValue(45));
  store.SetEditStringValue(117, "edit");
  EXPECT_EQ(store.GetEditStringValue(117), "edit");
  EXPECT_EQ(store.GetIntValue(171), 20);
  EXPECT_DOUBLE_EQ(store.GetDoubleValue(17), 5);
  EXPECT_TRUE(store.GetBoolValue(45));
  EXPECT_EQ(store.GetStringValue(117), "");
}

TEST(OptionsSetters, AddToFileList) {
  struct {
    std::vector<std::string> before;
    const char *name;
    std::vector<std::string> after;
  } cases[] = {
      {{"a.cfg", "b.cfg", "c.cfg"}, "  b.cfg  ", {"b.cfg", "a.cfg", "c.cfg"}},
      {{}, "b.cfg", {"b.cfg"}},
      {{"b.cfg", "a.cfg", "b.cfg"}, "b.cfg", {"b.cfg", "a.cfg"}},
      {{"a.cfg", "", "c.cfg", ""}, "d.cfg", {"d.cfg", "a.cfg", "c.cfg"}},
      {{"a.cfg"}, "   ", {"a.cfg"}},
      {{"B.cfg"}, "b.cfg", {"b.cfg", "B.cfg"}},
  };
  for (const auto &c : cases) {
    SOptionsStore store;
    store.Items[11].ListValue = c.before;
    store.AddToFileList(11, c.name);
    std::vector<std::string> list;
    store.GetListValue(11, list);
    EXPECT_EQ(list, c.after) << c.name;
  }
}

} // namespace
