// A top-level window of the GUI toolkit layer: caption, client size, a fixed dialog border,
// placement over another form, showing, and closing through OnCloseQuery (the window's close
// button asks it too). Messages are posted to a form by its handle (Messages.h).
#pragma once
#include "platform/vcl/Controls.h"
#include "platform/vcl/Messages.h"

#include <functional>
#include <string>

class QObject;

using TCloseQueryEvent = std::function<void(TObject *sender, bool &canClose)>;

class TForm : public TWinControl {
public:
  explicit TForm(TComponent *owner);
  ~TForm() override;

  const std::string &Caption() const { return caption_; }
  void SetCaption(const std::string &caption);
  int ClientWidth() const { return Width(); }
  int ClientHeight() const { return Height(); }
  void SetClientSize(int width, int height);
  // A dialog border: the user cannot resize the window.
  void SetDialogBorder(bool on);
  // Centres the form over another one (or the screen without one).
  void CenterOver(const TForm *other);
  // Shows the window non-modally and raises it.
  void Show();
  bool Showing() const;
  // Asks OnCloseQuery; hides the window when it may close.
  void Close();

  TCloseQueryEvent OnCloseQuery;

private:
  std::string caption_;
  bool dialog_ = false;
  QObject *closeFilter_ = nullptr;
};

// The form that owns a component, directly or through its owners; null when none does.
TForm *OwnerForm(const TComponent *component);
