#include "platform/vcl/ImgList.h"

#include <QImage>
#include <QPainter>

TImageList::TImageList(TComponent *owner, int width, int height)
    : TComponent(owner), width_(width > 0 ? width : 1), height_(height > 0 ? height : 1) {}

TImageList::~TImageList() = default;

void TImageList::SetPicture(int index, const TPainter &paint) {
  if (index < 0)
    return;
  while (static_cast<int>(pictures_.size()) <= index) {
    auto img = std::make_unique<QImage>(width_, height_, QImage::Format_ARGB32_Premultiplied);
    img->fill(Qt::transparent);
    pictures_.push_back(std::move(img));
  }
  QImage &img = *pictures_[static_cast<size_t>(index)];
  img.fill(Qt::transparent);
  if (!paint)
    return;
  TCanvas canvas;
  canvas.BindDevice(&img);
  paint(canvas);
  canvas.EndPainting();
  canvas.Unbind();
}

int TImageList::AddPicture(const TPainter &paint) {
  const int index = Count();
  SetPicture(index, paint);
  return index;
}

const QImage *TImageList::Picture(int index) const {
  return index >= 0 && index < Count() ? pictures_[static_cast<size_t>(index)].get() : nullptr;
}

void TImageList::Draw(TCanvas *canvas, int x, int y, int index) const {
  const QImage *img = Picture(index);
  if (!img || !canvas)
    return;
  QPainter *p = canvas->Painter();
  if (!p)
    return;
  const QPainter::CompositionMode old = p->compositionMode();
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->drawImage(x, y, *img);
  p->setCompositionMode(old);
}
