/*
 * Edits a private copy of the calibration classes and records, beside it, where each class and
 * field came from. SetClasses loads the copy and must come before any editing; the button handlers
 * then change Classes and Origins together and refill the lists, which in turn refresh the two
 * edits. The origins let the owner of the tables carry their columns over to the new names and
 * field order. Nothing outside the window changes here, so a cancelled edit needs no undoing.
 */
#include "gui/config/CalibrationSetupForm.h"

#include "gui/config/CalibrationGlyphs.h"
#include "gui/shell/CustomDialogForm.h"
#include "platform/vcl/Dialogs.h"

#include <utility>

namespace {

constexpr const char *kClassExists = "The class with this name already exists.";

} // namespace

TFormCalibrationSetup::TFormCalibrationSetup(TComponent *owner) : TForm(owner) {
  SetName("FormCalibrationSetup");
  SetCaption("Calibration Setup");
  SetDialogBorder(true);
  SetClientSize(579, 276);
  // Has to exist before the first call of the button helper below, which gives this list to every
  // speed button.
  Glyphs = NewCalibrationGlyphs(this, 16);

  auto button = [this](const char *name, const char *hint, int glyph, int left, int top) {
    auto *b = new TSpeedButton(this);
    b->SetName(name);
    b->SetParent(this);
    b->SetBounds(left, top, 25, 25);
    b->SetImages(Glyphs);
    b->SetImageIndex(glyph);
    b->SetHint(hint);
    b->SetShowHint(true);
    return b;
  };
  auto list = [this](const char *name, int left) {
    auto *l = new TListBox(this);
    l->SetName(name);
    l->SetParent(this);
    l->SetBounds(left, 24, 170, 208);
    return l;
  };

  LabelClass = NewLabel(this, "Class", 8, 6);
  ClassListBox = list("ClassListBox", 8);
  ClassListBox->OnClick = [this](TObject *s) { ClassListBoxClick(s); };
  Class_AddButton = button("Class_AddButton", "Add new field", cgAdd, 8, 240);
  Class_EditButton = button("Class_EditButton", "Add new field", cgRename, 36, 240);
  Class_ButtonRemove = button("Class_ButtonRemove", "Delete selected file from the list", cgDelete, 64, 240);
  Class_AddButton->OnClick = [this](TObject *s) { Class_AddButtonClick(s); };
  Class_EditButton->OnClick = [this](TObject *s) { Class_EditButtonClick(s); };
  Class_ButtonRemove->OnClick = [this](TObject *s) { Class_ButtonRemoveClick(s); };

  LabelField = NewLabel(this, "Field", 186, 6);
  TableListBox = list("TableListBox", 186);
  TableListBox->OnClick = [this](TObject *s) { TableListBoxClick(s); };
  Table_ButtonMoveUp = button("Table_ButtonMoveUp", "Move selected file up in the list", cgUp, 186, 240);
  Table_ButtonMoveDown = button("Table_ButtonMoveDown", "Move selected file down in the list", cgDown, 214, 240);
  Table_AddFieldButton = button("Table_AddFieldButton", "Add new field", cgAdd, 248, 240);
  Table_RemoveFieldButton = button("Table_RemoveFieldButton", "Delete selected file from the list", cgDelete, 276, 240);
  Table_ButtonMoveUp->OnClick = [this](TObject *s) { Table_ButtonMoveUpClick(s); };
  Table_ButtonMoveDown->OnClick = [this](TObject *s) { Table_ButtonMoveDownClick(s); };
  Table_AddFieldButton->OnClick = [this](TObject *s) { Table_AddFieldButtonClick(s); };
  Table_RemoveFieldButton->OnClick = [this](TObject *s) { Table_RemoveFieldButtonClick(s); };

  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  // Controls parented to the panel take their bounds relative to it, so the 8 and 24 used below
  // are offsets inside the panel.
  Panel1->SetBounds(364, 24, 207, 208);
  LabelName = NewLabel(Panel1, "Field Name", 8, 8);
  SettingNameEdit = new TEdit(this);
  SettingNameEdit->SetName("SettingNameEdit");
  SettingNameEdit->SetParent(Panel1);
  SettingNameEdit->SetBounds(8, 24, 191, 21);
  LabelProperty = NewLabel(Panel1, "Device property", 8, 54);
  PropertyEdit = new TEdit(this);
  PropertyEdit->SetName("PropertyEdit");
  PropertyEdit->SetParent(Panel1);
  PropertyEdit->SetBounds(8, 70, 191, 21);
  LabelFormats = NewLabel(Panel1, "Device property formats:", 8, 102);
  LabelFormat1 = NewLabel(Panel1, "1: Property@Device", 16, 120);
  LabelFormat2 = NewLabel(Panel1, "2: <console object> = arg;", 16, 138);
  SetSettingsButton = new TButton(this);
  SetSettingsButton->SetName("SetSettingsButton");
  SetSettingsButton->SetParent(Panel1);
  SetSettingsButton->SetCaption("Set");
  SetSettingsButton->SetBounds(124, 172, 75, 25);
  SetSettingsButton->OnClick = [this](TObject *s) { SetSettingsButtonClick(s); };

  // Neither button has a click handler: their kinds close the modal window with an OK or a Cancel
  // result, and the caller decides by that result whether to take the edited classes.
  BitBtn1 = new TBitBtn(this);
  BitBtn1->SetName("BitBtn1");
  BitBtn1->SetParent(this);
  BitBtn1->SetKind(bkOK);
  BitBtn1->SetBounds(412, 242, 75, 25);
  BitBtn2 = new TBitBtn(this);
  BitBtn2->SetName("BitBtn2");
  BitBtn2->SetParent(this);
  BitBtn2->SetKind(bkCancel);
  BitBtn2->SetBounds(496, 242, 75, 25);

  OnShow = [this](TObject *s) { FormShow(s); };
}

