#include "gui/editing/LineLayer.h"

#include "platform/vcl/QtBridge.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>

SLineLayer::SLineLayer() : image_(std::make_unique<QImage>()) {}

SLineLayer::~SLineLayer() { canvas_.Unbind(); }

void SLineLayer::Begin(int width, int height, double ratio) {
  if (!(ratio > 0))
    ratio = 1;
  const int w = std::max(0, static_cast<int>(std::lround(width * ratio)));
  const int h = std::max(0, static_cast<int>(std::lround(height * ratio)));
  canvas_.EndPainting();
  if (image_->width() != w || image_->height() != h || image_->devicePixelRatio() != ratio) {
    canvas_.Unbind();
    *image_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    image_->setDevicePixelRatio(ratio);
    image_->fill(0);
    bits_ = image_->isNull() ? nullptr : reinterpret_cast<uint32_t *>(image_->bits());
    stride_ = image_->bytesPerLine() / 4;
    if (!image_->isNull())
      canvas_.BindDevice(image_.get());
  } else if (top_ < bottom_) {
    // Only the rows the last paint touched hold anything.
    std::memset(bits_ + top_ * stride_, 0, static_cast<std::size_t>((bottom_ - top_) * stride_) * 4);
  }
  width_ = w;
  height_ = h;
  // Pixels straight into the layer only where one pixel is one device pixel.
  direct_ = ratio == 1 && bits_;
  colorValid_ = false; // a desktop-scheme colour may have changed since
  top_ = h;
  bottom_ = 0;
}

void SLineLayer::Touch(int top, int bottom) {
  top_ = std::min(top_, std::max(0, top));
  bottom_ = std::max(bottom_, std::min(height_, bottom));
}

void SLineLayer::Fill(uint32_t argb, long x0, long y0, long x1, long y1) {
  x0 = std::max(x0, 0L);
  y0 = std::max(y0, 0L);
  x1 = std::min(x1, static_cast<long>(width_) - 1);
  y1 = std::min(y1, static_cast<long>(height_) - 1);
  if (x0 > x1 || y0 > y1)
    return;
  for (long y = y0; y <= y1; ++y)
    std::fill_n(bits_ + y * stride_ + x0, x1 - x0 + 1, argb);
  Touch(static_cast<int>(y0), static_cast<int>(y1) + 1);
}

TCanvas &SLineLayer::Slow(TColor color, int width) {
  canvas_.Pen = TPen{color, width, psSolid, pmCopy};
  canvas_.Brush.Style = bsClear;
  Touch(0, height_); // what a shape covers is the painter's business
  return canvas_;
}

void SLineLayer::Line(TColor color, int width, int x0, int y0, int x1, int y1) {
  if (direct_ && width <= 2 && (x0 == x1 || y0 == y1)) {
    // The pen's pixels: a one-pixel pen covers both end points; a two-pixel square-capped pen
    // reaches one pixel further left and up (the pixel centres inside the stroke).
    if (color != color_ || !colorValid_) {
      argb_ = 0xFF000000u | (ToQColor(color).rgb() & 0xFFFFFFu);
      color_ = color;
      colorValid_ = true;
    }
    const uint32_t argb = argb_;
    const long grow = width == 2 ? 1 : 0;
    Fill(argb, std::min<long>(x0, x1) - grow, std::min<long>(y0, y1) - grow, std::max(x0, x1), std::max(y0, y1));
    return;
  }
  TCanvas &c = Slow(color, width);
  c.MoveTo(x0, y0);
  c.LineTo(x1, y1);
}

void SLineLayer::Ellipse(TColor color, int width, int left, int top, int right, int bottom) {
  Slow(color, width).Ellipse(left, top, right, bottom);
}

void SLineLayer::Polyline(TColor color, int width, const std::vector<TPoint> &points) {
  Slow(color, width).Polyline(points);
}

void SLineLayer::DrawOn(TCanvas &canvas) {
  canvas_.EndPainting();
  if (top_ < bottom_)
    canvas.DrawOver(0, 0, *image_, top_, bottom_);
}
