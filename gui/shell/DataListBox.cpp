/*
 * Keeps a list of entries and shows it one page at a time in a grid with page, sort and
 * colour-mark buttons. AllItems owns the entries in arrival order, while ShownItems holds pointers
 * to them in display order and is what the grid draws; RebuildShown must run after entries are
 * added or removed. The selection exists twice, as a cell of the current page in the grid and as
 * an arrival index in the frame. SSpecialGrid::Select ties them together: it sets the cell, and
 * its callback updates the index and then tells the outside listener.
 */
#include "gui/shell/DataListBox.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {

constexpr TColor kMarkedBackground = 7859967; // light yellow

// A colour-mark button: a square of its colour, or the cross that clears every mark.
class SColorButton : public TSpeedButton {
public:
  SColorButton(TComponent *owner, bool cross, TColor colour)
      : TSpeedButton(owner), cross_(cross), colour_(colour) {}

protected:
  void Paint() override {
    TSpeedButton::Paint();
    TCanvas *c = Canvas();
    // A pressed button draws its picture one pixel further right and down.
    const int o = Down() ? 1 : 0;
    c->Brush = TBrush{clWindow, bsSolid};
    c->FillRect({2 + o, 2 + o, 18 + o, 18 + o});
    if (cross_) {
      c->Pen = TPen{clBlack, 2, psSolid, pmCopy};
      c->MoveTo(4 + o, 4 + o);
      c->LineTo(12 + o, 12 + o);
      c->MoveTo(4 + o, 12 + o);
      c->LineTo(12 + o, 4 + o);
    } else {
      c->Pen = TPen{clBlack, 1, psSolid, pmCopy};
      c->Brush = TBrush{colour_, bsSolid};
      c->Rectangle(4 + o, 4 + o, 12 + o, 12 + o);
    }
  }

private:
  bool cross_;
  TColor colour_;
};

TSpeedButton *NavButton(TDataListBox *owner, TWinControl *parent, const char *name, const char *caption,
                        const char *hint) {
  auto *b = new TSpeedButton(owner);
  b->SetName(name);
  b->SetParent(parent);
  b->SetCaption(caption);
  b->SetBounds(0, 2, 18, 22);
  b->SetHint(hint);
  b->SetShowHint(true);
  return b;
}

} // namespace

// ---- the grid ----

SSpecialGrid::SSpecialGrid(TComponent *owner) : TCustomControl(owner) {
  SetColor(clWindow);
  SetTabStop(true);
}

// At least one row, so that a list not laid out yet (a hidden page) still selects.
int SSpecialGrid::RowsPerColumn() const { return std::max(1, Height() / std::max(1, RowHeight)); }

// A page fills column after column, so 10 rows and 2 columns hold 20 entries.
int SSpecialGrid::PageSize() const { return RowsPerColumn() * Columns; }

int SSpecialGrid::EntriesOnPage() const {
  const int n = Shown ? int(Shown->size()) : 0;
  // With 25 entries, pages of 10 and TopIndex 20 this is 5. The clamp gives 0 when TopIndex lies
  // past the end, as it can after the list shrinks.
  return std::clamp(n - TopIndex, 0, PageSize());
}

// Cells run down the columns. With 10 rows, 2 columns, a width of 200 and rows of 22, cell 13 is
// column 1, row 3, giving the rectangle 100, 66, 200, 87. Cells outside the page give an empty
// rectangle, which DrawItem skips.
TRect SSpecialGrid::CellRect(int cell) const {
  const int rows = RowsPerColumn();
  if (rows <= 0 || cell < 0 || Columns <= 0)
    return {};
  const int column = cell / rows, row = cell % rows;
  if (column >= Columns)
    return {};
  const int w = Width() / Columns;
  return {w * column, RowHeight * row, w * (column + 1), RowHeight * (row + 1) - 1};
}

SDataListItem *SSpecialGrid::EntryAt(int cell) const {
  if (!Shown || cell < 0 || cell >= EntriesOnPage())
    return nullptr;
  const std::size_t at = std::size_t(TopIndex + cell);
  return at < Shown->size() ? (*Shown)[at] : nullptr;
}

