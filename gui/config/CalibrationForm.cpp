#include "gui/config/CalibrationForm.h"

#include "components/ControlSetup.h"
#include "components/SpinEdit.h"
#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "gui/config/CalibrationGlyphs.h"
#include "gui/config/CalibrationSetupForm.h"
#include "gui/shell/CorvaneForm.h"
#include "gui/shell/CustomDialogForm.h"
#include "model/SpecImage.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Messages.h"

#include <QLineEdit>

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

constexpr const char *kTableExists = "The table with this name already exists.";
constexpr const char *kActive = " Active ";

// A row count as typed: digits only (blanks around them allowed), at most the window's limit.
bool WholeRowCount(const std::string &text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return false;
  const std::size_t last = text.find_last_not_of(" \t");
  if (last - first + 1 > 5)
    return false;
  int v = 0;
  for (std::size_t i = first; i <= last; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    v = v * 10 + (text[i] - '0');
  }
  return v <= TFormCalibrations::kMaxRows;
}

// One configuration item holding a list of whole writes: tables tagged 0, classes by position.
template <class Map> SSerialBlock ListItem(int32_t tag, const Map &map, bool byPosition) {
  std::vector<SSerialBlock> entries;
  entries.reserve(map.size());
  int32_t k = 0;
  for (const auto &[name, object] : map) {
    SSerialBlock entry(byPosition ? k++ : 0);
    object.Write(entry, false);
    entries.push_back(std::move(entry));
  }
  SSerialBlock item(tag);
  item.Pack(entries);
  return item;
}

} // namespace

TFormCalibrations::TFormCalibrations(TComponent *owner, SCommunicationInterface *client)
    : TForm(owner), client_(client) {
  BuildForm();
}

TFormCalibrations::~TFormCalibrations() = default;

