// The data list: a paged list of data sets (a number and a name or file name per row) that the
// operator pages through, sorts by name or file name, selects one entry of, and marks entries
// of with numbered colours. The main window's buffer page holds one; the view ports' data
// chooser builds another whose marks pick the traces. The frame owns its entries, not the
// objects they refer to.
#pragma once
#include "platform/rtl/CriticalSection.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One entry. A Name of "---" makes a separator: drawn as a dashed double line, never selected.
struct SDataListItem {
  std::string Name;
  std::string FileName;
  std::string Description; // the list's hint while the entry is selected
  int32_t Position = 0;    // index in arrival order, set by the list
  int32_t Mark = 0;        // 0 none, k the colour of mark k
  void *Data = nullptr;    // the owner's object, not owned

  bool IsSeparator() const { return Name == "---"; }
};

// The list's own drawing control: one page of the shown entries in cells of RowHeight rows,
// Columns columns. Selected is a cell of the page (-1 none).
class SSpecialGrid : public TCustomControl {
public:
  explicit SSpecialGrid(TComponent *owner);

  int Columns = 1;
  int RowHeight = 22;
  int TopIndex = 0;
  int Selected = -1;
  int DisplayMode = 0;
  const std::vector<SDataListItem *> *Shown = nullptr;
  const std::vector<TColor> *Colors = nullptr;
  std::function<void()> OnSelection; // the selected cell changed
  std::function<void()> OnItem;      // a click or arrow key: the hint follows the selection

  int RowsPerColumn() const;
  int PageSize() const;
  // Entries on the current page: min(page size, shown entries after TopIndex).
  int EntriesOnPage() const;
  TRect CellRect(int cell) const;
  // The entry in a cell of the page, or null past the entries.
  SDataListItem *EntryAt(int cell) const;
  void Select(int cell);
  // Draws the entry numbered `number` (from 1) in its cell.
  virtual void DrawItem(int number, const SDataListItem &item, int cell);

protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyDown(uint16_t &key, TShiftState shift) override;
};

class TDataListBox : public TFrame {
public:
  using SItem = SDataListItem;

  explicit TDataListBox(TComponent *owner);
  ~TDataListBox() override;

  // Appends a copy of the entry (its Position is set here); returns its index.
  int32_t AddItem(const SItem &source);
  void Clear();
  int Count() const { return static_cast<int>(AllItems.size()); }
  SItem *Item(int i) const { return i >= 0 && i < Count() ? AllItems[std::size_t(i)].get() : nullptr; }
  // Colours: entry 0 the text of unmarked entries, k that of mark k.
  void SetColorCount(int n);
  void SetColor(int k, TColor colour);
  void UpdateToolButtons();
  // Marked entries in arrival order; -1 after the last.
  int FirstMarked() const { return NextMarked(-1); }
  int NextMarked(int after) const;

  int32_t SelectedPosition() const { return selectedPosition_; }
  // Selects the entry at that arrival index, turning to its page (-1 or outside: none).
  void SetSelectedPosition(int32_t position);
  void SetHeadCount(int n) { headCount_ = n; }
  int SortMode() const { return sortMode_; }
  void SetSortMode(int mode);

  // Page buttons.
  void ButtonHomeClick(TObject *sender);
  void ButtonLeftClick(TObject *sender);
  void ButtonRightClick(TObject *sender);
  void ButtonEndClick(TObject *sender);
  int LastPage() const;

  TNotifyEvent OnSelect; // after the selection changed; sender the grid

  std::vector<std::unique_ptr<SItem>> AllItems;
  std::vector<SItem *> ShownItems;
  std::vector<TColor> Colors{0};
  std::vector<TSpeedButton *> ToolButtons;

  TPanel *PanelNavigation = nullptr, *PanelTools = nullptr;
  TSpeedButton *ButtonHome = nullptr, *ButtonLeft = nullptr, *ButtonRight = nullptr, *ButtonEnd = nullptr,
               *ButtonPin = nullptr, *ButtonSortNone = nullptr, *ButtonSortFNone = nullptr,
               *ButtonSortName = nullptr, *ButtonSortFileName = nullptr;
  TEdit *EditPage = nullptr;
  SSpecialGrid *Grid = nullptr;

private:
  void LayoutNavigation();
  void RebuildShown();
  // A new TopIndex: the selected cell is kept inside the page's entries (none on an empty page)
  // and the selection handler runs, so the highlight and SelectedPosition agree.
  void TurnTo(int topIndex, int page);
  void GridSelected();
  void GridItem();
  void ColorButtonClick(int j);
  void UpdateButtonStates();
  TCriticalSection lock_;
  int sortMode_ = 0;
  int headCount_ = 0;
  int32_t selectedPosition_ = -1;
};
