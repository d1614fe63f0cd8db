// The data list: paging, sorting, selecting by mouse and keys, colour marks and the drawing of
// long names, driven with real Qt input events on a shown frame.
#include "gui/shell/DataListBox.h"
#include "tests/components/SmallFixture.h"
#include "tests/support/MatchesReference.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A shown list whose grid is 220 pixels high (10 rows of 22) and 216 wide.
struct SListFixture {
  SmallHost host{260, 260};
  TDataListBox *list;
  explicit SListFixture(int count = 0, const std::vector<std::string> &names = {}) {
    list = new TDataListBox(host.Host());
    list->SetParent(host.Host());
    list->SetBounds(0, 0, 240, 244);
    for (int i = 0; i < count; ++i)
      Add("set" + std::to_string(i + 1));
    for (const std::string &n : names)
      Add(n);
    QApplication::processEvents();
  }
  void Add(const std::string &name, const std::string &file = "") {
    SDataListItem e;
    e.Name = name;
    e.FileName = file.empty() ? name + ".exp" : file;
    e.Description = "about " + name;
    list->AddItem(e);
  }
  QWidget *Grid() const { return list->Grid->Widget(); }
  void ClickCell(int row) { Press(Grid(), 30, row * 22 + 10), Release(Grid(), 30, row * 22 + 10); }
  void Click(TSpeedButton *b) {
    Press(b->Widget(), 5, 5);
    Release(b->Widget(), 5, 5);
  }
  // The names of the page, in display order.
  std::vector<std::string> Page() const {
    std::vector<std::string> out;
    for (int c = 0; c < list->Grid->EntriesOnPage(); ++c)
      out.push_back(list->Grid->EntryAt(c)->Name);
    return out;
  }
  std::string SelectedName() const {
    const SDataListItem *e = list->Item(list->SelectedPosition());
    return e ? e->Name : "(none)";
  }
};

} // namespace

TEST(DataList, PagesOfTenRowsInAGridOf220Pixels) {
  struct SCase {
    int Entries;
    int LastPageFirst, LastPageCount;
    std::string PageText;
  };
  for (const SCase &c : {SCase{20, 10, 10, "2"}, SCase{21, 20, 1, "3"}, SCase{1, 0, 1, "1"}}) {
    SListFixture f(c.Entries);
    ASSERT_EQ(f.list->Grid->Height(), 220);
    ASSERT_EQ(f.list->Grid->PageSize(), 10);
    f.Click(f.list->ButtonEnd);
    EXPECT_EQ(f.list->Grid->TopIndex, c.LastPageFirst) << c.Entries;
    EXPECT_EQ(f.list->Grid->EntriesOnPage(), c.LastPageCount) << c.Entries;
    EXPECT_EQ(f.list->EditPage->Text(), c.PageText) << c.Entries;
    // Next on the last page stays; previous from the first stays at 0.
    f.Click(f.list->ButtonRight);
    EXPECT_EQ(f.list->Grid->TopIndex, c.LastPageFirst);
    f.Click(f.list->ButtonHome);
    f.Click(f.list->ButtonLeft);
    EXPECT_EQ(f.list->Grid->TopIndex, 0);
    EXPECT_EQ(f.list->EditPage->Text(), "1");
  }
}

TEST(DataList, APageChangeKeepsTheSelectionOnAnEntryOfTheNewPage) {
  SListFixture f(21);
  f.ClickCell(5);
  EXPECT_EQ(f.SelectedName(), "set6");
  int selections = 0;
  f.list->OnSelect = [&](TObject *) { ++selections; };
  f.Click(f.list->ButtonEnd); // one entry there
  EXPECT_EQ(f.list->Grid->Selected, 0);
  EXPECT_EQ(f.SelectedName(), "set21");
  EXPECT_GE(selections, 1);
  // Arrow keys on the short page stay inside it (the sanitizer watches the reads).
  for (int key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Up, Qt::Key_Left})
    Key(f.Grid(), key);
  EXPECT_EQ(f.SelectedName(), "set21");
  f.Click(f.list->ButtonHome);
  EXPECT_EQ(f.SelectedName(), "set1");
  f.list->Clear();
  EXPECT_EQ(f.list->SelectedPosition(), -1);
  f.Click(f.list->ButtonEnd);
  Key(f.Grid(), Qt::Key_Down);
  EXPECT_EQ(f.list->SelectedPosition(), -1);
}

