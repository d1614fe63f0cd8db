/*
 * Keeps calibration classes, which are lists of named fields, and calibration tables, whose rows
 * hold one value per field, and moves both through tagged blocks and configuration sections. Block
 * readers set item flags that changed-only writers check, and counts under negative tags precede
 * the elements they size. The section texts are comma-joined lists that rely on EscapeCommas and
 * TakeEscapedField being exact partners. Tables depend on classes for their column count, so
 * ReadCalibrations loads the classes first and looks up each table's class before reading its
 * rows.
 */
#include "model/Calibration.h"

#include <algorithm>
#include <stdexcept>

#include "core/ParameterFileLoader.h"
#include "core/TextHelpers.h"
#include "model/ConfigKey.h"

namespace {

// Returned by value: a range-for keeps the temporary list alive for the whole loop, and the
// readers move strings out of its items.
std::vector<SSerialBlock> UnpackItems(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  return items;
}

// A count from a message may not exceed the number of items that came with it: every element
// a full write sends has an item of its own, so a larger count can only be malformed.
bool CountFits(int32_t n, const std::vector<SSerialBlock> &items) {
  // Two fields arrive with their count item as three items, so a count of 2 passes and a count of
  // 4 is refused.
  return n >= 0 && static_cast<std::size_t>(n) <= items.size();
}

// Pieces of a comma-joined text as TakeEscapedField cuts them: an empty text has none, a
// trailing comma gives a last empty piece; filled up with empty pieces to `minimum`.
std::vector<std::string> SplitEscaped(const std::string &text, int minimum) {
  std::vector<std::string> pieces;
  std::string_view rest(text);
  // TakeEscapedField returns a field even for empty text, so the loop must not start then; an
  // empty list of names would otherwise become one empty name.
  bool more = !text.empty();
  while (more)
    pieces.push_back(TakeEscapedField(rest, more));
  while (static_cast<int>(pieces.size()) < minimum)
    pieces.emplace_back();
  return pieces;
}

} // namespace

// A backslash is put before commas and backslashes: a,b\c becomes a\,b\\c. The backslash needs
// escaping too, or a text ending in one would swallow the separator that follows it.
std::string EscapeCommas(const std::string &text) {
  if (text.find_first_of(",\\") == std::string::npos)
    return text;
  std::string out;
  out.reserve(text.size() + 4);
  for (char c : text) {
    if (c == ',' || c == '\\')
      out += '\\';
    out += c;
  }
  return out;
}

// Cuts one field off the front of `rest` and reports in `more` whether a comma ended it. From
// `a\,b, c` the first call returns "a,b" with more true, the second returns "c" with more false. A
// true `more` with empty `rest` means one last empty field is still due.
std::string TakeEscapedField(std::string_view &rest, bool &more) {
  // Leading spaces are dropped, so "a, b" and "a,b" read alike.
  while (!rest.empty() && rest.front() == ' ')
    rest.remove_prefix(1);
  std::string field;
  std::size_t i = 0;
  more = false;
  for (; i < rest.size(); ++i) {
    const char c = rest[i];
    // A backslash counts as an escape only before a comma or another backslash. Elsewhere, and at
    // the end of the text, it is kept as an ordinary character.
    if (c == '\\' && i + 1 < rest.size() && (rest[i + 1] == ',' || rest[i + 1] == '\\')) {
      field += rest[++i];
    } else if (c == ',') {
      more = true;
      break;
    } else {
      field += c;
    }
  }
  // At a comma, the comma is removed as well. Without one, i equals the size, and removing i + 1
  // characters would go past the end of the view.
  rest.remove_prefix(i < rest.size() ? i + 1 : rest.size());
  return field;
}

// ---- entry ----

void SCalibrationEntry::Write(SSerialBlock &block, bool changedOnly) const {
  // With changedOnly and no flag set the block gets no items, yet the callers still send it under
  // its index.
  std::vector<SSerialBlock> items;
  if (!changedOnly || NameFlag)
    items.emplace_back(0, Name);
  if (!changedOnly || TargetFlag)
    items.emplace_back(1, Target);
  if (!changedOnly || ValueFlag)
    items.emplace_back(2, Value);
  block.Pack(items);
}

void SCalibrationEntry::Read(SSerialBlock &block) {
  // Items that are absent leave their text and flag alone, so a partial message updates the entry
  // in place.
  for (auto &it : UnpackItems(block)) {
    switch (it.Tag) {
    case 0: Name = std::move(it.Data); NameFlag = 1; break;
    case 1: Target = std::move(it.Data); TargetFlag = 1; break;
    case 2: Value = std::move(it.Data); ValueFlag = 1; break;
    default: break;
    }
  }
}

