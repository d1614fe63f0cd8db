// The device property grid: its rows from the configuration messages, collapsing, the menu,
// the in-place editors and what they commit, the columns, the "Exp Info" colours, and the
// add-to-experiment texts.
#include "gui/config/DeviceProperty.h"

#include "components/SpinEdit.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/components/SmallFixture.h"
#include "tests/gui/config/DeviceGridFixture.h"
#include "tests/support/MatchesReference.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace devgridtest;

namespace {

constexpr int kPitch = 20; // row height 19 and the grid line

// One raised commit. i and j are the device's and property's indexes in the configuration, not
// grid rows: Attenuation commits as {1, 0} although it stands on row 4.
struct SCommit {
  int i, j;
  double value;
};

// One request from the menu's add items. The value is the text with its unit, and destination is
// 0, 1 or 2 in the order of the three add items.
struct SAdd {
  std::string property, device, value;
  int destination;
};

// Drives the grid as an operator and the engine would: mouse and key events go to its widget,
// configuration changes arrive as messages. The handlers only record what the grid raises and
// answer nothing, so a committed value stays out of the grid's copy until a test sends it back in
// a message.
class DevicePropertyTest : public ::testing::Test {
protected:
  // 240 pixels hold twelve rows of 20. The full image needs nine with the header, so nothing
  // scrolls and there is empty space below the last row to click in. The width of 300 is what the
  // column tests divide.
  void SetUp() override {
    grid = new SFrameDevProperty(host.Host());
    grid->SetParent(host.Host());
    grid->SetBounds(0, 0, 300, 240);
    grid->DeviceColor = 0x77EEFF;
    grid->PropertyColor = 0xDDF0FF;
    grid->OnPropertyChanged = [this](TObject *, int i, int j, double v) { commits.push_back({i, j, v}); };
    grid->OnAddParameter = [this](TObject *, const std::string &p, const std::string &d, const std::string &v,
                                  int dest) { adds.push_back({p, d, v, dest}); };
    QApplication::processEvents();
  }
  // The chooser is static and would outlive a test that stopped early, together with whatever its
  // lambda captured by reference.
  void TearDown() override { TPopupMenu::SetChooser({}); }

  // Fills the grid through the same message path as a loaded configuration. The source image lives
  // only for this call, so tests must look at values through Copy().
  void Load() {
    SSpecImage source;
    FillThree(source);
    STCPIPSerialBlock m = WholeMessage(source);
    grid->PropertyChanged(m);
    QApplication::processEvents();
  }
  // Takes the message by value, so a temporary can be passed directly. Events are processed before
  // returning, so that checks see the settled grid.
  void Apply(STCPIPSerialBlock m) {
    grid->PropertyChanged(m);
    QApplication::processEvents();
  }
  // Property names are indented by two spaces, so one list comparison checks the nesting as well
  // as the names and the order.
  std::vector<std::string> RowNames() const {
    std::vector<std::string> names;
    for (const auto &r : grid->Rows())
      names.push_back(r.Property ? "  " + r.Property->Name : r.Device->Name);
    return names;
  }
  // Gives the grid row, which is one more than the index in Rows() because row 0 is the header:
  // Attenuation has index 3 and row 4. A property that is hidden or lies under a collapsed device
  // gives -1. Rows move when a device is toggled, so look the row up again after such a change.
  int RowOf(const std::string &name) const {
    const auto names = RowNames();
    for (std::size_t k = 0; k < names.size(); ++k)
      if (names[k] == name || names[k] == "  " + name)
        return static_cast<int>(k) + 1;
    return -1;
  }
  QWidget *W() const { return grid->Widget(); }
  // The middle of a row in widget coordinates: row 4 covers y 80 to 98 and gives 89. It holds only
  // while the grid is not scrolled.
  static int Mid(int row) { return row * kPitch + 9; }
  // Sends the sequence Qt delivers for a real double click, with an ordinary click first. That
  // first click already moves the current row, and so closes an editor open on another row. The
  // default x of 60 lies in the name column; a property's editor still opens in the value column.
  void DoubleClick(int row, int x = 60) {
    Press(W(), x, Mid(row));
    Release(W(), x, Mid(row));
    Mouse(W(), QEvent::MouseButtonDblClick, Qt::LeftButton, x, Mid(row), Qt::LeftButton);
    Release(W(), x, Mid(row));
    QApplication::processEvents();
  }
  void ClickRow(int row) {
    Press(W(), 60, Mid(row));
    Release(W(), 60, Mid(row));
    QApplication::processEvents();
  }
  // A right click at y; the chooser records the add items' states and may pick an item.
  std::vector<bool> RightClickAt(int y, int choose = -1) {
    std::vector<bool> enabled;
    // Runs in place of the popup, while the mouse events below are being handled. If no menu
    // opens, the result stays empty and differs from any three expected states.
    TPopupMenu::SetChooser([&](TPopupMenu &menu, int, int) {
      for (int k = 0; k < 3; ++k)
        enabled.push_back(menu.Items()->Items(k)->Enabled);
      if (choose >= 0)
        menu.Items()->Items(choose)->Click();
    });
    Press(W(), 60, y, Qt::RightButton);
    Release(W(), 60, y, Qt::RightButton);
    QApplication::processEvents();
    // The chooser refers to locals of this call, so it must be gone before the return.
    TPopupMenu::SetChooser({});
    return enabled;
  }
  QImage Picture() const { return W()->grab().toImage(); }
  // Counts of fuchsia and of dark pixels inside a cell.
  std::pair<int, int> InkOf(int col, int row) {
    // The cell's left edge counts one grid line after each column: with two columns of 100 before
    // it, column 2 starts at 202. The lines themselves are left out of the scan.
    const QImage img = Picture();
    int left = 0;
    for (int c = 0; c < col; ++c)
      left += grid->ColWidths(c) + 1;
    int fuchsia = 0, dark = 0;
    for (int y = row * kPitch; y < row * kPitch + 19; ++y)
      for (int x = left; x < left + grid->ColWidths(col); ++x) {
        const QColor p = img.pixelColor(x, y);
        // Limits instead of exact colours, so near shades count too. Pixels that match neither,
        // such as the cell's background, are ignored.
        if (p.red() > 180 && p.green() < 110 && p.blue() > 180)
          ++fuchsia;
        else if (p.red() < 90 && p.green() < 90 && p.blue() < 90)
          ++dark;
      }
    return {fuchsia, dark};
  }

