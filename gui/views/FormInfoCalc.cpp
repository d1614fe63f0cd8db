// The reference data window's calculator pages ("Formulas"), its experiment planner and the
// labels of its "Imaging" page. The arithmetic is in RefDataCalc; these handlers read the edits,
// move the result markers and show the results.
#include "gui/views/FormInfo.h"

#include "components/ControlSetup.h"

using namespace refdata;

namespace {
// Page indexes of PageControl2.
enum { pgNone = 0, pgABeqC = 1, pgABC = 2, pgABeqCi = 3, pgV2P = 4, pgHarmonics = 5, pgAB = 6, pgQover = 7,
       pgResEff = 8 };
const char *const kPageNames[9] = {"tsNone", "tsABeqC", "tsABC", "tsABeqCi", "tsV2P",
                                   "tsHarmonics", "tsAB", "tsOvercoupledQ", "tsResEfficiency"};

TLabel *NewLabel(TComponent *owner, TWinControl *parent, int left, int top, const std::string &caption) {
  auto *l = new TLabel(owner);
  l->SetParent(parent);
  l->SetLeft(left);
  l->SetTop(top);
  l->SetCaption(caption);
  return l;
}

TSpeedButton *NewMarker(TComponent *owner, TWinControl *parent, int left, int top, int width, int height,
                        int group, const std::string &caption) {
  auto *b = new TSpeedButton(owner);
  b->SetParent(parent);
  b->SetBounds(left, top, width, height);
  b->SetGroupIndex(group);
  b->SetCaption(caption);
  return b;
}
} // namespace

SSpinEdit *TFormRefData::CalcEdit(int page, int quantity, int left, int top, int width) {
  SCalcPage &p = Pages[page];
  SSpinEdit *e = CreateSpinEdit(p.Sheet, left, top, width, 21);
  p.Edits[quantity] = e;
  quantities_.push_back(std::make_unique<EditQuantity>(e));
  e->OnValueModified = [this, page](TObject *s) { PageChange(page, s); };
  if (page != pgHarmonics && page != pgAB)
    e->OnEnter = [this, page](TObject *s) { PageEnter(page, s); };
  return e;
}