// ---- class ----

void SCalibrationClass::Write(SSerialBlock &block, bool changedOnly) const {
  std::vector<SSerialBlock> items;
  if (!changedOnly || ItemFlags[0])
    items.emplace_back(0, Name);
  if (!changedOnly || ItemFlags[1])
    items.emplace_back(1, Description);
  if (!changedOnly || ItemFlags[2]) {
    std::vector<SSerialBlock> fields;
    fields.reserve(Fields.size() + 1);
    // The count goes first because Read compares field tags with the current size. Unchanged
    // fields still get a block below, which keeps the number of items at or above the count, as
    // CountFits demands.
    fields.emplace_back(-1, static_cast<int32_t>(Fields.size()));
    for (std::size_t k = 0; k < Fields.size(); ++k) {
      SSerialBlock f(static_cast<int32_t>(k));
      Fields[k].Write(f, changedOnly);
      fields.push_back(std::move(f));
    }
    SSerialBlock item(2);
    item.Pack(fields);
    items.push_back(std::move(item));
  }
  if (!changedOnly || ItemFlags[3])
    items.emplace_back(3, ActiveTable);
  block.Pack(items);
}

int32_t SCalibrationClass::Read(SSerialBlock &block) {
  for (auto &it : UnpackItems(block)) {
    switch (it.Tag) {
    case 0: Name = std::move(it.Data); ItemFlags[0] = 1; break;
    case 1: Description = std::move(it.Data); ItemFlags[1] = 1; break;
    case 3: ActiveTable = std::move(it.Data); ItemFlags[3] = 1; break;
    case 2: {
      auto fields = UnpackItems(it);
      for (auto &f : fields) {
        if (f.Tag == -1) {
          int32_t n;
          // A refused or unreadable count leaves the old size in force, and the fields that follow
          // are then matched against that.
          if (f.GetValue(n) && CountFits(n, fields))
            Fields.resize(static_cast<std::size_t>(n));
        } else if (f.Tag >= 0 && static_cast<std::size_t>(f.Tag) < Fields.size()) {
          Fields[static_cast<std::size_t>(f.Tag)].Read(f);
        }
      }
      ItemFlags[2] = 1;
      break;
    }
    default: break;
    }
  }
  return ChangeMask;
}

// Names and targets alternate: fields X with target a and Y with target b give "X,a,Y,b". Values
// are not part of this text.
std::string SCalibrationClass::GetSettingsText() const {
  std::string text;
  for (std::size_t k = 0; k < Fields.size(); ++k) {
    if (k)
      text += ',';
    text += EscapeCommas(Fields[k].Name);
    text += ',';
    text += EscapeCommas(Fields[k].Target);
  }
  return text;
}

void SCalibrationClass::SetSettingsText(const std::string &text) {
  Fields.clear();
  // No padding here, since the text itself decides the number of fields: "X,a,Y,b" gives four
  // pieces and so two entries.
  auto pieces = SplitEscaped(text, 0);
  // A last name without a target gets an empty target.
  for (std::size_t i = 0; i < pieces.size(); i += 2) {
    SCalibrationEntry e;
    e.Name = pieces[i];
    if (i + 1 < pieces.size())
      e.Target = pieces[i + 1];
    Fields.push_back(std::move(e));
  }
}

// Assigning the mask replaces earlier bits. The flag makes the next changed-only write send the
// table name; whether such a table exists is not checked.
void SCalibrationClass::SetActiveTable(const std::string &table) {
  ActiveTable = table;
  ChangeMask = 1;
  ItemFlags[3] = 1;
}

void SCalibrationClass::WriteSection(SParameterFileLoader &file) const {
  const std::string section = "CLB_" + Name;
  file.WriteString(section, "name", Name);
  file.WriteString(section, "settings", GetSettingsText());
  file.WriteString(section, "description", Description);
}

void SCalibrationClass::ReadSection(SParameterFileLoader &file, const std::string &name) {
  const std::string section = "CLB_" + name;
  // The name comes from the caller, who needs it to find the section; the stored "name" key is not
  // read.
  Name = name;
  Description = file.ReadString(section, "description", "");
  SetSettingsText(file.ReadString(section, "settings", ""));
}

// ---- table ----