TEST(DataList, SortingIsByteOrderAndStableAndLeavesTheHead) {
  SListFixture f(0, {"B", "a", "A", "B"});
  f.list->Item(3)->FileName = "z.exp"; // tells the two B apart
  f.Click(f.list->ButtonSortName);
  EXPECT_EQ(f.Page(), (std::vector<std::string>{"A", "B", "B", "a"}));
  EXPECT_EQ(f.list->Grid->EntryAt(2)->FileName, "z.exp");
  EXPECT_TRUE(f.list->ButtonSortName->Down());
  EXPECT_FALSE(f.list->ButtonSortNone->Down());
  f.list->SetHeadCount(1);
  f.Click(f.list->ButtonSortName);
  EXPECT_EQ(f.Page(), (std::vector<std::string>{"B", "A", "B", "a"}));
  f.Click(f.list->ButtonSortNone);
  EXPECT_EQ(f.Page(), (std::vector<std::string>{"B", "a", "A", "B"}));
}

TEST(DataList, MouseAndKeysSelectEntriesButNeverASeparator) {
  SListFixture f(0, {"one", "two", "---", "four"});
  EXPECT_EQ(f.SelectedName(), "one"); // the first entry added is selected
  f.ClickCell(8);                     // below the last entry
  EXPECT_EQ(f.SelectedName(), "four");
  EXPECT_EQ(f.list->Grid->Hint(), "about four");
  f.ClickCell(2); // the separator
  EXPECT_EQ(f.SelectedName(), "four");
  Key(f.Grid(), Qt::Key_Down); // the page's last entry
  EXPECT_EQ(f.SelectedName(), "four");
  Key(f.Grid(), Qt::Key_Up); // over the separator
  EXPECT_EQ(f.SelectedName(), "two");
  Key(f.Grid(), Qt::Key_Down);
  EXPECT_EQ(f.SelectedName(), "four");
}

TEST(DataList, ColourMarksFollowTheButtons) {
  SListFixture f(6);
  f.list->SetColorCount(2);
  f.list->SetColor(0, clRed);
  f.list->SetColor(1, clBlue);
  f.list->UpdateToolButtons();
  ASSERT_EQ(f.list->ToolButtons.size(), 3u);
  EXPECT_TRUE(f.list->PanelTools->Visible());
  f.ClickCell(2);
  f.Click(f.list->ToolButtons[0]);
  EXPECT_EQ(f.list->Item(2)->Mark, 1);
  EXPECT_TRUE(f.list->ToolButtons[0]->Down());
  EXPECT_FALSE(f.list->ToolButtons[1]->Down());
  EXPECT_EQ(f.list->FirstMarked(), 2);
  EXPECT_EQ(f.list->NextMarked(2), -1);
  // Pressing 1 again with entry 5 selected takes the mark away and gives none.
  f.ClickCell(4);
  f.Click(f.list->ToolButtons[0]);
  EXPECT_EQ(f.list->Item(2)->Mark, 0);
  EXPECT_EQ(f.list->Item(4)->Mark, 0);
  EXPECT_FALSE(f.list->ToolButtons[0]->Down());
  f.Click(f.list->ToolButtons[1]);
  f.ClickCell(0);
  f.Click(f.list->ToolButtons[0]);
  EXPECT_EQ(f.list->Item(4)->Mark, 2);
  EXPECT_EQ(f.list->Item(0)->Mark, 1);
  f.Click(f.list->ToolButtons[2]); // the cross
  EXPECT_EQ(f.list->FirstMarked(), -1);
  EXPECT_FALSE(f.list->ToolButtons[0]->Down());
  EXPECT_FALSE(f.list->ToolButtons[1]->Down());
}

TEST(DataList, MarkedEntriesAndLongNamesAsDrawn) {
  SListFixture f(0, {"short", std::string(60, 'n') + "TAIL", "---", "marked"});
  f.list->SetColorCount(1);
  f.list->SetColor(0, clRed);
  f.list->UpdateToolButtons();
  f.ClickCell(3);
  f.Click(f.list->ToolButtons[0]);
  QApplication::processEvents();
  const QImage grid = f.Grid()->grab().toImage();
  // The marked row is on light yellow, the others on the window colour.
  EXPECT_EQ(grid.pixelColor(150, 3 * 22 + 2), QColor(255, 238, 119));
  EXPECT_NE(grid.pixelColor(150, 2), QColor(255, 238, 119));
  // The long name: its head ends by 42 pixels, then the dots, and its tail reaches the right edge.
  auto inkIn = [&](int x0, int x1, int row) {
    int n = 0;
    for (int x = x0; x < x1; ++x)
      for (int y = row * 22 + 2; y < row * 22 + 20; ++y)
        n += qGray(grid.pixel(x, y)) < 128;
    return n;
  };
  const int width = f.Grid()->width();
  EXPECT_GT(inkIn(2, 42, 1), 0);
  EXPECT_GT(inkIn(width - 30, width - 2, 1), 0);
  EXPECT_TRUE(MatchesReference(f.list->Widget()->grab().toImage(), "data-list-marks", "tests/gui/shell/data"));
}