// Starts a new session: what an earlier one recorded is cleared first. A class with three fields
// starts with Columns 0, 1, 2, meaning that each field still sits in its old column. Opened keeps
// the names as they were at this moment; the button handlers leave it alone, so it still lists
// classes that are later renamed or deleted.
void TFormCalibrationSetup::SetClasses(const SCalibrationClassMap &classes) {
  Classes = classes;
  Origins.clear();
  Opened.clear();
  for (const auto &[name, cls] : Classes) {
    Opened.insert(name);
    SOrigin &o = Origins[name];
    o.Name = name;
    for (std::size_t k = 0; k < cls.Fields.size(); ++k)
      o.Columns.push_back(static_cast<int32_t>(k));
  }
  FillClassList();
}

void TFormCalibrationSetup::FormShow(TObject *) { FillClassList(); }

// Rebuilds the list in the map's order and keeps the selection by position. A position past the
// end falls back to the first class, and an empty list gets -1. The field list is refilled as
// well, because another class may now stand at the kept position.
void TFormCalibrationSetup::FillClassList() {
  const int kept = ClassListBox->ItemIndex();
  ClassListBox->Items().Clear();
  for (const auto &[name, cls] : Classes)
    ClassListBox->Items().Add(name);
  const int n = ClassListBox->Items().Count();
  ClassListBox->SetItemIndex(kept >= 0 && kept < n ? kept : n > 0 ? 0 : -1);
  FillFieldList();
}

// The pointer leads into Classes itself, so changes through it are edits of the copy. It must not
// be used after that class has been erased from the map.
SCalibrationClass *TFormCalibrationSetup::SelectedClass() {
  const int i = ClassListBox->ItemIndex();
  if (i < 0 || i >= static_cast<int>(Classes.size()))
    return nullptr;
  auto it = Classes.find(ClassListBox->Items().Strings(i));
  return it == Classes.end() ? nullptr : &it->second;
}

std::vector<SCalibrationEntry> *TFormCalibrationSetup::GetSelectedClassFields() {
  SCalibrationClass *cls = SelectedClass();
  return cls ? &cls->Fields : nullptr;
}