void TFormRefData::BuildFormulaPage() {
  RefItems = MakeRefItems();

  TreeView = new TTreeView(this);
  TreeView->SetParent(Formula);
  TreeView->SetWidth(193);
  TreeView->SetAlign(alLeft);
  TreeView->SetIndent(19);
  TTreeNode *root = nullptr;
  for (int i = 0; i < static_cast<int>(RefItems.size()); ++i) {
    const std::string &caption = RefItems[static_cast<size_t>(i)].Caption;
    if (IsGroupItem(i) || !root)
      root = TreeView->AddRoot(caption, i);
    else
      TreeView->AddChild(root, caption, i);
  }
  TreeView->FullExpand();
  TreeView->OnChange = [this](TObject *s, TTreeNode *n) { TreeViewChange(s, n); };

  Panel1 = new TPanel(this);
  Panel1->SetParent(Formula);
  Panel1->SetAlign(alClient);
  Panel1->SetBevelOuter(bvNone);
  gbHelp = new TGroupBox(this);
  gbHelp->SetParent(Panel1);
  gbHelp->SetCaption("Help");
  gbHelp->SetHeight(88);
  gbHelp->SetAlign(alBottom);
  memoHelp = new TMemo(this);
  memoHelp->SetParent(gbHelp);
  memoHelp->SetBounds(6, 16, 240, 64);
  memoHelp->SetBorderStyle(bsNone);
  memoHelp->SetReadOnly(true);
  memoHelp->SetColor(clBtnFace);
  PageControl2 = new TPageControl(this);
  PageControl2->SetParent(Panel1);
  PageControl2->SetAlign(alClient);
  for (int i = 0; i < 9; ++i) {
    auto *t = new TTabSheet(this);
    t->SetName(kPageNames[i]);
    t->SetCaption(kPageNames[i]);
    t->SetPageControl(PageControl2);
    Pages[i].Sheet = t;
  }
  for (int i = 0; i < 9; ++i)
    Pages[i].Sheet->SetTabVisible(false);
  PageControl2->SetActivePageIndex(pgNone);

  // Three quantities with a result marker each (page 3 is never shown but built alike).
  for (int page : {pgABeqC, pgABC, pgABeqCi, pgV2P}) {
    for (int q = 0; q < 3; ++q) {
      const int top = 32 + 56 * q;
      Pages[page].Labels[q] = NewLabel(this, Pages[page].Sheet, 24, top - 15, "");
      CalcEdit(page, q, 24, top, 170);
      if (page != pgV2P)
        Pages[page].Markers[q] = NewMarker(this, Pages[page].Sheet, 200, top - 1, 23, 23, 1, "=");
    }
    if (page != pgV2P)
      Pages[page].Markers[qC]->SetDown(true);
  }
  SCalcPage &v2p = Pages[pgV2P];
  v2p.Markers[qA] = NewMarker(this, v2p.Sheet, 200, 31, 23, 23, 1, "=");
  v2p.Markers[qB] = NewMarker(this, v2p.Sheet, 200, 87, 23, 79, 1, "=");
  v2p.Markers[qC] = v2p.Markers[qB];
  v2p.Markers[qB]->SetDown(true);
  VtoP_PPCheck = new TRadioButton(this);
  VtoP_PPCheck->SetParent(v2p.Sheet);
  VtoP_PPCheck->SetBounds(24, 172, 60, 17);
  VtoP_PPCheck->SetCaption("Vp-p");
  VtoP_RMSCheck = new TRadioButton(this);
  VtoP_RMSCheck->SetParent(v2p.Sheet);
  VtoP_RMSCheck->SetBounds(100, 172, 60, 17);
  VtoP_RMSCheck->SetCaption("Vrms");
  VtoP_RMSCheck->SetChecked(true);
  VtoP_PPCheck->OnClick = [this](TObject *s) { VtoP_PPCheckClick(s); };
  VtoP_RMSCheck->OnClick = [this](TObject *s) { VtoP_PPCheckClick(s); };

  SCalcPage &harm = Pages[pgHarmonics];
  for (int q = 0; q < 2; ++q) {
    harm.Labels[q] = NewLabel(this, harm.Sheet, 6, 7 + 46 * q, "");
    CalcEdit(pgHarmonics, q, 6, 22 + 46 * q, 75);
  }
  sgHarmonics = new TStringGrid(this);
  sgHarmonics->SetParent(harm.Sheet);
  sgHarmonics->SetWidth(156);
  sgHarmonics->SetAlign(alRight);
  sgHarmonics->SetColCount(3);
  sgHarmonics->SetFixedCols(0);
  sgHarmonics->SetFixedRows(0);
  sgHarmonics->SetRowCount(0);
  sgHarmonics->SetDefaultRowHeight(24);
  sgHarmonics->SetColWidths(0, 25);
  sgHarmonics->SetColWidths(1, 60);
  sgHarmonics->SetColWidths(2, 60);

  for (int q = 0; q < 2; ++q) {
    Pages[pgAB].Labels[q] = NewLabel(this, Pages[pgAB].Sheet, 24, 17 + 56 * q, "");
    CalcEdit(pgAB, q, 24, 32 + 56 * q, 170);
  }
}

void TFormRefData::BuildImagingPage() {
  auto *fbp = new TGroupBox(this);
  fbp->SetParent(TabSheet4);
  fbp->SetBounds(4, 4, 220, 150);
  fbp->SetCaption("4D FBP");
  int y = 22;
  for (const char *text : {"Spatial FOV", "Spectral FOV", "Spectral/Spatial angle", "of", "Gradient", "Sweep"}) {
    NewLabel(this, fbp, 10, y, text);
    y += 20;
  }
  auto *spi = new TGroupBox(this);
  spi->SetParent(TabSheet4);
  spi->SetBounds(230, 4, 220, 150);
  spi->SetCaption("SPI");
  y = 22;
  for (const char *text : {"Spatial FOV", "Steps", "Delay", "Maximum Gradient"}) {
    NewLabel(this, spi, 10, y, text);
    y += 20;
  }
}

