// Shown top-level windows of the toolkit layer, real input through the window system's path,
// and a record of what reached the application's exception report.
#pragma once
#include "platform/vcl/Classes.h"
#include "platform/vcl/Controls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A top-level window with state of its own that handlers touch: a handler that runs after the
// window went reads freed memory, which AddressSanitizer reports.
class TTestWindow : public TWinControl {
public:
  explicit TTestWindow(TComponent *owner = nullptr, int w = 400, int h = 300) : TWinControl(owner) {
    SetBounds(0, 0, w, h);
  }
  void Open() {
    Show();
    Widget()->activateWindow();
    QApplication::setActiveWindow(Widget());
    (void)QTest::qWaitForWindowActive(Widget(), 1000);
  }
  std::string log;
};

// Records every report of the application's exception hook while it lives.
class ExceptionRecord {
public:
  ExceptionRecord() {
    SetExceptionHook([this](TObject *, const std::exception &e) { messages.push_back(e.what()); });
  }
  ~ExceptionRecord() { SetExceptionHook(nullptr); }
  std::vector<std::string> messages;
};

// A key typed on a window as the window system delivers it: to the window's focus widget.
inline void KeyOn(TControl *window, Qt::Key key, const QString &text = {}, Qt::KeyboardModifiers mods = {}) {
  QTest::sendKeyEvent(QTest::Click, window->Widget()->windowHandle(), key, text, mods);
}
inline void TypeOn(TControl *window, const QString &text) {
  for (QChar c : text) {
    const char16_t u = c.toUpper().unicode();
    const Qt::Key key = (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ? static_cast<Qt::Key>(u) : Qt::Key_unknown;
    KeyOn(window, key, QString(c));
  }
}

inline void Mouse(QWidget *w, QEvent::Type type, Qt::MouseButton b, int x, int y, Qt::MouseButtons held) {
  const QPointF local(x, y);
  QMouseEvent e(type, local, w->mapToGlobal(local), b, held, {});
  QApplication::sendEvent(w, &e);
}
inline void ClickAt(QWidget *w, int x, int y) {
  Mouse(w, QEvent::MouseButtonPress, Qt::LeftButton, x, y, Qt::LeftButton);
  Mouse(w, QEvent::MouseButtonRelease, Qt::LeftButton, x, y, Qt::NoButton);
}
inline void DoubleClickAt(QWidget *w, int x, int y) {
  ClickAt(w, x, y);
  Mouse(w, QEvent::MouseButtonDblClick, Qt::LeftButton, x, y, Qt::LeftButton);
  Mouse(w, QEvent::MouseButtonRelease, Qt::LeftButton, x, y, Qt::NoButton);
}
