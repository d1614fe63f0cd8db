// Forms-level classes of the GUI toolkit layer: the hint window (a small top-level window
// showing one line of text), the frame, the scroll box and the application.
#pragma once
#include "platform/vcl/Controls.h"
#include "platform/vcl/Form.h"

#include <exception>

#include <string>

class QScrollArea;

class THintWindow : public TCustomControl {
public:
  explicit THintWindow(TComponent *owner);
  const std::string &Caption() const { return caption_; }
  // Shows the text in a window covering rect (screen coordinates).
  void ActivateHint(const TRect &rect, const std::string &text);
  void ReleaseHandle(); // hides the window
  bool Showing() const;

protected:
  void Paint() override;

private:
  std::string caption_;
};

// A frame: a container of controls that forms and panels embed; it paints its background.
class TFrame : public TCustomControl {
public:
  explicit TFrame(TComponent *owner);

protected:
  void Paint() override;
};

// A scroll bar of a scroll box: its position in pixels, from 0 to Range() less the visible part.
class TControlScrollBar {
public:
  TControlScrollBar(QScrollArea *area, bool vertical) : area_(area), vertical_(vertical) {}
  int Position() const;
  void SetPosition(int p);
  // The largest position (0 when everything is visible).
  int Maximum() const;
  bool Visible() const;

private:
  QScrollArea *area_;
  bool vertical_;
};

// A container that scrolls: its children lie on an area as large as they need, of which the
// box shows a part, with scroll bars as needed. Aligned children fill the visible part.
class TScrollBox : public TWinControl {
public:
  explicit TScrollBox(TComponent *owner);
  TControlScrollBar *HorzScrollBar() { return &horz_; }
  TControlScrollBar *VertScrollBar() { return &vert_; }
  // Scrolls so that the child is visible.
  void ScrollInView(TControl *control);
  TRect ClientArea() const override;
  QWidget *ClientWidget() const override;

protected:
  void Resize() override;
  void ControlsChanged() override;

private:
  QScrollArea *area_;
  QWidget *content_;
  TControlScrollBar horz_, vert_;
};

// The application: its title, the main form, the event loop, the hint pause and the exception
// report that the layer's exception boundary hands every handler's exception to.
class TApplication : public TComponent {
public:
  TApplication();
  ~TApplication() override;
  std::string Title;
  bool MainFormOnTaskBar = true;
  TForm *MainForm() const { return mainForm_.Get(); }
  void SetMainForm(TForm *form) { mainForm_ = form; }
  // Shows the main form and runs the event loop until Terminate.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  void ProcessMessages() { ::ProcessMessages(); }
  // How long a hint stays, in ms.
  int HintHidePause() const { return hintHidePause_; }
  void SetHintHidePause(int ms);
  // The exception report: OnException when set, otherwise ShowException.
  void HandleException(TObject *sender, const std::exception &e);
  void ShowException(const std::exception &e);
  TExceptionHook OnException;

private:
  TComponentRef<TForm> mainForm_;
  bool terminated_ = false;
  int hintHidePause_ = 2500;
};

// The one application object while it exists (the program's main creates it).
extern TApplication *Application;