void SCalibrationTable::Write(SSerialBlock &block, bool changedOnly) const {
  std::vector<SSerialBlock> items;
  if (!changedOnly || ItemFlags[0])
    items.emplace_back(0, Name);
  if (!changedOnly || ItemFlags[1])
    items.emplace_back(1, Description);
  if (!changedOnly || ItemFlags[2])
    items.emplace_back(2, ClassName);
  if (!changedOnly || ItemFlags[3])
    items.emplace_back(3, ActiveRow);
  if (!changedOnly || ItemFlags[4])
    items.emplace_back(4, ColumnCount);
  if (!changedOnly || ItemFlags[5]) {
    // The first row sets the width for the message. With rows of 3 and 2 entries the width is 3,
    // the second row sends two entries, and the reader sizes it to three; entries beyond the width
    // are not sent.
    const std::size_t perRow = Rows.empty() ? 0 : Rows.front().size();
    std::vector<SSerialBlock> rows;
    rows.reserve(Rows.size() + 2);
    rows.emplace_back(-1, static_cast<int32_t>(Rows.size()));
    // Both sizes must precede the rows: Read drops rows beyond the current row count and resizes
    // each accepted row to the width known by then.
    rows.emplace_back(-2, static_cast<int32_t>(perRow));
    for (std::size_t r = 0; r < Rows.size(); ++r) {
      const std::size_t n = std::min(perRow, Rows[r].size());
      std::vector<SSerialBlock> entries;
      entries.reserve(n);
      for (std::size_t j = 0; j < n; ++j) {
        SSerialBlock e(static_cast<int32_t>(j));
        Rows[r][j].Write(e, changedOnly);
        entries.push_back(std::move(e));
      }
      SSerialBlock row(static_cast<int32_t>(r));
      row.Pack(entries);
      rows.push_back(std::move(row));
    }
    SSerialBlock item(5);
    item.Pack(rows);
    items.push_back(std::move(item));
  }
  block.Pack(items);
}

int32_t SCalibrationTable::Read(SSerialBlock &block) {
  for (auto &it : UnpackItems(block)) {
    switch (it.Tag) {
    case 0: Name = std::move(it.Data); ItemFlags[0] = 1; break;
    case 1: Description = std::move(it.Data); ItemFlags[1] = 1; break;
    case 2: ClassName = std::move(it.Data); ItemFlags[2] = 1; break;
    case 3:
    case 4: {
      int32_t v;
      if (!it.GetValue(v)) {
        // A number that cannot be read stops the whole read. Items applied before it stay, and the
        // caller sees bit 2 in the returned mask.
        ItemFlags[it.Tag] = 2;
        ChangeMask |= 2;
        return ChangeMask;
      }
      (it.Tag == 3 ? ActiveRow : ColumnCount) = v;
      ItemFlags[it.Tag] = 1;
      break;
    }
    case 5: {
      auto rows = UnpackItems(it);
      std::size_t perRow = 0;
      for (auto &r : rows) {
        int32_t n;
        if (r.Tag == -1) {
          if (!r.GetValue(n))
            continue;
          // Unlike an unreadable number above, a refused count only sets bit 2; reading goes on
          // with the rows the table already has.
          if (CountFits(n, rows))
            Rows.resize(static_cast<std::size_t>(n));
          else
            ChangeMask |= 2;
        } else if (r.Tag == -2) {
          // The width has no items to be checked against, as a row may send fewer entries, so it
          // is clamped to a fixed maximum before it sizes the rows.
          if (r.GetValue(n))
            perRow = static_cast<std::size_t>(std::clamp(n, 0, MaxEntriesPerRow));
        } else if (r.Tag >= 0 && static_cast<std::size_t>(r.Tag) < Rows.size()) {
          Row &row = Rows[static_cast<std::size_t>(r.Tag)];
          // Resizing keeps existing entries, so blocks with only changed items fill in over the
          // old values.
          row.resize(perRow);
          for (auto &e : UnpackItems(r))
            if (e.Tag >= 0 && static_cast<std::size_t>(e.Tag) < row.size())
              row[static_cast<std::size_t>(e.Tag)].Read(e);
        }
      }
      ItemFlags[5] = 1;
      break;
    }
    default: break;
    }
  }
  return ChangeMask;
}

void SCalibrationTable::SetClass(const SCalibrationClass &cls) {
  ClassName = cls.Name;
  // The column count must be set before SetRowCount, which gives the rows that width. The table is
  // left with a single row.
  ColumnCount = static_cast<int32_t>(cls.Fields.size());
  SetRowCount(1);
}

// Also brings existing rows to the current width: with ColumnCount 3, SetRowCount(2) leaves two
// rows of three entries. A negative count is taken as 0.
void SCalibrationTable::SetRowCount(int32_t n) {
  Rows.resize(static_cast<std::size_t>(std::max(n, 0)));
  const std::size_t cols = static_cast<std::size_t>(std::max(ColumnCount, 0));
  for (auto &row : Rows)
    if (row.size() != cols)
      row.resize(cols);
}

