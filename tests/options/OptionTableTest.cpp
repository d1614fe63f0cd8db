// The built options against the table of options written out by hand in option-table.tsv (one
// row per option in building order; colours as decimal numbers, "<plot script>" for the
// default MATLAB plot line, own_key for an option kept under a key of its own).
#include "options/OptionsStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Item = SOptionsStore::SOptionItem;

struct Row {
  int index = 0, parent = -1;
  std::string caption, section, key, type, def, min, max, step, unit, filter, help, ownKey;
};

std::vector<std::string> Cut(const std::string &line) {
  std::vector<std::string> cells;
  std::size_t pos = 0;
  for (;;) {
    std::size_t tab = line.find('\t', pos);
    cells.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
    if (tab == std::string::npos)
      return cells;
    pos = tab + 1;
  }
}

const std::vector<Row> &Fixture() {
  static const std::vector<Row> rows = [] {
    std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/tests/options/option-table.tsv");
    std::vector<Row> out;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
      auto c = Cut(line);
      if (c.size() != 14)
        ADD_FAILURE() << "bad fixture line: " << line;
      else
        out.push_back({std::stoi(c[0]), c[1] == "-" ? -1 : std::stoi(c[1]), c[2], c[3], c[4], c[5],
                       c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13]});
    }
    return out;
  }();
  return rows;
}

double Num(const std::string &s) { return std::strtod(s.c_str(), nullptr); }
int Int(const std::string &s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 10)); }

// The value fields of a kind, checked against the row's default and limits.
void CheckDefaults(const Item &it, const Row &r) {
  const int type = std::stoi(r.type);
  switch (type) {
  case 0:
    break;
  case 1:
  case 2:
  case 22:
    if (r.def == "<plot script>")
      EXPECT_EQ(it.StringDefault, kPlotScript);
    else
      EXPECT_EQ(it.StringDefault, r.def);
    EXPECT_EQ(it.StringValue, it.StringDefault);
    break;
  case 3:
    EXPECT_EQ(it.BoolDefault, r.def == "1");
    EXPECT_EQ(it.BoolValue, it.BoolDefault);
    break;
  case 4:
    EXPECT_EQ(it.ColorDefault, Int(r.def));
    EXPECT_EQ(it.ColorValue, it.ColorDefault);
    EXPECT_EQ(it.IntMin, Int(r.min));
    EXPECT_EQ(it.IntMax, Int(r.max));
    break;
  case 7:
    EXPECT_DOUBLE_EQ(it.DoubleDefault, Num(r.def));
    EXPECT_DOUBLE_EQ(it.DoubleMin, Num(r.min));
    EXPECT_DOUBLE_EQ(it.DoubleMax, Num(r.max));
    EXPECT_DOUBLE_EQ(it.DoubleStep, Num(r.step));
    EXPECT_EQ(it.DoubleValue, it.DoubleDefault);
    break;
  case 14:
    EXPECT_TRUE(it.ListValue.empty());
    break;
  case 19:
    EXPECT_EQ(it.StringDefault, r.def);
    EXPECT_DOUBLE_EQ(it.DoubleMin, Num(r.min));
    EXPECT_DOUBLE_EQ(it.DoubleMax, Num(r.max));
    break;
  default: // the integer kinds and the item lists
    EXPECT_EQ(it.IntDefault, Int(r.def));
    EXPECT_EQ(it.IntMin, Int(r.min));
    EXPECT_EQ(it.IntMax, Int(r.max));
    EXPECT_EQ(it.IntValue, it.IntDefault);
    EXPECT_TRUE(it.ListValue.empty());
    break;
  }
}

TEST(OptionTable, EveryItemMatchesItsRow) {
  SOptionsStore store;
  ASSERT_EQ(Fixture().size(), 175u);
  ASSERT_EQ(store.Items.size(), 175u);
  for (const Row &r : Fixture()) {
    SCOPED_TRACE("option " + std::to_string(r.index));
    const Item &it = store.Items[static_cast<std::size_t>(r.index)];
    EXPECT_EQ(it.Caption, r.caption);
    EXPECT_EQ(it.Section, r.section);
    EXPECT_EQ(it.Key, r.ownKey.empty() ? r.key : r.ownKey);
    EXPECT_EQ(std::to_string(it.Type), r.type);
    EXPECT_EQ(it.Unit, r.unit);
    EXPECT_EQ(it.SecondString, r.filter);
    if (!r.help.empty()) {
      EXPECT_EQ(it.Help, r.help);
    }
    CheckDefaults(it, r);
  }
}

