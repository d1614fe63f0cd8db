// The calibrations window: the calibration tables of the loaded configuration, one class and
// one table at a time, as a grid of rows under the class's column names. Tables are made,
// renamed, deleted and edited in a copy the window owns until "Save table" sends the copy; one
// row of a table is made the active calibration, which the engine applies to the devices. The
// classes are read live from the main window's image and edited in the class editor, whose OK
// sends them at once. The window sends only tcpSetParsCFG messages through the GUI client; the
// engine's answer comes back through SetSpecImage.
//
// What the window keeps in step beyond a plain copy: a cell is written into the copy as it is
// typed; a column the class editor moves or deletes moves or goes in every row of the class's
// tables, and a renamed or deleted class takes its tables along; a renamed table stays the
// active table of a class that names it; and whatever the copy holds that the engine does not
// goes out before an active row that depends on it.
#pragma once
#include "model/Calibration.h"
#include "net/CommunicationInterface.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/ToolBar.h"

#include <map>
#include <string>
#include <vector>

class SSerialBlock;
class SSpecImage;
class SSpinEdit;
class TFormCalibrationSetup;

class TFormCalibrations : public TForm {
public:
  // Row counts the window takes.
  static constexpr int kMaxRows = 10000;

  // `client` carries the window's messages to the engine (the program's GUI client); not owned.
  TFormCalibrations(TComponent *owner, SCommunicationInterface *client);
  ~TFormCalibrations() override;

  // The image to show; with `copy` the table copy is taken anew from it (unsaved edits are
  // dropped). The window ends in view mode.
  void SetSpecImage(SSpecImage *image, bool copy);

  SCalibrationClass *GetSelectedClass();
  SCalibrationTable *GetSelectedTable();
  void FillClassList();
  void FillTableList();
  void RefreshGrid();

  void FormCloseQuery(TObject *sender, bool &canClose);
  void FormResize(TObject *sender);
  void ClassComboChange(TObject *sender);
  void TableComboChange(TObject *sender);
  void EntryEditValueModified(TObject *sender);
  void ActionEditTableExecute(TObject *sender);
  void ActionEditClassExecute(TObject *sender);
  void ActionSaveTableExecute(TObject *sender);
  void ActionRenameTableExecute(TObject *sender);
  void ActionNewTableExecute(TObject *sender);
  void ActionSetAsDefaultExecute(TObject *sender);
  void ActionTableDeleteExecute(TObject *sender);
  // A cell's text as the grid's editor wrote it: into the copy at once.
  void SettingsGridSetEditText(TObject *sender, int col, int row, const std::string &text);

  // The class editor's result applied to the table copy: each class's tables follow its new
  // name and column order; the tables of a deleted class go.
  void ApplyClassEdits(const TFormCalibrationSetup &setup);

  // True while the copy holds changes the engine has not been sent.
  bool Unsaved() const { return unsaved_; }
  const SCalibrationTableMap &Tables() const { return tables_; }
  SSpecImage *SpecImage() const { return image_; }

  TActionList *ActionList1 = nullptr;
  TAction *ActionEditTable = nullptr, *ActionEditClass = nullptr, *ActionRenameTable = nullptr,
          *ActionSaveTable = nullptr, *ActionNewTable = nullptr, *ActionSetAsDefault = nullptr,
          *ActionTableDelete = nullptr;
  TToolBar *ToolBar1 = nullptr;
  TPanel *Panel1 = nullptr;
  TLabel *LabelClass = nullptr, *LabelName = nullptr, *LabelRows = nullptr;
  TComboBox *ClassCombo = nullptr, *TableCombo = nullptr;
  TStringGrid *SettingsGrid = nullptr;
  SSpinEdit *EntryEdit = nullptr;
  TImageList *Glyphs = nullptr;

private:
  void BuildForm();
  bool EditMode() const;
  // Item 18 with every table of the copy; item 19 with the image's classes when a renamed
  // table is the active table of one of them (that item first).
  void AddTableItems(std::vector<SSerialBlock> &items);
  void Send(std::vector<SSerialBlock> items);

  SCommunicationInterface *client_ = nullptr;
  SSpecImage *image_ = nullptr;
  SCalibrationTableMap tables_;
  // Tables renamed in the copy since it was taken: name then, name now.
  std::map<std::string, std::string> renamed_;
  bool unsaved_ = false;
  bool filling_ = false;   // the window itself is setting its controls
  std::string typedCount_; // the row count as the user typed it, until it is taken
  bool countTyped_ = false;
};
