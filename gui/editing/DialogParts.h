// Small builders the editing dialogs share: a label, a push button, and the OK and Cancel pair.
#pragma once
#include "platform/vcl/Form.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/StdCtrls.h"

#include <string>

TLabel *AddLabel(TWinControl *parent, const std::string &caption, int left, int top, int width = 100);
TButton *AddButton(TWinControl *parent, const std::string &caption, int left, int top, int width = 75,
                   int height = 25);
// OK (modal result OK, the default button) at left, top and Cancel (modal result Cancel, the
// Escape key) right of it.
void AddOkCancel(TForm *form, TButton *&ok, TButton *&cancel, int left, int top);
