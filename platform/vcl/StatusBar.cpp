/*
 * Keeps a list of text panels and paints them as sunken cells side by side in a strip along the
 * bottom. No positions are stored: PanelRect adds up the widths before a panel each time, so Paint
 * and other callers follow the current bar size. Adding a panel or changing a text only asks for a
 * repaint.
 */
#include "platform/vcl/StatusBar.h"
#include <algorithm>

TStatusBar::TStatusBar(TComponent *owner) : TCustomControl(owner) {
  SetBounds(0, 0, 200, 19);
  SetAlign(alBottom);
}

int TStatusBar::AddPanel(int width, TAlignment alignment, const std::string &text) {
  panels_.push_back({text, width, alignment});
  Invalidate();
  return PanelCount() - 1;
}

void TStatusBar::SetPanelText(int i, const std::string &text) {
  if (i < 0 || i >= PanelCount() || panels_[size_t(i)].Text == text)
    return;
  panels_[size_t(i)].Text = text;
  Invalidate();
}

std::string TStatusBar::PanelText(int i) const { return i >= 0 && i < PanelCount() ? panels_[size_t(i)].Text : std::string(); }

TRect TStatusBar::PanelRect(int i) const {
  int left = 0;
  for (int k = 0; k < i && k < PanelCount(); ++k)
    left += panels_[size_t(k)].Width;
  const bool last = i == PanelCount() - 1;
  // The last panel ignores its own width and runs to the bar's edge: with widths 50 and 80 in a
  // 200 pixel bar, panel 1 spans 50 to 200. In a bar narrower than the panels before it, max gives
  // it zero width instead of a negative one.
  const int right = last ? std::max(left, Width()) : left + panels_[size_t(i)].Width;
  return {left, 0, right, Height()};
}

void TStatusBar::Paint() {
  TCanvas *c = Canvas();
  c->Brush = TBrush{Color(), bsSolid};
  c->FillRect(ClientRect());
  c->Font = *Font();
  for (int i = 0; i < PanelCount(); ++i) {
    const TRect r = PanelRect(i);
    // A sunken frame around each panel, two pixels apart.
    c->Brush.Style = bsClear;
    c->Pen = TPen{clBtnShadow, 1, psSolid, pmCopy};
    c->MoveTo(r.Left, r.Bottom - 1);
    c->LineTo(r.Left, r.Top + 1);
    c->LineTo(r.Right - 2, r.Top + 1);
    c->Pen.Color = clBtnHighlight;
    c->LineTo(r.Right - 2, r.Bottom - 1);
    c->LineTo(r.Left, r.Bottom - 1);
    const TStatusPanel &p = panels_[size_t(i)];
    if (p.Text.empty())
      continue;
    const int w = c->TextWidth(p.Text);
    int x = r.Left + 3;
    if (p.Alignment == taRightJustify)
      x = r.Right - 5 - w;
    else if (p.Alignment == taCenter)
      x = r.Left + (r.Width() - 2 - w) / 2;
    const int y = r.Top + (r.Height() - c->TextHeight(p.Text)) / 2;
    c->TextRect({r.Left + 1, r.Top + 2, r.Right - 3, r.Bottom - 1}, x, y, p.Text);
  }
}