void TFormCalibrations::BuildForm() {
  SetName("FormCalibrations");
  SetCaption("Calibration Tables");
  SetClientSize(463, 239);
  Glyphs = NewCalibrationGlyphs(this, 24);

  ActionList1 = new TActionList(this);
  auto action = [this](const char *name, const char *caption, const char *hint, void (TFormCalibrations::*run)(TObject *)) {
    auto *a = new TAction(this);
    a->SetName(name);
    a->SetCaption(caption);
    a->SetHint(hint);
    a->SetActionList(ActionList1);
    a->OnExecute = [this, run](TObject *s) { (this->*run)(s); };
    return a;
  };
  ActionEditTable = action("ActionEditTable", "Edit Table", "Edit calibration table", &TFormCalibrations::ActionEditTableExecute);
  ActionEditTable->SetGroupIndex(8);
  ActionEditClass = action("ActionEditClass", "Edit Class", "Edit calibration table class",
                           &TFormCalibrations::ActionEditClassExecute);
  ActionRenameTable = action("ActionRenameTable", "Rename table", "Rename table", &TFormCalibrations::ActionRenameTableExecute);
  ActionSaveTable = action("ActionSaveTable", "Save table", "Save all tables", &TFormCalibrations::ActionSaveTableExecute);
  ActionNewTable = action("ActionNewTable", "New table", "Create new calibration table", &TFormCalibrations::ActionNewTableExecute);
  ActionSetAsDefault = action("ActionSetAsDefault", "Set as active", "Set table and entry as active calibration",
                              &TFormCalibrations::ActionSetAsDefaultExecute);
  ActionTableDelete = action("ActionTableDelete", "Delete table", "Delete table", &TFormCalibrations::ActionTableDeleteExecute);

  ToolBar1 = new TToolBar(this);
  ToolBar1->SetName("ToolBar1");
  ToolBar1->SetParent(this);
  ToolBar1->SetAlign(alTop);
  ToolBar1->SetHeight(42);
  ToolBar1->SetButtonSize(39, 38);
  ToolBar1->SetImages(Glyphs);
  const std::pair<TAction *, int> tools[] = {{ActionSetAsDefault, cgActive}, {nullptr, -1},
                                             {ActionNewTable, cgNew},        {ActionRenameTable, cgRename},
                                             {ActionEditTable, cgEdit},      {ActionSaveTable, cgSave},
                                             {nullptr, -1},                  {ActionTableDelete, cgDelete},
                                             {nullptr, -1},                  {ActionEditClass, cgClass}};
  for (const auto &[a, glyph] : tools) {
    auto *b = new TToolButton(this);
    b->SetParent(ToolBar1);
    if (!a) {
      b->SetStyle(tbsSeparator);
      continue;
    }
    b->SetName("ToolButton" + a->Name().substr(6));
    b->SetStyle(a == ActionEditTable ? tbsCheck : tbsButton);
    b->SetImageIndex(glyph);
    b->SetHint(a->Hint());
    b->SetShowHint(true);
    b->OnClick = [a](TObject *) { a->Execute(); };
    a->AddChangeListener([a, b] {
      b->SetEnabled(a->Enabled());
      b->SetDown(a->Checked());
    });
  }
  ToolBar1->Arrange();

  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetAlign(alTop);
  Panel1->SetHeight(32);
  LabelClass = NewLabel(Panel1, "Class", 8, 9);
  ClassCombo = new TComboBox(this);
  ClassCombo->SetName("ClassCombo");
  ClassCombo->SetParent(Panel1);
  ClassCombo->SetStyle(csDropDownList);
  ClassCombo->SetBounds(44, 5, 128, 21);
  ClassCombo->OnChange = [this](TObject *s) { ClassComboChange(s); };
  LabelName = NewLabel(Panel1, "Name", 180, 9);
  TableCombo = new TComboBox(this);
  TableCombo->SetName("TableCombo");
  TableCombo->SetParent(Panel1);
  TableCombo->SetStyle(csDropDown);
  TableCombo->SetBounds(220, 5, 134, 21);
  TableCombo->OnChange = [this](TObject *s) { TableComboChange(s); };
  LabelRows = NewLabel(Panel1, "Rows", 362, 9);
  EntryEdit = CreateIntSpinEdit(Panel1, 398, 5, 58, 21, 1, 0, kMaxRows, 1, 1);
  EntryEdit->SetName("EntryEdit");
  SetEventAndHint(EntryEdit, [this](TObject *s) { EntryEditValueModified(s); }, "Number of rows of the table");
  // A count is a whole number of rows: anything else shows as not readable and is refused.
  EntryEdit->OnValueVerifyEvent = [](TObject *, const std::string &text, TValueState &state) {
    state = WholeRowCount(text) ? vsAcceptable : vsInvalid;
  };
  // What the user typed, before the control rounds it to its own form on Enter.
  QObject::connect(EntryEdit->Edit()->LineEdit(), &QLineEdit::textEdited, EntryEdit->Edit()->LineEdit(),
                   [this](const QString &text) {
                     typedCount_ = text.toStdString();
                     countTyped_ = true;
                   });
  EntryEdit->SetEnabled(false);

  SettingsGrid = new TStringGrid(this);
  SettingsGrid->SetName("SettingsGrid");
  SettingsGrid->SetParent(this);
  SettingsGrid->SetAlign(alClient);
  SettingsGrid->SetFixedRows(1);
  SettingsGrid->SetFixedCols(1);
  SettingsGrid->SetDefaultRowHeight(24);
  SettingsGrid->SetColCount(2);
  SettingsGrid->SetRowCount(2);
  SettingsGrid->OnSetEditText = [this](TObject *s, int c, int r, const std::string &t) {
    SettingsGridSetEditText(s, c, r, t);
  };

  OnCloseQuery = [this](TObject *s, bool &canClose) { FormCloseQuery(s, canClose); };
  OnResize = [this](TObject *s) { FormResize(s); };
  ActionEditTable->SetChecked(true);
  ActionEditTableExecute(nullptr);
}

// ---- Feeding and lists ----

void TFormCalibrations::SetSpecImage(SSpecImage *image, bool copy) {
  image_ = image;
  if (copy && image_) {
    std::lock_guard<TCriticalSection> guard(image_->CS);
    tables_ = image_->CalibrationTables;
    renamed_.clear();
    unsaved_ = false;
  }
  FillClassList();
  ActionEditTable->SetChecked(true);
  ActionEditTableExecute(nullptr);
}

SCalibrationClass *TFormCalibrations::GetSelectedClass() {
  const int i = ClassCombo->ItemIndex();
  if (!image_ || i < 0 || i >= static_cast<int>(image_->CalibrationClasses.size()))
    return nullptr;
  auto it = image_->CalibrationClasses.find(ClassCombo->Items().Strings(i));
  return it == image_->CalibrationClasses.end() ? nullptr : &it->second;
}

SCalibrationTable *TFormCalibrations::GetSelectedTable() {
  const int i = TableCombo->ItemIndex();
  if (i < 0 || i >= static_cast<int>(tables_.size()))
    return nullptr;
  auto it = tables_.find(TableCombo->Items().Strings(i));
  return it == tables_.end() ? nullptr : &it->second;
}

