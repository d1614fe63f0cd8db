#include "core/IniFileEx.h"
#include "experiment/InfoField.h"
#include "platform/rtl/Exception.h"

#include "Helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST(SInfoFieldOption, DefinitionLines) {
  struct Case {
    const char *line;
    int32_t kind;
    std::vector<std::string> choices;
    double minimum, maximum;
    const char *text; // GetText
  } cases[] = {
      {"17,100", 17, {}, 0, 100, "17,100"},
      {"16", 16, {}, 0, 255, "16,255"},
      {"64,a;b,c", 64, {"a", "b", "c"}, 0, 0, "64,a,b,c"},
      {"33,red, green", 33, {"red", "green"}, 0, 0, "33,red,green"},
      {"128", 128, {}, 0, 1.0, "128,0,1"},
      {"128,-5,12.5", 128, {}, -5, 12.5, "128,-5,12.5"},
      {"129,0.001,1e6", 129, {}, 0.001, 1e6, "129,0.001,1e+06"},
      {"256", 256, {}, 0, 0, "256,"},
      // The numbers are read from the text's start, whatever stands between or after them.
      {"128,-5;10", 128, {}, -5, 10, "128,-5,10"},
      {"128,;7", 128, {}, 0, 7, "128,0,7"},
      {"128,+2.5x", 128, {}, 2.5, 1, "128,2.5,1"},
      {"16,40 characters", 16, {}, 0, 40, "16,40"},
      {"16,many", 16, {}, 0, 255, "16,255"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    SInfoFieldOption o("f");
    o.ParseLine(c.line);
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(o.choices, c.choices);
    EXPECT_EQ(o.minimum, c.minimum);
    EXPECT_EQ(o.maximum, c.maximum);
    EXPECT_EQ(o.GetText(), c.text);
    SInfoFieldOption again("f");
    again.ParseLine(o.GetText());
    EXPECT_EQ(again.GetText(), o.GetText());
  }
  SInfoFieldOption bad("f");
  EXPECT_THROW(bad.ParseLine("text,10"), EConvertError);
  EXPECT_THROW(bad.ParseLine("1e12,10"), EConvertError);
}

TEST(SInfoField, TextsByType) {
  struct Case {
    int32_t kind;
    const char *input;
    const char *text;
  } cases[] = {{16, "  plain ", "  plain "}, {256, "two\nlines", "two\nlines"}, {64, " 42abc", "42"},
               {64, "none", "0"},            {128, "2.5e-3 T", "0.0025"},         {128, "x", "0"},
               {128, "0.30000000000000004", "0.30000000000000004"},               {0, "lost", ""}};
  for (const auto &c : cases) {
    SInfoField f("f", c.kind);
    f.SetFromText(c.input);
    EXPECT_EQ(f.GetText(), c.text) << c.kind << " " << c.input;
  }
  SInfoField n("n", 128);
  n.number = 1.0 / 3.0;
  SInfoField back("n", 128);
  back.SetFromText(n.GetText());
  EXPECT_EQ(back.number, n.number) << "a number field keeps every digit";
}

TEST(SInfoField, Filled) {
  struct Case {
    int32_t kind;
    const char *text;
    int32_t choice;
    bool filled;
  } cases[] = {{17, "", 0, false}, {16, "", 0, true},  {17, "x", 0, true}, {33, "", 0, false},
               {65, "", -1, false}, {65, "", 0, true}, {129, "", 0, true}, {257, "", 0, false}};
  SInfoFields list;
  for (const auto &c : cases) {
    SInfoField f("f", c.kind);
    f.text = c.text;
    f.choiceIndex = c.choice;
    EXPECT_EQ(f.IsFilled(), c.filled) << c.kind;
    if (c.filled)
      list.push_back(f);
  }
  EXPECT_TRUE(list.AllFilled());
  list.emplace_back("empty", 17);
  EXPECT_FALSE(list.AllFilled());
}

SInfoFieldOptions Definitions(std::initializer_list<const char *> lines) {
  SInfoFieldOptions options;
  for (const char *l : lines) {
    std::string s(l);
    auto eq = s.find('=');
    SInfoFieldOption o(s.substr(0, eq));
    o.ParseLine(s.substr(eq + 1));
    options.push_back(o);
  }
  return options;
}

