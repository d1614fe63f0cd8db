// The calibrations window: the grid of the selected table, view and edit mode, row counts,
// saving, new, renamed and deleted tables, the active row, and the class editor's result
// carried into the tables; cells typed with real keys stay in the copy.
#include "tests/gui/config/CalibrationFixture.h"

using calibtest::CalibrationWindow;
using calibtest::Rows;

namespace {

class Calibration : public CalibrationWindow {
protected:
  // Top-level item tags of the last message sent.
  std::vector<int32_t> Items() {
    std::vector<int32_t> tags;
    if (client.sent.empty())
      return tags;
    STCPIPSerialBlock m(*client.sent.back());
    std::vector<SSerialBlock> items;
    m.Unpack(items);
    for (const SSerialBlock &i : items)
      tags.push_back(i.Tag);
    return tags;
  }
  // Drives the class editor the window opens: `edit` works on it, then OK (or Cancel).
  void EditClasses(const std::function<void(TFormCalibrationSetup &)> &edit, bool ok = true) {
    modal = [this, edit, ok](TForm &f) {
      auto *setup = dynamic_cast<TFormCalibrationSetup *>(&f);
      if (!setup)
        return inner ? inner(f) : mrCancel;
      edit(*setup);
      return ok ? mrOk : mrCancel;
    };
    shelltest::Click(ToolButton("EditClass"));
    modal = nullptr;
  }
  void SelectField(TFormCalibrationSetup &s, const std::string &cls, int field) {
    s.ClassListBox->SetItemIndex(s.ClassListBox->Items().IndexOf(cls));
    s.ClassListBoxClick(nullptr);
    s.TableListBox->SetItemIndex(field);
    s.TableListBoxClick(nullptr);
  }
  std::function<TModalResult(TForm &)> inner; // the editor's own input dialogs
};

} // namespace

TEST_F(Calibration, GridShowsTheSelectedTable) {
  EXPECT_EQ(window->ClassCombo->Text(), "Bare");
  Choose(window->ClassCombo, "Power");
  // The class's active table is chosen; row 1 carries the mark.
  EXPECT_EQ(window->TableCombo->Text(), "T1");
  EXPECT_EQ(GridText(), "|A|B|C\n|1|2|3\n Active |4|5|6\n");
  EXPECT_EQ(window->EntryEdit->GetValue(), 2);
  EXPECT_FALSE(window->EntryEdit->Enabled());
  EXPECT_TRUE(Grid().Options() & goRowSelect);
  EXPECT_FALSE(Grid().Options() & goEditing);

  // A table without rows keeps one empty data row; the count says 0.
  Choose(window->TableCombo, "T2");
  EXPECT_EQ(GridText(), "|A|B|C\n|||\n");
  EXPECT_EQ(window->EntryEdit->GetValue(), 0);

  // A class without fields: one column, sized alone.
  Choose(window->ClassCombo, "Bare");
  EXPECT_EQ(Grid().ColCount(), 1);
  window->SetBounds(0, 0, 300, 200);
  QApplication::processEvents();
  EXPECT_EQ(Grid().ColWidths(0), 80);

  // No class at all: empty lists, nothing refilled.
  SSpecImage none;
  window->SetSpecImage(&none, true);
  EXPECT_EQ(window->ClassCombo->Items().Count(), 0);
  EXPECT_EQ(window->GetSelectedClass(), nullptr);
  EXPECT_TRUE(client.sent.empty());
}

TEST_F(Calibration, EditModeTogglesEditingAndTheRowCount) {
  Choose(window->ClassCombo, "Power");
  EditMode();
  EXPECT_TRUE(window->EntryEdit->Enabled());
  EXPECT_EQ(Grid().Options() & (goEditing | goAlwaysShowEditor | goTabs | goRowSelect),
            goEditing | goAlwaysShowEditor | goTabs);
  shelltest::Click(ToolButton("EditTable"));
  EXPECT_FALSE(window->ActionEditTable->Checked());
  EXPECT_FALSE(window->EntryEdit->Enabled());
  // Every refresh from the engine ends in view mode.
  EditMode();
  window->SetSpecImage(&spec, true);
  EXPECT_FALSE(window->ActionEditTable->Checked());
}