void TFormRefData::BuildPlannerPage() {
  GroupBox4 = new TGroupBox(this);
  GroupBox4->SetParent(TabSheet1);
  GroupBox4->SetBounds(4, 4, 447, 152);
  GroupBox4->SetCaption("Experiment settings");
  ButtonDim1 = NewMarker(this, GroupBox4, 7, 18, 55, 22, 1, "Dim1");
  ButtonDim2 = NewMarker(this, GroupBox4, 71, 18, 55, 22, 1, "Dim2");
  ButtonDim3 = NewMarker(this, GroupBox4, 135, 18, 55, 22, 1, "Dim3");
  ButtonShots = NewMarker(this, GroupBox4, 199, 18, 55, 22, 1, "Shots");
  ButtonRepTime = NewMarker(this, GroupBox4, 262, 18, 63, 22, 1, "Rep.Time");
  ButtonDuration = NewMarker(this, GroupBox4, 359, 18, 81, 22, 1, "Duration");
  ButtonDuration->SetDown(true);
  ButtonSweepWidth = NewMarker(this, GroupBox4, 16, 96, 105, 22, 2, "Sweep");
  ButtonRate = NewMarker(this, GroupBox4, 144, 96, 105, 22, 2, "Rate");
  ButtonSweepWidth->SetDown(true);
  for (int x : {64, 128, 192, 255})
    NewLabel(this, GroupBox4, x, 45, "x");
  NewLabel(this, GroupBox4, 340, 45, "=");
  NewLabel(this, GroupBox4, 110, 70, "Overhead");
  EditExpDuration = new TEdit(this);
  EditExpDuration->SetParent(GroupBox4);
  EditExpDuration->SetBounds(300, 67, 140, 21);
  EditExpDuration->SetReadOnly(true);

  auto planner = [this](SSpinEdit *e, const char *hint) {
    SetEventAndHint(e, [this](TObject *s) { EditExpTimeValueModified(s); }, hint);
    quantities_.push_back(std::make_unique<EditQuantity>(e));
    return e;
  };
  const char *points = "Number of points in experiment dimension";
  EditDim1 = planner(CreateIntSpinEdit(GroupBox4, 7, 42, 55, 21, 100, 1, 100000, 1, 1), points);
  EditDim2 = planner(CreateIntSpinEdit(GroupBox4, 71, 42, 55, 21, 1, 1, 100000, 1, 1), points);
  EditDim3 = planner(CreateIntSpinEdit(GroupBox4, 135, 42, 55, 21, 1, 1, 100000, 1, 1), points);
  EditShots = planner(CreateIntSpinEdit(GroupBox4, 199, 42, 55, 21, 100, 1, 10000000, 1, 1),
                      "Number of repetitions per point");
  EditRepTime = planner(CreateFloatSpinEdit(GroupBox4, 262, 42, 63, 21, L"s", 0.001, 0, 10000, 1e-6, 0.001),
                        "Repetition time");
  EditDuration = planner(CreateFloatSpinEdit(GroupBox4, 359, 42, 81, 21, L"s", 1, 0, 1000000, 0.001, 1),
                         "Duration of experiment");
  EditOverhead = planner(CreateFloatSpinEdit(GroupBox4, 163, 67, 89, 21, L"%", 0, 0, 1000, 1, 10), "Overhead");
  auto sweep = [this](SSpinEdit *e, const char *hint) {
    SetEventAndHint(e, [this](TObject *s) { EditSweepParametersValueModified(s); }, hint);
    quantities_.push_back(std::make_unique<EditQuantity>(e));
    return e;
  };
  EditSweepWidth = sweep(CreateFloatSpinEdit(GroupBox4, 16, 120, 105, 21, L"T", 0.001, 1e-5, 100, 1e-6, 0.001),
                         "Sweep Width");
  EditSweepRate = sweep(CreateFloatSpinEdit(GroupBox4, 144, 120, 105, 21, L"T/s", 0.001, 1e-6, 10, 1e-6, 0.001),
                        "Sweep Rate");
  EditExpTimeValueModified(EditDim1);

  // Pages 7 and 8: four quantities with fixed labels.
  const char *qover[4] = {"Qcc, critically coupled Q", "Coupling (dip)", "beta, coupling coefficient",
                          "Qoc, overcoupled Q"};
  const char *reseff[4] = {"pi-pulse", "RF/MW power", "Quality factor", "Efficiency"};
  for (int page : {pgQover, pgResEff}) {
    for (int q = 0; q < 4; ++q) {
      const int top = 24 + 50 * q;
      Pages[page].Labels[q] = NewLabel(this, Pages[page].Sheet, 24, top - 14, page == pgQover ? qover[q] : reseff[q]);
      CalcEdit(page, q, 24, top, 170);
      Pages[page].Markers[q] = NewMarker(this, Pages[page].Sheet, 200, top - 1, 23, 23, 1, "=");
    }
    Pages[page].Markers[qD]->SetDown(true);
  }
}