TEST(SInfoFields, SetFromOptions) {
  SInfoFields fields;
  fields.emplace_back("Index", 16);
  fields.back().text = "3";
  fields.emplace_back("Colour", 16);
  fields.back().text = "mauve";
  fields.emplace_back("Shade", 16);
  fields.back().text = "green";
  fields.emplace_back("Gone", 16);
  fields.back().text = "dropped";

  SInfoFieldOptions options = Definitions({"Index=64,a,b,c,d", "Colour=32,red,green", "Shade=32,red,green", "New=129,0,10"});
  SInfoFields converted = fields;
  converted.SetFromOptions(options, true);
  ASSERT_EQ(converted.size(), 4u);
  EXPECT_EQ(converted[0].kind, 64);
  EXPECT_EQ(converted[0].choiceIndex, 3);
  EXPECT_EQ(converted[1].text, "mauve");
  EXPECT_EQ(converted[1].choiceIndex, -1);
  EXPECT_EQ(converted[2].choiceIndex, 1);
  EXPECT_EQ(converted[3].name, "New");
  EXPECT_EQ(converted[3].kind, 129);
  EXPECT_EQ(converted[3].number, 0.0);

  SInfoFields kept = fields;
  kept[0].status = 1;
  kept[0].itemFlags[2] = 1;
  kept.SetFromOptions(options, false);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[0].kind, 16) << "without conversion the old field is taken whole";
  EXPECT_EQ(kept[0].text, "3");
  EXPECT_EQ(kept[0].status, 1);
  EXPECT_EQ(kept[0].itemFlags[2], 1);
  EXPECT_EQ(kept[3].kind, 129);
}

TEST(SInfoFields, HeaderTextReadsBack) {
  SInfoFields fields;
  fields.emplace_back("Sample", 17);
  fields.back().text = "Cu(II) in water";
  fields.emplace_back("Temperature", 128);
  fields.back().number = 0.1 + 0.2;
  fields.emplace_back("Tube", 64);
  fields.back().choiceIndex = 2;
  fields.emplace_back("Notes", 256);
  fields.back().text = "first line\n";
  fields.emplace_back("Empty memo", 256);

  std::ostringstream out;
  fields.WriteText(out, "exp_info");
  EXPECT_EQ(out.str(), "\n[exp_info]\n"
                       "Sample = Cu(II) in water\n"
                       "Temperature = 0.30000000000000004\n"
                       "Tube = 2\n"
                       "Notes = **T**\n"
                       "Notes_0 = first line\n"
                       "Notes_1 = \n"
                       "Notes_2 = *****\n"
                       "Empty memo = **T**\n"
                       "Empty memo_0 = *****\n");

  std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-info-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::string path = tmpl + "/h.exp";
  std::ofstream(path) << out.str();
  SInfoFields loaded = fields;
  for (auto &f : loaded)
    f.text.clear();
  {
    SIniFileEx store(path);
    loaded.Load(store, "exp_info");
  }
  std::filesystem::remove_all(tmpl);
  EXPECT_EQ(loaded[0].text, "Cu(II) in water");
  EXPECT_EQ(loaded[3].text, "first line") << "the store drops empty lines at the end of a text";
  EXPECT_EQ(loaded[4].text, "");
  SInfoField t("Temperature", 128);
  t.SetFromText(loaded[1].text);
  EXPECT_EQ(t.number, 0.1 + 0.2);

  std::map<std::string, std::string> map{{"stale", "x"}};
  fields.ToMap(map);
  EXPECT_EQ(map.size(), 5u);
  EXPECT_EQ(map["Notes"], "first line\n");
  EXPECT_EQ(map["Tube"], "2");
  EXPECT_EQ(fields.GetTextValue("Sample"), "Cu(II) in water");
  EXPECT_EQ(fields.GetTextValue("Tube"), "");
  EXPECT_EQ(fields.GetTextValue("Notes"), "first line\n");
}