TEST_F(Calibration, RowCountsAreWholeNumbersUpToTheLimit) {
  Choose(window->ClassCombo, "Power");
  EditMode();
  TypeCount("4");
  EXPECT_EQ(Rows(window->Tables().at("T1")), "1,2,3|4,5,6|,,|,,");
  EXPECT_EQ(Grid().RowCount(), 5);
  EXPECT_TRUE(client.sent.empty()); // a count is not sent by itself
  for (const char *bad : {"2.5", "-1", "10001", "abc", ""}) {
    SCOPED_TRACE(bad);
    TypeCount(bad);
    EXPECT_EQ(window->Tables().at("T1").Rows.size(), 4u);
    EXPECT_EQ(window->EntryEdit->GetValue(), 4);
  }
  TypeCount("0");
  EXPECT_EQ(window->Tables().at("T1").Rows.size(), 0u);
  EXPECT_EQ(GridText(), "|A|B|C\n|||\n");
  TypeCount("10000");
  EXPECT_EQ(window->Tables().at("T1").Rows.size(), 10000u);
  TypeCount("4");
  // Saved: four rows reach the engine, the other tables unchanged.
  shelltest::Click(ToolButton("SaveTable"));
  EXPECT_EQ(Items(), std::vector<int32_t>{SSpecImage::siCalibrationTables});
  auto got = Received();
  EXPECT_EQ(Rows(got->CalibrationTables.at("T1")), ",,|,,|,,|,,");
  EXPECT_EQ(got->CalibrationTables.size(), 3u);
  EXPECT_EQ(Rows(got->CalibrationTables.at("U")), "");
  EXPECT_FALSE(window->Unsaved());
}

TEST_F(Calibration, SaveWithNothingSelectedSendsEveryTable) {
  // "Bare" is chosen; select no table at all.
  window->TableCombo->SetItemIndex(-1);
  shelltest::Click(ToolButton("SaveTable"));
  auto got = Received();
  ASSERT_EQ(got->CalibrationTables.size(), 3u);
  for (const auto &[name, table] : spec.CalibrationTables) {
    SCOPED_TRACE(name);
    const SCalibrationTable &t = got->CalibrationTables.at(name);
    EXPECT_EQ(Rows(t), Rows(table));
    EXPECT_EQ(t.ClassName, table.ClassName);
    EXPECT_EQ(t.ActiveRow, table.ActiveRow);
    EXPECT_EQ(t.Description, table.Description);
  }
  // The frame as the independent decoder reads it, for the small table.
  window->SetSpecImage(&spec, true);
  spec.CalibrationTables.erase("T1");
  spec.CalibrationTables.erase("T2");
  window->SetSpecImage(&spec, true);
  client.sent.clear();
  shelltest::Click(ToolButton("SaveTable"));
  EXPECT_EQ(Sent(), "frame 8 err 0 handle 0 tag 0\n"
                    "  18\n    0\n      0 text 'U'\n      1 text 'U notes'\n      2 text 'Bare'\n"
                    "      3 int -1\n      4 int 0\n      5\n        -1 int 1\n        -2 int 0\n        0\n");
}

TEST_F(Calibration, NewRenameAndDeleteStayInTheCopy) {
  Choose(window->ClassCombo, "Power");
  std::vector<std::string> shown;
  modal = Answer({"new table", "fresh"}, &shown);
  shelltest::Click(ToolButton("NewTable"));
  EXPECT_EQ(shown, (std::vector<std::string>{"New table | Table name = new table",
                                             "New table | Table description = Power settings"}));
  ASSERT_TRUE(window->Tables().count("new table"));
  EXPECT_EQ(Rows(window->Tables().at("new table")), ",,");
  EXPECT_EQ(window->TableCombo->Items().Count(), 3);
  EXPECT_EQ(window->TableCombo->Text(), "T1"); // the class's active table stays chosen
  shelltest::Click(ToolButton("NewTable"));
  EXPECT_EQ(boxes, std::vector<std::string>{"The table with this name already exists."});

  // A rename onto another table is refused; onto itself it changes the description only.
  boxes.clear();
  modal = Answer({"T2", "x"});
  shelltest::Click(ToolButton("RenameTable"));
  EXPECT_EQ(boxes, std::vector<std::string>{"The table with this name already exists."});
  EXPECT_EQ(window->Tables().at("T1").Description, "T1 notes");
  modal = Answer({"T1", "renamed notes"});
  shelltest::Click(ToolButton("RenameTable"));
  EXPECT_EQ(window->Tables().at("T1").Description, "renamed notes");

  // Delete asks first.
  Choose(window->TableCombo, "T2");
  boxAnswer = mrNo;
  shelltest::Click(ToolButton("TableDelete"));
  EXPECT_TRUE(window->Tables().count("T2"));
  boxAnswer = mrYes;
  shelltest::Click(ToolButton("TableDelete"));
  EXPECT_FALSE(window->Tables().count("T2"));
  EXPECT_EQ(boxes.back(), "Do you want to delete calibration table.");
  EXPECT_TRUE(client.sent.empty());
  EXPECT_TRUE(window->Unsaved());

  // A refresh from the engine drops what was not saved.
  window->SetSpecImage(&spec, true);
  EXPECT_TRUE(window->Tables().count("T2"));
  EXPECT_FALSE(window->Tables().count("new table"));
}

