// Standard controls of the GUI toolkit layer: the one-line edit and the combo box, each a Qt
// widget inside the control's own widget, and the push button. Keys, focus and text changes
// reach the control's handlers; a key handler that sets the key to 0 consumes it, one that
// replaces a typed character types the replacement.
//
// The edit's text set by code is the control's at once (Text, OnChange); the line edit takes it
// when the event loop next runs, or before anything reads or shows it (its events, LineEdit(),
// the selection calls), so that a burst of changes lays the text out once.
#pragma once
#include "platform/vcl/Controls.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QObject;
class QLineEdit;

enum TFormBorderStyle { bsNone, bsSingle };

class TEdit : public TWinControl {
public:
  explicit TEdit(TComponent *owner);
  ~TEdit() override;
  std::string Text() const;
  // Replaces the text (OnChange fires when it differs).
  void SetText(const std::string &text);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);
  // The most characters the text holds (0: no limit); longer text, typed or set, is cut there.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int characters);
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle s);
  // A character other than 0 is shown for every typed one (a password); the text cannot be
  // copied out of the edit then.
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char c);
  void SelectAll();
  int SelStart() const;
  int SelLength() const;
  void SetSelStart(int pos);
  // The selected range, empty when nothing is selected.
  std::string SelText() const;
  // Repaints the edit's own widget as well.
  void InvalidateEdit();

  TNotifyEvent OnChange;

  // The line edit, with the text set by code in place.
  QLineEdit *LineEdit() const;

protected:
  void Resize() override;

private:
  friend class TEditFilter;
  void Flush() const;
  QLineEdit *edit_;
  mutable QString pending_;
  mutable bool stale_ = false;
  mutable bool flushing_ = false;
  class TEditFilter *filter_ = nullptr;
  bool readOnly_ = false;
  int maxLength_ = 0;
  TFormBorderStyle borderStyle_ = bsSingle;
  char passwordChar_ = 0;
};

// Items of a combo box, in order.
class TComboItems {
public:
  explicit TComboItems(QComboBox *box) : box_(box) {}
  void Clear();
  int Add(const std::string &text);
  // Puts the text at index (clamped to the list), the items from there moving down.
  void Insert(int index, const std::string &text);
  int Count() const;
  std::string Strings(int i) const;
  std::string operator[](int i) const { return Strings(i); }

private:
  QComboBox *box_;
};

// csOwnerDrawFixed: choose-only, every item (and the closed box's item) drawn by OnDrawItem.
enum TComboBoxStyle { csDropDown = 0, csSimple = 1, csDropDownList = 2, csOwnerDrawFixed = 3 };

// An owner-drawn combo item that is the one shown in the closed box.
inline constexpr TOwnerDrawState odComboBoxEdit = 8;

class TComboBox : public TWinControl {
public:
  explicit TComboBox(TComponent *owner);
  ~TComboBox() override;
  TComboItems &Items() { return items_; }
  TComboBoxStyle Style() const { return style_; }
  // csDropDownList (2) lets the user only choose; the other styles take typed text too.
  void SetStyle(TComboBoxStyle s);
  int ItemIndex() const;
  void SetItemIndex(int i); // -1 selects nothing
  std::string Text() const;
  // Replaces the edit part's text (no OnChange: only the user's typing is a change).
  void SetText(const std::string &text);
  // The height of an owner-drawn item in the list.
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int pixels);
  // The canvas OnDrawItem draws on.
  TCanvas *Canvas() { return &canvas_; }
  // Draws one item as the list or the closed box would (tests and pictures): the canvas must
  // be bound; nothing happens without OnDrawItem.
  void DrawItem(int index, const TRect &rect, TOwnerDrawState state);

  // The user chose an item or typed into the edit part.
  TNotifyEvent OnChange;
  TDrawItemEvent OnDrawItem;

  QComboBox *ComboBox() const { return box_; }

protected:
  void Resize() override;

private:
  friend class TComboFilter;
  friend class TComboDelegate;
  void ConnectEdit();
  // The closed box of an owner-drawn combo: the frame and arrow from the style, the item by
  // OnDrawItem.
  void PaintClosed();
  QComboBox *box_;
  class TComboFilter *filter_ = nullptr;
  class TComboDelegate *delegate_ = nullptr;
  TComboItems items_;
  TComboBoxStyle style_ = csDropDown;
  TCanvas canvas_;
  int itemHeight_ = 16;
};

// A push button, painted in the application's style. Space clicks it when it has the focus;
// Enter clicks the focused button or else the form's default button, Escape its cancel button.
class TButton : public TWinControl {
public:
  explicit TButton(TComponent *owner);
  const std::string &Caption() const { return caption_; }
  void SetCaption(const std::string &c);
  bool Default() const { return default_; }
  void SetDefault(bool on);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool on) { cancel_ = on; }
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult r) { modalResult_ = r; }
  // What a click does: OnClick, then the button's modal result (unless mrNone) to its form,
  // which closes a modal form.
  void Click() override;

protected:
  void PaintWidget(TCanvas &canvas) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void KeyPress(wchar_t &key) override;
  bool HandleDialogKey(uint16_t key) override;

private:
  std::string caption_;
  bool default_ = false, cancel_ = false, down_ = false;
  TModalResult modalResult_ = mrNone;
};
