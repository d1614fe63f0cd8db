// The print dialog of the GUI toolkit layer: the user picks where the printed pages go. The
// layer's printer writes PDF files, so the choice is a PDF file name. Tests answer the dialog
// through a hook instead of a person, so that no test blocks.
#pragma once
#include "platform/vcl/Classes.h"

#include <functional>
#include <string>

class TPrintDialog : public TComponent {
public:
  explicit TPrintDialog(TComponent *owner) : TComponent(owner) {}

  // The PDF file the pages go to after Execute (and the proposal before it).
  std::string FileName;

  // Shows the dialog modally; true when the user chose to print (then FileName is set).
  bool Execute();

  // While set, Execute shows nothing: the hook gets the dialog, may set FileName and answers.
  using THook = std::function<bool(TPrintDialog &dialog)>;
  static void SetHook(THook hook);
};
