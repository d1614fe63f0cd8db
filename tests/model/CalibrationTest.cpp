/*
 * Checks that calibration classes and tables survive both of their outside forms, comma-separated
 * text and nested serial blocks. The text tests go from settings or row text to fields and rows
 * and back, with escapes, padding and cutting in between. The item tests pack a class or table, or
 * hand-build a damaged block, read it into a fresh object, then look at the values, the per-item
 * flags and the returned status. A table gets its columns from SetClass, so the helpers call that
 * before row text is set.
 */
#include "model/Calibration.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

SCalibrationClass TwoFieldClass() {
  SCalibrationClass c("Power", "source power steps");
  c.SetSettingsText("A,a@x,B,b@y");
  return c;
}

SCalibrationTable ThreeColumnTable() {
  SCalibrationClass c;
  c.Name = "C";
  c.SetSettingsText("a,x,b,y,c,z");
  SCalibrationTable t("T", "C", "");
  // Leaves one row with three empty entries. Tests below rely on it and write to Rows[0] without
  // adding a row first.
  t.SetClass(c);
  return t;
}

std::vector<std::string> Values(const SCalibrationTable::Row &row) {
  std::vector<std::string> v;
  for (const auto &e : row)
    v.push_back(e.Value);
  return v;
}

void ExpectSameTable(const SCalibrationTable &a, const SCalibrationTable &b) {
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.Description, b.Description);
  EXPECT_EQ(a.ClassName, b.ClassName);
  EXPECT_EQ(a.ActiveRow, b.ActiveRow);
  EXPECT_EQ(a.ColumnCount, b.ColumnCount);
  // The fatal check leaves this helper at once, so the loop never indexes b.Rows past its end. The
  // calling test goes on.
  ASSERT_EQ(a.Rows.size(), b.Rows.size());
  for (std::size_t r = 0; r < a.Rows.size(); ++r)
    EXPECT_EQ(Values(a.Rows[r]), Values(b.Rows[r])) << "row " << r;
}

std::vector<int32_t> Tags(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  std::vector<int32_t> tags;
  for (auto &i : items)
    tags.push_back(i.Tag);
  return tags;
}

} // namespace

