// Radio buttons of the GUI toolkit layer: the single radio button (the checked one of a parent
// releases its siblings) and the radio group, a framed column layout of items of which one is
// chosen.
#pragma once
#include "platform/vcl/Label.h"

#include <string>
#include <vector>

class QRadioButton;

class TRadioButton : public TWinControl {
public:
  explicit TRadioButton(TComponent *owner);
  ~TRadioButton() override;
  std::string Caption() const;
  void SetCaption(const std::string &caption);
  bool Checked() const;
  // Checking from code also releases the siblings; no OnClick.
  void SetChecked(bool on);
  QRadioButton *Button() const { return button_; }

protected:
  void Resize() override;
  void Click() override;

private:
  void ReleaseSiblings();
  QRadioButton *button_;
};

class TRadioGroup : public TGroupBox {
public:
  explicit TRadioGroup(TComponent *owner);
  ~TRadioGroup() override;
  void AddItem(const std::string &text);
  int ItemCount() const { return static_cast<int>(buttons_.size()); }
  std::string Items(int i) const;
  int Columns() const { return columns_; }
  void SetColumns(int n);
  int ItemIndex() const { return itemIndex_; }
  // Choosing from code raises no OnClick; the user's choice does.
  void SetItemIndex(int i);
  QRadioButton *ItemButton(int i) const { return buttons_[static_cast<size_t>(i)]; }

protected:
  void Resize() override;
  void Click() override;

private:
  void Arrange();
  std::vector<QRadioButton *> buttons_;
  int columns_ = 1;
  int itemIndex_ = -1;
};
