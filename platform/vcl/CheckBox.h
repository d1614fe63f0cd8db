// The check box of the GUI toolkit layer: a caption beside a box the user ticks. A click from
// the user toggles it and then runs OnClick; setting Checked from code also runs OnClick when
// the state changes, as handlers that keep other controls in step expect.
#pragma once
#include "platform/vcl/Controls.h"

#include <string>

class QCheckBox;

class TCheckBox : public TWinControl {
public:
  explicit TCheckBox(TComponent *owner);
  ~TCheckBox() override;
  std::string Caption() const;
  void SetCaption(const std::string &caption);
  bool Checked() const;
  void SetChecked(bool on);
  QCheckBox *Box() const { return box_; }

protected:
  void Resize() override;

private:
  QCheckBox *box_;
};