TEST(CalibrationText, SettingsTextCases) {
  struct Case {
    const char *text;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  const Case cases[] = {
      {"A,a@x,B,b@y", {{"A", "a@x"}, {"B", "b@y"}}},
      {"", {}},
      {"  A,  a@x ,B,b@y", {{"A", "a@x "}, {"B", "b@y"}}}, // leading blanks go, trailing stay
      {"A,a@x,B", {{"A", "a@x"}, {"B", ""}}},              // a last name without a target
      {"A\\,1,.spec.x\\,y = arg", {{"A,1", ".spec.x,y = arg"}}},
  };
  for (const auto &c : cases) {
    SCalibrationClass cls;
    cls.SetSettingsText(c.text);
    ASSERT_EQ(cls.Fields.size(), c.fields.size()) << c.text;
    for (std::size_t k = 0; k < c.fields.size(); ++k) {
      EXPECT_EQ(cls.Fields[k].Name, c.fields[k].first) << c.text;
      EXPECT_EQ(cls.Fields[k].Target, c.fields[k].second) << c.text;
      EXPECT_EQ(cls.Fields[k].Value, "");
    }
  }
  EXPECT_EQ(TwoFieldClass().GetSettingsText(), "A,a@x,B,b@y");
}

TEST(CalibrationText, CommasInNamesTargetsAndValuesRoundTrip) {
  SCalibrationClass cls;
  cls.Fields.resize(2);
  cls.Fields[0].Name = "Gain, coarse";
  cls.Fields[0].Target = "Gain@RX";
  cls.Fields[1].Name = "Offset";
  cls.Fields[1].Target = "a = arg, b";
  SCalibrationClass back;
  back.SetSettingsText(cls.GetSettingsText());
  ASSERT_EQ(back.Fields.size(), 2u);
  EXPECT_EQ(back.Fields[0].Name, "Gain, coarse");
  EXPECT_EQ(back.Fields[1].Target, "a = arg, b");

  SCalibrationTable t("T", "C", "");
  t.SetClass(cls);
  t.Rows[0][0].Value = "1,5";
  t.Rows[0][1].Value = "x\\,y"; // an escape-looking text survives too
  SCalibrationTable u("T", "C", "");
  u.SetClass(cls);
  // The row travels as 1\,5,x\\\,y: a comma inside a value gets a backslash, and the backslash
  // already in x\,y is doubled, so reading does not take it for an escape.
  u.SetRowText(t.GetRowText(0), 0);
  EXPECT_EQ(Values(u.Rows[0]), (std::vector<std::string>{"1,5", "x\\,y"}));
}

TEST(CalibrationText, BackslashesRoundTripAndUnescapedTextsReadAsBefore) {
  // A folder ending in a backslash before a comma would take the comma with it.
  SCalibrationTable t = ThreeColumnTable();
  t.Rows[0][0].Value = "C:\\data\\";
  t.Rows[0][1].Value = "a, b";
  t.Rows[0][2].Value = "";
  const std::string text = t.GetRowText(0);
  EXPECT_EQ(text, "C:\\\\data\\\\,a\\, b,");
  SCalibrationTable u = ThreeColumnTable();
  u.SetRowText(text, 0);
  EXPECT_EQ(Values(u.Rows[0]), (std::vector<std::string>{"C:\\data\\", "a, b", ""}));

  // Texts written without escapes: a backslash before anything but a comma or a backslash
  // stays as it is.
  SCalibrationTable v = ThreeColumnTable();
  // \n here is a backslash and the letter n, not a line break. The blank before it is dropped, and
  // the lone backslash at the very end is kept.
  v.SetRowText("C:\\data\\x, \\n,last\\", 0);
  EXPECT_EQ(Values(v.Rows[0]), (std::vector<std::string>{"C:\\data\\x", "\\n", "last\\"}));
}

TEST(CalibrationText, RowTextCases) {
  SCalibrationTable t = ThreeColumnTable();
  ASSERT_EQ(t.Rows.size(), 1u);
  EXPECT_EQ(t.GetRowText(0), ",,");

  // Row 4 does not exist yet: the table grows from 1 to 5 rows, rows 1 to 3 get empty entries, and
  // the two values given are padded to three columns.
  t.SetRowText("1,2", 4);
  ASSERT_EQ(t.Rows.size(), 5u);
  EXPECT_EQ(Values(t.Rows[4]), (std::vector<std::string>{"1", "2", ""}));
  for (int r = 1; r < 4; ++r)
    EXPECT_EQ(Values(t.Rows[r]), (std::vector<std::string>{"", "", ""}));

  // A value beyond the last column is dropped: the 4 has no place in a three-column row.
  t.SetRowText("1,2,3,4", 0);
  EXPECT_EQ(Values(t.Rows[0]), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(t.GetRowText(0), "1,2,3");
  // Past the last row the text form answers with an empty string, while GetRow throws.
  EXPECT_EQ(t.GetRowText(7), "");
  EXPECT_THROW(t.GetRow(7), std::out_of_range);
}

TEST(CalibrationText, SetClassKeepsOnlyFirstRowResized) {
  SCalibrationTable t = ThreeColumnTable();
  t.SetRowText("1,2,3", 0);
  t.SetRowText("4,5,6", 1);
  // Two fields against two rows of three: row 1 goes, and row 0 is cut from 1,2,3 to 1,2.
  t.SetClass(TwoFieldClass());
  ASSERT_EQ(t.Rows.size(), 1u);
  EXPECT_EQ(Values(t.Rows[0]), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(t.ColumnCount, 2);
}

TEST(CalibrationItems, ClassFullWriteReadsBackEqual) {
  SCalibrationClass c = TwoFieldClass(); // fields from text, never read from a message
  c.SetActiveTable("T1");
  SSerialBlock b(19);
  c.Write(b, false);
  SCalibrationClass back;
  back.Read(b);
  EXPECT_EQ(back.Name, "Power");
  EXPECT_EQ(back.Description, "source power steps");
  EXPECT_EQ(back.ActiveTable, "T1");
  ASSERT_EQ(back.Fields.size(), 2u);
  EXPECT_EQ(back.Fields[1].Name, "B");
  EXPECT_EQ(back.Fields[1].Target, "b@y");
  EXPECT_EQ(back.ItemFlags[2], 1);
}

TEST(CalibrationItems, TableFullWriteReadsBackEqual) {
  SCalibrationTable t = ThreeColumnTable();
  t.Description = "loader-built";
  t.SetRowText("1,2,3", 0);
  t.SetRowText("4,,6", 1);
  t.ActiveRow = 1;
  SSerialBlock b(18);
  t.Write(b, false);
  SCalibrationTable back;
  EXPECT_EQ(back.Read(b), 0);
  ExpectSameTable(t, back);
  for (int f : back.ItemFlags)
    EXPECT_EQ(f, 1);
}

TEST(CalibrationItems, ChangedOnlyWriteCarriesFlaggedItems) {
  SCalibrationTable t = ThreeColumnTable();
  SSerialBlock none(0);
  // Building a table through its constructor and SetClass flags nothing, so a changed-only write
  // comes out empty.
  t.Write(none, true);
  EXPECT_TRUE(Tags(none).empty());
  t.SetActiveRow(0);
  SSerialBlock one(0);
  t.Write(one, true);
  EXPECT_EQ(Tags(one), (std::vector<int32_t>{3}));
  EXPECT_EQ(t.ChangeMask, 1);
}

TEST(CalibrationItems, EmptyTableRowsItemHoldsZeroCounts) {
  SCalibrationTable t = ThreeColumnTable();
  t.SetRowCount(0);
  SSerialBlock b(0);
  t.Write(b, false);
  std::vector<SSerialBlock> items;
  b.Unpack(items);
  ASSERT_EQ(items.back().Tag, 5);
  std::vector<SSerialBlock> rows;
  items.back().Unpack(rows);
  ASSERT_EQ(rows.size(), 2u);
  // Start values other than 0 make sure that the zeros below were really read.
  int32_t n = -5, per = -5;
  EXPECT_TRUE(rows[0].GetValue(n) && rows[1].GetValue(per));
  EXPECT_EQ(rows[0].Tag, -1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(rows[1].Tag, -2);
  EXPECT_EQ(per, 0);
}

TEST(CalibrationItems, ShortActiveRowStopsTheRead) {
  SSerialBlock b(0);
  SSerialBlock shortRow(3);
  // Two bytes are too few for the 32-bit row number. The name packed ahead is kept; the item
  // packed behind is not applied.
  shortRow.Data = std::string(2, '\0');
  b.Pack({SSerialBlock(0, "T"), shortRow, SSerialBlock(1, "never read")});
  SCalibrationTable t;
  EXPECT_EQ(t.Read(b) & 2, 2);
  EXPECT_EQ(t.Name, "T");
  EXPECT_EQ(t.ItemFlags[3], 2);
  EXPECT_EQ(t.Description, "");
}

TEST(CalibrationItems, EntriesPerRowAreCappedAndCountsBounded) {
  // Entries per row 5000 gives rows of 1000 entries.
  SSerialBlock row(0);
  row.Pack({});
  SSerialBlock rows(5);
  rows.Pack({SSerialBlock(-1, int32_t{1}), SSerialBlock(-2, int32_t{5000}), row});
  SSerialBlock b(0);
  b.Pack({rows});
  SCalibrationTable t;
  t.Read(b);
  ASSERT_EQ(t.Rows.size(), 1u);
  EXPECT_EQ(t.Rows[0].size(), 1000u);

  // A row count far beyond the items that came with it is refused, not allocated.
  SSerialBlock huge(5);
  huge.Pack({SSerialBlock(-1, int32_t{100000000}), SSerialBlock(-2, int32_t{1})});
  SSerialBlock b2(0);
  b2.Pack({huge});
  SCalibrationTable u;
  EXPECT_EQ(u.Read(b2) & 2, 2);
  EXPECT_TRUE(u.Rows.empty());

  SSerialBlock fields(2);
  fields.Pack({SSerialBlock(-1, int32_t{2000000000})});
  SSerialBlock b3(0);
  b3.Pack({fields});
  SCalibrationClass c;
  c.Read(b3);
  EXPECT_TRUE(c.Fields.empty());
}

TEST(CalibrationItems, MalformedNestedItemsAreSkipped) {
  SSerialBlock entry(0);
  entry.Pack({SSerialBlock(2, "7")});
  SSerialBlock rowOut(9); // row tag past the rows
  rowOut.Pack({entry});
  SSerialBlock row0(0);
  SSerialBlock entryOut(5);
  entryOut.Pack({SSerialBlock(2, "x")});
  row0.Pack({entry, entryOut});
  SSerialBlock rows(5);
  // The misplaced row comes before the good one, so the read must pass over it and go on. With 1
  // row of 2 entries, row tag 9 and entry tag 5 are both out of range, and -7 is neither of the
  // two counts. Only the 7 lands, in entry 0.
  rows.Pack({SSerialBlock(-1, int32_t{1}), SSerialBlock(-2, int32_t{2}), rowOut, row0,
             SSerialBlock(-7, int32_t{3})});
  SSerialBlock b(0);
  b.Pack({rows});
  SCalibrationTable t;
  EXPECT_EQ(t.Read(b), 0);
  ASSERT_EQ(t.Rows.size(), 1u);
  EXPECT_EQ(Values(t.Rows[0]), (std::vector<std::string>{"7", ""}));
}
