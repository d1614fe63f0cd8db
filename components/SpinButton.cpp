/*
 * Draws and runs a button split by a diagonal into an upper and a lower half, each with its own
 * click handler. A left press stores the half in down_ and firstDown_, calls the handler and
 * starts a timer that repeats the call while the button is held. Moving the mouse changes down_ as
 * the pointer leaves and re-enters the half where the press began. Painting rebuilds one bitmap
 * per state and shows the one that matches down_.
 */
#include "components/SpinButton.h"

#include <QPointer>
#include <QWidget>

#include <cstring>

// The focus control is watched through its widget: when the control goes, its widget goes
// with it and the pointer becomes null.
struct SSpinButton::FocusWatch {
  TWinControl *control = nullptr;
  QPointer<QWidget> widget;
};

// Draws the named arrow into the bitmap. An unknown name returns false and leaves the bitmap as it
// was.
bool LoadSpinGlyph(const char *name, TBitmap &bitmap) {
  // A 7 x 4 arrow; the greyed pair is drawn in the shadow colour with a highlight under it.
  const bool up = std::strcmp(name, "CVSPINUP") == 0 || std::strcmp(name, "CVSPINUPG") == 0;
  const bool down = std::strcmp(name, "CVSPINDOWN") == 0 || std::strcmp(name, "CVSPINDOWNG") == 0;
  if (!up && !down)
    return false;
  const bool grey = name[std::strlen(name) - 1] == 'G';
  const int w = grey ? 8 : 7, h = grey ? 5 : 4;
  bitmap.SetSize(w, h);
  TCanvas &c = *bitmap.Canvas();
  c.Brush = TBrush{clWhite, bsSolid};
  c.FillRect(Rect(0, 0, w, h));
  auto arrow = [&](int dx, int dy, TColor color) {
    c.Brush = TBrush{color, bsSolid};
    for (int row = 0; row < 4; ++row) {
      // Row 0 is 7 pixels wide and row 3 a single one; for the up arrow row 0 goes to y = 3, which
      // puts the tip on top.
      const int y = up ? 3 - row : row; // the widest row at the base
      c.FillRect(Rect(dx + row, dy + y, dx + 7 - row, dy + y + 1));
    }
  };
  if (grey) {
    // BrushCopy leaves out pixels that are exactly white, so a white highlight is stored one shade
    // darker to survive the copy.
    arrow(1, 1, clWhite == ColorToRGB(clBtnHighlight) ? 0xFEFEFE : ColorToRGB(clBtnHighlight));
    // Drawn second so that it covers the highlight except where that sticks out by one pixel.
    arrow(0, 0, ColorToRGB(clBtnShadow));
  } else {
    arrow(0, 0, clBlack);
  }
  bitmap.Image();
  return true;
}

namespace {

// Copies a glyph with its white pixels left out (they show the face under them).
void BrushCopy(TCanvas &c, int left, int top, TBitmap &glyph) {
  for (int y = 0; y < glyph.Height(); ++y)
    for (int x = 0; x < glyph.Width(); ++x) {
      const TColor p = glyph.Pixel(x, y);
      if (p == clWhite)
        continue;
      c.Brush = TBrush{p, bsSolid};
      c.FillRect(Rect(left + x, top + y, left + x + 1, top + y + 1));
    }
}

void Line(TCanvas &c, TColor color, std::initializer_list<TPoint> pts) {
  c.Pen = TPen{color, 1, psSolid, pmCopy};
  auto it = pts.begin();
  c.MoveTo(it->x, it->y);
  for (++it; it != pts.end(); ++it)
    c.LineTo(it->x, it->y);
}

} // namespace

SSpinButton::SSpinButton(TComponent *owner) : TGraphicControl(owner), focus_(std::make_unique<FocusWatch>()) {
  LoadSpinGlyph("CVSPINUP", upGlyph_);
  LoadSpinGlyph("CVSPINDOWN", downGlyph_);
  LoadSpinGlyph("CVSPINUPG", upGlyphGrey_);
  LoadSpinGlyph("CVSPINDOWNG", downGlyphGrey_);
  // The size must be set before the bitmaps are drawn, since DrawBitmap takes its dimensions from
  // the control.
  SetBounds(Left(), Top(), 20, 20);
  SetCursor(crArrow);
  DrawAllBitmap();
}

