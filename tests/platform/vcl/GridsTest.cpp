// The grids, the radio group and the scroll bar of the toolkit layer, driven with real Qt input:
// cell geometry, wheel scrolling, Tab and the arrow keys, in-place editing, the cells asked for
// when a large table is painted.
#include "platform/vcl/Grids.h"
#include "platform/vcl/RadioGroup.h"
#include "platform/vcl/ScrollBar.h"
#include "tests/platform/vcl/VclFixture.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

void Wheel(QWidget *w, int notches) {
  const QPointF p(5, 5);
  QWheelEvent e(p, w->mapToGlobal(p), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

void SendKey(QWidget *w, int key, Qt::KeyboardModifiers mods = {}, const QString &text = {}) {
  QKeyEvent down(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &down);
  QKeyEvent up(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(w, &up);
}

// A draw grid that counts the cells it is asked to draw.
class CountingGrid : public TDrawGrid {
public:
  using TDrawGrid::TDrawGrid;
  int drawn = 0, maxRow = -1;

protected:
  void DrawCell(int, int row, const TRect &, TGridDrawState) override {
    ++drawn;
    maxRow = std::max(maxRow, row);
  }
};

class ToolkitTable : public ::testing::Test {
protected:
  void SetUp() override {
    window.Open();
    grid = new TStringGrid(&window);
    grid->SetParent(&window);
    grid->SetBounds(0, 0, 300, 200);
    grid->SetColCount(4);
    grid->SetRowCount(100);
    grid->SetDefaultRowHeight(20);
    grid->SetColWidths(0, 40);
    grid->SetColWidths(1, 50);
    grid->SetColWidths(2, 60);
    QApplication::processEvents();
  }
  TTestWindow window{nullptr, 320, 220};
  TStringGrid *grid = nullptr;
};

} // namespace

TEST_F(ToolkitTable, CellRectanglesAndMouseToCellAgree) {
  // Columns start after the widths and one line each; rows every 21 pixels.
  EXPECT_EQ(grid->CellRect(0, 0), (TRect{0, 0, 40, 20}));
  EXPECT_EQ(grid->CellRect(2, 3), (TRect{92, 63, 152, 83}));
  struct Case {
    int x, y, col, row;
  };
  for (const Case &c : std::vector<Case>{{1, 1, 0, 0}, {41, 22, 1, 1}, {95, 64, 2, 3}, {91, 20, 1, 0}, {93, 20, 2, 0}}) {
    int col, row;
    grid->MouseToCell(c.x, c.y, col, row);
    EXPECT_EQ(col, c.col) << c.x << "," << c.y;
    EXPECT_EQ(row, c.row) << c.x << "," << c.y;
  }
  int col, row;
  grid->MouseToCell(-1, 5, col, row);
  EXPECT_EQ(col, -1);
}

TEST_F(ToolkitTable, WheelScrollsThreeRowsAndReportsTheTopRow) {
  int changes = 0;
  grid->OnTopLeftChanged = [&](TObject *) { ++changes; };
  EXPECT_EQ(grid->TopRow(), 1);
  const TRect before = grid->CellRect(1, 4);
  Wheel(grid->Widget(), -1);
  EXPECT_EQ(grid->TopRow(), 4);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(grid->CellRect(1, 4).Top, 21); // the first row below the fixed one now
  EXPECT_GT(before.Top, 21);
  EXPECT_TRUE(grid->CellRect(1, 2).Width() == 0); // scrolled away
  Wheel(grid->Widget(), 5);
  EXPECT_EQ(grid->TopRow(), 1);
}

TEST_F(ToolkitTable, SelectionFollowsClicksKeysAndTab) {
  grid->SetOptions(grid->Options() | goTabs);
  std::vector<std::pair<int, int>> asked;
  grid->OnSelectCell = [&](TObject *, int c, int r, bool &can) {
    asked.emplace_back(c, r);
    can = !(c == 2 && r == 2); // one cell refuses
  };
  ClickAt(grid->Widget(), 95, 44); // cell 2, 2: refused
  EXPECT_EQ(grid->Col(), 1);
  EXPECT_EQ(grid->Row(), 1);
  ClickAt(grid->Widget(), 45, 44); // cell 1, 2
  EXPECT_EQ(grid->Row(), 2);
  SendKey(grid->Widget(), Qt::Key_Tab); // 2, 2 refuses: on to 3, 2
  EXPECT_EQ(grid->Col(), 3);
  SendKey(grid->Widget(), Qt::Key_Tab); // wraps to the next row's first scrolled column
  EXPECT_EQ(grid->Col(), 1);
  EXPECT_EQ(grid->Row(), 3);
  SendKey(grid->Widget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(grid->Col(), 3);
  EXPECT_EQ(grid->Row(), 2);
  SendKey(grid->Widget(), Qt::Key_PageDown);
  EXPECT_GT(grid->Row(), 2);
  EXPECT_GE(grid->Row(), grid->TopRow());
  EXPECT_LT(grid->Row(), grid->TopRow() + grid->VisibleRowCount());
  EXPECT_EQ(asked.front(), (std::pair<int, int>{2, 2}));
}

TEST_F(ToolkitTable, EditorAlwaysShownWritesTheCellAndEnterReachesTheGrid) {
  grid->SetOptions(grid->Options() | goEditing | goAlwaysShowEditor);
  std::vector<wchar_t> keys;
  grid->OnKeyPress = [&](TObject *, wchar_t &k) { keys.push_back(k); };
  std::vector<std::string> written; // what the editor reports, "col,row=text"
  grid->OnSetEditText = [&](TObject *, int c, int r, const std::string &t) {
    written.push_back(std::to_string(c) + "," + std::to_string(r) + "=" + t);
  };
  ClickAt(grid->Widget(), 45, 44);
  QLineEdit *ed = grid->InplaceEditor();
  ASSERT_TRUE(ed->isVisible());
  EXPECT_EQ(ed->geometry(), QRect(42, 43, 48, 18));
  ed->setFocus();
  for (QChar c : QString("2.5"))
    SendKey(ed, c.unicode(), {}, QString(c));
  EXPECT_EQ(grid->Cells(1, 2), "2.5");
  EXPECT_EQ(written, (std::vector<std::string>{"1,2=2", "1,2=2.", "1,2=2.5"}));
  SendKey(ed, Qt::Key_Return, {}, "\r");
  EXPECT_EQ(keys.back(), L'\r');
  EXPECT_TRUE(ed->isVisible());
  SendKey(ed, Qt::Key_Down);
  EXPECT_EQ(grid->Row(), 3);
  EXPECT_EQ(ed->geometry().top(), 64); // the editor follows the current cell
  grid->SetCells(1, 3, "x");
  EXPECT_EQ(ed->text(), "x");
  EXPECT_EQ(written.size(), 3u); // text set by code is not an edit
}

TEST(ToolkitTableDraw, OnlyVisibleCellsAreAskedFor) {
  TTestWindow window(nullptr, 320, 220);
  window.Open();
  auto *grid = new CountingGrid(&window);
  grid->SetParent(&window);
  grid->SetBounds(0, 0, 300, 200);
  grid->SetColCount(4);
  grid->SetRowCount(100000);
  grid->SetDefaultRowHeight(19);
  grid->SetTopRow(50000);
  QApplication::processEvents();
  grid->drawn = 0;
  grid->maxRow = -1;
  grid->Repaint(); // one paint
  EXPECT_GT(grid->drawn, 0);
  EXPECT_LE(grid->drawn, 4 * 12); // ten rows and the fixed one fit, at most
  EXPECT_LT(grid->maxRow, 50012);
}

// A grid wider than its control scrolls sideways: the fixed column stays, the current cell is
// brought into view, and a paint asks only for the columns that are shown.
TEST(ToolkitTableDraw, WideGridsScrollSidewaysAndDrawOnlyTheShownColumns) {
  TTestWindow window(nullptr, 320, 220);
  window.Open();
  auto *grid = new CountingGrid(&window);
  grid->SetParent(&window);
  grid->SetBounds(0, 0, 300, 200);
  grid->SetDefaultColWidth(40);
  grid->SetColCount(65546);
  grid->SetRowCount(3);
  int reported = 0;
  grid->OnTopLeftChanged = [&](TObject *) { ++reported; };
  QApplication::processEvents();
  EXPECT_EQ(grid->LeftCol(), 1);
  EXPECT_TRUE(grid->CellRect(1, 1).Width() > 0);
  // End: the last column, shown at the right edge; the columns before it are scrolled away.
  grid->SetFocus();
  SendKey(grid->Widget(), Qt::Key_End);
  EXPECT_EQ(grid->Col(), 65545);
  EXPECT_GT(grid->LeftCol(), 65530);
  EXPECT_EQ(reported, 1);
  const TRect last = grid->CellRect(65545, 1);
  EXPECT_GT(last.Width(), 0);
  EXPECT_LE(last.Right, 300);
  EXPECT_EQ(grid->CellRect(2, 1).Width(), 0);
  EXPECT_EQ(grid->CellRect(0, 1).Left, 0); // the fixed column stays
  int c = -1, r = -1;
  grid->MouseToCell(last.Left + 3, last.Top + 3, c, r);
  EXPECT_EQ(c, 65545);
  EXPECT_EQ(r, 1);
  grid->drawn = 0;
  grid->Repaint();
  EXPECT_GT(grid->drawn, 0);
  EXPECT_LE(grid->drawn, 3 * 9);
  // Home: back to the first scrolled column.
  SendKey(grid->Widget(), Qt::Key_Home);
  EXPECT_EQ(grid->LeftCol(), 1);
  grid->SetLeftCol(1000000);
  EXPECT_LE(grid->LeftCol(), 65545);
}

TEST(ToolkitRadioGroup, IndexFromCodeIsQuietAndAClickReports) {
  TTestWindow window(nullptr, 200, 120);
  window.Open();
  auto *group = new TRadioGroup(&window);
  group->SetParent(&window);
  group->SetBounds(0, 0, 180, 100);
  for (const char *t : {"a", "b", "c"})
    group->AddItem(t);
  int clicks = 0;
  group->OnClick = [&](TObject *) { ++clicks; };
  group->SetItemIndex(1);
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(group->ItemButton(1)->isChecked());
  ClickAt(group->ItemButton(2), 5, 5);
  EXPECT_EQ(group->ItemIndex(), 2);
  EXPECT_EQ(clicks, 1);
  group->SetItemIndex(7);
  EXPECT_EQ(group->ItemIndex(), -1);
}

TEST(ToolkitScrollBar, TurnsVertical) {
  TTestWindow window(nullptr, 200, 200);
  auto *bar = new TScrollBar(&window);
  bar->SetParent(&window);
  bar->SetBounds(0, 0, 150, 17);
  bar->SetKind(sbVertical);
  EXPECT_EQ(bar->Bar()->orientation(), Qt::Vertical);
  EXPECT_EQ(bar->Width(), 17);
  EXPECT_EQ(bar->Height(), 150);
  bar->SetRange(0, 10);
  int changes = 0;
  bar->OnChange = [&](TObject *) { ++changes; };
  bar->SetPosition(4);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(bar->Position(), 4);
}
