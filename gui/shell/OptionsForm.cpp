#include "gui/shell/OptionsForm.h"

TFormOptionsNew::TFormOptionsNew(TComponent *owner) : TForm(owner), SOptionsStore() {
  SetCaption("Options");
}
