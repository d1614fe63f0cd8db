// The reference data window: the window as a whole and its periodic-table page.
#include "gui/views/FormInfo.h"

#include "components/ControlSetup.h"
#include "gui/views/RefDataTables.h"
#include "platform/vcl/Clipbrd.h"

namespace {
constexpr TColor Rgb(int r, int g, int b) { return static_cast<TColor>(r | (g << 8) | (b << 16)); }
} // namespace

TFormRefData::TFormRefData(TComponent *owner) : TForm(owner) {
  SetCaption("Spectroscopic Data");
  SetClientSize(459, 354);
  SetDialogBorder(true);
  CenterOver(OwnerForm(this));
  OnCloseQuery = [this](TObject *s, bool &canClose) { FormCloseQuery(s, canClose); };

  PageControl1 = new TPageControl(this);
  PageControl1->SetParent(this);
  PageControl1->SetAlign(alClient);
  auto sheet = [this](const char *caption) {
    auto *t = new TTabSheet(this);
    t->SetCaption(caption);
    t->SetPageControl(PageControl1);
    return t;
  };
  tsPeriodicTable = sheet("Periodic table");
  TabSheet1 = sheet("Experiment planner");
  TabSheet4 = sheet("Imaging");
  Formula = sheet("Formulas");

  BuildPeriodicPage();
  PageControl1->SetActivePage(tsPeriodicTable);
  DrawPeriodicTable();
  for (int c = 0; c < 6; ++c)
    IsotopeGrid->SetCells(c, 0, refdata::IsotopeHeader()[static_cast<size_t>(c)]);
  SelectedElement = -1;
  BuildFormulaPage();
  BuildPlannerPage();
  BuildImagingPage();
  FieldEdit = CreateFloatSpinEdit(Panel2, 2, 30, 89, 21, L"T", 0.32, 0, 100000, 0.001, 0.1);
  SetEventAndHint(FieldEdit, [this](TObject *s) { FieldEditChange(s); }, "Magnetic Field");
  RadioFldUnitsNMRClick(this);
}

TFormRefData::~TFormRefData() {
  // The spin edits and the other controls go with the components that own them; no handler may
  // run on a half-destroyed window meanwhile.
  OnCloseQuery = nullptr;
  if (TreeView)
    TreeView->OnChange = nullptr;
}

void TFormRefData::BuildPeriodicPage() {
  PeriodicTableImage = new TImage(this);
  PeriodicTableImage->SetParent(tsPeriodicTable);
  PeriodicTableImage->SetHeight(kLayoutRows * CellHeight + 1);
  PeriodicTableImage->SetAlign(alTop);
  PeriodicTableImage->OnMouseDown = [this](TObject *s, TMouseButton b, TShiftState sh, int x, int y) {
    PeriodicTableImageMouseDown(s, b, sh, x, y);
  };

  Panel2 = new TPanel(this);
  Panel2->SetParent(tsPeriodicTable);
  Panel2->SetWidth(93);
  Panel2->SetAlign(alRight);
  Panel2->SetBevelOuter(bvNone);

  RadioFldUnitsNMR = new TRadioGroup(this);
  RadioFldUnitsNMR->SetParent(Panel2);
  RadioFldUnitsNMR->SetCaption("Field");
  RadioFldUnitsNMR->SetHeight(30);
  RadioFldUnitsNMR->SetAlign(alTop);
  RadioFldUnitsNMR->SetColumns(2);
  RadioFldUnitsNMR->AddItem("G");
  RadioFldUnitsNMR->AddItem("T");
  RadioFldUnitsNMR->SetItemIndex(0);
  RadioFldUnitsNMR->OnClick = [this](TObject *s) { RadioFldUnitsNMRClick(s); };

  RadioSortNMR = new TRadioGroup(this);
  RadioSortNMR->SetParent(Panel2);
  RadioSortNMR->SetCaption("Sort");
  RadioSortNMR->SetBounds(0, 54, 93, 44);
  RadioSortNMR->AddItem("None");
  RadioSortNMR->AddItem("Larmor");
  RadioSortNMR->SetItemIndex(0);
  RadioSortNMR->OnClick = [this](TObject *s) { RadioSortNMRClick(s); };

  IsotopeGrid = new TStringGrid(this);
  IsotopeGrid->SetParent(tsPeriodicTable);
  IsotopeGrid->SetAlign(alClient);
  IsotopeGrid->SetColCount(6);
  IsotopeGrid->SetFixedCols(0);
  IsotopeGrid->SetFixedRows(1);
  IsotopeGrid->SetRowCount(2);
  IsotopeGrid->SetDefaultRowHeight(20);
  const int widths[6] = {42, 37, 55, 71, 59, 59};
  for (int c = 0; c < 6; ++c)
    IsotopeGrid->SetColWidths(c, widths[c]);
  IsotopeGrid->SetColSizing(true);
  IsotopeGrid->SetHint("Click on a cell to copy it's content to the clipboard");
  IsotopeGrid->SetShowHint(true);
  IsotopeGrid->OnMouseDown = [this](TObject *s, TMouseButton b, TShiftState sh, int x, int y) {
    IsotopeGridMouseDown(s, b, sh, x, y);
  };

  ButtonShowAllNMR = new TSpeedButton(this);
  ButtonShowAllNMR->SetParent(tsPeriodicTable);
  ButtonShowAllNMR->SetBounds(94, 47, 162, 22);
  ButtonShowAllNMR->SetCaption("Show All");
  TFont bold = *ButtonShowAllNMR->Font();
  bold.Style |= fsBold;
  ButtonShowAllNMR->SetFont(bold);
  ButtonShowAllNMR->OnClick = [this](TObject *s) { ButtonShowAllNMRClick(s); };
}