TEST_F(Calibration, RenamedActiveTableKeepsItsClass) {
  Choose(window->ClassCombo, "Power");
  modal = Answer({"T9", "nine"});
  shelltest::Click(ToolButton("RenameTable"));
  EXPECT_EQ(window->TableCombo->Text(), "T9");
  modal = Answer({"T10", "ten"});
  shelltest::Click(ToolButton("RenameTable"));
  shelltest::Click(ToolButton("SaveTable"));
  // The class goes first, naming the table by its new name.
  EXPECT_EQ(Items(), (std::vector<int32_t>{SSpecImage::siCalibrationClasses, SSpecImage::siCalibrationTables}));
  auto got = Received();
  EXPECT_EQ(got->CalibrationClasses.at("Power").ActiveTable, "T10");
  EXPECT_TRUE(got->CalibrationTables.count("T10"));
  EXPECT_FALSE(got->CalibrationTables.count("T1"));
  // Saved once: the next save carries the tables alone.
  shelltest::Click(ToolButton("SaveTable"));
  EXPECT_EQ(Items(), std::vector<int32_t>{SSpecImage::siCalibrationTables});
}

TEST_F(Calibration, TypedCellsSurviveATableSwitchAndGoBeforeTheActiveRow) {
  Choose(window->ClassCombo, "Power");
  EditMode();
  ClickCell(1, 1);
  ASSERT_TRUE(Editor()->isVisible());
  TypeCell("10");
  Key(Editor(), Qt::Key_Tab);
  EXPECT_EQ(Grid().Col(), 2);
  TypeCell("20");
  EXPECT_TRUE(window->Unsaved());
  Choose(window->TableCombo, "T2");
  Choose(window->TableCombo, "T1");
  EXPECT_EQ(GridText(), "|A|B|C\n|10|20|3\n Active |4|5|6\n");
  // A row-count change keeps them too.
  TypeCount("3");
  EXPECT_EQ(Rows(window->Tables().at("T1")), "10,20,3|4,5,6|,,");

  // Active row 0 with unsaved edits: the tables go first, then the active row, in one message.
  ClickCell(2, 1);
  shelltest::Click(ToolButton("SetAsDefault"));
  EXPECT_EQ(Items(), (std::vector<int32_t>{SSpecImage::siCalibrationTables, SSpecImage::siActiveCalibration}));
  auto got = Received();
  EXPECT_EQ(Rows(got->CalibrationTables.at("T1")), "10,20,3|4,5,6|,,");
  EXPECT_EQ(got->CalibrationTables.at("T1").ActiveRow, 0);
  EXPECT_EQ(Grid().Cells(0, 1), " Active ");
  EXPECT_EQ(Grid().Cells(0, 2), "");
  EXPECT_FALSE(window->Unsaved());

  // Nothing unsaved: the active row alone.
  client.sent.clear();
  ClickCell(1, 2);
  shelltest::Click(ToolButton("SetAsDefault"));
  EXPECT_EQ(Sent(), "frame 8 err 0 handle 0 tag 0\n  20\n    0 text 'T1'\n    1 int 1\n");
}

