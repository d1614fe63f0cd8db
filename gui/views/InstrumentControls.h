// Small builders the instrument windows lay their controls out with: a control at its bounds,
// a label, a device-property edit, the black readout with lime bold text, and the bits of text
// handling they share.
#pragma once
#include "platform/vcl/Buttons.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/StdCtrls.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace instrument {

template <class T> T *Make(TComponent *owner, TWinControl *parent, int left, int top, int width, int height) {
  auto *c = new T(owner);
  c->SetParent(parent);
  c->SetBounds(left, top, width, height);
  return c;
}

inline TLabel *NewLabel(TComponent *owner, TWinControl *parent, int left, int top, const std::string &text,
                        int width = 120) {
  auto *l = Make<TLabel>(owner, parent, left, top, width, 16);
  l->SetCaption(text);
  return l;
}

inline TEdit *DeviceEdit(TComponent *owner, TWinControl *parent, int left, int top, const std::string &text,
                         int width = 170) {
  auto *e = Make<TEdit>(owner, parent, left, top, width, 22);
  e->SetText(text);
  return e;
}

// A read-only readout: lime bold text on black, "------" until the first value.
inline TEdit *Readout(TComponent *owner, TWinControl *parent, int left, int top, int width, int height = 22,
                      int fontSize = 0) {
  auto *e = Make<TEdit>(owner, parent, left, top, width, height);
  e->SetReadOnly(true);
  e->SetColor(clBlack);
  TFont f = *e->Font();
  f.Color = clLime;
  f.Style = fsBold;
  if (fontSize > 0)
    f.Size = fontSize;
  e->SetFont(f);
  e->SetText("------");
  return e;
}

inline TTabSheet *NewPage(TComponent *owner, TPageControl *pages, const std::string &caption) {
  auto *t = new TTabSheet(owner);
  t->SetPageControl(pages);
  t->SetCaption(caption);
  return t;
}

// The index when the box has that entry, else no selection.
inline void SelectIndex(TComboBox *box, int index) {
  box->SetItemIndex(index >= 0 && index < box->Items().Count() ? index : -1);
}

// One number through a printf format ("Q= %6.1f").
inline std::string Printf(const char *format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The nearest whole number, held to the int32 range; NaN gives 0. Every value from the engine
// that becomes an index, a bit set or a position goes through here.
inline int32_t SaturatingInt(double x) {
  if (std::isnan(x))
    return 0;
  const double r = std::floor(x + 0.5);
  if (r <= double(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  if (r >= double(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return int32_t(r);
}

// A speed button of a group; with allowAllUp a down one goes up again when clicked.
inline TSpeedButton *GroupButton(TComponent *owner, TWinControl *parent, int left, int top, int width,
                                 const std::string &caption, int group, bool allowAllUp) {
  auto *b = Make<TSpeedButton>(owner, parent, left, top, width, 24);
  b->SetCaption(caption);
  b->SetGroupIndex(group);
  b->SetAllowAllUp(allowAllUp);
  return b;
}

} // namespace instrument
