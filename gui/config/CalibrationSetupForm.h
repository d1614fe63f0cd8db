// The calibration class editor: a modal dialog over a copy of the configuration's classes, in
// which classes are added, renamed and deleted and each class's fields (column name and target)
// are edited and put in order. It sends nothing: the calibrations window reads the copy after
// OK. Because a table's values follow its class's fields by position, the dialog also keeps,
// for every class of the copy, where it came from: its name when the dialog opened and, for
// each of its fields now, the column it had then (-1 for a new field). The caller moves the
// tables' values by it.
#pragma once
#include "model/Calibration.h"
#include "platform/vcl/BitBtn.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/StdCtrls.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class TFormCalibrationSetup : public TForm {
public:
  // Where a class of the copy came from. Name is empty for a class made in the dialog.
  struct SOrigin {
    std::string Name;
    std::vector<int32_t> Columns; // per field now: its column when the dialog opened, or -1
  };

  explicit TFormCalibrationSetup(TComponent *owner);

  // The copy to edit; every class starts as its own origin. Fills the lists.
  void SetClasses(const SCalibrationClassMap &classes);

  void FillClassList();
  std::vector<SCalibrationEntry> *GetSelectedClassFields();
  void FillFieldList();
  SCalibrationEntry *GetSelectedField();
  void ShowField();

  void FormShow(TObject *sender);
  void ClassListBoxClick(TObject *sender);
  void TableListBoxClick(TObject *sender);
  void Class_AddButtonClick(TObject *sender);
  void Class_EditButtonClick(TObject *sender);
  void Class_ButtonRemoveClick(TObject *sender);
  void Table_AddFieldButtonClick(TObject *sender);
  void Table_RemoveFieldButtonClick(TObject *sender);
  void Table_ButtonMoveUpClick(TObject *sender);
  void Table_ButtonMoveDownClick(TObject *sender);
  void SetSettingsButtonClick(TObject *sender);

  SCalibrationClassMap Classes;          // the copy, by name
  std::map<std::string, SOrigin> Origins; // by the class's name in the copy
  std::set<std::string> Opened;           // the classes' names when the dialog opened

  TLabel *LabelClass = nullptr, *LabelField = nullptr, *LabelName = nullptr, *LabelProperty = nullptr;
  TLabel *LabelFormats = nullptr, *LabelFormat1 = nullptr, *LabelFormat2 = nullptr;
  TListBox *ClassListBox = nullptr, *TableListBox = nullptr;
  TSpeedButton *Class_AddButton = nullptr, *Class_EditButton = nullptr, *Class_ButtonRemove = nullptr;
  TSpeedButton *Table_ButtonMoveUp = nullptr, *Table_ButtonMoveDown = nullptr, *Table_AddFieldButton = nullptr,
               *Table_RemoveFieldButton = nullptr;
  TPanel *Panel1 = nullptr;
  TEdit *SettingNameEdit = nullptr, *PropertyEdit = nullptr;
  TButton *SetSettingsButton = nullptr;
  TBitBtn *BitBtn1 = nullptr, *BitBtn2 = nullptr;
  TImageList *Glyphs = nullptr;

private:
  // The class named by the selected line of ClassListBox, or null.
  SCalibrationClass *SelectedClass();
  // Name and description through the input dialog; false on Cancel.
  bool AskClass(const std::string &caption, const std::string &ok, std::string &name, std::string &description);
  void SwapFields(SCalibrationClass &cls, int a, int b);
};