  SmallHost host{420, 320};
  SFrameDevProperty *grid = nullptr;
  std::vector<SCommit> commits;
  std::vector<SAdd> adds;
};

TEST_F(DevicePropertyTest, RowsAreTheVisibleWritableProperties) {
  Load();
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"System", "  Scans", "Source", "  Attenuation", "  Mode", "Magnet",
                                                  "  Field", "  Sweep"}));
  // Three devices, five properties and the header.
  EXPECT_EQ(grid->RowCount(), 9);
  EXPECT_TRUE(grid->Enabled());
  EXPECT_EQ(grid->ColCount(), 3);
  EXPECT_EQ(grid->FixedRows(), 1);
  EXPECT_EQ(grid->FixedCols(), 0);
  EXPECT_EQ(grid->DefaultRowHeight(), 19);
}

TEST_F(DevicePropertyTest, NothingToShowLeavesHeaderAndOneEmptyRowDisabled) {
  struct SCase {
    const char *name;
    bool devices;
  };
  // Devices without properties must end like no devices at all: they get no rows and are not even
  // kept in the grid's copy.
  for (const SCase &c : {SCase{"no devices", false}, SCase{"devices without properties", true}}) {
    SCOPED_TRACE(c.name);
    SSpecImage source;
    if (c.devices) {
      source.Devices.push_back(Device("A", {}));
      source.Devices.push_back(Device("B", {}));
    }
    STCPIPSerialBlock m = WholeMessage(source);
    Apply(m);
    EXPECT_TRUE(grid->Rows().empty());
    EXPECT_EQ(grid->Copy().GetDeviceCount(), 0);
    // A grid must have more rows than fixed rows, so with its header it cannot go below two.
    // Disabling it keeps the empty row from being used.
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_FALSE(grid->Enabled());
  }
  // The empty grid as a fresh one and after Clear.
  Load();
  // Loaded first, so that Clear has rows to remove and an enabled grid to disable.
  grid->Clear();
  EXPECT_EQ(grid->RowCount(), 2);
  EXPECT_FALSE(grid->Enabled());
}