// --- formulas ----------------------------------------------------------------------------

void TFormRefData::TreeViewChange(TObject *, TTreeNode *node) {
  if (!node || node->Data() < 0 || node->Data() >= static_cast<intptr_t>(RefItems.size()))
    return;
  SelectedItem = static_cast<int>(node->Data());
  memoHelp->SetText(RefItems[static_cast<size_t>(SelectedItem)].Description);
  ShowFormula(RefItems[static_cast<size_t>(SelectedItem)].Kind);
}

void TFormRefData::ShowFormula(int kind) {
  if (kind < 0 || kind > 8)
    return;
  PageControl2->SetActivePageIndex(kind);
  if (kind == pgNone || kind == pgABeqCi || SelectedItem < 0)
    return;
  const SRefItem &item = RefItems[static_cast<size_t>(SelectedItem)];
  SCalcPage &p = Pages[kind];
  const int count = kind == pgHarmonics || kind == pgAB ? 2 : (kind == pgQover || kind == pgResEff ? 4 : 3);
  for (int q = 0; q < count; ++q) {
    // The Qoc edit is set up from the Qcc record.
    const SSpinEditOptions &o = item.Quantities[static_cast<size_t>(kind == pgQover && q == qD ? qA : q)];
    p.Edits[q]->SetOptions(o);
    if (kind != pgQover && kind != pgResEff)
      p.Labels[q]->SetCaption(o.Caption);
  }
  if (kind != pgHarmonics && kind != pgAB)
    PageEnter(kind, p.Edits[qA]);
  PageChange(kind, p.Edits[qA]);
}

int TFormRefData::QuantityOf(int page, TObject *sender) const {
  for (int q = 0; q < 4; ++q)
    if (Pages[page].Edits[q] && Pages[page].Edits[q] == sender)
      return q;
  return -1;
}

int TFormRefData::MarkedOf(int page) const {
  for (int q = 0; q < 4; ++q)
    if (Pages[page].Markers[q] && Pages[page].Markers[q]->Down())
      return page == pgV2P ? (q == qA ? 0 : 1) : q;
  return -1;
}

SRefQuantities TFormRefData::QuantitiesOf(int page) {
  SRefQuantities q{};
  for (int i = 0; i < 4; ++i)
    for (const auto &e : quantities_)
      if (Pages[page].Edits[i] && e->Edit() == Pages[page].Edits[i])
        q[static_cast<size_t>(i)] = e.get();
  return q;
}