// Does not check the cell, so callers pass a valid one or -1. Selected is set before the callback
// because the frame's handler reads it. The callback runs even if the cell is unchanged, which the
// frame relies on when a page turn puts another entry in the same cell.
void SSpecialGrid::Select(int cell) {
  Selected = cell;
  if (OnSelection)
    OnSelection();
  Invalidate();
}

void SSpecialGrid::Paint() {
  TCanvas *c = Canvas();
  const int shown = EntriesOnPage();
  for (int cell = 0; cell < shown; ++cell)
    if (const SDataListItem *e = EntryAt(cell))
      DrawItem(TopIndex + cell + 1, *e, cell);
  // Below the last drawn row of each column: the control's colour.
  const int rows = RowsPerColumn();
  const int w = Width() / std::max(1, Columns);
  c->Brush = TBrush{Color(), bsSolid};
  for (int column = 0; column < Columns; ++column) {
    // With 13 entries on a page of 10 rows, column 0 has 10 drawn rows and column 1 has 3, so the
    // second is filled from y = 66 down.
    const int drawn = std::clamp(shown - column * rows, 0, rows);
    c->FillRect({w * column, RowHeight * drawn, w * (column + 1), Height()});
  }
}

void SSpecialGrid::DrawItem(int number, const SDataListItem &item, int cell) {
  const TRect r = CellRect(cell);
  if (r.Width() <= 0)
    return;
  TCanvas *c = Canvas();
  if (item.IsSeparator()) {
    c->Brush = TBrush{Color(), bsSolid};
    c->FillRect(r);
    c->Pen = TPen{clBlack, 1, psDash, pmCopy};
    const int y = (r.Top + r.Bottom) / 2;
    // Two lines one pixel apart make the double line.
    for (int dy : {0, 1}) {
      c->MoveTo(r.Left - 5, y + dy);
      c->LineTo(r.Right - 5, y + dy);
    }
    return;
  }
  // The display mode is the frame's sort mode: 1 and 3 are the unsorted and sorted file name
  // modes, the others show the name.
  const bool fileName = DisplayMode == 1 || DisplayMode == 3;
  char prefix[16];
  // The number is padded to two places so that names line up: 7 gives "7" and two blanks, 12 gives
  // "12" and one. Any 32-bit int fits the buffer.
  std::snprintf(prefix, sizeof prefix, "%-2d ", number);
  const std::string text = prefix + (fileName ? item.FileName : item.Name);
  const bool marked = item.Mark != 0;
  c->Font = *Font();
  c->Font.Style = marked ? fsBold : 0;
  // A mark without an entry in Colors falls back to black instead of reading past the vector.
  c->Font.Color = Colors && item.Mark >= 0 && std::size_t(item.Mark) < Colors->size() ? (*Colors)[std::size_t(item.Mark)]
                                                                                     : clBlack;
  c->Brush = TBrush{marked ? kMarkedBackground : Color(), bsSolid};
  c->FillRect(r);
  // Text is drawn over the background just filled, without painting its own.
  c->Brush.Style = bsClear;
  const int width = c->TextWidth(text);
  if (width > r.Width() - 4) {
    // Head, "...", tail: the start and the end of a long name stay readable.
    const int dots = c->TextWidth("...") + 4;
    c->TextRect({r.Left + 2, r.Top, r.Left + 42, r.Bottom}, r.Left + 2, r.Top + 5, text);
    c->TextRect({r.Left + 42, r.Top, r.Left + 42 + dots, r.Bottom}, r.Left + 44, r.Top + 5, "...");
    // The whole text is drawn again, shifted left so that its end meets the right margin, and
    // clipped to the space after the dots. In a cell from 0 to 200, a text 300 wide starts at -102
    // and ends at 198.
    c->TextRect({r.Left + 42 + dots, r.Top, r.Right - 2, r.Bottom}, r.Right - 2 - width, r.Top + 5, text);
  } else {
    c->TextOut(r.Left + 2, r.Top + 5, text);
  }
  if (cell == Selected) {
    c->Pen = TPen{clBlack, 1, psDot, pmCopy};
    c->Brush.Style = bsClear;
    c->Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  }
}