TEST_F(DevicePropertyTest, DoubleClickAndEnterToggleADevice) {
  Load();
  // The vertical stroke of the plus sign: 2 pixels below the box's top, in its middle.
  auto plus = [this](int row) { return Picture().pixelColor(6, row * kPitch + 5 + 2) == QColor(Qt::black); };
  const int source = RowOf("Source");
  // An expanded device shows a minus sign, which leaves this pixel unpainted.
  EXPECT_FALSE(plus(source));
  DoubleClick(source);
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"System", "  Scans", "Source", "Magnet", "  Field", "  Sweep"}));
  EXPECT_TRUE(plus(source));
  DoubleClick(source);
  // Mode is the second property of Source, so its row shows that both came back.
  EXPECT_EQ(RowOf("Mode"), source + 2);
  EXPECT_FALSE(plus(source));
  // Enter on the current device row, twice.
  ClickRow(1);
  Key(W(), Qt::Key_Return, {}, "\r");
  QApplication::processEvents();
  EXPECT_EQ(RowOf("Scans"), -1);
  EXPECT_TRUE(plus(1));
  Key(W(), Qt::Key_Return, {}, "\r");
  QApplication::processEvents();
  EXPECT_EQ(RowOf("Scans"), 2);
  // Opening and closing devices is a matter of display and must not reach the engine.
  EXPECT_TRUE(commits.empty());
}

TEST_F(DevicePropertyTest, MenuAddItemsOnlyOnPropertyRows) {
  Load();
  // Rows() leaves out the header, so this is also the number of the last grid row, 8. One pitch
  // below its middle is y 189, still inside the grid.
  const int rows = static_cast<int>(grid->Rows().size());
  EXPECT_EQ(RightClickAt(9), (std::vector<bool>{false, false, false}));                  // header
  EXPECT_EQ(RightClickAt(Mid(rows) + kPitch), (std::vector<bool>{false, false, false})); // below the last row
  EXPECT_EQ(RightClickAt(Mid(RowOf("Source"))), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(RightClickAt(Mid(RowOf("Mode"))), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(grid->Row(), RowOf("Mode")); // the clicked row became the current one
  const TMenuItem *items = grid->PopupMenu()->Items();
  std::vector<std::string> captions;
  for (int k = 0; k < items->Count(); ++k)
    captions.push_back(items->Items(k)->Caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"Add to Parameters", "Add to Setup Before", "Add to Setup After", "-",
                                                "Reload", "-", "Show Exp Info", "Hide Exp Info"}));
}

TEST_F(DevicePropertyTest, AddItemsGiveValueTextsAndDestinations) {
  Load();
  struct SCase {
    const char *row;
    int tag;
    SAdd want;
  };
  // The tag is both the menu item to pick and the destination expected from it. A list property
  // gives its index, "1", not the item text "Pulse". The field of 0.35 T is 0.35 / 1e-4 = 3500 G,
  // written as "3.5 kG".
  const SCase cases[] = {
      {"Attenuation", 0, {"Attenuation", "Source", "20 dB", 0}},
      {"Mode", 1, {"Mode", "Source", "1", 1}},
      // A scaled property in the unit it is shown in, never its tesla value with "G".
      {"Field", 2, {"Field", "Magnet", "3.5 kG", 2}},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(c.row);
    adds.clear();
    RightClickAt(Mid(RowOf(c.row)), c.tag);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].property, c.want.property);
    EXPECT_EQ(adds[0].device, c.want.device);
    EXPECT_EQ(adds[0].value, c.want.value);
    EXPECT_EQ(adds[0].destination, c.want.destination);
  }
}

TEST_F(DevicePropertyTest, ColumnWidths) {
  Load();
  // The widths below are worked out from this number, so they mean nothing if a border or scroll
  // bar takes part of it.
  ASSERT_EQ(grid->ClientWidth(), 300);
  grid->SetShowExpInfo(true);
  EXPECT_EQ(grid->ColWidths(0), 100);
  EXPECT_EQ(grid->ColWidths(1), 100);
  // The last column gets what two thirds and the two grid lines leave: 300 - 200 - 2 = 98.
  EXPECT_EQ(grid->ColWidths(2), 98);
  grid->SetShowExpInfo(false);
  EXPECT_EQ(grid->ColWidths(0), 150);
  EXPECT_EQ(grid->ColWidths(1), 150);
  // A resize lays the columns out again.
  grid->SetWidth(400);
  EXPECT_EQ(grid->ColWidths(0), 200);
  // Through the menu, as the operator does it.
  RightClickAt(9, -1);
  // Separators count as items, so "Show Exp Info" has index 6.
  TPopupMenu::SetChooser([](TPopupMenu &menu, int, int) { menu.Items()->Items(6)->Click(); });
  // The press alone opens the menu and makes the choice, so the chooser can be taken away right
  // after it.
  Press(W(), 60, 9, Qt::RightButton);
  TPopupMenu::SetChooser({});
  EXPECT_TRUE(grid->ShowExpInfo());
  // A third of 400, rounded down.
  EXPECT_EQ(grid->ColWidths(0), 133);
}

