// The calibration class editor on its own: classes added, renamed and deleted through the input
// dialog, fields added, set, moved and removed, and the record of where each class and column
// came from that the calibrations window moves the tables' values by.
#include "tests/gui/config/CalibrationFixture.h"

using shelltest::Click;

namespace {

class CalibrationSetup : public ::testing::Test {
protected:
  void SetUp() override {
    SetMessageBoxHook([this](const std::string &text, TMsgDlgType, TMsgDlgButtons) {
      boxes.push_back(text);
      return boxAnswer;
    });
    TForm::SetModalHook([this](TForm &f) {
      auto *d = dynamic_cast<TCustomDialogForm *>(&f);
      if (!d || answer.empty())
        return mrCancel;
      for (std::size_t i = 0; i < answer.size() && i < d->Fields.size(); ++i)
        d->Fields[i].Value = answer[i];
      return mrOk;
    });
    SCalibrationClassMap classes;
    classes["X"] = calibtest::Class("X", {{"A", "a@x"}, {"B", "b@y"}, {"C", "c@z"}});
    classes["Z"] = calibtest::Class("Z", {{"K", "k@z"}});
    dialog = std::make_unique<TFormCalibrationSetup>(nullptr);
    dialog->SetClasses(classes);
    dialog->Show();
    QApplication::processEvents();
  }
  void TearDown() override {
    dialog.reset();
    SetMessageBoxHook(nullptr);
    TForm::SetModalHook(nullptr);
  }
  static std::vector<std::string> Lines(TListBox *box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->Items().Count(); ++i)
      out.push_back(box->Items().Strings(i));
    return out;
  }
  void SelectClass(int i) {
    dialog->ClassListBox->SetItemIndex(i);
    dialog->ClassListBoxClick(nullptr);
  }
  void SelectField(int i) {
    dialog->TableListBox->SetItemIndex(i);
    dialog->TableListBoxClick(nullptr);
  }
  const std::vector<int32_t> &Columns(const std::string &cls) { return dialog->Origins.at(cls).Columns; }

  std::unique_ptr<TFormCalibrationSetup> dialog;
  std::vector<std::string> boxes, answer;
  TModalResult boxAnswer = mrYes;
};

using Names = std::vector<std::string>;
using Ints = std::vector<int32_t>;

} // namespace

TEST_F(CalibrationSetup, ClassesAreAddedOnceRenamedInOrderAndDeleted) {
  EXPECT_EQ(Lines(dialog->ClassListBox), (Names{"X", "Z"}));
  EXPECT_EQ(Lines(dialog->TableListBox), (Names{"A", "B", "C"}));
  EXPECT_EQ(dialog->SettingNameEdit->Text(), "A");
  EXPECT_EQ(dialog->PropertyEdit->Text(), "a@x");

  // The default texts twice: the second is refused.
  answer = {"some_name", "Some description."};
  Click(dialog->Class_AddButton);
  Click(dialog->Class_AddButton);
  EXPECT_EQ(boxes, Names{"The class with this name already exists."});
  EXPECT_EQ(Lines(dialog->ClassListBox), (Names{"X", "Z", "some_name"}));
  EXPECT_EQ(dialog->Classes.at("some_name").Description, "Some description.");
  EXPECT_TRUE(dialog->Origins.at("some_name").Name.empty());

  // X onto Z is refused; X to Y lists Y in name order, fields and origin along.
  boxes.clear();
  SelectClass(0);
  answer = {"Z", "other"};
  Click(dialog->Class_EditButton);
  EXPECT_EQ(boxes, Names{"The class with this name already exists."});
  EXPECT_EQ(dialog->Classes.at("X").GetSettingsText(), "A,a@x,B,b@y,C,c@z");
  EXPECT_EQ(dialog->Classes.at("Z").GetSettingsText(), "K,k@z");
  answer = {"Y", "why"};
  Click(dialog->Class_EditButton);
  EXPECT_EQ(Lines(dialog->ClassListBox), (Names{"Y", "Z", "some_name"}));
  EXPECT_EQ(dialog->Classes.at("Y").GetSettingsText(), "A,a@x,B,b@y,C,c@z");
  EXPECT_EQ(dialog->Classes.at("Y").Description, "why");
  EXPECT_EQ(dialog->Origins.at("Y").Name, "X");
  // Its own name: only the description changes.
  answer = {"Y", "again"};
  Click(dialog->Class_EditButton);
  EXPECT_EQ(dialog->Classes.at("Y").Description, "again");
  EXPECT_EQ(boxes.size(), 1u);

  // Delete asks; the class at the same index is chosen next, or the first.
  SelectClass(1);
  boxAnswer = mrNo;
  Click(dialog->Class_ButtonRemove);
  EXPECT_EQ(dialog->Classes.size(), 3u);
  boxAnswer = mrYes;
  Click(dialog->Class_ButtonRemove);
  EXPECT_EQ(boxes.back(), "Do you want to delete calibration.");
  EXPECT_EQ(Lines(dialog->ClassListBox), (Names{"Y", "some_name"}));
  EXPECT_EQ(dialog->ClassListBox->ItemIndex(), 1);
  EXPECT_FALSE(dialog->Origins.count("Z"));
  Click(dialog->Class_ButtonRemove);
  EXPECT_EQ(dialog->ClassListBox->ItemIndex(), 0);
}

