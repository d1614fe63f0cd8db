// The program editor of the GUI toolkit layer: a plain-text memo that knows whether the user
// changed it since it was last marked unmodified, where the caret is, and tells when the caret
// or the selection moves.
#pragma once
#include "platform/vcl/Memo.h"

class TRichEdit : public TMemo {
public:
  explicit TRichEdit(TComponent *owner);
  ~TRichEdit() override;
  // Set by the user's edits; text set by code (SetText) is unmodified, Lines().Add modified.
  bool Modified() const;
  void SetModified(bool on);
  void SetWordWrap(bool on);
  // The caret's line and column, both from 0.
  TPoint CaretPos() const;
  // Puts the caret at the start of a line (from 0; clamped).
  void SetCaretLine(int line);

  // The caret or the selection moved.
  TNotifyEvent OnSelectionChange;
};
