// The spin edit's layouts, minimum height, colours and the painting of its unit area.
#include "components/SpinEdit.h"
#include "core/ValueWithUnit.h"
#include "platform/vcl/QtBridge.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>

namespace {

std::string PrefixLetter(int index) {
  if (index < 0 || index > 8 || index == unitprefix::NoPrefix)
    return {};
  return std::string(1, unitprefix::Letters[index]);
}

bool UnitInText(TSpinLayout l) { return l == slLeftButton || l == slRightButton; }

} // namespace

void SSpinEdit::SetLayout(TSpinLayout layout) {
  layout_ = layout;
  ChangeControlLayout(shownPrefix_);
}

void SSpinEdit::ChangeControlLayout(int prefixIndex) {
  if (!edit_ || !button_ || destroying_)
    return;
  if (unit_.empty()) {
    unitWidth_ = 0;
    prefixWidth_ = 0;
  } else {
    TCanvas &c = *Canvas();
    c.Font = *Font();
    c.Font.Style = fsBold; // the unit area draws in bold
    textHeight_ = c.TextHeight("Tghp");
    unitWidth_ = c.TextWidth(QString::fromStdWString(unit_).toUtf8().toStdString()) + 2;
    prefixWidth_ = prefixIndex == unitprefix::NoPrefix || prefixIndex < 0 || prefixIndex > 9
                       ? 0
                       : c.TextWidth(PrefixLetter(prefixIndex)) + 1;
  }
  const int h = Height(), w = Width(), d = w - h;
  const int area = unitWidth_ + prefixWidth_;
  switch (layout_) {
  case slLeftButton:
    button_->SetVisible(true);
    button_->SetBounds(0, 0, h, h);
    edit_->SetBounds(h, 0, d, h);
    break;
  case slRightButton:
    button_->SetVisible(true);
    button_->SetBounds(d, 0, h, h);
    edit_->SetBounds(0, 0, d, h);
    break;
  case slLeftWithUnit:
    button_->SetVisible(true);
    button_->SetBounds(0, 0, h, h);
    edit_->SetBounds(h, 0, d - area, h);
    break;
  case slRightWithUnit:
    button_->SetVisible(true);
    button_->SetBounds(d, 0, h, h);
    edit_->SetBounds(0, 0, d - area, h);
    break;
  case slLeftUnit:
  case slRightUnit:
    button_->SetVisible(false);
    edit_->SetBounds(0, 0, w - area, h);
    break;
  }
  Invalidate();
}

TRect SSpinEdit::UnitRect() const {
  const int h = Height(), w = Width(), area = unitWidth_ + prefixWidth_;
  switch (layout_) {
  case slLeftWithUnit:
  case slLeftUnit:
  case slRightUnit: return Rect(w - area, 0, w, h);
  case slRightWithUnit: return Rect(w - h - area, 0, w - h, h);
  default: return Rect(0, 0, 0, 0);
  }
}

void SSpinEdit::SetDisplayColors(TColor background, TColor normal, TColor outOfRange, TColor invalid) {
  colors_[0] = background;
  colors_[1] = normal;
  colors_[2] = outOfRange;
  colors_[3] = invalid;
  ApplyColors();
}

void SSpinEdit::SetFocusColors(TColor background, TColor normal, TColor outOfRange, TColor invalid) {
  focusColors_[0] = background;
  focusColors_[1] = normal;
  focusColors_[2] = outOfRange;
  focusColors_[3] = invalid;
  ApplyColors();
}

void SSpinEdit::SetBkgColor(TColor c) {
  bkgColor_ = c;
  if (edit_)
    edit_->SetColor(c);
}

TColor SSpinEdit::TextColor() const { return edit_->Font()->Color; }
TColor SSpinEdit::BackgroundColor() const { return edit_->Color(); }

