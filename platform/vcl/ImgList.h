// An image list of the GUI toolkit layer: equally sized pictures on a transparent ground, drawn
// onto canvases by index and shown by menus and tree views.
#pragma once
#include "platform/vcl/Classes.h"
#include "platform/vcl/Graphics.h"

#include <functional>
#include <memory>
#include <vector>

class QImage;

class TImageList : public TComponent {
public:
  TImageList(TComponent *owner, int width, int height);
  ~TImageList() override;
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return static_cast<int>(pictures_.size()); }
  using TPainter = std::function<void(TCanvas &canvas)>;
  // Paints picture `index` on a transparent canvas of the list's size; the list grows with
  // empty pictures up to it. A negative index does nothing.
  void SetPicture(int index, const TPainter &paint);
  // Adds a picture at the end; returns its index.
  int AddPicture(const TPainter &paint);
  // Draws picture `index` with its top-left corner at (x, y); an index outside the list draws
  // nothing.
  void Draw(TCanvas *canvas, int x, int y, int index) const;
  // The picture, or null outside the list (the layer's own use).
  const QImage *Picture(int index) const;

private:
  int width_, height_;
  std::vector<std::unique_ptr<QImage>> pictures_;
};
