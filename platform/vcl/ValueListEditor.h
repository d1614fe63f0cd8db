// The key and value list of the GUI toolkit layer: a two-column string grid with a title row,
// one row per key (the key column is fixed, only values are edited in place), keys unique.
// OnValidate reports a value the user changed, once the edit ends (Enter, another cell, or the
// editor losing the focus).
#pragma once
#include "platform/vcl/Grids.h"

#include <functional>
#include <string>

using TOnValidateEvent =
    std::function<void(TObject *sender, int col, int row, const std::string &key, const std::string &value)>;

class TValueListEditor : public TStringGrid {
public:
  explicit TValueListEditor(TComponent *owner);
  ~TValueListEditor() override;

  // The two captions of the title row ("Key", "Value" at first).
  void SetTitleCaptions(const std::string &key, const std::string &value);
  // Removes every key row.
  void Clear();
  // One "name=value" line as a row at the end (the text after the first "=" is the value; a
  // line without "=" is a key with an empty value). A key already listed gets the value.
  void AddLine(const std::string &line);
  // Appends a row, or replaces the value of the key's row when the key is listed.
  void InsertRow(const std::string &key, const std::string &value);
  // The number of key rows.
  int KeyCount() const { return RowCount() - 1; }
  // The key of a grid row (1 .. KeyCount()); empty for the title row and outside the rows.
  std::string Keys(int row) const;
  // The value of the key's row; empty when the key is not listed.
  std::string Values(const std::string &key) const;
  void SetValues(const std::string &key, const std::string &value);
  // The grid row of the key, or -1.
  int FindRow(const std::string &key) const;
  // The grid row under a point of the control: -1 outside every row (the title row is row 0).
  int RowAt(int x, int y) const;

  TOnValidateEvent OnValidate;

protected:
  void CurrentChanged() override;
  void KeyDown(uint16_t &key, TShiftState shift) override;
  void DoExit() override;

private:
  // Runs OnValidate for the cell being edited when its text changed since it became current.
  void CheckValidate();
  void TakeSnapshot();
  int shownCol_ = -1, shownRow_ = -1;
  std::string shownText_;
  bool validating_ = false;
};
