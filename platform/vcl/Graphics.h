// Pens, brushes, fonts, the canvas that draws with them and the off-screen bitmap, over Qt's
// raster painter. Coordinates are pixels; rectangles exclude their right and bottom edges.
#pragma once
#include "platform/vcl/Classes.h"
#include "platform/vcl/Types.h"

#include <memory>
#include <string>
#include <vector>

class QImage;
class QPaintDevice;
class QPainter;

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
// pmNot inverts the pixels under the pen (a raster operation on bitmaps; plain copy elsewhere).
enum TPenMode { pmCopy, pmNot };
enum TBrushStyle { bsSolid, bsClear };
enum TFontStyleFlag { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TPen {
  TColor Color = clBlack;
  int Width = 1;
  TPenStyle Style = psSolid;
  TPenMode Mode = pmCopy;
  bool operator==(const TPen &) const = default;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
  bool operator==(const TBrush &) const = default;
};

struct TFont {
  TFont(); // the default font
  std::string Name;
  int Size = 8; // points
  TColor Color = clWindowText;
  int Style = 0; // TFontStyleFlag bits
  bool operator==(const TFont &) const = default;
};

// The one default font: a new TFont's name and size, and the application font that widgets draw
// their text with, so painted text and widget text match. Set once at start-up; until then the
// application font is the default.
void SetDefaultFont(const std::string &name, int size);

// Maps a desktop-scheme colour to the application palette; plain colours pass unchanged.
TColor ColorToRGB(TColor c);

// Draws onto a bitmap, a widget during its paint event, or a printer page. A canvas with no
// device has no handle and ignores drawing.
class TCanvas : public TObject {
public:
  TCanvas();
  ~TCanvas() override;

  TPen Pen;
  TBrush Brush;
  TFont Font;

  bool HandleAllocated() const { return device_ != nullptr || painter_ != nullptr; }
  TPoint PenPos() const { return penPos_; }
  void MoveTo(int x, int y) { penPos_ = {x, y}; }
  // A line from the pen position to (x, y); the pen position moves there.
  void LineTo(int x, int y);
  void Polyline(const TPoint *points, int count);
  void Polyline(const std::vector<TPoint> &points) {
    Polyline(points.data(), static_cast<int>(points.size()));
  }
  // Outlined with the pen, filled with the brush.
  void Rectangle(int left, int top, int right, int bottom);
  void Rectangle(const TRect &r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void Ellipse(int left, int top, int right, int bottom);
  // Fills with the brush, no outline.
  void FillRect(const TRect &r);
  // Text with its top-left corner at (x, y); the brush fills its background unless clear.
  void TextOut(int x, int y, const std::string &text);
  // Fills r with the brush (unless clear) and draws the text at (x, y) clipped to r.
  void TextRect(const TRect &r, int x, int y, const std::string &text);
  int TextWidth(const std::string &text);
  int TextHeight(const std::string &text);
  // Copies a bitmap with its top-left corner at (x, y).
  void Draw(int x, int y, class TBitmap &bitmap);
  // Lays a picture with transparent pixels over the canvas, its top-left corner at (x, y);
  // only its rows top .. bottom - 1 (in the picture's pixels) when given.
  void DrawOver(int x, int y, const QImage &image, int top = 0, int bottom = -1);

  // Binding to Qt (the layer's own use, and tests).
  void BindDevice(QPaintDevice *device); // painter begun on first drawing
  void BindPainter(QPainter *painter);   // a painter someone else began
  void Unbind();
  void EndPainting(); // ends a painter the canvas began; the next drawing begins it anew
  QPainter *Painter(); // null without a device

private:
  void ApplyPen();
  void ApplyBrush();
  void ApplyFont();
  QPaintDevice *device_ = nullptr;
  std::unique_ptr<QPainter> own_;
  QPainter *painter_ = nullptr;
  TPoint penPos_;
  int ratio_ = 0; // the device's pixels per pixel, once asked while a painter is bound
  TPen appliedPen_;
  TBrush appliedBrush_;
  TFont appliedFont_;
  bool penValid_ = false, brushValid_ = false, fontValid_ = false;
};

// An off-screen picture (32-bit RGB) with its own canvas. Sizes and drawing are in the layer's
// pixels; a bitmap drawn for a widget on a high-density screen carries that screen's device-pixel
// ratio, so it holds ratio x ratio device pixels per pixel and is copied onto the widget crisp.
class TBitmap : public TObject {
public:
  TBitmap();
  ~TBitmap() override;
  int Width() const;
  int Height() const;
  void SetSize(int width, int height);
  double DevicePixelRatio() const { return ratio_; }
  // Takes effect with the next SetSize.
  void SetDevicePixelRatio(double ratio);
  TCanvas *Canvas() { return &canvas_; }
  // The picture, with all drawing so far finished.
  const QImage &Image();
  // 0x00BBGGRR of one pixel (tests and hit checks).
  TColor Pixel(int x, int y);

private:
  std::unique_ptr<QImage> image_;
  TCanvas canvas_;
  double ratio_ = 1;
  int width_ = 0, height_ = 0;
};