TEST(OptionTable, TreeFollowsTheBuildingOrder) {
  SOptionsStore store;
  ASSERT_EQ(store.Tree.size(), 175u);
  std::set<int> seen;
  std::map<int, std::size_t> position;
  for (std::size_t i = 0; i < store.Tree.size(); ++i) {
    const auto &node = store.Tree[i];
    EXPECT_EQ(node.Index, Fixture()[i].index) << "node " << i;
    EXPECT_EQ(node.Parent, Fixture()[i].parent) << "node " << i;
    EXPECT_TRUE(seen.insert(node.Index).second) << "option " << node.Index << " built twice";
    if (node.Parent >= 0) {
      // A parent is a group built before its members.
      ASSERT_TRUE(position.count(node.Parent)) << node.Index;
      EXPECT_EQ(store.Items[static_cast<std::size_t>(node.Parent)].Type, 0) << node.Index;
    }
    position[node.Index] = i;
  }
  EXPECT_EQ(seen.size(), 175u);
  auto before = [&](int a, int b) { return position.at(a) < position.at(b); };
  EXPECT_TRUE(before(10, 9));
  EXPECT_TRUE(before(11, 3));
  EXPECT_TRUE(before(46, 36));
  EXPECT_TRUE(before(56, 55) && before(55, 54));
  EXPECT_TRUE(before(77, 76) && before(76, 75));
  EXPECT_TRUE(before(104, 102));

  std::vector<std::string> top;
  for (const auto &node : store.Tree)
    if (node.Parent < 0)
      top.push_back(store.Items[static_cast<std::size_t>(node.Index)].Caption);
  const std::vector<std::string> expected = {"Directories and files",
                                             "Autosaving settings",
                                             "Experiment panels",
                                             "Display update",
                                             "Data viewer settings",
                                             "Scope settings",
                                             "Daemon",
                                             "Sweep plugin settings",
                                             "Data format",
                                             "Action",
                                             "Print options",
                                             "Network",
                                             "Data server",
                                             "MATLAB interface",
                                             "Logging"};
  EXPECT_EQ(top, expected);
}

TEST(OptionTable, GroupsStoredOptionsAndKeys) {
  SOptionsStore store;
  int groups = 0;
  std::vector<int> colors;
  std::set<std::string> sections, keys;
  int stored = 0;
  for (int i = 0; i < 175; ++i) {
    const Item &it = store.Items[static_cast<std::size_t>(i)];
    if (it.Type == 0) {
      ++groups;
      EXPECT_TRUE(it.Section.empty()) << i;
      if (it.Caption == "Colors")
        colors.push_back(i);
    }
    if (it.Section.empty())
      continue;
    ++stored;
    sections.insert(it.Section);
    // Section and key names compare without letter case in the file.
    std::string k = it.Section + "/" + it.Key;
    for (char &c : k)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(keys.insert(k).second) << "option " << i << " shares " << k;
  }
  EXPECT_EQ(groups, 26);
  EXPECT_EQ(colors, (std::vector<int>{23, 50, 150}));
  EXPECT_EQ(stored, 148);
  EXPECT_EQ(keys.size(), 148u);
  EXPECT_EQ(sections.size(), 15u);
  EXPECT_TRUE(store.Items[3].Section.empty());

  EXPECT_EQ(store.Items[174].Choices,
            (std::vector<std::string>{"SACQDIG", "SCompiler", "SDemon", "SDemonThread",
                                      "SDummyDevice", "SExperiment", "SNIDAQ", "SNIVISA", "Corvane",
                                      "Spectrometer", "SVirtChannel"}));
  for (int i = 0; i < 174; ++i)
    EXPECT_TRUE(store.Items[static_cast<std::size_t>(i)].Choices.empty()) << i;
}

TEST(OptionTable, ChoiceDefaultsAndTypeRows) {
  SOptionsStore store;
  auto choice = [&](int index) {
    const Item &it = store.Items[static_cast<std::size_t>(index)];
    const SOptionType *t = FindOptionType(it.Type);
    if (!t) {
      ADD_FAILURE() << "no type " << it.Type << " for option " << index;
      return std::string();
    }
    return t->Choices.at(static_cast<std::size_t>(it.IntValue));
  };
  EXPECT_EQ(choice(74), "For each device");
  EXPECT_EQ(choice(80), "Single precision (32 bit)");
  EXPECT_EQ(choice(82), "32 bit");
  EXPECT_EQ(choice(115), "No network");
  EXPECT_EQ(choice(173), "Warning");
  EXPECT_EQ(choice(7), "User path");

  // Every type code has its row; the choice kinds' limits stay inside their choices.
  for (int code = 0; code < 30; ++code) {
    const SOptionType *t = FindOptionType(code);
    ASSERT_NE(t, nullptr) << code;
    EXPECT_EQ(t->Code, code);
    EXPECT_FALSE(t->Page.empty());
  }
  EXPECT_EQ(FindOptionType(-1), nullptr);
  EXPECT_EQ(FindOptionType(30), nullptr);
  auto *none = FindOptionType(0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->Page, "TSNone");
  auto *last = FindOptionType(29);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->Page, "tsTransFormat");
  for (const Item &it : store.Items) {
    const SOptionType *t = FindOptionType(it.Type);
    if (!t->Choices.empty()) {
      EXPECT_GE(it.IntMin, 0) << it.Caption;
      EXPECT_LT(it.IntMax, static_cast<int>(t->Choices.size())) << it.Caption;
    }
  }
}

} // namespace