TEST(SInfoFields, Transfer) {
  SInfoFields fields;
  fields.emplace_back("Sample", 17);
  fields.back().text = "DPPH";
  fields.emplace_back("Mass", 128);
  fields.back().number = 1.25e-3;
  fields.emplace_back("Tube", 64);
  fields.back().choiceIndex = -1;
  SSerialBlock b;
  fields.Write(b, false);
  SInfoFields copy;
  EXPECT_EQ(copy.Read(b) & 0x2, 0);
  EXPECT_EQ(FullBytes(copy), FullBytes(fields));
  EXPECT_EQ(copy[1].number, 1.25e-3);

  copy.ClearChanged();
  SSerialBlock changed;
  copy.Write(changed, true);
  EXPECT_TRUE(TagsOf(changed).empty());

  SInfoField edit;
  edit.text = "TEMPO";
  edit.itemFlags[2] = 1;
  SSerialBlock one(2);
  edit.Write(one, true);
  SSerialBlock in = Packed({SSerialBlock(1, int32_t(0)), one});
  copy.Read(in);
  EXPECT_EQ(copy[0].text, "TEMPO");
  EXPECT_EQ(copy[0].name, "Sample");
  copy.Write(changed, true);
  EXPECT_EQ(TagsOf(changed), (std::vector<int32_t>{1, 2}));
  SSerialBlock inner = changed;
  std::vector<SSerialBlock> items;
  inner.Unpack(items);
  EXPECT_EQ(TagsOf(items[1]), (std::vector<int32_t>{2}));
}

TEST(SInfoFields, CountItemAndMalformedItems) {
  SInfoField a("a", 16), bField("b", 16);
  SSerialBlock fa(2), fb(2);
  a.Write(fa, false);
  bField.Write(fb, false);
  // After a count, index items are ignored: the fields fill in order.
  SSerialBlock b = Packed({SSerialBlock(0, int32_t(2)), SSerialBlock(1, int32_t(1)), fa, fb});
  SInfoFields list;
  list.Read(b);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "a");
  EXPECT_EQ(list[1].name, "b");

  // A count resizes the list: a field it keeps holds what its own items do not replace.
  SInfoFields resized = list;
  SSerialBlock textOnly(2);
  textOnly.Pack({SSerialBlock(2, "new text")});
  SSerialBlock one = Packed({SSerialBlock(0, int32_t(1)), textOnly});
  EXPECT_EQ(resized.Read(one) & 0x2, 0);
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_EQ(resized[0].name, "a");
  EXPECT_EQ(resized[0].text, "new text");

  struct Case {
    const char *what;
    SSerialBlock block;
  } cases[] = {{"short count", Packed({ShortItem(0)})},
               {"count beyond the items", Packed({SSerialBlock(0, int32_t(100000000)), fa})},
               {"negative count", Packed({SSerialBlock(0, int32_t(-1))})},
               {"short index", Packed({ShortItem(1)})}};
  for (auto &c : cases) {
    SInfoFields l;
    l.emplace_back("keep", 16);
    EXPECT_EQ(l.Read(c.block) & 0x2, 0x2) << c.what;
    EXPECT_EQ(l.size(), 1u) << c.what;
  }

  SSerialBlock badField(2);
  badField.Pack({SSerialBlock(0, "x"), ShortItem(3), SSerialBlock(2, "never")});
  SInfoFields l;
  l.emplace_back("keep", 128);
  SSerialBlock c = Packed({SSerialBlock(1, int32_t(0)), badField});
  EXPECT_EQ(l.Read(c) & 0x2, 0x2) << "a field that fails makes the list fail";
  EXPECT_EQ(l[0].itemFlags[3], 2);
  EXPECT_EQ(l[0].text, "") << "reading a field ends at its short item";
}

TEST(SInfoFieldOptions, Transfer) {
  SInfoFieldOptions options = Definitions({"Sample=17,80", "Tube=64,a,b", "T=129,4,300"});
  options.SetAllChanged();
  SSerialBlock b;
  options.Write(b, false);
  SInfoFieldOptions copy;
  EXPECT_EQ(copy.Read(b) & 0x2, 0);
  EXPECT_EQ(FullBytes(copy), FullBytes(options));
  EXPECT_EQ(copy[1].choices, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(copy.Contains("T"));
  EXPECT_FALSE(copy.Contains("t"));
  copy.ClearChanged();
  SSerialBlock changed;
  copy.Write(changed, true);
  EXPECT_TRUE(TagsOf(changed).empty());

  SSerialBlock bad(2);
  bad.Pack({SSerialBlock(6, int32_t(1))});
  SSerialBlock in = Packed({SSerialBlock(1, int32_t(2)), bad});
  EXPECT_EQ(copy.Read(in) & 0x2, 0x2);
  EXPECT_EQ(copy[2].itemFlags[6], 2);
  EXPECT_EQ(copy[2].minimum, 4.0);

  // An empty list that replaces the definitions is a change like any other.
  copy.ClearChanged();
  SInfoFieldOptions none;
  SSerialBlock empty;
  none.Write(empty, false);
  EXPECT_EQ(copy.Read(empty), 1);
  EXPECT_TRUE(copy.empty());
}

} // namespace
