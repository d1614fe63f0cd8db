// The math-operations dialog of the table loader: argument 1, an operation (+ - * /),
// argument 2 and a result parameter, where either argument may be a constant ("Value"). It
// computes nothing; the opener applies the choice to its value columns after OK.
#pragma once
#include "components/SpinEdit.h"
#include "model/PropImage.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/StdCtrls.h"

#include <vector>

class TFormParMath : public TForm {
public:
  // What the dialog returns after OK; untouched by Cancel.
  struct SResult {
    int Operation = 0;  // 0 +, 1 -, 2 *, 3 /
    int Argument1 = 0;  // parameter position, -1 for the constant
    int Argument2 = -1;
    int Result = 0;     // parameter position
    double Constant1 = 0, Constant2 = 0;
  };

  TFormParMath(TComponent *owner, const std::vector<SPropImage> &parameters);

  void cbArg1Change(TObject *sender);
  void cbArg2Change(TObject *sender);
  void cbOpsChange(TObject *sender);
  void FormCloseQuery(TObject *sender, bool &canClose);

  SResult Choice;

  TComboBox *cbArg1 = nullptr, *cbArg2 = nullptr, *cbOps = nullptr, *cbRes = nullptr;
  TLabel *Label1 = nullptr;
  TButton *BitBtn1 = nullptr, *BitBtn2 = nullptr;
  SSpinEdit *ValueEdit1 = nullptr, *ValueEdit2 = nullptr;

private:
  // Sets up the constant's editor from the generic image (* and /) or the other argument's.
  void SetupConstant(SSpinEdit *edit, int otherArgument);

  std::vector<SPropImage> parameters_;
  SPropImage generic_;
  int n_ = 0;
};