// A left click selects the entry under the mouse, while other buttons leave the selection alone.
// OnItem runs for any button unless a left click met a separator or an empty list, so clicking the
// selected entry still refreshes the hint.
void SSpecialGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  SetFocus();
  TCustomControl::MouseDown(button, shift, x, y);
  bool ignored = false;
  if (button == mbLeft) {
    const int rows = RowsPerColumn(), count = EntriesOnPage();
    if (!Shown || Shown->empty() || rows <= 0 || count == 0) {
      ignored = true;
    } else {
      const int row = std::min(std::max(0, y) / RowHeight, rows - 1);
      const int column = std::max(0, x) / std::max(1, Width() / std::max(1, Columns));
      // With 10 rows of 22 and columns 100 wide, a click at 150, 70 is column 1, row 3, cell 13.
      // The limit sends clicks past the last entry to that entry, and also catches the few pixels
      // that dividing the width leaves over at the right edge.
      int cell = std::min(column * rows + row, count - 1);
      const SDataListItem *e = EntryAt(cell);
      if (!e || e->IsSeparator())
        ignored = true;
      else if (cell != Selected)
        Select(cell);
    }
  }
  if (!ignored && OnItem)
    OnItem();
}

// Left acts as up and right as down, one entry at a time; the keys stay within the current page.
// OnItem follows an arrow key even when the selection could not move.
void SSpecialGrid::KeyDown(uint16_t &key, TShiftState shift) {
  auto separator = [this](int cell) {
    const SDataListItem *e = EntryAt(cell);
    return !e || e->IsSeparator();
  };
  if (key == VK_LEFT || key == VK_UP) {
    if (Selected > 0) {
      int cell = Selected - 1;
      while (cell > 0 && separator(cell))
        --cell;
      // The walk stops at cell 0 without testing it, so a page that starts with a separator needs
      // this second check.
      if (!separator(cell))
        Select(cell);
    }
  } else if (key == VK_RIGHT || key == VK_DOWN) {
    const int bound = EntriesOnPage();
    // With nothing selected this starts at cell 0, so a down key picks the first entry that can be
    // selected.
    int cell = Selected + 1;
    while (cell < bound && separator(cell))
      ++cell;
    if (cell < bound)
      Select(cell);
  } else {
    TCustomControl::KeyDown(key, shift);
    return;
  }
  if (OnItem)
    OnItem();
}

// ---- the frame ----

