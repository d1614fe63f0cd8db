// The Qt widget under every control: forwards paint, resize, mouse, key and focus events to
// the control's handlers. The layer's own header.
#pragma once
#include "platform/vcl/Controls.h"

#include <QWidget>

class TControlWidget : public QWidget {
public:
  explicit TControlWidget(TControl *control);
  TControl *Control() const { return control_; }
  void Detach() { control_ = nullptr; }

protected:
  void paintEvent(QPaintEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;
  void mousePressEvent(QMouseEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  void mouseDoubleClickEvent(QMouseEvent *e) override;
  void mouseMoveEvent(QMouseEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;
  void keyReleaseEvent(QKeyEvent *e) override;
  void focusInEvent(QFocusEvent *e) override;
  void focusOutEvent(QFocusEvent *e) override;

private:
  TControl *control_;
};

// Records the modifiers and buttons of an input event for GetKeyState.
void NoteInputState(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons);
// The layer's key code of a Qt key, 0 for keys it does not know.
uint16_t KeyCodeFromQt(int key);
