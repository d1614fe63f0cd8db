// The reference data window: a drawn periodic table with the isotopes' nuclear data and Larmor
// frequencies at a field the user enters, a tree of small EPR calculators, and an experiment
// time planner. It works on built-in tables only and talks to no engine; closing it asks the
// main window (code 110) to free it.
#pragma once
#include "components/SpinEdit.h"
#include "gui/views/RefDataCalc.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/Image.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/RadioGroup.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/TreeView.h"

#include <memory>
#include <string>
#include <vector>

// The window code the main window frees this window on.
inline constexpr LPARAM kRefDataWindowCode = 110;
// The private message child windows report to the main window with.
inline constexpr uint32_t WM_CHILD_WINDOW = WM_APP + 200;

class TFormRefData : public TForm {
public:
  using SRefItem = ::SRefItem;

  explicit TFormRefData(TComponent *owner);
  ~TFormRefData() override;

  // Periodic table page.
  void PeriodicTableImageMouseDown(TObject *sender, TMouseButton button, TShiftState shift, int x, int y);
  void ShowIsotopes(int element);
  void FillIsotopeRow(int row, int isotope, double tesla);
  void ButtonShowAllNMRClick(TObject *sender);
  void FieldEditChange(TObject *sender);
  void RadioSortNMRClick(TObject *sender);
  void RadioFldUnitsNMRClick(TObject *sender);
  void IsotopeGridMouseDown(TObject *sender, TMouseButton button, TShiftState shift, int x, int y);
  void FormCloseQuery(TObject *sender, bool &canClose);

  // Formulas page.
  void TreeViewChange(TObject *sender, TTreeNode *node);
  void ShowFormula(int kind);
  void eABeqC_Enter(TObject *sender);
  void eABeqC_Change(TObject *sender);
  void eABC_Enter(TObject *sender);
  void eABC_Change(TObject *sender);
  void eV2P_Enter(TObject *sender);
  void eV2P_Change(TObject *sender);
  void eHarm_Change(TObject *sender);
  void eAB_Change(TObject *sender);
  void eQover_Enter(TObject *sender);
  void eQover_Change(TObject *sender);
  void eResEff_Enter(TObject *sender);
  void eResEff_Change(TObject *sender);
  void VtoP_PPCheckClick(TObject *sender);

  // Experiment planner page.
  void EditExpTimeValueModified(TObject *sender);
  void EditSweepParametersValueModified(TObject *sender);

  int SelectedElement = -1;
  int SelectedItem = -1;
  std::vector<SRefItem> RefItems;

  // Controls of the form.
  TPageControl *PageControl1 = nullptr;
  TTabSheet *tsPeriodicTable = nullptr, *TabSheet1 = nullptr, *TabSheet4 = nullptr, *Formula = nullptr;
  TImage *PeriodicTableImage = nullptr;
  TStringGrid *IsotopeGrid = nullptr;
  TPanel *Panel2 = nullptr;
  TRadioGroup *RadioFldUnitsNMR = nullptr, *RadioSortNMR = nullptr;
  TSpeedButton *ButtonShowAllNMR = nullptr;
  SSpinEdit *FieldEdit = nullptr;

  TTreeView *TreeView = nullptr;
  TPanel *Panel1 = nullptr;
  TPageControl *PageControl2 = nullptr;
  TGroupBox *gbHelp = nullptr;
  TMemo *memoHelp = nullptr;
  // The pages of PageControl2 by index, and what each holds.
  struct SCalcPage {
    TTabSheet *Sheet = nullptr;
    SSpinEdit *Edits[4] = {};
    TLabel *Labels[4] = {};
    TSpeedButton *Markers[4] = {};
  };
  SCalcPage Pages[9];
  TRadioButton *VtoP_PPCheck = nullptr, *VtoP_RMSCheck = nullptr;
  TStringGrid *sgHarmonics = nullptr;

  TGroupBox *GroupBox4 = nullptr;
  TSpeedButton *ButtonDim1 = nullptr, *ButtonDim2 = nullptr, *ButtonDim3 = nullptr, *ButtonShots = nullptr,
               *ButtonRepTime = nullptr, *ButtonDuration = nullptr, *ButtonSweepWidth = nullptr,
               *ButtonRate = nullptr;
  SSpinEdit *EditDim1 = nullptr, *EditDim2 = nullptr, *EditDim3 = nullptr, *EditShots = nullptr,
            *EditRepTime = nullptr, *EditDuration = nullptr, *EditOverhead = nullptr, *EditSweepWidth = nullptr,
            *EditSweepRate = nullptr;
  TEdit *EditExpDuration = nullptr;

private:
  // A quantity backed by a spin edit: reads what it shows, stores through SetValue (rounded and
  // clamped, no value-modified event).
  class EditQuantity : public refdata::IRefQuantity {
  public:
    explicit EditQuantity(SSpinEdit *edit) : edit_(edit) {}
    double Get() override { return edit_->GetValue(); }
    void Set(double value) override { edit_->SetValue(value); }
    SSpinEdit *Edit() const { return edit_; }

  private:
    SSpinEdit *edit_;
  };
  void BuildPeriodicPage();
  void DrawPeriodicTable();
  void BuildFormulaPage();
  void BuildPlannerPage();
  void BuildImagingPage();
  SSpinEdit *CalcEdit(int page, int quantity, int left, int top, int width);
  void PageEnter(int page, TObject *sender);
  void PageChange(int page, TObject *sender);
  int QuantityOf(int page, TObject *sender) const;
  int MarkedOf(int page) const;
  refdata::SRefQuantities QuantitiesOf(int page);
  refdata::SPlannerQuantities PlannerQuantities();

  std::vector<std::unique_ptr<EditQuantity>> quantities_;
};