// The colours of the validation state: the focus set while the edit has the focus. Only
// changes are applied, so that painting never schedules itself again.
void SSpinEdit::ApplyColors() {
  if (!edit_ || destroying_ || !Enabled())
    return;
  const TColor *set = edit_->Focused() ? focusColors_ : colors_;
  const TColor text = set[1 + static_cast<int>(state_)];
  if (edit_->Color() != set[0])
    edit_->SetColor(set[0]);
  if (Font()->Color != text) {
    TFont f = *Font();
    f.Color = text;
    TPanel::SetFont(f);
  }
  if (!(*edit_->Font() == *Font())) {
    edit_->SetFont(*Font());
    edit_->InvalidateEdit();
  }
}

void SSpinEdit::SetEnabled(bool on) {
  TPanel::SetEnabled(on);
  if (button_)
    button_->SetEnabled(on);
  if (edit_) {
    edit_->SetEnabled(on);
    if (!on)
      edit_->SetColor(bkgColor_);
  }
  ApplyColors();
  Invalidate();
}

void SSpinEdit::SetBorderStyle(TFormBorderStyle s) {
  borderStyle_ = s;
  edit_->SetBorderStyle(s);
}

void SSpinEdit::Invalidate() {
  TPanel::Invalidate();
  if (edit_)
    edit_->InvalidateEdit();
}

void SSpinEdit::GetTextHeight(int &screenFontHeight, int &controlFontHeight) {
  screenFontHeight = QFontMetrics(QApplication::font()).height();
  controlFontHeight = QFontMetrics(ToQFont(*Font())).height();
}

int SSpinEdit::GetMinHeight() {
  int screen = 0, control = 0;
  GetTextHeight(screen, control);
  int h = control + 1;
  if (borderStyle_ != bsNone)
    h += GetSystemMetrics(Ctl3D() ? SM_CXEDGE : SM_CYBORDER);
  return h;
}

void SSpinEdit::OnResizeControl(TObject *) {
  if (!edit_ || destroying_)
    return;
  const int minimum = GetMinHeight();
  if (Height() < minimum)
    SetHeight(minimum);
  else
    ChangeControlLayout(shownPrefix_);
}

void SSpinEdit::Resize() {
  OnResizeControl(this);
  TPanel::Resize();
}

void SSpinEdit::Paint() {
  TCanvas &c = *Canvas();
  const int h = Height(), w = Width();
  c.Brush = TBrush{clBtnFace, bsSolid};
  c.FillRect(ClientRect());
  const bool letter = shownPrefix_ >= 0 && shownPrefix_ <= 9 && shownPrefix_ != unitprefix::NoPrefix;
  if (Enabled()) {
    ApplyColors();
    c.Font = *Font();
  } else {
    c.Font = *Font();
    c.Font.Color = clGray;
  }
  c.Font.Style = fsBold;
  c.Brush.Color = clBtnFace;
  if (UnitInText(layout_))
    return;
  const TRect r = UnitRect();
  if (r.Width() <= 0)
    return;
  const int x0 = r.Left;
  const int y = (h - textHeight_ - 1) / 2;
  c.FillRect(r);
  c.Pen = TPen{clWindowFrame, 1, psSolid, pmCopy};
  if (letter) {
    c.TextRect(r, layout_ == slLeftWithUnit ? x0 + 2 : x0 + 1, y, PrefixLetter(shownPrefix_));
    if (layout_ == slLeftWithUnit || layout_ == slLeftUnit) {
      c.MoveTo(x0 + prefixWidth_ - 1, 0);
      c.LineTo(x0 + prefixWidth_ - 1, h - 1);
    }
  }
  c.Brush.Style = bsClear;
  c.TextRect(Rect(x0 + prefixWidth_, 0, r.Right, h), x0 + prefixWidth_, y,
             QString::fromStdWString(unit_).toUtf8().toStdString());
  c.MoveTo(r.Left, 0);
  c.LineTo(r.Right, 0);
  c.MoveTo(r.Left, h - 1);
  c.LineTo(r.Right, h - 1);
  if (layout_ != slRightWithUnit) {
    c.MoveTo(w - 1, 0);
    c.LineTo(w - 1, h - 1);
  }
}
