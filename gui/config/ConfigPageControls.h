// Small makers of the configuration window's list-page controls: each named, placed on its
// parent and, for buttons, given its caption, hint and click handler in one call.
#pragma once
#include "platform/vcl/Buttons.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/StdCtrls.h"

#include <initializer_list>
#include <string>

namespace cfgpage {

// The owner given to the constructor frees the control with itself, while parent only decides
// where it is shown, so callers need not delete the returned pointer. T must be constructible from
// a TComponent pointer.
template <class T> T *Place(TComponent *owner, TWinControl *parent, const char *name, int left, int top, int width,
                            int height) {
  auto *c = new T(owner);
  // An empty name leaves the control unnamed, as labels and group boxes are here. The pointer
  // itself must not be null, because its first character is read.
  if (*name)
    c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(left, top, width, height);
  return c;
}

// An empty hint returns before SetShowHint, so a control without a hint text never has its hint
// display switched on. Pass "" and not null for no hint.
inline void GiveHint(TControl *c, const char *hint) {
  if (!*hint)
    return;
  c->SetHint(hint);
  c->SetShowHint(true);
}

inline TLabel *MakeLabel(TComponent *owner, TWinControl *parent, const char *text, int left, int top, int width = 60) {
  auto *l = Place<TLabel>(owner, parent, "", left, top, width, 15);
  l->SetCaption(text);
  return l;
}

inline TGroupBox *MakeGroup(TComponent *owner, TWinControl *parent, const char *text, int left, int top, int width,
                        int height) {
  auto *g = Place<TGroupBox>(owner, parent, "", left, top, width, height);
  g->SetCaption(text);
  return g;
}

inline TEdit *MakeEdit(TComponent *owner, TWinControl *parent, const char *name, int left, int top, int width) {
  return Place<TEdit>(owner, parent, name, left, top, width, 22);
}

// The handler is attached after the list is placed, so nothing done while placing it can call the
// handler.
inline TListBox *MakeList(TComponent *owner, TWinControl *parent, const char *name, int left, int top, int width,
                      int height, TNotifyEvent click) {
  auto *l = Place<TListBox>(owner, parent, name, left, top, width, height);
  l->OnClick = std::move(click);
  return l;
}

// With csDropDownList the user can pick an item but not type one. Items keep the order given, so
// for {"Off", "On"} index 1 is "On". No item is selected here; that is left to the caller.
inline TComboBox *MakeChoices(TComponent *owner, TWinControl *parent, const char *name,
                          std::initializer_list<const char *> items, int left, int top, int width) {
  auto *c = Place<TComboBox>(owner, parent, name, left, top, width, 22);
  c->SetStyle(csDropDownList);
  for (const char *i : items)
    c->Items().Add(i);
  return c;
}

inline TCheckBox *MakeCheck(TComponent *owner, TWinControl *parent, const char *name, const char *caption, int left,
                        int top, int width) {
  auto *c = Place<TCheckBox>(owner, parent, name, left, top, width, 18);
  c->SetCaption(caption);
  return c;
}

// A button (TButton or TSpeedButton) with its caption, hint and click handler.
template <class T>
T *MakeClickable(TComponent *owner, TWinControl *parent, const char *name, const char *caption, const char *hint,
                 int left, int top, int width, TNotifyEvent click) {
  // T can be any control with SetCaption, SetHint, SetShowHint and OnClick. The height is fixed at
  // 23, so only the width varies between buttons.
  auto *b = Place<T>(owner, parent, name, left, top, width, 23);
  b->SetCaption(caption);
  GiveHint(b, hint);
  b->OnClick = std::move(click);
  return b;
}
inline TSpeedButton *MakeSpeed(TComponent *owner, TWinControl *parent, const char *name, const char *caption,
                               const char *hint, int left, int top, int width, TNotifyEvent click) {
  return MakeClickable<TSpeedButton>(owner, parent, name, caption, hint, left, top, width, std::move(click));
}
inline TButton *MakeButton(TComponent *owner, TWinControl *parent, const char *name, const char *caption,
                           const char *hint, int left, int top, int width, TNotifyEvent click) {
  return MakeClickable<TButton>(owner, parent, name, caption, hint, left, top, width, std::move(click));
}

} // namespace cfgpage
