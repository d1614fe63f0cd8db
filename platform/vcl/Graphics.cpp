#include "platform/vcl/Graphics.h"
#include "platform/vcl/QtBridge.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPalette>
#include <QPen>

#include <algorithm>
#include <cmath>

QColor ToQColor(TColor c) {
  const uint32_t v = static_cast<uint32_t>(ColorToRGB(c));
  return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

TColor FromQColor(const QColor &c) {
  return static_cast<TColor>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

TColor ColorToRGB(TColor c) {
  if (!IsSchemeColor(c))
    return c & 0xFFFFFF;
  const QPalette pal = QApplication::palette();
  QPalette::ColorRole role = QPalette::Window;
  switch (static_cast<uint32_t>(c) & 0xFF) {
  case 1: role = QPalette::Mid; break;          // clBackground
  case 5: role = QPalette::Base; break;         // clWindow
  case 6: role = QPalette::Shadow; break;       // clWindowFrame
  case 8: role = QPalette::Text; break;         // clWindowText
  case 13: role = QPalette::Highlight; break;   // clHighlight
  case 14: role = QPalette::HighlightedText; break; // clHighlightText
  case 15: role = QPalette::Button; break;      // clBtnFace
  case 16: role = QPalette::Dark; break;        // clBtnShadow
  case 18: role = QPalette::ButtonText; break;  // clBtnText
  case 20: role = QPalette::Light; break;       // clBtnHighlight
  case 23: role = QPalette::ToolTipText; break; // clInfoText
  case 24: role = QPalette::ToolTipBase; break; // clInfoBk
  default: break;
  }
  return FromQColor(pal.color(QPalette::Active, role));
}

QFont ToQFont(const TFont &f) {
  QFont q(ToQString(f.Name));
  q.setPointSize(std::max(1, f.Size));
  q.setBold(f.Style & fsBold);
  q.setItalic(f.Style & fsItalic);
  q.setUnderline(f.Style & fsUnderline);
  q.setStrikeOut(f.Style & fsStrikeOut);
  return q;
}

TShiftState ShiftFromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
  uint32_t s = 0;
  if (mods & Qt::ShiftModifier)
    s |= ssShift;
  if (mods & Qt::AltModifier)
    s |= ssAlt;
  if (mods & Qt::ControlModifier)
    s |= ssCtrl;
  if (buttons & Qt::LeftButton)
    s |= ssLeft;
  if (buttons & Qt::RightButton)
    s |= ssRight;
  if (buttons & Qt::MiddleButton)
    s |= ssMiddle;
  return TShiftState(s);
}

namespace {
struct TDefaultFont {
  std::string name;
  int size = 8;
  bool set = false;
};
TDefaultFont &DefaultFont() {
  static TDefaultFont f;
  if (!f.set && QCoreApplication::instance()) {
    const QFont app = QApplication::font();
    f.name = FromQString(app.family());
    f.size = app.pointSize() > 0 ? app.pointSize() : 8;
    f.set = true;
  }
  return f;
}
} // namespace

void SetDefaultFont(const std::string &name, int size) {
  TDefaultFont &f = DefaultFont();
  f.name = name;
  f.size = std::max(1, size);
  f.set = true;
  QFont q(ToQString(name));
  q.setPointSize(f.size);
  QApplication::setFont(q);
}

TFont::TFont() {
  const TDefaultFont &f = DefaultFont();
  Name = f.name;
  Size = f.size;
}

// --- TCanvas ------------------------------------------------------------------------------

TCanvas::TCanvas() = default;

TCanvas::~TCanvas() { Unbind(); }

void TCanvas::BindDevice(QPaintDevice *device) {
  Unbind();
  device_ = device;
}

void TCanvas::BindPainter(QPainter *painter) {
  Unbind();
  painter_ = painter;
  ratio_ = 0;
}

void TCanvas::Unbind() {
  EndPainting();
  device_ = nullptr;
  painter_ = nullptr;
}

void TCanvas::EndPainting() {
  if (own_) {
    own_->end();
    own_.reset();
    painter_ = nullptr;
  }
  penValid_ = brushValid_ = fontValid_ = false;
  ratio_ = 0;
}

QPainter *TCanvas::Painter() {
  if (!painter_ && device_) {
    own_ = std::make_unique<QPainter>(device_);
    painter_ = own_.get();
    penValid_ = brushValid_ = fontValid_ = false;
    ratio_ = 0;
  }
  return painter_;
}

void TCanvas::ApplyPen() {
  if (penValid_ && appliedPen_ == Pen)
    return;
  QPainter *p = painter_;
  if (Pen.Style == psClear) {
    p->setPen(Qt::NoPen);
  } else {
    QPen q(ToQColor(Pen.Color));
    q.setWidth(std::max(1, Pen.Width));
    q.setCosmetic(Pen.Width <= 1);
    // A one-pixel line is as many device pixels wide as the device has per pixel. Asking a
    // widget walks up to its screen, so it is asked once per painter.
    if (ratio_ == 0)
      ratio_ = p->device() ? std::max(1, static_cast<int>(std::lround(p->device()->devicePixelRatio()))) : 1;
    if (Pen.Width <= 1 && ratio_ > 1)
      q.setWidth(ratio_);
    switch (Pen.Style) {
    case psDash: q.setStyle(Qt::DashLine); break;
    case psDot: q.setStyle(Qt::DotLine); break;
    case psDashDot: q.setStyle(Qt::DashDotLine); break;
    case psDashDotDot: q.setStyle(Qt::DashDotDotLine); break;
    default: q.setStyle(Qt::SolidLine); break;
    }
    q.setCapStyle(Qt::SquareCap);
    q.setJoinStyle(Qt::MiterJoin);
    p->setPen(q);
  }
  const bool invert = Pen.Mode == pmNot && p->device() && p->device()->devType() == QInternal::Image;
  p->setCompositionMode(invert ? QPainter::RasterOp_NotDestination : QPainter::CompositionMode_SourceOver);
  appliedPen_ = Pen;
  penValid_ = true;
}

void TCanvas::ApplyBrush() {
  if (brushValid_ && appliedBrush_ == Brush)
    return;
  if (Brush.Style == bsClear)
    painter_->setBrush(Qt::NoBrush);
  else
    painter_->setBrush(QBrush(ToQColor(Brush.Color)));
  appliedBrush_ = Brush;
  brushValid_ = true;
}

void TCanvas::ApplyFont() {
  if (fontValid_ && appliedFont_ == Font)
    return;
  painter_->setFont(ToQFont(Font));
  appliedFont_ = Font;
  fontValid_ = true;
}

void TCanvas::LineTo(int x, int y) {
  if (Painter()) {
    ApplyPen();
    painter_->drawLine(penPos_.x, penPos_.y, x, y);
  }
  penPos_ = {x, y};
}

void TCanvas::Polyline(const TPoint *points, int count) {
  if (count <= 0 || !Painter())
    return;
  ApplyPen();
  static_assert(sizeof(QPoint) == sizeof(TPoint));
  std::vector<QPoint> q(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    q[static_cast<size_t>(i)] = QPoint(points[i].x, points[i].y);
  painter_->drawPolyline(q.data(), count);
  penPos_ = points[count - 1];
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
  if (!Painter())
    return;
  ApplyPen();
  ApplyBrush();
  // The outline runs on the outermost pixels, as the rectangle's filled area does.
  const int w = right - left - 1, h = bottom - top - 1;
  if (w < 0 || h < 0)
    return;
  painter_->drawRect(left, top, w, h);
}

void TCanvas::Ellipse(int left, int top, int right, int bottom) {
  if (!Painter())
    return;
  ApplyPen();
  ApplyBrush();
  painter_->drawEllipse(QRect(left, top, right - left, bottom - top));
}

void TCanvas::FillRect(const TRect &r) {
  if (!Painter() || Brush.Style == bsClear)
    return;
  painter_->fillRect(ToQRect(r), ToQColor(Brush.Color));
}

void TCanvas::TextOut(int x, int y, const std::string &text) {
  if (!Painter())
    return;
  ApplyFont();
  const QString s = ToQString(text);
  const QFontMetrics fm(painter_->font(), painter_->device());
  const QRect box(x, y, fm.horizontalAdvance(s), fm.height());
  if (Brush.Style != bsClear)
    painter_->fillRect(box, ToQColor(Brush.Color));
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  penValid_ = false;
  painter_->setPen(ToQColor(Font.Color));
  painter_->drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, s);
  penPos_ = {x + box.width(), y};
}

void TCanvas::TextRect(const TRect &r, int x, int y, const std::string &text) {
  if (!Painter())
    return;
  ApplyFont();
  if (Brush.Style != bsClear)
    painter_->fillRect(ToQRect(r), ToQColor(Brush.Color));
  painter_->save();
  painter_->setClipRect(ToQRect(r));
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_->setPen(ToQColor(Font.Color));
  const QString s = ToQString(text);
  const QFontMetrics fm(painter_->font(), painter_->device());
  painter_->drawText(QRect(x, y, fm.horizontalAdvance(s) + 1, fm.height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, s);
  painter_->restore();
  penValid_ = false;
}

int TCanvas::TextWidth(const std::string &text) {
  if (Painter()) {
    ApplyFont();
    return QFontMetrics(painter_->font(), painter_->device()).horizontalAdvance(ToQString(text));
  }
  return QFontMetrics(ToQFont(Font)).horizontalAdvance(ToQString(text));
}

int TCanvas::TextHeight(const std::string &) {
  if (Painter()) {
    ApplyFont();
    return QFontMetrics(painter_->font(), painter_->device()).height();
  }
  return QFontMetrics(ToQFont(Font)).height();
}

void TCanvas::Draw(int x, int y, TBitmap &bitmap) {
  if (!Painter() || bitmap.Width() == 0 || bitmap.Height() == 0)
    return;
  const QImage &img = bitmap.Image();
  painter_->setCompositionMode(QPainter::CompositionMode_Source);
  painter_->drawImage(x, y, img);
  penValid_ = false;
}

void TCanvas::DrawOver(int x, int y, const QImage &image, int top, int bottom) {
  if (!Painter() || image.isNull())
    return;
  if (bottom < 0 || bottom > image.height())
    bottom = image.height();
  top = std::max(0, top);
  if (top >= bottom)
    return;
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  const double r = image.devicePixelRatio();
  const QRect source(0, top, image.width(), bottom - top);
  painter_->drawImage(QRectF(x, y + top / r, image.width() / r, (bottom - top) / r), image, source);
  penValid_ = false;
}

// --- TBitmap ------------------------------------------------------------------------------

TBitmap::TBitmap() : image_(std::make_unique<QImage>()) {}

TBitmap::~TBitmap() { canvas_.Unbind(); }

int TBitmap::Width() const { return width_; }
int TBitmap::Height() const { return height_; }

void TBitmap::SetDevicePixelRatio(double ratio) { ratio_ = ratio > 0 ? ratio : 1; }

void TBitmap::SetSize(int width, int height) {
  canvas_.Unbind();
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  *image_ = QImage(static_cast<int>(std::lround(width_ * ratio_)), static_cast<int>(std::lround(height_ * ratio_)),
                   QImage::Format_RGB32);
  image_->setDevicePixelRatio(ratio_);
  image_->fill(Qt::white);
  if (!image_->isNull())
    canvas_.BindDevice(image_.get());
}

const QImage &TBitmap::Image() {
  canvas_.EndPainting();
  return *image_;
}

TColor TBitmap::Pixel(int x, int y) {
  const QImage &img = Image();
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    return clNone;
  const int px = std::min(img.width() - 1, static_cast<int>(x * ratio_));
  const int py = std::min(img.height() - 1, static_cast<int>(y * ratio_));
  return FromQColor(QColor(img.pixel(px, py)));
}