void TFormRefData::DrawPeriodicTable() {
  TBitmap *pic = PeriodicTableImage->Picture();
  pic->SetSize(kLayoutColumns * CellWidth, kLayoutRows * CellHeight + 1);
  TCanvas *c = pic->Canvas();
  c->Brush = TBrush{Rgb(200, 230, 232), bsSolid};
  c->Font = *Font();
  c->Font.Style = fsBold;
  c->TextRect(TRect{0, 0, pic->Width(), pic->Height()}, 100, 25, "Periodic Table of Elements");
  c->Pen = TPen{clBlack, 1, psSolid, pmCopy};
  static constexpr TColor groupColors[6] = {Rgb(192, 192, 192), Rgb(161, 155, 222), Rgb(239, 129, 117),
                                            Rgb(233, 227, 161), Rgb(161, 227, 161), Rgb(125, 228, 125)};
  for (int col = 0; col < kLayoutColumns; ++col)
    for (int row = 0; row < kLayoutRows; ++row) {
      const int n = PeriodicLayout[row][col];
      if (n == 0)
        continue;
      const SElementData &e = ElementTable()[static_cast<size_t>(n - 1)];
      c->Brush = TBrush{groupColors[e.Group >= 1 && e.Group <= 5 ? e.Group : 0], bsSolid};
      const int x = col * CellWidth, y = row * CellHeight;
      c->Rectangle(x, y, x + CellWidth + 1, y + CellHeight + 1);
      c->TextRect(TRect{x + 2, y + 2, x + CellWidth - 2, y + CellHeight - 2}, x + 5, y + 5, e.Symbol);
    }
  PeriodicTableImage->Invalidate();
}

void TFormRefData::PeriodicTableImageMouseDown(TObject *, TMouseButton, TShiftState, int x, int y) {
  ShowIsotopes(refdata::HitTestPeriodicTable(x, y));
}

namespace {
double FieldTesla(SSpinEdit *field, TRadioGroup *units) {
  return refdata::FieldInTesla(field->GetValue(), units->ItemIndex() == 0);
}
} // namespace

void TFormRefData::ShowIsotopes(int element) {
  if (element < 0 || element >= kElementCount) {
    ButtonShowAllNMRClick(this);
    return;
  }
  const int count = refdata::IsotopeCount(element);
  SetCaption(refdata::ElementCaption(element));
  if (count == 0) {
    IsotopeGrid->SetRowCount(2);
    for (int c = 0; c < 6; ++c)
      IsotopeGrid->SetCells(c, 1, "");
  } else {
    const double tesla = FieldTesla(FieldEdit, RadioFldUnitsNMR);
    IsotopeGrid->SetRowCount(count + 1);
    for (int k = 0; k < count; ++k)
      FillIsotopeRow(k, ElementTable()[static_cast<size_t>(element)].Isotopes[k] - 1, tesla);
  }
  SelectedElement = element;
}

void TFormRefData::FillIsotopeRow(int row, int isotope, double tesla) {
  const auto &cells = refdata::FixedIsotopeCells(isotope);
  for (int c = 0; c < 6; ++c)
    IsotopeGrid->SetCells(c, row + 1, c == 3 ? refdata::LarmorText(isotope, tesla) : cells[static_cast<size_t>(c)]);
}

void TFormRefData::ButtonShowAllNMRClick(TObject *) {
  const std::vector<int> &order = refdata::ShowAllOrder(RadioSortNMR->ItemIndex() == 1);
  const double tesla = FieldTesla(FieldEdit, RadioFldUnitsNMR);
  IsotopeGrid->SetRowCount(kIsotopeCount + 1);
  for (int k = 0; k < kIsotopeCount; ++k)
    FillIsotopeRow(k, order[static_cast<size_t>(k)], tesla);
  SetCaption("Spectroscopic Data");
  SelectedElement = -1;
}

void TFormRefData::FieldEditChange(TObject *) { ShowIsotopes(SelectedElement); }
void TFormRefData::RadioSortNMRClick(TObject *) { ShowIsotopes(SelectedElement); }

void TFormRefData::RadioFldUnitsNMRClick(TObject *) {
  const double v = FieldEdit->GetValue();
  if (RadioFldUnitsNMR->ItemIndex() == 1) {
    FieldEdit->SetUnit(L"T");
    FieldEdit->SetValue(v * 0.0001);
    FieldEdit->SetIncrement(0.0001);
    FieldEdit->SetLastSignificantDigit(-3);
  } else {
    FieldEdit->SetUnit(L"G");
    FieldEdit->SetValue(v * 10000);
    FieldEdit->SetIncrement(0.1);
    FieldEdit->SetLastSignificantDigit(-2);
  }
}

void TFormRefData::IsotopeGridMouseDown(TObject *, TMouseButton, TShiftState, int x, int y) {
  int col, row;
  IsotopeGrid->MouseToCell(x, y, col, row);
  if (col >= 0 && row >= 0 && col < IsotopeGrid->ColCount() && row < IsotopeGrid->RowCount())
    Clipboard()->SetAsText(IsotopeGrid->Cells(col, row));
}

void TFormRefData::FormCloseQuery(TObject *, bool &canClose) {
  canClose = false;
  const TForm *main = OwnerForm(this);
  PostMessage(main ? main->Handle() : 0, WM_CHILD_WINDOW, 0, kRefDataWindowCode);
}