TDataListBox::TDataListBox(TComponent *owner) : TFrame(owner) {
  PanelNavigation = new TPanel(this);
  PanelNavigation->SetName("PanelNavigation");
  PanelNavigation->SetParent(this);
  PanelNavigation->SetHeight(24);
  PanelNavigation->SetAlign(alBottom);
  PanelNavigation->SetBevelOuter(bvNone);
  ButtonHome = NavButton(this, PanelNavigation, "ButtonHome", "|<", "First page");
  ButtonLeft = NavButton(this, PanelNavigation, "ButtonLeft", "<", "Previous page");
  ButtonRight = NavButton(this, PanelNavigation, "ButtonRight", ">", "Next page");
  ButtonEnd = NavButton(this, PanelNavigation, "ButtonEnd", ">|", "Last page");
  ButtonPin = NavButton(this, PanelNavigation, "ButtonPin", "o", "Pin");
  ButtonSortNone = NavButton(this, PanelNavigation, "ButtonSortNone", "N", "Name. Not sorted");
  ButtonSortFNone = NavButton(this, PanelNavigation, "ButtonSortFNone", "F", "Filename. Not sorted");
  ButtonSortName = NavButton(this, PanelNavigation, "ButtonSortName", "Na", "Sorted by name");
  ButtonSortFileName = NavButton(this, PanelNavigation, "ButtonSortFileName", "Fa", "Sorted by filename");
  const int lefts[] = {2, 25, 45, 65, 85};
  TSpeedButton *left[] = {ButtonPin, ButtonSortNone, ButtonSortFNone, ButtonSortName, ButtonSortFileName};
  for (int i = 0; i < 5; ++i)
    left[i]->SetLeft(lefts[i]);
  // Mode 0 is the first button after the pin. Sharing one group index makes the four buttons
  // exclusive, so one stays down.
  for (int mode = 0; mode < 4; ++mode) {
    TSpeedButton *b = left[mode + 1];
    b->SetGroupIndex(46);
    b->OnClick = [this, mode](TObject *) { SetSortMode(mode); };
  }
  ButtonSortNone->SetDown(true);
  EditPage = new TEdit(this);
  EditPage->SetName("EditPage");
  EditPage->SetParent(PanelNavigation);
  EditPage->SetBounds(0, 2, 40, 22);
  EditPage->SetReadOnly(true);
  EditPage->SetText("1");
  ButtonHome->OnClick = [this](TObject *s) { ButtonHomeClick(s); };
  ButtonLeft->OnClick = [this](TObject *s) { ButtonLeftClick(s); };
  ButtonRight->OnClick = [this](TObject *s) { ButtonRightClick(s); };
  ButtonEnd->OnClick = [this](TObject *s) { ButtonEndClick(s); };
  PanelNavigation->OnResize = [this](TObject *) { LayoutNavigation(); };

  PanelTools = new TPanel(this);
  PanelTools->SetName("PanelTools");
  PanelTools->SetParent(this);
  PanelTools->SetWidth(24);
  PanelTools->SetAlign(alLeft);
  PanelTools->SetBevelOuter(bvNone);
  PanelTools->SetVisible(false);

  Grid = new SSpecialGrid(this);
  Grid->SetName("Grid");
  Grid->SetParent(this);
  Grid->SetAlign(alClient);
  Grid->SetShowHint(true);
  // The grid reads the frame's own vectors through these pointers, so they must be changed in
  // place; no copy has to be kept in step.
  Grid->Shown = &ShownItems;
  Grid->Colors = &Colors;
  Grid->OnSelection = [this] { GridSelected(); };
  Grid->OnItem = [this] { GridItem(); };
  LayoutNavigation();
}

TDataListBox::~TDataListBox() = default;

// The page controls stick to the right edge: at a width of 300 they stand at 180, 200, 220, 260
// and 280.
void TDataListBox::LayoutNavigation() {
  const int r = PanelNavigation->Width();
  ButtonHome->SetLeft(r - 120);
  ButtonLeft->SetLeft(r - 100);
  EditPage->SetLeft(r - 80);
  ButtonRight->SetLeft(r - 40);
  ButtonEnd->SetLeft(r - 20);
}

// Copies the fields but not the object behind Data, which stays the caller's. If nothing is
// selected, the first selectable entry on the page becomes selected, so OnSelect can run before
// this returns.
int32_t TDataListBox::AddItem(const SItem &source) {
  {
    std::lock_guard<TCriticalSection> l(lock_);
    auto e = std::make_unique<SItem>();
    e->Name = source.Name;
    e->FileName = source.FileName;
    e->Description = source.Description;
    e->Mark = source.Mark;
    e->Data = source.Data;
    AllItems.push_back(std::move(e));
  }
  RebuildShown();
  if (Grid->Selected < 0 && !ShownItems.empty()) {
    // The first selectable cell of the page.
    for (int cell = 0; cell < Grid->EntriesOnPage(); ++cell)
      if (!Grid->EntryAt(cell)->IsSeparator()) {
        Grid->Select(cell);
        break;
      }
  }
  Grid->Invalidate();
  UpdateToolButtons();
  return Count() - 1;
}

void TDataListBox::Clear() {
  {
    std::lock_guard<TCriticalSection> l(lock_);
    // The plain pointers go before the entries they point to.
    ShownItems.clear();
    AllItems.clear();
  }
  RebuildShown();
  Grid->TopIndex = 0;
  // The selection is reset directly rather than through Select, so OnSelect does not run.
  Grid->Selected = -1;
  selectedPosition_ = -1;
  EditPage->SetText("1");
  Grid->Invalidate();
  UpdateButtonStates();
}