// TableListBox lists the fields of the selected class. The old position is read before the list is
// cleared and restored if it still exists: with three fields and the last one deleted, position 2
// is gone and the first field is selected.
void TFormCalibrationSetup::FillFieldList() {
  std::vector<SCalibrationEntry> *fields = GetSelectedClassFields();
  if (!fields) {
    TableListBox->Items().Clear();
    return;
  }
  const int kept = TableListBox->ItemIndex();
  TableListBox->Items().Clear();
  for (const SCalibrationEntry &f : *fields)
    TableListBox->Items().Add(f.Name);
  const int n = TableListBox->Items().Count();
  TableListBox->SetItemIndex(kept >= 0 && kept < n ? kept : n > 0 ? 0 : -1);
  ShowField();
}

// The list position is also the index into the fields, which holds because the list is filled in
// their order. The pointer becomes invalid once a field is added or removed.
SCalibrationEntry *TFormCalibrationSetup::GetSelectedField() {
  std::vector<SCalibrationEntry> *fields = GetSelectedClassFields();
  const int i = TableListBox->ItemIndex();
  if (!fields || i < 0 || i >= static_cast<int>(fields->size()))
    return nullptr;
  return &(*fields)[static_cast<std::size_t>(i)];
}

void TFormCalibrationSetup::ShowField() {
  if (const SCalibrationEntry *f = GetSelectedField()) {
    SettingNameEdit->SetText(f->Name);
    PropertyEdit->SetText(f->Target);
  }
}

void TFormCalibrationSetup::ClassListBoxClick(TObject *) { FillFieldList(); }

void TFormCalibrationSetup::TableListBoxClick(TObject *) { ShowField(); }

// The two strings go in as the proposed values and come back as typed, but only on OK; after a
// cancel they are unchanged. The order of the dialog's fields must match the indexes read below.
bool TFormCalibrationSetup::AskClass(const std::string &caption, const std::string &ok, std::string &name,
                                     std::string &description) {
  TCustomDialogForm dialog(this);
  dialog.Fields.emplace_back("Class name", name);
  dialog.Fields.emplace_back("Class description", description);
  dialog.SetCaptions(caption, ok, "Cancel");
  if (dialog.ShowModal() != mrOk)
    return false;
  name = dialog.Fields[0].Value;
  description = dialog.Fields[1].Value;
  return true;
}

void TFormCalibrationSetup::Class_AddButtonClick(TObject *) {
  std::string name = "some_name", description = "Some description.";
  if (!AskClass("New calibration class", "Create", name, description))
    return;
  if (Classes.count(name)) {
    MessageDlg(kClassExists, mtInformation, mbOK);
  } else {
    Classes.emplace(name, SCalibrationClass(name, description));
    // An origin without a name or columns marks a class that had no tables when the window opened.
    // This also holds for a new class that reuses the name of a deleted one.
    Origins[name] = SOrigin{};
  }
  FillClassList();
}

void TFormCalibrationSetup::Class_EditButtonClick(TObject *) {
  SCalibrationClass *cls = SelectedClass();
  if (!cls)
    return;
  // A copy, because the name is still needed after the class has been moved from and erased.
  const std::string old = cls->Name;
  std::string name = old, description = cls->Description;
  if (!AskClass("Edit calibration class", "Apply", name, description))
    return;
  // Keeping the old name is allowed, so that the description alone can be changed.
  if (name != old && Classes.count(name)) {
    MessageDlg(kClassExists, mtInformation, mbOK);
    return;
  }
  // The whole class is moved out before the erase, since cls points into the map entry that goes
  // away. Its fields and active table travel with it.
  SCalibrationClass moved = std::move(*cls);
  moved.Name = name;
  moved.Description = description;
  Classes.erase(old);
  Classes.insert_or_assign(name, std::move(moved));
  // The origin goes with the class: its tables are found by the name it had.
  SOrigin origin = std::move(Origins[old]);
  // The erase must precede the assignment: when only the description changed, both names are the
  // same and a later erase would remove the origin just stored.
  Origins.erase(old);
  Origins[name] = std::move(origin);
  FillClassList();
}

