// The multi-line text control of the GUI toolkit layer: plain text, also line by line.
#pragma once
#include "platform/vcl/Controls.h"
#include "platform/vcl/StdCtrls.h"

#include <string>

class QPlainTextEdit;

// The lines of a memo, in order.
class TMemoLines {
public:
  explicit TMemoLines(QPlainTextEdit *edit) : edit_(edit) {}
  void Clear();
  void Add(const std::string &line);
  int Count() const;
  std::string Strings(int i) const;
  std::string operator[](int i) const { return Strings(i); }

private:
  QPlainTextEdit *edit_;
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TMemo : public TWinControl {
public:
  explicit TMemo(TComponent *owner);
  TMemoLines &Lines() { return lines_; }
  void SetScrollBars(TScrollStyle s);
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
  TMemoLines lines_;
  bool readOnly_ = false;
};