void TFormCalibrations::FillClassList() {
  const bool filling = filling_;
  filling_ = true;
  const int kept = ClassCombo->ItemIndex();
  ClassCombo->Items().Clear();
  if (image_)
    for (const auto &[name, cls] : image_->CalibrationClasses)
      ClassCombo->Items().Add(name);
  const int n = ClassCombo->Items().Count();
  ClassCombo->SetItemIndex(kept >= 0 && kept < n ? kept : n > 0 ? 0 : -1);
  filling_ = filling;
  FillTableList();
}

void TFormCalibrations::FillTableList() {
  const SCalibrationClass *cls = GetSelectedClass();
  if (!cls)
    return;
  const bool filling = filling_;
  filling_ = true;
  // The class's active table under the name the copy gives it now.
  std::string active = cls->ActiveTable;
  if (auto r = renamed_.find(active); r != renamed_.end())
    active = r->second;
  TableCombo->Items().Clear();
  int chosen = -1;
  for (const auto &[name, table] : tables_) {
    if (table.ClassName != cls->Name)
      continue;
    const int at = TableCombo->Items().Add(name);
    if (name == active)
      chosen = at;
  }
  if (chosen < 0 && TableCombo->Items().Count() > 0)
    chosen = 0;
  TableCombo->SetItemIndex(chosen);
  filling_ = filling;
  RefreshGrid();
}

void TFormCalibrations::RefreshGrid() {
  const SCalibrationClass *cls = GetSelectedClass();
  if (!cls)
    return;
  const bool filling = filling_;
  filling_ = true;
  const SCalibrationTable *table = GetSelectedTable();
  const int columns = static_cast<int>(cls->Fields.size());
  const int rows = table ? static_cast<int>(table->Rows.size()) : 0;
  SettingsGrid->SetColCount(columns + 1);
  SettingsGrid->SetRowCount(std::max(2, rows + 1));
  SettingsGrid->SetCells(0, 0, "");
  for (int k = 0; k < columns; ++k)
    SettingsGrid->SetCells(k + 1, 0, cls->Fields[static_cast<std::size_t>(k)].Name);
  for (int r = 0; r < std::max(1, rows); ++r) {
    const SCalibrationTable::Row *row = table && r < rows ? &table->Rows[static_cast<std::size_t>(r)] : nullptr;
    SettingsGrid->SetCells(0, r + 1, row && r == table->ActiveRow ? kActive : "");
    for (int k = 0; k < columns; ++k)
      SettingsGrid->SetCells(k + 1, r + 1,
                             row && k < static_cast<int>(row->size()) ? (*row)[static_cast<std::size_t>(k)].Value : "");
  }
  EntryEdit->SetValue(table ? rows : 1);
  filling_ = filling;
  FormResize(nullptr);
}

// ---- Handlers ----

void TFormCalibrations::FormCloseQuery(TObject *, bool &canClose) {
  // The main window destroys the window when it hears of the close.
  canClose = false;
  const TForm *main = OwnerForm(this);
  PostMessage(main ? main->Handle() : 0, WM_CHILDWINDOW, 0, cwcCalibrations);
}

void TFormCalibrations::FormResize(TObject *) {
  SettingsGrid->SetColWidths(0, 80);
  const int others = SettingsGrid->ColCount() - 1;
  if (others < 1)
    return;
  const int width = std::max(16, (Width() - 120) / others);
  for (int c = 1; c <= others; ++c)
    SettingsGrid->SetColWidths(c, width);
}

void TFormCalibrations::ClassComboChange(TObject *) {
  if (!filling_)
    FillTableList();
}

void TFormCalibrations::TableComboChange(TObject *) {
  if (!filling_ && GetSelectedTable())
    RefreshGrid();
}

void TFormCalibrations::EntryEditValueModified(TObject *) {
  if (filling_)
    return;
  SCalibrationTable *table = GetSelectedTable();
  const bool typed = countTyped_;
  countTyped_ = false;
  if (!table)
    return;
  // The count as typed, before the control rounded or clamped it.
  if (typed && !WholeRowCount(typedCount_)) {
    // Refused: the count the table has stays.
    const bool filling = filling_;
    filling_ = true;
    EntryEdit->SetValue(static_cast<double>(table->Rows.size()));
    filling_ = filling;
    return;
  }
  const double v = EntryEdit->GetValue();
  const int32_t n = static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(kMaxRows)));
  if (n == static_cast<int32_t>(table->Rows.size()))
    return;
  table->SetRowCount(n);
  unsaved_ = true;
  RefreshGrid();
}