void SCalibrationTable::SetRowText(const std::string &text, uint32_t index) {
  const std::size_t cols = static_cast<std::size_t>(std::max(ColumnCount, 0));
  // Missing rows up to the index are added with empty entries: index 4 on a table of one row adds
  // four.
  while (Rows.size() < static_cast<std::size_t>(index) + 1)
    Rows.emplace_back(cols);
  // Padding to the column count makes columns missing from the text empty instead of leaving their
  // old values. Pieces beyond the row's width are ignored.
  auto pieces = SplitEscaped(text, static_cast<int>(cols));
  Row &row = Rows[index];
  for (std::size_t k = 0; k < row.size() && k < pieces.size(); ++k)
    row[k].Value = pieces[k];
}

// An index outside the table throws std::out_of_range, whereas GetRowText returns an empty text
// for it.
SCalibrationTable::Row &SCalibrationTable::GetRow(uint32_t index) { return Rows.at(index); }

std::string SCalibrationTable::GetRowText(uint32_t index) const {
  if (index >= Rows.size())
    return "";
  std::string text;
  const Row &row = Rows[index];
  for (std::size_t k = 0; k < row.size(); ++k) {
    if (k)
      text += ',';
    text += EscapeCommas(row[k].Value);
  }
  return text;
}

void SCalibrationTable::SetActiveRow(int32_t row) {
  ActiveRow = row;
  ChangeMask = 1;
  ItemFlags[3] = 1;
}

void SCalibrationTable::WriteSection(SParameterFileLoader &file) const {
  const std::string section = "CTBL_" + Name;
  // ReadCalibrations reads this key before it builds the table, to find the class. The column
  // count is not stored, as it follows from that class.
  file.WriteString(section, "class", ClassName);
  file.WriteString(section, "name", Name);
  file.WriteString(section, "nset", std::to_string(Rows.size()));
  for (std::size_t i = 0; i < Rows.size(); ++i)
    file.WriteString(section, "set" + std::to_string(i), GetRowText(static_cast<uint32_t>(i)));
  file.WriteString(section, "description", Description);
}

void SCalibrationTable::ReadSection(SParameterFileLoader &file, const std::string &name,
                                    const SCalibrationClass &cls) {
  const std::string section = "CTBL_" + name;
  Name = name;
  ClassName = cls.Name;
  Description = file.ReadString(section, "description", "");
  // Needed before the rows are read, because SetRowText takes its width from ColumnCount. It also
  // creates the first row, so a count of 0 still leaves one row.
  SetClass(cls);
  const int n = ReadListCount(file, section, "nset");
  for (int i = 0; i < n; ++i)
    SetRowText(file.ReadString(section, "set" + std::to_string(i), ""), static_cast<uint32_t>(i));
}

// ---- configuration sections ----

void ReadCalibrations(SParameterFileLoader &file, SCalibrationClassMap &classes,
                      SCalibrationTableMap &tables) {
  // Both maps are replaced, not merged. If a name is listed twice, the later reading takes the
  // place of the earlier one.
  classes.clear();
  std::vector<std::string> names =
      SplitEscaped(file.ReadString("spectrometer", "calibrations", ""), 0);
  for (const auto &name : names) {
    SCalibrationClass cls;
    cls.ReadSection(file, name);
    classes[name] = std::move(cls);
  }
  tables.clear();
  names = SplitEscaped(file.ReadString("spectrometer", "cal_tables", ""), 0);
  for (const auto &name : names) {
    const std::string className = file.ReadString("CTBL_" + name, "class", "");
    auto cls = classes.find(className);
    // Without its class a table has no column count to read rows by, so it is left out.
    if (cls == classes.end())
      continue;
    SCalibrationTable table;
    table.ReadSection(file, name, cls->second);
    tables[name] = std::move(table);
  }
}

void WriteCalibrations(SParameterFileLoader &file, const SCalibrationClassMap &classes,
                       const SCalibrationTableMap &tables) {
  // The lists are built from the map keys, while sections are named after the Name members. The
  // two must agree, since ReadCalibrations looks up sections by the listed names.
  std::string names;
  for (const auto &[name, cls] : classes) {
    cls.WriteSection(file);
    if (!names.empty())
      names += ',';
    names += EscapeCommas(name);
  }
  file.WriteString("spectrometer", "calibrations", names);
  names.clear();
  for (const auto &[name, table] : tables) {
    table.WriteSection(file);
    if (!names.empty())
      names += ',';
    names += EscapeCommas(name);
  }
  file.WriteString("spectrometer", "cal_tables", names);
}