SSpinButton::~SSpinButton() = default;

void SSpinButton::SetDown(TSpinButtonState s) {
  if (s == down_)
    return;
  down_ = s;
  Invalidate();
}

TWinControl *SSpinButton::FocusControl() const {
  if (focus_->control && !focus_->widget)
    focus_->control = nullptr;
  return focus_->control;
}

void SSpinButton::SetFocusControl(TWinControl *c) {
  focus_->control = c;
  // A control that has no widget at this moment counts as gone, and the next FocusControl call
  // drops it.
  focus_->widget = c ? c->Widget() : nullptr;
}

void SSpinButton::SetEnabled(bool on) {
  TGraphicControl::SetEnabled(on);
  Invalidate();
}

// The dividing line runs from bottom left to top right. At 20 x 20 the point (15, 15) is below it,
// as 15 > 20 - 15, and (5, 5) is above. The minimum width of 1 avoids a division by zero.
TSpinButtonState SSpinButton::HalfAt(int x, int y) const {
  const int w = Width() > 0 ? Width() : 1;
  return y > Height() - (Height() / w) * x ? sbBottomDown : sbTopDown;
}

void SSpinButton::TopClick() {
  if (!OnTopClick)
    return;
  OnTopClick(this);
  // A handler that opened a dialog took the button away from us.
  if (!(GetKeyState(VK_LBUTTON) & 0x8000))
    down_ = sbReleased;
}

void SSpinButton::BottomClick() {
  if (!OnBottomClick)
    return;
  OnBottomClick(this);
  // As in TopClick, the half is released if the left button is no longer down once the handler
  // returns.
  if (!(GetKeyState(VK_LBUTTON) & 0x8000))
    down_ = sbReleased;
}

void SSpinButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TGraphicControl::MouseDown(button, shift, x, y);
  if (button != mbLeft || !Enabled())
    return;
  if (TWinControl *fc = FocusControl(); fc && fc->Enabled() && fc->Visible() && !fc->Focused())
    fc->SetFocus();
  if (down_ == sbReleased) {
    firstDown_ = sbReleased;
    if (HalfAt(x, y) == sbBottomDown) {
      down_ = sbBottomDown;
      BottomClick();
    } else {
      down_ = sbTopDown;
      TopClick();
    }
    // The handler may already have set down_ back to released. Then both fields agree, nothing is
    // repainted and the timer finds nothing to repeat.
    if (firstDown_ != down_) {
      firstDown_ = down_;
      Invalidate();
    }
    // One timer is created at the first press and reused for later ones.
    if (!timer_)
      timer_ = new TTimer(this);
    timer_->OnTimer = [this](TObject *s) { TimerExpired(s); };
    // Switching it off and on again starts a full 400 ms delay before the first repeat;
    // TimerExpired then shortens the interval to 100.
    timer_->SetEnabled(false);
    timer_->SetInterval(400);
    timer_->SetEnabled(true);
  }
  tracking_ = true;
}

void SSpinButton::MouseMove(TShiftState shift, int x, int y) {
  TGraphicControl::MouseMove(shift, x, y);
  if (!tracking_)
    return;
  const TSpinButtonState old = down_;
  if (x >= 0 && x <= Width() && y >= 0 && y <= Height()) {
    if (HalfAt(x, y) == sbBottomDown) {
      // Only the half where the press began can go down again. Sliding onto the other half shows
      // the button released, and sliding back presses it once more.
      if (down_ != sbBottomDown)
        down_ = firstDown_ == sbBottomDown ? sbBottomDown : sbReleased;
    } else if (down_ != sbTopDown) {
      down_ = firstDown_ == sbTopDown ? sbTopDown : sbReleased;
    }
  } else {
    down_ = sbReleased;
  }
  if (down_ != old)
    Invalidate();
}

void SSpinButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TGraphicControl::MouseUp(button, shift, x, y);
  if (!tracking_)
    return;
  tracking_ = false;
  if (x >= 0 && x <= Width() && y >= 0 && y <= Height()) {
    down_ = sbReleased;
    firstDown_ = sbReleased;
    Invalidate();
  }
}

void SSpinButton::TimerExpired(TObject *) {
  timer_->SetInterval(100);
  // Letting go of the mouse does not stop the timer, so this test is what keeps later ticks from
  // calling a handler.
  if (down_ == sbReleased || !MouseCapture())
    return;
  try {
    if (down_ == sbBottomDown)
      BottomClick();
    else
      TopClick();
  } catch (...) {
    // A handler that throws ends the repeating, and the exception goes no further; otherwise it
    // could come back at every tick.
    timer_->SetEnabled(false);
  }
}

void SSpinButton::Paint() {
  // Disabling the button only requests a repaint, so a drag in progress is ended here.
  if (!Enabled())
    tracking_ = false;
  // Redrawing all three on each paint picks up changes of size and of the enabled state.
  DrawAllBitmap();
  TBitmap &b = down_ == sbTopDown ? topBitmap_ : down_ == sbBottomDown ? bottomBitmap_ : releasedBitmap_;
  Canvas()->Draw(0, 0, b);
}

void SSpinButton::DrawAllBitmap() {
  DrawBitmap(topBitmap_, sbTopDown);
  DrawBitmap(bottomBitmap_, sbBottomDown);
  DrawBitmap(releasedBitmap_, sbReleased);
}

void SSpinButton::DrawBitmap(TBitmap &bitmap, TSpinButtonState state) {
  const int w = Width(), h = Height();
  bitmap.SetSize(w, h);
  TCanvas &c = *bitmap.Canvas();
  c.Brush = TBrush{clBtnFace, bsSolid};
  c.FillRect(Rect(0, 0, w, h));
  c.Pen = TPen{clWindowFrame, 1, psSolid, pmCopy};
  // With a clear brush Rectangle draws just the outline and keeps the face colour filled in above.
  c.Brush.Style = bsClear;
  c.Rectangle(0, 0, w, h);
  Line(c, clWindowFrame, {{-1, h}, {w, -1}});
  // Highlight at the top left and shadow at the bottom right make a half look raised; the pressed
  // half swaps the two colours.
  Line(c, state == sbTopDown ? clBtnShadow : clBtnHighlight, {{1, h - 4}, {1, 1}, {w - 3, 1}});
  if (state != sbTopDown)
    Line(c, clBtnShadow, {{1, h - 3}, {w - 2, 0}});
  Line(c, state == sbBottomDown ? clBtnHighlight : clBtnShadow, {{2, h - 2}, {w - 2, h - 2}, {w - 2, 1}});
  Line(c, state == sbBottomDown ? clBtnShadow : clBtnHighlight, {{2, h - 2}, {w - 1, 1}});
  TBitmap &up = Enabled() ? upGlyph_ : upGlyphGrey_;
  TBitmap &dn = Enabled() ? downGlyph_ : downGlyphGrey_;
  // The up arrow moves one pixel right and down while its half is pressed: at width 20 its left
  // edge goes from 5 - 3 + 1 = 3 to 4.
  const int s = state == sbTopDown ? 2 : 1;
  BrushCopy(c, w / 4 - up.Width() / 2 + s, h / 4 - up.Height() / 2 + s, up);
  BrushCopy(c, 3 * w / 4 - dn.Width() / 2 - 1, 3 * h / 4 - dn.Height() / 2 - 1, dn);
  if (state == sbBottomDown)
    Line(c, clBtnShadow, {{3, h - 2}, {w - 1, 2}});
  c.Brush = TBrush{clBtnFace, bsSolid};
  bitmap.Image();
}

namespace Spinbutton {
void Register() { RegisterComponents("Corvane", {"SSpinButton"}); }
} // namespace Spinbutton