TEST_F(Calibration, ActiveRowNeedsARowOfTheTable) {
  Choose(window->ClassCombo, "Power");
  Choose(window->TableCombo, "T2");
  ClickCell(1, 1); // the empty table's placeholder row
  shelltest::Click(ToolButton("SetAsDefault"));
  EXPECT_TRUE(client.sent.empty());
  window->TableCombo->SetItemIndex(-1);
  shelltest::Click(ToolButton("SetAsDefault"));
  shelltest::Click(ToolButton("RenameTable"));
  shelltest::Click(ToolButton("TableDelete"));
  EXPECT_TRUE(client.sent.empty());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Calibration, ClassEditsMoveTheTablesAlong) {
  Choose(window->ClassCombo, "Power");
  // Cancel sends nothing.
  EditClasses([](TFormCalibrationSetup &) {}, false);
  EXPECT_TRUE(client.sent.empty());

  // B moved up: (1, 2, 3) becomes (2, 1, 3) in every row of the class's tables.
  EditClasses([this](TFormCalibrationSetup &s) {
    SelectField(s, "Power", 1);
    shelltest::Click(s.Table_ButtonMoveUp);
  });
  EXPECT_EQ(Items(), (std::vector<int32_t>{SSpecImage::siCalibrationClasses, SSpecImage::siCalibrationTables}));
  auto got = Received();
  const SCalibrationClass &power = got->CalibrationClasses.at("Power");
  EXPECT_EQ(power.GetSettingsText(), "B,b@y,A,a@x,C,c@z");
  EXPECT_EQ(power.ActiveTable, "T1");
  EXPECT_EQ(Rows(got->CalibrationTables.at("T1")), "2,1,3|5,4,6");
  EXPECT_EQ(Rows(got->CalibrationTables.at("U")), "");

  // A field deleted and one added: its column goes, the new one starts empty.
  window->SetSpecImage(&spec, true);
  client.sent.clear();
  EditClasses([this](TFormCalibrationSetup &s) {
    SelectField(s, "Power", 0);
    shelltest::Click(s.Table_RemoveFieldButton);
    shelltest::Click(s.Table_AddFieldButton);
  });
  got = Received();
  EXPECT_EQ(got->CalibrationClasses.at("Power").GetSettingsText(), "B,b@y,C,c@z,Default,");
  EXPECT_EQ(Rows(got->CalibrationTables.at("T1")), "2,3,|5,6,");
  EXPECT_EQ(got->CalibrationTables.at("T1").ColumnCount, 3);
}

TEST_F(Calibration, RenamedOrDeletedClassTakesItsTables) {
  Choose(window->ClassCombo, "Power");
  inner = Answer({"Watts", "renamed"});
  EditClasses([this](TFormCalibrationSetup &s) {
    SelectField(s, "Power", 0);
    shelltest::Click(s.Class_EditButton);
  });
  auto got = Received();
  ASSERT_TRUE(got->CalibrationClasses.count("Watts"));
  EXPECT_FALSE(got->CalibrationClasses.count("Power"));
  EXPECT_EQ(got->CalibrationTables.at("T1").ClassName, "Watts");
  EXPECT_EQ(got->CalibrationTables.at("T2").ClassName, "Watts");
  EXPECT_EQ(Rows(got->CalibrationTables.at("T1")), "1,2,3|4,5,6");

  // Deleted (after the question): its tables go with it, the other class keeps its own.
  window->SetSpecImage(&spec, true);
  client.sent.clear();
  EditClasses([this](TFormCalibrationSetup &s) {
    SelectField(s, "Power", 0);
    shelltest::Click(s.Class_ButtonRemove);
  });
  EXPECT_EQ(boxes.back(), "Do you want to delete calibration.");
  got = Received();
  EXPECT_FALSE(got->CalibrationClasses.count("Power"));
  EXPECT_EQ(got->CalibrationTables.size(), 1u);
  EXPECT_TRUE(got->CalibrationTables.count("U"));
}

TEST_F(Calibration, ARefreshWhileADialogIsOpenLeavesNothingDangling) {
  Choose(window->ClassCombo, "Power");
  // The engine's answer to another client replaces tables and classes while the dialog is open.
  SSpecImage other;
  other.CalibrationClasses["Bare"] = calibtest::Class("Bare", {});
  auto refreshing = [&](std::vector<std::string> values) {
    auto answer = Answer(std::move(values));
    return [&, answer](TForm &f) {
      window->SetSpecImage(&other, true);
      return answer(f);
    };
  };
  modal = refreshing({"T9", "nine"});
  shelltest::Click(ToolButton("RenameTable"));
  EXPECT_TRUE(window->Tables().empty());
  window->SetSpecImage(&spec, true);
  Choose(window->ClassCombo, "Power");
  modal = refreshing({"fresh", ""});
  shelltest::Click(ToolButton("NewTable"));
  EXPECT_TRUE(window->Tables().empty());
  EXPECT_TRUE(client.sent.empty());
}
