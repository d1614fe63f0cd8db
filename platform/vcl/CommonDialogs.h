// The desktop's common dialogs in the GUI toolkit layer: the colour and font choosers, the folder
// chooser and the file-save dialog. Each is shown modally by Execute, which returns true when the
// user chose; a cancelled dialog leaves its fields as they were. Tests answer each through its
// hook instead of a person, so that no test blocks: while a hook is set, Execute shows nothing,
// the hook gets the dialog, may set its result fields and answers.
#pragma once
#include "platform/vcl/Classes.h"
#include "platform/vcl/Graphics.h"

#include <functional>
#include <string>

// Colour numbers in and out are the layer's own (0x00BBGGRR or a desktop-scheme colour, which
// starts the dialog at its current value).
class TColorDialog : public TComponent {
public:
  explicit TColorDialog(TComponent *owner) : TComponent(owner) {}
  TColor Color = clBlack;
  bool FullOpen = true; // the custom-colour part opened at once
  bool Execute();
  using THook = std::function<bool(TColorDialog &dialog)>;
  static void SetHook(THook hook);
};

class TFontDialog : public TComponent {
public:
  explicit TFontDialog(TComponent *owner) : TComponent(owner) {}
  TFont Font; // proposal before, choice after
  bool Execute();
  using THook = std::function<bool(TFontDialog &dialog)>;
  static void SetHook(THook hook);
};

// The folder chooser: Directory is the start folder and, after Execute, the chosen one.
class TDirDialog : public TComponent {
public:
  explicit TDirDialog(TComponent *owner) : TComponent(owner) {}
  std::string Title;
  std::string Directory;
  bool Execute();
  using THook = std::function<bool(TDirDialog &dialog)>;
  static void SetHook(THook hook);
};

// The file-save dialog: the filter as in TOpenDialog ("Log files (*.log)|*.log|All files|*.*"),
// the default extension added to a typed name without one, and the chosen name after Execute.
class TSaveDialog : public TComponent {
public:
  explicit TSaveDialog(TComponent *owner) : TComponent(owner) {}
  std::string Filter;
  std::string DefaultExt; // "log" or "*.log"
  std::string Title;
  std::string FileName;
  bool Execute();
  using THook = std::function<bool(TSaveDialog &dialog)>;
  static void SetHook(THook hook);
};