TEST_F(DevicePropertyTest, ExpInfoColours) {
  Load();
  grid->SetShowExpInfo(true);
  // The text "Add to Parameters" gives is what an experiment records; for the scaled field it
  // must match what the value column shows.
  RightClickAt(Mid(RowOf("Field")), 0);
  ASSERT_EQ(adds.size(), 1u);
  // Feeding the grid's own text back must count as equal. The comparison is of texts, not numbers,
  // which is why "100.0 G" below is marked as different from a value of 100 G. Mode holds item 1,
  // Pulse, so "CW" differs too.
  grid->SetPropertyExpInfo("Magnet", "Field", adds[0].value);
  grid->SetPropertyExpInfo("Source", "Attenuation", "20 dB");
  grid->SetPropertyExpInfo("Magnet", "Sweep", "100.0 G"); // the same value, written otherwise
  grid->SetPropertyExpInfo("Source", "Mode", "CW");
  grid->SetPropertyExpInfo("Nowhere", "Mode", "x"); // nothing to set, nothing happens
  grid->SetPropertyExpInfo("Source", "Nothing", "x");
  grid->Invalidate();
  QApplication::processEvents();
  struct SCase {
    const char *row;
    bool fuchsia;
  };
  for (const SCase &c : {SCase{"Field", false}, SCase{"Attenuation", false}, SCase{"Sweep", true}, SCase{"Mode", true}}) {
    SCOPED_TRACE(c.row);
    const auto [fuchsia, dark] = InkOf(2, RowOf(c.row));
    if (c.fuchsia) {
      // More than ten pixels means real text, and none of the other colour means the whole text
      // was drawn in one.
      EXPECT_GT(fuchsia, 10);
      EXPECT_EQ(dark, 0);
    } else {
      EXPECT_EQ(fuchsia, 0);
      EXPECT_GT(dark, 10);
    }
  }
}

TEST_F(DevicePropertyTest, SpinEditorCommitsTheTypedValue) {
  Load();
  DoubleClick(RowOf("Attenuation"));
  auto *spin = dynamic_cast<SSpinEdit *>(grid->Editor());
  ASSERT_NE(spin, nullptr);
  // Column 1 holds the value; the editor must cover that cell, not the name that was clicked.
  const TRect cell = grid->CellRect(1, RowOf("Attenuation"));
  EXPECT_EQ(spin->BoundsRect().Left, cell.Left);
  EXPECT_EQ(spin->BoundsRect().Top, cell.Top);
  EXPECT_EQ(spin->Width(), cell.Width());
  EXPECT_DOUBLE_EQ(spin->GetValue(), 20);
  EXPECT_EQ(spin->Unit(), L"dB");
  EXPECT_DOUBLE_EQ(spin->MaxValue(), 60);
  QLineEdit *line = spin->Edit()->LineEdit();
  line->selectAll();
  line->del();
  Type(line, "33");
  Key(line, Qt::Key_Return);
  QApplication::processEvents();
  // How many commits the typing and Enter raise is left open; only the last one has to carry the
  // final value.
  ASSERT_FALSE(commits.empty());
  EXPECT_EQ(commits.back().i, 1);
  EXPECT_EQ(commits.back().j, 0);
  EXPECT_DOUBLE_EQ(commits.back().value, 33);
  // Enter closed it; the copy waits for the engine's answer.
  EXPECT_EQ(grid->Editor(), nullptr);
  EXPECT_DOUBLE_EQ(grid->Copy().FindPropImage("Source", "Attenuation")->Value, 20);
  // The scaled field opens in gauss.
  DoubleClick(RowOf("Field"));
  spin = dynamic_cast<SSpinEdit *>(grid->Editor());
  ASSERT_NE(spin, nullptr);
  EXPECT_DOUBLE_EQ(spin->GetValue(), 3500);
  EXPECT_EQ(spin->Unit(), L"G");
}

