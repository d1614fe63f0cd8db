// The calibrations window on a small image of its own: class "Power" with the fields A, B and C
// and its tables "T1" (rows 1,2,3 and 4,5,6, row 1 active; the class's active table) and "T2"
// (no rows); class "Bare" without fields and its table "U" of one empty row. The window sends
// into a recording client; what it sent is read back by the item-tree decoder, and by the
// image's own reader where the content matters.
#pragma once
#include "gui/config/CalibrationForm.h"
#include "gui/config/CalibrationSetupForm.h"
#include "gui/shell/CustomDialogForm.h"
#include "model/SpecImage.h"
#include "tests/gui/config/ConfigFixture.h"

#include <QLineEdit>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace calibtest {

inline SCalibrationClass Class(const std::string &name, const std::vector<std::pair<std::string, std::string>> &fields) {
  SCalibrationClass c(name, name + " settings");
  for (const auto &[field, target] : fields) {
    SCalibrationEntry e;
    e.Name = field;
    e.Target = target;
    c.Fields.push_back(e);
  }
  return c;
}

inline SCalibrationTable Table(const std::string &name, const SCalibrationClass &cls,
                               const std::vector<std::string> &rows) {
  SCalibrationTable t(name, cls.Name, name + " notes");
  t.SetClass(cls);
  t.SetRowCount(0);
  for (std::size_t r = 0; r < rows.size(); ++r)
    t.SetRowText(rows[r], static_cast<uint32_t>(r));
  return t;
}

inline void Fill(SSpecImage &s) {
  SCalibrationClass power = Class("Power", {{"A", "a@x"}, {"B", "b@y"}, {"C", "c@z"}});
  power.ActiveTable = "T1";
  SCalibrationClass bare = Class("Bare", {});
  SCalibrationTable t1 = Table("T1", power, {"1,2,3", "4,5,6"});
  t1.ActiveRow = 1;
  s.CalibrationTables["T1"] = t1;
  s.CalibrationTables["T2"] = Table("T2", power, {});
  s.CalibrationTables["U"] = Table("U", bare, {""});
  s.CalibrationClasses["Power"] = power;
  s.CalibrationClasses["Bare"] = bare;
}

// The values of a table's rows, "1,2,3|4,5,6".
inline std::string Rows(const SCalibrationTable &t) {
  std::string out;
  for (uint32_t r = 0; r < t.Rows.size(); ++r)
    out += (r ? "|" : "") + t.GetRowText(r);
  return out;
}

class CalibrationWindow : public cfgtest::WindowOnImage<TFormCalibrations> {
protected:
  void SetUp() override {
    Fill(spec);
    boxAnswer = mrYes;
    Open(false, true);
  }
  TStringGrid &Grid() { return *window->SettingsGrid; }
  // The grid's cells row by row, "|" between cells and "\n" after each row.
  std::string GridText() {
    std::string out;
    for (int r = 0; r < Grid().RowCount(); ++r) {
      for (int c = 0; c < Grid().ColCount(); ++c)
        out += (c ? "|" : "") + Grid().Cells(c, r);
      out += "\n";
    }
    return out;
  }
  void Choose(TComboBox *box, const std::string &entry) {
    int i = box->Items().Count() - 1;
    while (i >= 0 && box->Items().Strings(i) != entry)
      --i;
    ASSERT_GE(i, 0) << entry;
    cfgtest::Choose(box, i);
  }
  void EditMode() {
    if (!window->ActionEditTable->Checked())
      shelltest::Click(ToolButton("EditTable"));
    ASSERT_TRUE(window->ActionEditTable->Checked());
  }
  TControl *ToolButton(const std::string &action) {
    for (int i = 0; i < window->ToolBar1->ButtonCount(); ++i)
      if (window->ToolBar1->Buttons(i)->Name() == "ToolButton" + action)
        return window->ToolBar1->Buttons(i);
    ADD_FAILURE() << action;
    return nullptr;
  }
  // A click on a cell, as the user's.
  void ClickCell(int c, int r) {
    const TRect rect = Grid().CellRect(c, r);
    shelltest::ClickAt(Grid().Widget(), rect.Left + rect.Width() / 2, rect.Top + rect.Height() / 2);
    QApplication::processEvents();
  }
  QLineEdit *Editor() { return Grid().InplaceEditor(); }
  // Types into the open cell editor, replacing its text.
  void TypeCell(const QString &text) {
    Editor()->selectAll();
    Key(Editor(), Qt::Key_Delete);
    Type(Editor(), text);
    QApplication::processEvents();
  }
  void TypeCount(const QString &text) { shelltest::TypeInto(window->EntryEdit, text); }
  // The sent frames' tree (and forgets them).
  std::string Sent() { return cfgtest::SentTree(client); }
  // The last message sent, applied to a fresh image by the image's own reader (the engine's).
  std::unique_ptr<SSpecImage> Received() {
    auto image = std::make_unique<SSpecImage>();
    if (client.sent.empty())
      return image;
    Fill(*image);
    STCPIPSerialBlock m(*client.sent.back());
    image->ApplyParameters(m);
    return image;
  }
  // A modal hook answering the input dialog with these field values, or Cancel.
  std::function<TModalResult(TForm &)> Answer(std::vector<std::string> values, std::vector<std::string> *shown = nullptr) {
    return [values, shown](TForm &f) {
      auto *d = dynamic_cast<TCustomDialogForm *>(&f);
      if (!d)
        return mrCancel;
      if (shown)
        for (const auto &field : d->Fields)
          shown->push_back(d->Caption() + " | " + field.Caption + " = " + field.Value);
      if (values.empty())
        return mrCancel;
      for (std::size_t i = 0; i < values.size() && i < d->Fields.size(); ++i)
        d->Fields[i].Value = values[i];
      return mrOk;
    };
  }
};

} // namespace calibtest
