/*
 * Builds a dialog around one variable's list of values, shown as a strip with the current element
 * in the middle and its neighbours on either side. TakeVariable must come before any edit is sent,
 * since it stores the name and axis type that address the variable. Clicks on the strip and its
 * buttons all end in MoveArrayIndex, which limits the index and then refreshes both the current
 * element and the drawing. Edits leave as messages to the panel derived from the dialog's tag.
 */
#include "gui/editing/ValueStripDialog.h"
#include "gui/editing/DialogParts.h"
#include "gui/editing/EditSend.h"
#include "gui/editing/ExperimentEditMessage.h"

#include "experiment/Axis.h"

#include <QString>

#include <algorithm>
#include <cstdio>

namespace {
// Background shared by the two read-only fields and the drawn strip.
constexpr TColor kCream = 0xF0FBFF;
}

// Passing the size keeps embedded null characters, and Qt puts replacement characters in place of
// invalid UTF-8.
std::wstring ToWide(const std::string &text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdWString();
}

// Skips white space and then at most one character that cannot begin a number. For "; 2" it drops
// the semicolon and leaves " 2"; for ",,5" one comma remains. Signs and the decimal point are
// kept, so "-4" is untouched.
void SkipSeparator(std::istream &in) {
  auto c = in.peek();
  while (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
    in.get();
    c = in.peek();
  }
  if (c != std::char_traits<char>::eof() && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
    in.get();
}

// Shift counts only together with Ctrl: plain and Shift clicks give 1, Ctrl 10 and Ctrl+Shift 100.
int StepMultiplier(TShiftState shift) {
  if (!shift.Contains(ssCtrl))
    return 1;
  return shift.Contains(ssShift) ? 100 : 10;
}

TValueStripDialog::TValueStripDialog(TComponent *owner) : TForm(owner) {
  SetClientSize(350, 224);
  Label1 = AddLabel(this, "Set parameter:", 8, 10, 90);
  SequenceButtonBefore = new TRadioButton(this);
  SequenceButtonBefore->SetParent(this);
  SequenceButtonBefore->SetCaption("Before faster axes");
  SequenceButtonBefore->SetBounds(100, 6, 122, 22);
  SequenceButtonBefore->SetChecked(true);
  SequenceButtonAfter = new TRadioButton(this);
  SequenceButtonAfter->SetParent(this);
  SequenceButtonAfter->SetCaption("After faster axes");
  SequenceButtonAfter->SetBounds(226, 6, 120, 22);
  MemoArray = new TMemo(this);
  MemoArray->SetParent(this);
  MemoArray->SetBounds(8, 32, 334, 42);
  MemoArray->SetReadOnly(true);
  MemoArray->SetColor(kCream);
  MemoArray->SetScrollBars(ssVertical);
  MemoArray->SetTabStop(false);
  EditSize = new TEdit(this);
  EditSize->SetParent(this);
  EditSize->SetBounds(80, 132, 90, 22);
  EditSize->SetReadOnly(true);
  EditSize->SetColor(kCream);
  EditSize->SetTabStop(false);
  ButtonLoadFromFile = AddButton(this, "Load from file", 232, 131, 110);
  SpeedButtonDecrease = new TSpeedButton(this);
  SpeedButtonDecrease->SetParent(this);
  SpeedButtonDecrease->SetCaption("<<");
  SpeedButtonDecrease->SetHint("Decrement array index by 10 (use Ctrl and Ctrl+Shift to accelerate)");
  SpeedButtonDecrease->SetBounds(8, 162, 26, 25);
  ArrayImage = new TImage(this);
  ArrayImage->SetParent(this);
  ArrayImage->SetHint("Step by one element (use Ctrl and Ctrl+Shift to accelerate)");
  ArrayImage->SetBounds(36, 162, 278, 25);
  // Matches the image's bounds, so strip coordinates and mouse positions agree one to one.
  ArrayImage->Picture()->SetSize(278, 25);
  SpeedButtonIncrease = new TSpeedButton(this);
  SpeedButtonIncrease->SetParent(this);
  SpeedButtonIncrease->SetCaption(">>");
  SpeedButtonIncrease->SetHint("Increment array index by 10 (use Ctrl and Ctrl+Shift to accelerate)");
  SpeedButtonIncrease->SetBounds(316, 162, 26, 25);
  AddOkCancel(this, ButtonOk, ButtonCancel, 186, 194);

  ArrayImage->OnMouseDown = [this](TObject *s, TMouseButton b, TShiftState sh, int x, int y) {
    ArrayImageMouseDown(s, b, sh, x, y);
  };
  // Both arrow buttons share this handler, which tells them apart by sender.
  auto button = [this](TObject *s, TMouseButton b, TShiftState sh, int x, int y) {
    ArrayButtonMouseDown(s, b, sh, x, y);
  };
  SpeedButtonDecrease->OnMouseDown = button;
  SpeedButtonIncrease->OnMouseDown = button;
  SequenceButtonBefore->OnClick = [this](TObject *s) { SequenceButtonClick(s); };
  SequenceButtonAfter->OnClick = [this](TObject *s) { SequenceButtonClick(s); };
}

void TValueStripDialog::SendValues(int tag, int32_t axisType, const std::string &name,
                                   const std::string &text) {
  expedit::Send(expedit::VariableEdit(expedit::PanelOfDialog(tag), axisType, name,
                                      {SSerialBlock(expedit::kVarValueText, text)}));
}

// Checks the clicked button explicitly, then sends 1 for before and 0 for after. Any sender other
// than SequenceButtonBefore counts as after.
void TValueStripDialog::SequenceButtonClick(TObject *sender) {
  const bool before = sender == SequenceButtonBefore;
  (before ? SequenceButtonBefore : SequenceButtonAfter)->SetChecked(true);
  // The order lives in the opener's panel, as every other edit of this variable.
  expedit::Send(expedit::VariableEdit(expedit::PanelOfDialog(Tag()), axisType_, name_,
                                      {SSerialBlock(expedit::kVarBeforeFaster, int32_t{before ? 1 : 0})}));
}

// Copies the variable by writing it to a block and reading that back into copy_. The pointer must
// not be null, and it is not kept.
void TValueStripDialog::TakeVariable(SVariable *variable) {
  SSerialBlock all;
  variable->Write(all, false);
  copy_.Read(all);
  name_ = variable->name;
  axisType_ = variable->GetAxisType();
  // Without an axis the variable counts as one point, and sizes below 1 are raised to 1, so
  // points_ is never zero.
  points_ = variable->GetAxis() ? variable->GetAxis()->GetSize() : 1;
  if (points_ < 1)
    points_ = 1;
  // The order can be chosen only for a variable with a device index of zero or more; for others
  // the buttons just show it.
  const bool device = variable->deviceIndex >= 0;
  (variable->beforeFaster ? SequenceButtonBefore : SequenceButtonAfter)->SetChecked(true);
  SequenceButtonBefore->SetEnabled(device);
  SequenceButtonAfter->SetEnabled(device);
}

// Gives the middle third in the coordinates of the image's parent, not of the image. With the
// image at 36, 162 and 278 x 25 in size, w / 3 is 92, so the cell runs from 129 to 220 across and
// from 163 to 185 down.
TRect TValueStripDialog::MiddleCell() const {
  const int w = ArrayImage->Width();
  return TRect{ArrayImage->Left() + w / 3 + 1, ArrayImage->Top() + 1, ArrayImage->Left() + 2 * (w / 3),
               ArrayImage->Top() + ArrayImage->Height() - 2};
}

void TValueStripDialog::MoveArrayIndex(int count) {
  const int n = StripCount();
  // The inner max keeps the upper bound from dropping below the lower one, which std::clamp
  // forbids, when the strip is empty. With five elements, index 3 plus 10 stops at 4.
  index_ = std::clamp(index_ + count, 0, std::max(n - 1, 0));
  ShowCurrent();
  DrawArray();
}

// Draws the frame, the two dividers and the outer cells' text. The middle cell gets none here.
void TValueStripDialog::DrawArray() {
  TBitmap *bmp = ArrayImage->Picture();
  if (bmp->Width() != ArrayImage->Width() || bmp->Height() != ArrayImage->Height())
    bmp->SetSize(ArrayImage->Width(), ArrayImage->Height());
  TCanvas *c = bmp->Canvas();
  const int w = bmp->Width(), h = bmp->Height();
  c->Brush = TBrush{kCream, bsSolid};
  c->Pen.Color = clGray;
  c->Rectangle(0, 0, w, h);
  c->MoveTo(w / 3, 0);
  c->LineTo(w / 3, h);
  c->MoveTo(2 * w / 3, 0);
  c->LineTo(2 * w / 3, h);
  // The first element has no left neighbour and the last no right one, so those cells stay blank.
  const int n = StripCount();
  if (index_ > 0 && n > 1)
    c->TextRect(TRect{1, 1, w / 3 - 1, h - 1}, 11, 3, StripText(index_ - 1));
  if (index_ + 1 < n)
    c->TextRect(TRect{2 * w / 3 + 1, 1, w - 1, h - 1}, 2 * w / 3 + 11, 3, StripText(index_ + 1));
  c->EndPainting();
  ArrayImage->Invalidate();
  char buf[32];
  // The position is shown counting from one: index 4 of 20 reads as 5 and 20.
  std::snprintf(buf, sizeof buf, "%4i(%4i)", index_ + 1, n);
  EditSize->SetText(buf);
}

void TValueStripDialog::ArrayImageMouseDown(TObject *, TMouseButton, TShiftState shift, int x, int) {
  // At width 278, x below 92 steps back and x above 185 steps forward; clicks between do nothing.
  const int w = ArrayImage->Width();
  if (x < w / 3)
    MoveArrayIndex(-StepMultiplier(shift));
  else if (x > 2 * w / 3)
    MoveArrayIndex(StepMultiplier(shift));
}

void TValueStripDialog::ArrayButtonMouseDown(TObject *sender, TMouseButton, TShiftState shift, int, int) {
  // Ten times the strip's own step: 10, 100 with Ctrl and 1000 with Ctrl+Shift.
  const int step = 10 * StepMultiplier(shift);
  if (sender == SpeedButtonIncrease)
    MoveArrayIndex(step);
  else if (sender == SpeedButtonDecrease)
    MoveArrayIndex(-step);
}
