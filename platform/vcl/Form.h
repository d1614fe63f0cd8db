// A top-level window of the GUI toolkit layer: caption, client size, a fixed dialog border,
// placement over another form, an optional menu bar above its client area, showing and modal
// showing, and closing through OnCloseQuery and OnClose (the window's close button goes the same
// way). Messages are posted to a form by its handle (Messages.h).
#pragma once
#include "platform/vcl/Controls.h"
#include "platform/vcl/Messages.h"

#include <functional>
#include <string>

class QEventLoop;
class QMenuBar;
class TMainMenu;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject *sender, TCloseAction &action)>;
using TCloseQueryEvent = std::function<void(TObject *sender, bool &canClose)>;

class TForm : public TWinControl {
public:
  explicit TForm(TComponent *owner);
  ~TForm() override;

  const std::string &Caption() const { return caption_; }
  void SetCaption(const std::string &caption);
  // The part below the menu bar.
  int ClientWidth() const { return ClientArea().Width(); }
  int ClientHeight() const { return ClientArea().Height(); }
  void SetClientSize(int width, int height);
  TRect ClientArea() const override;
  QWidget *ClientWidget() const override;
  // A dialog border: the user cannot resize the window.
  void SetDialogBorder(bool on);
  // Keeps the window above the other windows (a small dialog beside the main window).
  bool StayOnTop() const { return stayOnTop_; }
  void SetStayOnTop(bool on);
  // Centres the form over another one (or the screen without one).
  void CenterOver(const TForm *other);
  // Shows the window non-modally and raises it.
  void Show();
  bool Showing() const;
  TMainMenu *Menu() const { return menu_; }
  // The form shows the menu's items as its menu bar (null: none).
  void SetMenu(TMainMenu *menu);

  // Asks OnCloseQuery, then OnClose with caHide: caNone keeps the form, caHide hides it, caFree
  // frees it once back in the event loop; closing the application's main form ends the
  // application. A modal form ends its modal loop with mrCancel.
  void Close();
  // OnCloseQuery's answer (true without a handler).
  virtual bool CloseQuery();

  // Shows the form and runs the event loop until it closes; returns its modal result (mrCancel
  // when it was closed without one). While a test hook is set, the hook answers instead.
  TModalResult ShowModal();
  bool Modal() const { return loop_ != nullptr; }
  TModalResult ModalResult() const { return modalResult_; }
  // A result other than mrNone closes a modal form (its close handlers may keep it open).
  void SetModalResult(TModalResult r);
  using TModalHook = std::function<TModalResult(TForm &form)>;
  static void SetModalHook(TModalHook hook);

  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;
  TNotifyEvent OnShow;

protected:
  void Resize() override;
  bool CloseRequested() override;
  virtual void DoClose(TCloseAction &action);

private:
  friend class TMainMenu;
  void PlaceClient();
  // The close handlers of Close and of a modal result: false when the form stays.
  bool AskClose(TCloseAction &action);
  std::string caption_;
  bool dialog_ = false;
  bool stayOnTop_ = false;
  QWidget *client_;
  QMenuBar *menuBar_ = nullptr;
  TMainMenu *menu_ = nullptr;
  QEventLoop *loop_ = nullptr;
  TModalResult modalResult_ = mrNone;
};

// The form that owns a component, directly or through its owners; null when none does.
TForm *OwnerForm(const TComponent *component);
// The form a control lies on (through its parents), or null.
TForm *GetParentForm(TControl *control);
