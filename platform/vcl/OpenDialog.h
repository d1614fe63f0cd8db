// The file-open dialog of the GUI toolkit layer: a filter of the form
// "Text files (*.txt)|*.txt|All files (*.*)|*.*", a default extension, and the chosen file
// after Execute. Tests answer it through a hook instead of a person, so that no test blocks.
#pragma once
#include "platform/vcl/Classes.h"

#include <functional>
#include <string>

class TOpenDialog : public TComponent {
public:
  explicit TOpenDialog(TComponent *owner) : TComponent(owner) {}

  std::string Filter;     // pairs of caption and pattern list, all separated by '|'
  std::string DefaultExt; // added to a typed name without an extension ("txt" or "*.txt")
  std::string Title;
  std::string FileName;   // the chosen file after Execute (and the first proposal before it)
  // The file must exist (always asked for here: the dialog opens files).
  bool FileMustExist = true;

  // Shows the dialog modally; true when a file was chosen (then FileName holds it).
  bool Execute();

  // While set, Execute shows nothing: the hook gets the dialog, may set FileName and answers.
  using THook = std::function<bool(TOpenDialog &dialog)>;
  static void SetHook(THook hook);
};
