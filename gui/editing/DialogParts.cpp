/*
 * Builds labels and buttons for the dialogs, each owned by its parent control, which therefore
 * also frees it.
 */
#include "gui/editing/DialogParts.h"

TLabel *AddLabel(TWinControl *parent, const std::string &caption, int left, int top, int width) {
  auto *l = new TLabel(parent);
  l->SetParent(parent);
  l->SetCaption(caption);
  l->SetBounds(left, top, width, 16);
  return l;
}

TButton *AddButton(TWinControl *parent, const std::string &caption, int left, int top, int width, int height) {
  auto *b = new TButton(parent);
  b->SetParent(parent);
  b->SetCaption(caption);
  b->SetBounds(left, top, width, height);
  return b;
}

// Both pointers are set for the caller. Enter triggers OK and Escape triggers Cancel, and either
// ends a modal dialog with its result.
void AddOkCancel(TForm *form, TButton *&ok, TButton *&cancel, int left, int top) {
  ok = AddButton(form, "OK", left, top);
  ok->SetModalResult(mrOk);
  ok->SetDefault(true);
  cancel = AddButton(form, "Cancel", left + 81, top);
  cancel->SetModalResult(mrCancel);
  cancel->SetCancel(true);
}