TEST_F(DevicePropertyTest, ComboEditorSelectsTheValueAndCommitsAChoice) {
  Load();
  DoubleClick(RowOf("Mode"));
  auto *combo = dynamic_cast<TComboBox *>(grid->Editor());
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->Items().Count(), 3);
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(combo->Style(), csDropDownList);
  // Moves from item 1, Pulse, to item 2, Off. The choice is committed at once, without waiting for
  // Enter.
  Key(combo->ComboBox(), Qt::Key_Down);
  QApplication::processEvents();
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0].i, 1);
  EXPECT_EQ(commits[0].j, 1);
  EXPECT_DOUBLE_EQ(commits[0].value, 2);
  Key(combo->ComboBox(), Qt::Key_Return, {}, "\r");
  QApplication::processEvents();
  // Enter commits the choice once more and then closes the editor.
  EXPECT_EQ(commits.size(), 2u);
  EXPECT_EQ(grid->Editor(), nullptr);
}

TEST_F(DevicePropertyTest, ListValueOutsideItemsOpensWithNoSelectionAndSendsNothing) {
  Load();
  // The items run from 0 to 2, so 7 matches none of them. The copy must keep the reported 7 and
  // not pull it into range.
  Apply(PropertyMessage("Source", "Mode", {SSerialBlock(9, 7.0)}));
  DoubleClick(RowOf("Mode"));
  auto *combo = dynamic_cast<TComboBox *>(grid->Editor());
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_DOUBLE_EQ(grid->Copy().FindPropImage("Source", "Mode")->Value, 7);
  Key(combo->ComboBox(), Qt::Key_Return, {}, "\r");
  QApplication::processEvents();
  // With a valid selection Enter would commit. Here it must not, or opening and closing the editor
  // would replace the engine's value with an index nobody chose.
  EXPECT_TRUE(commits.empty());
  EXPECT_EQ(grid->Editor(), nullptr);
  EXPECT_DOUBLE_EQ(grid->Copy().FindPropImage("Source", "Mode")->Value, 7);
}

TEST_F(DevicePropertyTest, ReadOnlyOpensNoEditorAndClosesAnOpenOne) {
  Load();
  DoubleClick(RowOf("Attenuation"));
  ASSERT_NE(grid->Editor(), nullptr);
  grid->SetReadOnly(true);
  EXPECT_EQ(grid->Editor(), nullptr);
  DoubleClick(RowOf("Attenuation"));
  EXPECT_EQ(grid->Editor(), nullptr);
  ClickRow(RowOf("Mode"));
  // Enter is the second way to open an editor and acts on the current row, hence the click before
  // it. Read-only has to block both ways.
  Key(W(), Qt::Key_Return, {}, "\r");
  EXPECT_EQ(grid->Editor(), nullptr);
  grid->SetReadOnly(false);
  DoubleClick(RowOf("Attenuation"));
  EXPECT_NE(grid->Editor(), nullptr);
  // Moving to another row closes it too.
  ClickRow(RowOf("Sweep"));
  EXPECT_EQ(grid->Editor(), nullptr);
  // Closing by read-only or by leaving the row is not a commit; only the editors' own actions are.
  EXPECT_TRUE(commits.empty());
}

TEST_F(DevicePropertyTest, MessagesThatChangeTheStructureRemoveRowsAtOnce) {
  Load();
  // The property turns hidden.
  Apply(PropertyMessage("Source", "Attenuation", {SSerialBlock(4, int32_t(kHidden))}));
  EXPECT_EQ(RowOf("Attenuation"), -1);
  // Mode moves up from row 5 into the freed place.
  EXPECT_EQ(RowOf("Mode"), 4);
  // The device goes.
  Apply(Message({SSerialBlock(15, std::string("Source"))}));
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"System", "  Scans", "Magnet", "  Field", "  Sweep"}));
  // A value message only repaints: a collapsed device stays collapsed and the rows stay.
  DoubleClick(RowOf("Magnet"));
  Apply(PropertyMessage("Magnet", "Sweep", {SSerialBlock(9, 250.0)}));
  // Had the value message rebuilt the rows as a fresh load does, Field and Sweep would be showing
  // again.
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"System", "  Scans", "Magnet"}));
  EXPECT_DOUBLE_EQ(grid->Copy().FindPropImage("Magnet", "Sweep")->Value, 250);
}

