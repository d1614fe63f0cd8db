// A horizontal scroll bar of the GUI toolkit layer: a position between Min and Max that the user
// drags, clicks or steps with the keys; OnChange follows every change of the position.
#pragma once
#include "platform/vcl/Controls.h"

class QScrollBar;

class TScrollBar : public TWinControl {
public:
  explicit TScrollBar(TComponent *owner);
  ~TScrollBar() override;
  int Min() const;
  int Max() const;
  int Position() const;
  void SetRange(int minimum, int maximum);
  void SetPosition(int position);
  QScrollBar *Bar() const { return bar_; }

  TNotifyEvent OnChange;

protected:
  void Resize() override;

private:
  QScrollBar *bar_;
};