TEST_F(CalibrationSetup, FieldsAreSetMovedAndRemovedWithTheirColumns) {
  // Moves on A, B, C with B chosen; past either end nothing changes.
  SelectField(1);
  Click(dialog->Table_ButtonMoveUp);
  EXPECT_EQ(Lines(dialog->TableListBox), (Names{"B", "A", "C"}));
  EXPECT_EQ(dialog->TableListBox->ItemIndex(), 0);
  EXPECT_EQ(Columns("X"), (Ints{1, 0, 2}));
  Click(dialog->Table_ButtonMoveUp);
  EXPECT_EQ(Lines(dialog->TableListBox), (Names{"B", "A", "C"}));
  Click(dialog->Table_ButtonMoveDown);
  EXPECT_EQ(Lines(dialog->TableListBox), (Names{"A", "B", "C"}));
  EXPECT_EQ(dialog->TableListBox->ItemIndex(), 1);
  EXPECT_EQ(Columns("X"), (Ints{0, 1, 2}));
  SelectField(2);
  Click(dialog->Table_ButtonMoveDown);
  EXPECT_EQ(Lines(dialog->TableListBox), (Names{"A", "B", "C"}));

  // A new field is "Default" with no target until "Set".
  Click(dialog->Table_AddFieldButton);
  EXPECT_EQ(dialog->Classes.at("X").GetSettingsText(), "A,a@x,B,b@y,C,c@z,Default,");
  EXPECT_EQ(Columns("X"), (Ints{0, 1, 2, -1}));
  SelectField(3);
  dialog->SettingNameEdit->SetText("F");
  dialog->PropertyEdit->SetText("f@dev");
  Click(dialog->SetSettingsButton);
  EXPECT_EQ(Lines(dialog->TableListBox), (Names{"A", "B", "C", "F"}));
  EXPECT_EQ(dialog->Classes.at("X").Fields[3].Target, "f@dev");

  // A removed field takes its column; the last removed leaves the edits as they were.
  SelectField(0);
  Click(dialog->Table_RemoveFieldButton);
  EXPECT_EQ(Columns("X"), (Ints{1, 2, -1}));
  SelectClass(1);
  EXPECT_EQ(dialog->SettingNameEdit->Text(), "K");
  Click(dialog->Table_RemoveFieldButton);
  EXPECT_TRUE(Lines(dialog->TableListBox).empty());
  EXPECT_TRUE(Columns("Z").empty());
  EXPECT_EQ(dialog->SettingNameEdit->Text(), "K");
  EXPECT_EQ(dialog->PropertyEdit->Text(), "k@z");
  // Nothing chosen: the field buttons do nothing.
  Click(dialog->Table_RemoveFieldButton);
  Click(dialog->Table_ButtonMoveUp);
  Click(dialog->SetSettingsButton);
  EXPECT_TRUE(dialog->Classes.at("Z").Fields.empty());
}