TEST_F(DevicePropertyTest, ReloadAsksForEveryPropertyOfExpandedDevices) {
  Load();
  DoubleClick(RowOf("Magnet"));
  std::vector<std::pair<int, int>> asked;
  // Stands in for the engine. The value comes in by reference, and what the handler leaves there
  // is stored in the copy, so adding 1 marks each property that was asked for.
  grid->UpdateValue = [&](TObject *, int i, int j, double &v) {
    asked.emplace_back(i, j);
    v += 1;
  };
  TPopupMenu::SetChooser([](TPopupMenu &menu, int, int) { menu.Items()->Items(4)->Click(); });
  Press(W(), 60, 9, Qt::RightButton);
  TPopupMenu::SetChooser({});
  // Hidden and read-only ones too; none of the collapsed Magnet.
  EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}));
  // Attenuation was asked for, 20 + 1 = 21, while Field under the collapsed Magnet keeps its 0.35.
  EXPECT_DOUBLE_EQ(grid->Copy().FindPropImage("Source", "Attenuation")->Value, 21);
  EXPECT_DOUBLE_EQ(grid->Copy().FindPropImage("Magnet", "Field")->Value, 0.35);
}

TEST_F(DevicePropertyTest, Pictures) {
  Load();
  grid->SetShowExpInfo(true);
  grid->SetPropertyExpInfo("Source", "Attenuation", "20 dB");
  grid->SetPropertyExpInfo("Source", "Mode", "CW");
  grid->SetPropertyExpInfo("Magnet", "Field", "3.5 kG");
  // The steps build on each other: the pictures need System collapsed with its plus sign,
  // Attenuation current, and Exp Info texts that match and differ. Changing the order changes the
  // images.
  DoubleClick(RowOf("System"));
  ClickRow(RowOf("Attenuation"));
  EXPECT_TRUE(MatchesReference(Picture(), "devgrid_expinfo", "tests/gui/config/data"));
  DoubleClick(RowOf("Attenuation"));
  EXPECT_TRUE(MatchesReference(Picture(), "devgrid_spin_editor", "tests/gui/config/data"));
  // Moving to Mode closes the spin editor, so the last picture holds only the combo box.
  DoubleClick(RowOf("Mode"));
  EXPECT_TRUE(MatchesReference(Picture(), "devgrid_combo_editor", "tests/gui/config/data"));
}

TEST(DevicePropertyRegister, CorvanePage) {
  DeviceProperty::Register();
  bool found = false;
  // The list is shared by all registered components, so it is searched and not compared whole. The
  // && binds before the |=, so one entry must match in both class and page.
  for (const auto &r : RegisteredComponents())
    found |= r.className == "SFrameDevProperty" && r.page == "Corvane";
  EXPECT_TRUE(found);
}

// A commit reaches its handler with the grid's lock free: another thread takes it meanwhile.
TEST(DevicePropertyThreaded, CommitEventRaisedOutsideTheLock) {
  SmallHost host(420, 320);
  auto *grid = new SFrameDevProperty(host.Host());
  grid->SetParent(host.Host());
  grid->SetBounds(0, 0, 300, 240);
  SSpecImage source;
  FillThree(source);
  STCPIPSerialBlock m = WholeMessage(source);
  grid->PropertyChanged(m);
  bool lockFree = false;
  int calls = 0;
  // The lock is tried from a second thread because a lock that its holder may take again would let
  // this thread through even while the grid held it.
  grid->OnPropertyChanged = [&](TObject *, int, int, double) {
    ++calls;
    std::atomic<bool> took{false};
    std::thread other([&] {
      grid->Lock();
      grid->Unlock();
      took = true;
    });
    // The wait has an end, so a lock that is held makes the test fail and not hang.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!took && std::chrono::steady_clock::now() < end)
      std::this_thread::yield();
    lockFree = took;
    if (!took) {
      grid->Unlock(); // let the other thread through before joining it; the test has failed
      other.join();
      // Taken again so that the grid's own unlock after the handler returns still has its matching
      // lock.
      grid->Lock();
    } else {
      other.join();
    }
  };
  QWidget *w = grid->Widget();
  const int y = 4 * kPitch + 9; // Attenuation
  Press(w, 60, y);
  Release(w, 60, y);
  Mouse(w, QEvent::MouseButtonDblClick, Qt::LeftButton, 60, y, Qt::LeftButton);
  Release(w, 60, y);
  QApplication::processEvents();
  auto *spin = dynamic_cast<SSpinEdit *>(grid->Editor());
  ASSERT_NE(spin, nullptr);
  // One step up commits during the call itself, so the handler has finished before the checks.
  // lockFree starts as false and can only become true inside the handler.
  spin->UpClick(nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(lockFree);
}

} // namespace
