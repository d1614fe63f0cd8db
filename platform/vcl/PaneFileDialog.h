// A file dialog (open or save) of the GUI toolkit layer that hosts the caller's controls: a
// pane at its right, whose width it keeps, and a labelled control under its file-name fields.
// Filters read "Caption|*.a|Caption|*.b;*.c", the filter index counts from 1. The selection
// (the file under the cursor) is reported as it changes; OnClose runs when the dialog closes,
// OK or Cancel. Tests answer it through a hook; the dialog window exists while the hook runs.
#pragma once
#include "platform/vcl/Classes.h"

#include <functional>
#include <string>

class QFileDialog;
class TControl;
class TWinControl;

class TPaneFileDialog : public TComponent {
public:
  explicit TPaneFileDialog(TComponent *owner) : TComponent(owner) {}

  std::string Title;
  std::string Filter;
  int FilterIndex = 1;
  std::string DefaultExt; // "exp" or "*.exp"
  std::string InitialDir;
  std::string FileName;   // the first proposal, and the chosen file after Execute
  bool SaveMode = false;  // a save dialog (OK "Save"); the caller asks about overwriting
  bool FileMustExist = false;
  bool PathMustExist = true;

  // Shown at the right, as wide as it is, as high as the dialog; not owned here.
  TWinControl *SidePane = nullptr;
  // Shown under the file-name fields with the label; not owned here.
  TControl *BottomControl = nullptr;
  std::string BottomLabel;

  // The file under the cursor changed (a name that may not exist).
  std::function<void(const std::string &path)> OnSelectionChange;
  // The dialog closes, OK or Cancel; runs before Execute returns.
  std::function<void()> OnClose;

  // Shows the dialog modally; true when a file was chosen (then FileName and FilterIndex
  // hold the choice).
  virtual bool Execute();

  // While set, Execute builds the dialog with its panes but does not show it modally: the
  // hook gets this object (Window() is the dialog), may set FileName and FilterIndex, and
  // answers. OnClose runs after it as after a real dialog.
  using THook = std::function<bool(TPaneFileDialog &dialog)>;
  static void SetHook(THook hook);
  QFileDialog *Window() const { return window_; }

private:
  QFileDialog *window_ = nullptr;
};