bool TFormCalibrations::EditMode() const { return ActionEditTable->Checked(); }

void TFormCalibrations::ActionEditTableExecute(TObject *) {
  ActionEditTable->SetChecked(!ActionEditTable->Checked());
  const bool edit = EditMode();
  EntryEdit->SetEnabled(edit);
  TGridOptions options = SettingsGrid->Options() & ~(goEditing | goAlwaysShowEditor | goTabs | goRowSelect);
  options |= edit ? (goEditing | goAlwaysShowEditor | goTabs) : goRowSelect;
  SettingsGrid->SetOptions(options);
  if (!edit)
    SettingsGrid->SetRow(SettingsGrid->Row());
}

void TFormCalibrations::SettingsGridSetEditText(TObject *, int col, int row, const std::string &text) {
  if (filling_ || !EditMode())
    return;
  SCalibrationTable *table = GetSelectedTable();
  if (!table || col < 1 || row < 1 || row > static_cast<int>(table->Rows.size()))
    return;
  SCalibrationTable::Row &entries = table->Rows[static_cast<std::size_t>(row - 1)];
  if (col > static_cast<int>(entries.size()))
    return;
  SCalibrationEntry &entry = entries[static_cast<std::size_t>(col - 1)];
  if (entry.Value == text)
    return;
  entry.Value = text;
  unsaved_ = true;
}

void TFormCalibrations::ApplyClassEdits(const TFormCalibrationSetup &setup) {
  // Where each class the dialog started from has gone.
  std::map<std::string, std::pair<std::string, const std::vector<int32_t> *>> moves;
  for (const auto &[name, origin] : setup.Origins)
    if (!origin.Name.empty())
      moves[origin.Name] = {name, &origin.Columns};
  for (auto it = tables_.begin(); it != tables_.end();) {
    SCalibrationTable &t = it->second;
    auto move = moves.find(t.ClassName);
    if (move == moves.end()) {
      // A class the dialog had and deleted takes its tables with it.
      const bool deleted = setup.Opened.count(t.ClassName) != 0;
      it = deleted ? tables_.erase(it) : std::next(it);
      continue;
    }
    const auto &[name, columns] = move->second;
    t.ClassName = name;
    t.ColumnCount = static_cast<int32_t>(columns->size());
    for (SCalibrationTable::Row &row : t.Rows) {
      SCalibrationTable::Row moved(columns->size());
      for (std::size_t k = 0; k < columns->size(); ++k) {
        const int32_t from = (*columns)[k];
        if (from >= 0 && static_cast<std::size_t>(from) < row.size())
          moved[k] = std::move(row[static_cast<std::size_t>(from)]);
      }
      row = std::move(moved);
    }
    ++it;
  }
}

void TFormCalibrations::ActionEditClassExecute(TObject *) {
  if (!image_)
    return;
  TFormCalibrationSetup setup(this);
  {
    std::lock_guard<TCriticalSection> guard(image_->CS);
    setup.SetClasses(image_->CalibrationClasses);
  }
  if (setup.ShowModal() != mrOk)
    return;
  ApplyClassEdits(setup);
  // A class's active table under the name the copy gives it.
  for (auto &[name, cls] : setup.Classes)
    if (auto r = renamed_.find(cls.ActiveTable); r != renamed_.end())
      cls.ActiveTable = r->second;
  Send({ListItem(SSpecImage::siCalibrationClasses, setup.Classes, true),
        ListItem(SSpecImage::siCalibrationTables, tables_, false)});
  renamed_.clear();
  unsaved_ = false;
}

void TFormCalibrations::AddTableItems(std::vector<SSerialBlock> &items) {
  if (image_ && !renamed_.empty()) {
    SCalibrationClassMap classes = image_->CalibrationClasses;
    bool follows = false;
    for (auto &[name, cls] : classes)
      if (auto r = renamed_.find(cls.ActiveTable); r != renamed_.end()) {
        cls.ActiveTable = r->second;
        follows = true;
      }
    if (follows)
      items.push_back(ListItem(SSpecImage::siCalibrationClasses, classes, true));
  }
  items.push_back(ListItem(SSpecImage::siCalibrationTables, tables_, false));
  renamed_.clear();
  unsaved_ = false;
}

void TFormCalibrations::ActionSaveTableExecute(TObject *) {
  if (SCalibrationTable *table = GetSelectedTable())
    for (std::size_t r = 0; r < table->Rows.size(); ++r)
      for (std::size_t k = 0; k < table->Rows[r].size(); ++k)
        table->Rows[r][k].Value = SettingsGrid->Cells(static_cast<int>(k) + 1, static_cast<int>(r) + 1);
  std::vector<SSerialBlock> items;
  AddTableItems(items);
  Send(std::move(items));
}

