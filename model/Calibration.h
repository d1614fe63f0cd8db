// Calibration model: classes (named columns with targets), tables of value rows, their item
// and text forms, and the configuration sections they are stored in.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/SerialBlock.h"

class SParameterFileLoader;

// One cell: a class field (name and target) or a table value.
struct SCalibrationEntry {
  std::string Name;   // column name (class fields)
  std::string Target; // where the column's value goes (class fields)
  std::string Value;  // the cell's value (table cells)
  int32_t NameFlag = 0, TargetFlag = 0, ValueFlag = 0;

  void Write(SSerialBlock &block, bool changedOnly) const;
  void Read(SSerialBlock &block);
};

class SCalibrationClass {
public:
  std::vector<SCalibrationEntry> Fields;
  std::string Name;
  std::string Description;
  std::string ActiveTable;
  int32_t ChangeMask = 0;
  int32_t ItemFlags[4] = {0, 0, 0, 0}; // name, description, fields, active table

  SCalibrationClass() = default;
  SCalibrationClass(const std::string &name, const std::string &description)
      : Name(name), Description(description) {}

  void Write(SSerialBlock &block, bool changedOnly) const;
  int32_t Read(SSerialBlock &block);

  // "name,target,name,target..."; commas inside a name or target are written as "\,".
  std::string GetSettingsText() const;
  void SetSettingsText(const std::string &text);
  void SetActiveTable(const std::string &table);

  // "CLB_" + name: "name", "settings", "description".
  void WriteSection(SParameterFileLoader &file) const;
  void ReadSection(SParameterFileLoader &file, const std::string &name);
};

class SCalibrationTable {
public:
  using Row = std::vector<SCalibrationEntry>;
  static constexpr int32_t MaxEntriesPerRow = 1000;

  std::vector<Row> Rows;
  std::string ClassName;
  std::string Name;
  std::string Description;
  int32_t ColumnCount = 0;
  int32_t ActiveRow = -1;
  int32_t ChangeMask = 0; // 1 active row set through the model, 2 a read failed
  int32_t ItemFlags[6] = {0, 0, 0, 0, 0, 0}; // name, description, class, active row, columns, rows

  SCalibrationTable() = default;
  SCalibrationTable(const std::string &name, const std::string &className,
                    const std::string &description)
      : ClassName(className), Name(name), Description(description) {}

  void Write(SSerialBlock &block, bool changedOnly) const;
  int32_t Read(SSerialBlock &block);

  void SetClass(const SCalibrationClass &cls);
  void SetRowCount(int32_t n);
  void SetRowText(const std::string &text, uint32_t index);
  Row &GetRow(uint32_t index); // throws std::out_of_range past the last row
  std::string GetRowText(uint32_t index) const;
  void SetActiveRow(int32_t row);

  // "CTBL_" + name: "class", "name", "nset", "set0".., "description". The read binds the table
  // to `cls` before the rows are read.
  void WriteSection(SParameterFileLoader &file) const;
  void ReadSection(SParameterFileLoader &file, const std::string &name,
                   const SCalibrationClass &cls);
};

using SCalibrationClassMap = std::map<std::string, SCalibrationClass>;
using SCalibrationTableMap = std::map<std::string, SCalibrationTable>;

// The calibration part of a configuration file: keys "calibrations" and "cal_tables" of section
// "spectrometer" (names joined by ",", escaped as EscapeCommas does) and one section per class
// and table. A table whose class is missing is left out.
void ReadCalibrations(SParameterFileLoader &file, SCalibrationClassMap &classes,
                      SCalibrationTableMap &tables);
void WriteCalibrations(SParameterFileLoader &file, const SCalibrationClassMap &classes,
                       const SCalibrationTableMap &tables);

// Text-form helpers shared with the other comma-joined configuration values. A comma inside a
// text is written "\," and a backslash "\\", so that every text reads back, a folder ending in
// a backslash included; a backslash before anything else reads as written, so texts stored
// without escapes read as before.
std::string EscapeCommas(const std::string &text);
// Cuts the next field off `rest`: leading blanks dropped, up to the first comma that is not
// escaped; `more` tells whether a comma ended it.
std::string TakeEscapedField(std::string_view &rest, bool &more);
