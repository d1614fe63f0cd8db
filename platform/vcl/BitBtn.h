// The bitmap button of the GUI toolkit layer: a push button whose kind gives it its standard
// caption and modal result, and makes an OK or Yes button the form's default button and a
// Cancel or No button its cancel button (Enter and Escape).
#pragma once
#include "platform/vcl/StdCtrls.h"

enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore };

class TBitBtn : public TButton {
public:
  explicit TBitBtn(TComponent *owner);
  TBitBtnKind Kind() const { return kind_; }
  // Sets the kind's caption, modal result and default or cancel role; bkCustom changes nothing.
  void SetKind(TBitBtnKind kind);

private:
  TBitBtnKind kind_ = bkCustom;
};