void TFormCalibrations::ActionRenameTableExecute(TObject *) {
  const int i = TableCombo->ItemIndex();
  if (i < 0 || i >= static_cast<int>(tables_.size()))
    return;
  const std::string old = TableCombo->Items().Strings(i);
  auto it = tables_.find(old);
  if (it == tables_.end())
    return;
  TCustomDialogForm dialog(this);
  dialog.Fields.emplace_back("Table name", old);
  dialog.Fields.emplace_back("Table description", it->second.Description);
  dialog.SetCaptions("Rename table", "Rename", "Cancel");
  if (dialog.ShowModal() != mrOk)
    return;
  // The engine's answer to another edit may have refreshed the copy while the dialog was open.
  it = tables_.find(old);
  if (it == tables_.end())
    return;
  const std::string name = dialog.Fields[0].Value;
  if (name != old && tables_.count(name)) {
    MessageDlg(kTableExists, mtInformation, mbOK);
    return;
  }
  SCalibrationTable table = std::move(it->second);
  table.Name = name;
  table.Description = dialog.Fields[1].Value;
  tables_.erase(it);
  tables_.insert_or_assign(name, std::move(table));
  if (name != old) {
    // A class that has the table as its active table follows the new name.
    bool chained = false;
    for (auto &[before, now] : renamed_)
      if (now == old) {
        now = name;
        chained = true;
      }
    if (!chained)
      renamed_[old] = name;
  }
  unsaved_ = true;
  FillTableList();
}

void TFormCalibrations::ActionNewTableExecute(TObject *) {
  const SCalibrationClass *cls = GetSelectedClass();
  if (!cls)
    return;
  const std::string className = cls->Name;
  TCustomDialogForm dialog(this);
  dialog.Fields.emplace_back("Table name", "new table");
  dialog.Fields.emplace_back("Table description", cls->Description);
  dialog.SetCaptions("New table", "Create", "Cancel");
  if (dialog.ShowModal() == mrOk) {
    // Looked up again: the image's classes may have been replaced while the dialog was open.
    auto c = image_ ? image_->CalibrationClasses.find(className) : SCalibrationClassMap::iterator();
    const std::string name = dialog.Fields[0].Value;
    if (!image_ || c == image_->CalibrationClasses.end()) {
      // The class is gone: nothing to make a table of.
    } else if (tables_.count(name)) {
      MessageDlg(kTableExists, mtInformation, mbOK);
    } else {
      SCalibrationTable &t =
          tables_.emplace(name, SCalibrationTable(name, className, dialog.Fields[1].Value)).first->second;
      t.SetClass(c->second);
      unsaved_ = true;
    }
  }
  FillTableList();
}

void TFormCalibrations::ActionSetAsDefaultExecute(TObject *) {
  SCalibrationTable *table = GetSelectedTable();
  if (!table)
    return;
  // Only a row the table has: the grid's one data row of an empty table names none.
  const int row = SettingsGrid->Row() - 1;
  if (row < 0 || row >= static_cast<int>(table->Rows.size()))
    return;
  table->SetActiveRow(row);
  std::vector<SSerialBlock> items;
  // The engine must hold the rows the active one is taken from before it applies one.
  if (unsaved_ || !renamed_.empty())
    AddTableItems(items);
  SSerialBlock active(SSpecImage::siActiveCalibration);
  active.Pack({SSerialBlock(0, table->Name), SSerialBlock(1, static_cast<int32_t>(row))});
  items.push_back(std::move(active));
  Send(std::move(items));
  RefreshGrid();
}

void TFormCalibrations::ActionTableDeleteExecute(TObject *) {
  const int i = TableCombo->ItemIndex();
  if (i < 0 || i >= static_cast<int>(tables_.size()))
    return;
  const std::string name = TableCombo->Items().Strings(i);
  if (MessageDlg("Do you want to delete calibration table.", mtWarning, mbYes | mbNo) != mrYes)
    return;
  if (tables_.erase(name)) {
    unsaved_ = true;
    FillTableList();
  }
}

void TFormCalibrations::Send(std::vector<SSerialBlock> items) {
  if (!client_)
    return;
  auto *m = new STCPIPSerialBlock(tcpSetParsCFG);
  m->Pack(items);
  m->Finalize();
  client_->Send(m);
}
