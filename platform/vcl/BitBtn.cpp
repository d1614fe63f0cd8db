#include "platform/vcl/BitBtn.h"

TBitBtn::TBitBtn(TComponent *owner) : TButton(owner) { SetBounds(0, 0, 75, 25); }

void TBitBtn::SetKind(TBitBtnKind kind) {
  kind_ = kind;
  struct SKind {
    const char *Caption;
    TModalResult Result;
    bool Default, Cancel;
  };
  static const SKind kinds[] = {
      {"", mrNone, false, false},      {"OK", mrOk, true, false},       {"Cancel", mrCancel, false, true},
      {"&Help", mrNone, false, false}, {"&Yes", mrYes, true, false},    {"&No", mrNo, false, true},
      {"&Close", mrNone, false, false}, {"Abort", mrAbort, false, false}, {"&Retry", mrRetry, false, false},
      {"&Ignore", mrIgnore, false, false}};
  if (kind == bkCustom)
    return;
  const SKind &k = kinds[kind];
  SetCaption(k.Caption);
  SetModalResult(k.Result);
  SetDefault(k.Default);
  SetCancel(k.Cancel);
}
