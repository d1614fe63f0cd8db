/*
 * Draws the button pictures with plain canvas strokes and collects them in an image list. Paint
 * holds one drawing per enum value, with its coordinates worked out from the edge length;
 * NewCalibrationGlyphs hands the list one callback per value, using that value as the index. A new
 * glyph therefore needs an enum entry before cgCount and a case in Paint, or its slot stays
 * undrawn.
 */
#include "gui/config/CalibrationGlyphs.h"

#include "platform/vcl/Graphics.h"
#include "platform/vcl/ImgList.h"

namespace {

void Paint(TCanvas &c, int kind, int s) {
  const TColor ink = TColor(0x404040);
  const auto pen = [&](TColor color, int width) { c.Pen = TPen{color, width, psSolid, pmCopy}; };
  const auto brush = [&](TColor color) { c.Brush = TBrush{color, bsSolid}; };
  // Whole pixels: an edge of 16 gives a margin of 2.
  const int m = s / 6; // margin
  switch (kind) {
  case cgActive:
    pen(TColor(0x20A020), 3);
    c.MoveTo(m, s / 2);
    c.LineTo(s / 2 - 1, s - m - 2);
    c.LineTo(s - m, m + 1);
    break;
  case cgNew:
    pen(ink, 1);
    brush(clWhite);
    c.Rectangle(m, m / 2, s - 2 * m, s - m / 2);
    pen(TColor(0x20A020), 3);
    c.MoveTo(s - 2 * m - 1, s / 2 + 2);
    c.LineTo(s - 2 * m - 1, s - 2);
    c.MoveTo(s - 3 * m - 1, s - m - 2);
    c.LineTo(s - m - 1, s - m - 2);
    break;
  case cgRename:
    pen(ink, 1);
    brush(clWhite);
    c.Rectangle(m / 2, s / 3, s - m / 2, 2 * s / 3 + 2);
    pen(TColor(0xC07030), 2);
    c.MoveTo(m + 2, s / 2 + 1);
    c.LineTo(s / 2, s / 2 + 1);
    pen(ink, 1);
    c.MoveTo(s / 2 + 3, s / 3 - 3);
    c.LineTo(s / 2 + 3, 2 * s / 3 + 5);
    break;
  case cgEdit: {
    pen(TColor(0x909090), 1);
    for (int k = 1; k < 4; ++k) {
      c.MoveTo(m, m + k * (s - 2 * m) / 4);
      c.LineTo(s - m, m + k * (s - 2 * m) / 4);
    }
    pen(TColor(0x2080D0), 3);
    c.MoveTo(m + 2, s - m - 2);
    c.LineTo(s - m - 2, m + 2);
    break;
  }
  case cgSave:
    pen(ink, 1);
    brush(TColor(0x905020));
    c.Rectangle(m, m, s - m, s - m);
    brush(clWhite);
    c.Rectangle(m + 3, m, s - m - 3, s / 2 - 1);
    brush(TColor(0xC0C0C0));
    c.Rectangle(s / 2 - 2, s - m - 5, s / 2 + 3, s - m);
    break;
  case cgDelete:
    // TColor keeps red in the low byte, so 0x2020D0 is a red and not a blue.
    pen(TColor(0x2020D0), 3);
    c.MoveTo(m + 1, m + 1);
    c.LineTo(s - m - 1, s - m - 1);
    c.MoveTo(s - m - 1, m + 1);
    c.LineTo(m + 1, s - m - 1);
    break;
  case cgClass:
    pen(ink, 1);
    brush(TColor(0xE0C080));
    // Multiplying before dividing spreads the rounding: at 16 the heads start at 1, 5 and 10 and
    // end at 6, 11 and 16, each reaching one pixel into the next so that neighbours share a
    // border.
    for (int k = 0; k < 3; ++k)
      c.Rectangle(m / 2 + k * (s - m) / 3, m, m / 2 + (k + 1) * (s - m) / 3 + 1, m + s / 4);
    brush(clWhite);
    for (int k = 0; k < 3; ++k)
      c.Rectangle(m / 2 + k * (s - m) / 3, m + s / 4 - 1, m / 2 + (k + 1) * (s - m) / 3 + 1, s - m);
    break;
  case cgAdd:
    pen(TColor(0x20A020), 3);
    c.MoveTo(s / 2, m);
    c.LineTo(s / 2, s - m);
    c.MoveTo(m, s / 2);
    c.LineTo(s - m, s / 2);
    break;
  case cgUp:
  case cgDown: {
    pen(TColor(0x2080D0), 3);
    // Only the shaft's ends swap between the arrows. The wings start at half height for both, so
    // the tip alone decides which way the head points.
    const int tip = kind == cgUp ? m : s - m, tail = kind == cgUp ? s - m : m;
    const int wing = s / 2;
    c.MoveTo(s / 2, tail);
    c.LineTo(s / 2, tip);
    c.MoveTo(m + 1, wing);
    c.LineTo(s / 2, tip);
    c.LineTo(s - m - 1, wing);
    break;
  }
  default:
    break;
  }
}

} // namespace

TImageList *NewCalibrationGlyphs(TComponent *owner, int size) {
  auto *list = new TImageList(owner, size, size);
  // k and size are captured by value, so the callback stays valid whenever the list runs it, even
  // after this function has returned.
  for (int k = 0; k < cgCount; ++k)
    list->SetPicture(k, [k, size](TCanvas &c) { Paint(c, k, size); });
  return list;
}