void TFormCalibrationSetup::Class_ButtonRemoveClick(TObject *) {
  const int i = ClassListBox->ItemIndex();
  if (i < 0 || i >= static_cast<int>(Classes.size()))
    return;
  const std::string name = ClassListBox->Items().Strings(i);
  if (MessageDlg("Do you want to delete calibration.", mtWarning, mbYes | mbNo) != mrYes)
    return;
  if (Classes.erase(name)) {
    // With the origin gone as well, nothing links the tables of this class to a remaining one.
    Origins.erase(name);
    FillClassList();
  }
}

void TFormCalibrationSetup::Table_AddFieldButtonClick(TObject *) {
  SCalibrationClass *cls = SelectedClass();
  if (!cls)
    return;
  SCalibrationEntry field;
  field.Name = "Default";
  cls->Fields.push_back(field);
  // -1 stands for a field with no earlier column. Columns must stay as long as Fields and in the
  // same order, so each change to one is repeated in the other.
  Origins[cls->Name].Columns.push_back(-1);
  FillFieldList();
}

void TFormCalibrationSetup::Table_RemoveFieldButtonClick(TObject *) {
  SCalibrationClass *cls = SelectedClass();
  const int i = TableListBox->ItemIndex();
  if (!cls || i < 0 || i >= static_cast<int>(cls->Fields.size()))
    return;
  // Deleting the middle one of three untouched fields leaves Columns 0, 2: the last field still
  // knows that its values were in column 2.
  cls->Fields.erase(cls->Fields.begin() + i);
  std::vector<int32_t> &columns = Origins[cls->Name].Columns;
  if (i < static_cast<int>(columns.size()))
    columns.erase(columns.begin() + i);
  FillFieldList();
}

// Exchanges two fields together with their column origins, so that the values follow the field.
// Moving the second of three fields up turns Columns 0, 1, 2 into 1, 0, 2. The callers have
// already checked both indexes against the fields.
void TFormCalibrationSetup::SwapFields(SCalibrationClass &cls, int a, int b) {
  std::swap(cls.Fields[static_cast<std::size_t>(a)], cls.Fields[static_cast<std::size_t>(b)]);
  std::vector<int32_t> &columns = Origins[cls.Name].Columns;
  if (a < static_cast<int>(columns.size()) && b < static_cast<int>(columns.size()))
    std::swap(columns[static_cast<std::size_t>(a)], columns[static_cast<std::size_t>(b)]);
}

void TFormCalibrationSetup::Table_ButtonMoveUpClick(TObject *) {
  SCalibrationClass *cls = SelectedClass();
  const int i = TableListBox->ItemIndex();
  if (!cls || i < 1 || i >= static_cast<int>(cls->Fields.size()))
    return;
  SwapFields(*cls, i - 1, i);
  // Set before the refill, which keeps the current position; the selection thus follows the moved
  // field, and a repeated click moves it further.
  TableListBox->SetItemIndex(i - 1);
  FillFieldList();
}

void TFormCalibrationSetup::Table_ButtonMoveDownClick(TObject *) {
  SCalibrationClass *cls = SelectedClass();
  const int i = TableListBox->ItemIndex();
  // The size is cast before 1 is subtracted, so an empty class gives -1 and the test stops here
  // instead of wrapping to a huge unsigned number.
  if (!cls || i < 0 || i >= static_cast<int>(cls->Fields.size()) - 1)
    return;
  SwapFields(*cls, i, i + 1);
  TableListBox->SetItemIndex(i + 1);
  FillFieldList();
}

// Typed text reaches the field only through this button; selecting another field first overwrites
// both edits. Columns needs no change, as origins go by position and not by field name.
void TFormCalibrationSetup::SetSettingsButtonClick(TObject *) {
  SCalibrationEntry *f = GetSelectedField();
  if (!f)
    return;
  f->Name = SettingNameEdit->Text();
  f->Target = PropertyEdit->Text();
  FillFieldList();
}