// Renumbers the entries and builds the display order afresh, so going back to an unsorted mode
// restores arrival order.
void TDataListBox::RebuildShown() {
  ShownItems.clear();
  for (std::size_t i = 0; i < AllItems.size(); ++i) {
    AllItems[i]->Position = int32_t(i);
    ShownItems.push_back(AllItems[i].get());
  }
  if (sortMode_ == 2 || sortMode_ == 3) {
    const bool byName = sortMode_ == 2;
    // The first headCount_ entries stay on top in arrival order: with a count of 2 and 5 entries,
    // only the last 3 are sorted. The minimum keeps the start within a shorter list.
    const auto head = ShownItems.begin() + std::min<std::ptrdiff_t>(headCount_, std::ptrdiff_t(ShownItems.size()));
    // The stable sort leaves equal names in arrival order. The comparison is by character code, so
    // "B" comes before "a".
    std::stable_sort(head, ShownItems.end(), [byName](const SItem *a, const SItem *b) {
      return byName ? a->Name < b->Name : a->FileName < b->FileName;
    });
  }
}

void TDataListBox::SetSortMode(int mode) {
  sortMode_ = mode;
  RebuildShown();
  Grid->DisplayMode = mode;
  // The selected data set stays selected wherever sorting put it.
  SetSelectedPosition(selectedPosition_);
  Grid->Invalidate();
}

int TDataListBox::LastPage() const {
  const int p = Grid->PageSize(), n = int(ShownItems.size());
  // Pages count from 0: with 10 per page, 20 entries end on page 1 and 21 on page 2.
  return n > 0 && p > 0 ? (n - 1) / p : 0;
}

// The selection keeps its cell number, not its entry. With cell 7 selected, turning to a last page
// of 5 entries selects cell 4.
void TDataListBox::TurnTo(int topIndex, int page) {
  Grid->TopIndex = topIndex;
  EditPage->SetText(std::to_string(page + 1));
  const int count = Grid->EntriesOnPage();
  int cell = std::min(Grid->Selected, count - 1);
  while (cell >= 0 && Grid->EntryAt(cell)->IsSeparator())
    --cell;
  // If only separators lie at or before that cell, the search goes forward from the top of the
  // page. A list with no selection stays without one.
  if (cell < 0 && count > 0 && Grid->Selected >= 0)
    for (cell = 0; cell < count && Grid->EntryAt(cell)->IsSeparator(); ++cell) {
    }
  if (cell >= count)
    cell = -1;
  Grid->Select(cell);
}

void TDataListBox::ButtonHomeClick(TObject *) { TurnTo(0, 0); }

void TDataListBox::ButtonLeftClick(TObject *) {
  const int p = std::max(1, Grid->PageSize());
  const int top = std::max(0, Grid->TopIndex - p);
  TurnTo(top, top / p);
}

void TDataListBox::ButtonRightClick(TObject *) {
  const int p = std::max(1, Grid->PageSize());
  // Dividing TopIndex by the current page size brings the page back to a multiple of it after a
  // resize: top 10 with pages of 8 leads to page 2, top 16.
  const int page = std::min(LastPage(), Grid->TopIndex / p + 1);
  TurnTo(p * page, page);
}

void TDataListBox::ButtonEndClick(TObject *) {
  const int p = std::max(1, Grid->PageSize());
  TurnTo(p * LastPage(), LastPage());
}

// Translates an arrival index into a place in the current display order. Separators do not match,
// so asking for one clears the selection, and that path does not run OnSelect.
void TDataListBox::SetSelectedPosition(int32_t position) {
  int at = -1;
  for (std::size_t i = 0; i < ShownItems.size(); ++i)
    if (ShownItems[i]->Position == position && !ShownItems[i]->IsSeparator())
      at = int(i);
  if (at < 0) {
    Grid->Selected = -1;
    selectedPosition_ = -1;
    Grid->Invalidate();
    return;
  }
  const int p = Grid->PageSize();
  // The page turns only if the entry lies outside it. Place 23 with pages of 10 gives top 20, page
  // text "3" and cell 3.
  if (p > 0 && (at < Grid->TopIndex || at >= Grid->TopIndex + p)) {
    Grid->TopIndex = (at / p) * p;
    EditPage->SetText(std::to_string(at / p + 1));
  }
  Grid->Select(at - Grid->TopIndex);
}

