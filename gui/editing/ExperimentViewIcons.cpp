#include "gui/editing/ExperimentViewIcons.h"

#include "platform/vcl/ImgList.h"

#include <string>

namespace {
constexpr TColor kInk = 0x404040;
const char *const kAxisLabels[13] = {"Par", "Sum", "X", "Y", "Z", "Trace", "FFT", "Integ", "P-P", "RMS",
                                     "Pre", "Post", "Each"};
// Per type: the label's colour.
constexpr TColor kAxisColors[13] = {0x606060, 0x8000A0, 0x2A8A2A, 0x2A6AB0, 0xA06020, 0xB04040, 0xB04080,
                                    0x9060B0, 0x4060A0, 0x406090, 0x707070, 0x707070, 0x707070};

void Pen(TCanvas &c, TColor color, int width = 1) { c.Pen = TPen{color, width, psSolid, pmCopy}; }
void Fill(TCanvas &c, TColor color) { c.Brush = TBrush{color, bsSolid}; }

void SmallLabel(TCanvas &c, const std::string &text, TColor color) {
  c.Font.Size = 6;
  c.Font.Style = fsBold;
  c.Font.Color = color;
  c.Brush.Style = bsClear;
  const int w = c.TextWidth(text), h = c.TextHeight(text);
  c.TextOut((17 - w) / 2, (17 - h) / 2, text);
}

// A variable: a dot on the tree line; `last` ends the line, `mark` tells how it is acquired.
void Variable(TCanvas &c, bool last, int mark) {
  Pen(c, 0xA0A0A0);
  c.MoveTo(8, 0);
  c.LineTo(8, last ? 9 : 17);
  c.MoveTo(8, 8);
  c.LineTo(16, 8);
  TColor fill = mark == 0 ? 0x50A050 : mark == 1 ? 0x3080E0 : 0xC08030;
  Fill(c, fill);
  Pen(c, kInk);
  c.Ellipse(4, 4, 13, 13);
}
} // namespace

void expview::PaintSmallIcons(TImageList &images) {
  for (int i = 0; i < 10; ++i)
    images.SetPicture(i, [i](TCanvas &c) {
      Fill(c, 0xF4F4F4);
      Pen(c, kAxisColors[i]);
      c.Rectangle(0, 0, 17, 17);
      SmallLabel(c, std::string(kAxisLabels[i]).substr(0, 2), kAxisColors[i]);
    });
  images.SetPicture(10, [](TCanvas &c) { Variable(c, false, 0); });
  images.SetPicture(11, [](TCanvas &c) { Variable(c, true, 0); });
  images.SetPicture(12, [](TCanvas &c) { Variable(c, false, 1); });
  images.SetPicture(13, [](TCanvas &c) { Variable(c, false, 2); });
  images.SetPicture(14, [](TCanvas &c) { Variable(c, true, 1); });
  images.SetPicture(15, [](TCanvas &c) { Variable(c, true, 2); });
  // Ordered sweep: three steps up.
  images.SetPicture(18, [](TCanvas &c) {
    Pen(c, 0x306030, 2);
    c.MoveTo(2, 14);
    c.LineTo(6, 14);
    c.LineTo(6, 9);
    c.LineTo(10, 9);
    c.LineTo(10, 4);
    c.LineTo(15, 4);
  });
  // Random order: scattered dots.
  images.SetPicture(20, [](TCanvas &c) {
    Fill(c, 0x3050C0);
    Pen(c, 0x3050C0);
    for (auto [x, y] : {std::pair{3, 10}, {7, 3}, {11, 12}, {13, 6}, {6, 14}})
      c.Rectangle(x, y, x + 3, y + 3);
  });
  // Pause before each point: two bars.
  images.SetPicture(22, [](TCanvas &c) {
    Fill(c, 0x2060C0);
    Pen(c, 0x2060C0);
    c.Rectangle(1, 1, 4, 9);
    c.Rectangle(6, 1, 9, 9);
  });
}

void expview::PaintAxisIcons(TImageList &images) {
  for (int i = 0; i < 13; ++i)
    images.SetPicture(i, [i](TCanvas &c) {
      Fill(c, 0xFFFFFF);
      Pen(c, kAxisColors[i]);
      c.Rectangle(0, 3, 36, 21);
      c.Font.Size = 8;
      c.Font.Style = fsBold;
      c.Font.Color = kAxisColors[i];
      c.Brush.Style = bsClear;
      const std::string t = kAxisLabels[i];
      c.TextOut((36 - c.TextWidth(t)) / 2, (24 - c.TextHeight(t)) / 2, t);
    });
}

void expview::PaintButtonIcons(TImageList &images) {
  images.SetPicture(0, [](TCanvas &c) {
    Fill(c, 0xEEEEEE);
    Pen(c, 0x909090);
    c.Rectangle(2, 3, 22, 21);
    Fill(c, kInk);
    Pen(c, kInk);
    for (int x : {6, 11, 16})
      c.Rectangle(x, 11, x + 2, 13);
  });
}
