// A scroll bar of the GUI toolkit layer, horizontal or vertical: a position between Min and Max that the user
// drags, clicks or steps with the keys; OnChange follows every change of the position.
#pragma once
#include "platform/vcl/Controls.h"

class QScrollBar;

enum TScrollBarKind { sbHorizontal, sbVertical };

class TScrollBar : public TWinControl {
public:
  explicit TScrollBar(TComponent *owner);
  ~TScrollBar() override;
  int Min() const;
  int Max() const;
  int Position() const;
  void SetRange(int minimum, int maximum);
  void SetPosition(int position);
  TScrollBarKind Kind() const { return kind_; }
  // Turning the bar also turns its size (a horizontal bar's width becomes its height).
  void SetKind(TScrollBarKind kind);
  // The step of a click on the track (the arrows step by 1).
  void SetLargeChange(int step);
  QScrollBar *Bar() const { return bar_; }

  TNotifyEvent OnChange;

protected:
  void Resize() override;

private:
  QScrollBar *bar_;
  TScrollBarKind kind_ = sbHorizontal;
};