// The arrival index is updated before OnSelect, so a listener that asks for SelectedPosition gets
// the new value.
void TDataListBox::GridSelected() {
  if (const SItem *e = Grid->EntryAt(Grid->Selected))
    selectedPosition_ = e->Position;
  else
    selectedPosition_ = -1;
  if (OnSelect)
    OnSelect(Grid);
}

// With no selection the previous hint stays.
void TDataListBox::GridItem() {
  if (const SItem *e = Item(selectedPosition_))
    Grid->SetHint(e->Description);
}

// Pass the last result back in to walk the marks: for marks 0, 2, 0, 1 the calls give 1, then 3,
// then -1.
int TDataListBox::NextMarked(int after) const {
  for (int i = std::max(-1, after) + 1; i < Count(); ++i)
    if (AllItems[std::size_t(i)]->Mark != 0)
      return i;
  return -1;
}

void TDataListBox::SetColorCount(int n) {
  // One more than n, since entry 0 is for unmarked entries. Colours already set are kept, and new
  // ones start at 0.
  Colors.resize(std::size_t(std::max(0, n)) + 1, 0);
  PanelTools->SetVisible(n != 0);
}

// Here k counts from 0, so k = 0 sets the colour of mark 1 and k = -1 that of unmarked entries.
// Other values out of range are ignored.
void TDataListBox::SetColor(int k, TColor colour) {
  if (k + 1 >= 0 && std::size_t(k + 1) < Colors.size())
    Colors[std::size_t(k + 1)] = colour;
}

// Rebuilds the buttons from Colors. Three mark colours give buttons 0 to 2 for marks 1 to 3 and
// button 3 as the cross. Each button copies its colour, so a later SetColor shows on it only after
// another call.
void TDataListBox::UpdateToolButtons() {
  for (TSpeedButton *b : ToolButtons)
    delete b;
  ToolButtons.clear();
  const int count = int(Colors.size());
  for (int j = 0; j < count; ++j) {
    const bool cross = j == count - 1;
    auto *b = new SColorButton(this, cross, cross ? clBlack : Colors[std::size_t(j + 1)]);
    b->SetParent(PanelTools);
    b->SetBounds(2, 22 * j + 2, 20, 20);
    // Each button has a group of its own and may be up, so the buttons switch independently of
    // each other.
    b->SetGroupIndex(200 + j);
    b->SetAllowAllUp(true);
    b->OnClick = [this, j](TObject *) { ColorButtonClick(j); };
    ToolButtons.push_back(b);
  }
  PanelTools->SetVisible(count > 1);
  UpdateButtonStates();
  Grid->Invalidate();
}

// A colour button first takes its mark off every entry that has it; only if there was none does
// the selected entry get it, replacing its previous mark. Moving a mark therefore takes two
// clicks. The buttons are updated rather than rebuilt here, because a rebuild would delete the one
// whose click is being handled.
void TDataListBox::ColorButtonClick(int j) {
  if (j == int(ToolButtons.size()) - 1) {
    for (auto &e : AllItems)
      e->Mark = 0;
  } else if (SItem *selected = Item(selectedPosition_)) {
    bool removed = false;
    for (auto &e : AllItems)
      if (e->Mark == j + 1) {
        e->Mark = 0;
        removed = true;
      }
    if (!removed)
      selected->Mark = j + 1;
  }
  Grid->Invalidate();
  UpdateButtonStates();
}

// Sets each button from the marks themselves, undoing the press the click caused: a colour button
// clicked with nothing selected and its mark unused comes up again.
void TDataListBox::UpdateButtonStates() {
  for (std::size_t k = 0; k < ToolButtons.size(); ++k) {
    bool down = false;
    for (const auto &e : AllItems)
      down = down || e->Mark == int32_t(k + 1);
    ToolButtons[k]->SetDown(down);
  }
}