void TFormRefData::PageEnter(int page, TObject *sender) {
  const int entered = QuantityOf(page, sender);
  if (entered < 0)
    return;
  const int next = PageMarkerOnEnter(page == pgABeqCi ? rpProduct : page, entered, MarkedOf(page));
  if (next < 0)
    return;
  Pages[page].Markers[page == pgV2P && next == 1 ? qB : next]->SetDown(true);
}

void TFormRefData::PageChange(int page, TObject *sender) {
  const int edited = QuantityOf(page, sender);
  if (edited < 0 || SelectedItem < 0)
    return;
  const SRefItem &item = RefItems[static_cast<size_t>(SelectedItem)];
  if (item.Kind != page)
    return; // an edit of a page that the selected item does not show
  if (page == pgHarmonics) {
    const auto rows = HarmonicRows(Pages[page].Edits[qA]->GetValue(), Pages[page].Edits[qB]->GetValue());
    if (static_cast<int>(rows.size()) != sgHarmonics->RowCount())
      sgHarmonics->SetRowCount(static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r)
      for (int c = 0; c < 3; ++c)
        sgHarmonics->SetCells(c, static_cast<int>(r), rows[r][static_cast<size_t>(c)]);
    return;
  }
  refdata::PageChange(item, QuantitiesOf(page), edited, MarkedOf(page), VtoP_PPCheck->Checked());
}

void TFormRefData::eABeqC_Enter(TObject *s) { PageEnter(pgABeqC, s); }
void TFormRefData::eABeqC_Change(TObject *s) { PageChange(pgABeqC, s); }
void TFormRefData::eABC_Enter(TObject *s) { PageEnter(pgABC, s); }
void TFormRefData::eABC_Change(TObject *s) { PageChange(pgABC, s); }
void TFormRefData::eV2P_Enter(TObject *s) { PageEnter(pgV2P, s); }
void TFormRefData::eV2P_Change(TObject *s) { PageChange(pgV2P, s); }
void TFormRefData::eHarm_Change(TObject *s) { PageChange(pgHarmonics, s); }
void TFormRefData::eAB_Change(TObject *s) { PageChange(pgAB, s); }
void TFormRefData::eQover_Enter(TObject *s) { PageEnter(pgQover, s); }
void TFormRefData::eQover_Change(TObject *s) { PageChange(pgQover, s); }
void TFormRefData::eResEff_Enter(TObject *s) { PageEnter(pgResEff, s); }
void TFormRefData::eResEff_Change(TObject *s) { PageChange(pgResEff, s); }

void TFormRefData::VtoP_PPCheckClick(TObject *) {
  eV2P_Enter(Pages[pgV2P].Edits[qA]);
  eV2P_Change(Pages[pgV2P].Edits[qA]);
}

// --- planner -----------------------------------------------------------------------------

SPlannerQuantities TFormRefData::PlannerQuantities() {
  auto of = [this](SSpinEdit *e) -> IRefQuantity * {
    for (const auto &q : quantities_)
      if (q->Edit() == e)
        return q.get();
    return nullptr;
  };
  return {of(EditDim1),     of(EditDim2),     of(EditDim3),       of(EditShots),    of(EditRepTime),
          of(EditDuration), of(EditOverhead), of(EditSweepWidth), of(EditSweepRate)};
}

void TFormRefData::EditExpTimeValueModified(TObject *) {
  int solve = psDuration;
  if (ButtonDim1->Down())
    solve = psDim1;
  else if (ButtonDim2->Down())
    solve = psDim2;
  else if (ButtonDim3->Down())
    solve = psDim3;
  else if (ButtonShots->Down())
    solve = psShots;
  else if (ButtonRepTime->Down())
    solve = psRepTime;
  std::string text = EditExpDuration->Text();
  PlannerChange(PlannerQuantities(), solve, ButtonSweepWidth->Down(), text);
  EditExpDuration->SetText(text);
}

void TFormRefData::EditSweepParametersValueModified(TObject *) {
  SweepChange(PlannerQuantities(), ButtonSweepWidth->Down());
}
