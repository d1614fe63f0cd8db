// The multi-line text control of the GUI toolkit layer.
#pragma once
#include "platform/vcl/Controls.h"
#include "platform/vcl/StdCtrls.h"

#include <string>

class QPlainTextEdit;

class TMemo : public TWinControl {
public:
  explicit TMemo(TComponent *owner);
  std::string Text() const;
  void SetText(const std::string &text);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);
  void SetBorderStyle(TFormBorderStyle s);
  void SetColor(TColor c) override;
  QPlainTextEdit *TextEdit() const { return edit_; }

protected:
  void Resize() override;

private:
  QPlainTextEdit *edit_;
  bool readOnly_ = false;
};
