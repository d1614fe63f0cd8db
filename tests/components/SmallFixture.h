// A shown host window for the small controls, and real Qt input events sent to their widgets.
#pragma once
#include "platform/vcl/Controls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <memory>

class SmallHost {
public:
  explicit SmallHost(int w = 400, int h = 200) : host(std::make_unique<TWinControl>(nullptr)) {
    host->SetBounds(0, 0, w, h);
    host->Widget()->show();
    host->Widget()->activateWindow();
    QApplication::processEvents();
  }
  TWinControl *Host() const { return host.get(); }
  std::unique_ptr<TWinControl> host;
};

inline void Mouse(QWidget *w, QEvent::Type type, Qt::MouseButton b, int x, int y, Qt::MouseButtons held,
                  Qt::KeyboardModifiers mods = {}) {
  const QPointF local(x, y);
  QMouseEvent e(type, local, w->mapToGlobal(local), b, held, mods);
  QApplication::sendEvent(w, &e);
}
inline void Press(QWidget *w, int x, int y, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
  Mouse(w, QEvent::MouseButtonPress, b, x, y, b, m);
}
inline void MoveTo(QWidget *w, int x, int y, Qt::MouseButtons held = Qt::LeftButton) {
  Mouse(w, QEvent::MouseMove, Qt::NoButton, x, y, held);
}
inline void Release(QWidget *w, int x, int y, Qt::MouseButton b = Qt::LeftButton) {
  Mouse(w, QEvent::MouseButtonRelease, b, x, y, Qt::NoButton);
}

// A key pressed and released on the widget that has the focus (or on w).
inline void Key(QWidget *w, int key, Qt::KeyboardModifiers mods = {}, const QString &text = {}) {
  QKeyEvent down(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &down);
  QKeyEvent up(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(w, &up);
}
inline void Type(QWidget *w, const QString &text) {
  for (QChar c : text)
    Key(w, c.toUpper().unicode() >= 'A' && c.toUpper().unicode() <= 'Z' ? c.toUpper().unicode() : c.unicode(), {},
        QString(c));
}

// One wheel notch (120 units) per step; positive turns away from the user.
inline bool Wheel(QWidget *w, int notches, Qt::KeyboardModifiers mods = {}) {
  const QPointF p(2, 2);
  QWheelEvent e(p, w->mapToGlobal(p), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, mods, Qt::NoScrollPhase,
                false);
  QApplication::sendEvent(w, &e);
  return e.isAccepted();
}
