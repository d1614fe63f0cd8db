// The options window: the options store as a form of the main window, so that windows reach the
// options through it (they take the store as SOptionsStore&). Its dialog pages come with the
// options dialog.
#pragma once
#include "options/OptionsStore.h"
#include "platform/vcl/Form.h"

class TFormOptionsNew : public TForm, public SOptionsStore {
public:
  explicit TFormOptionsNew(TComponent *owner);
};
