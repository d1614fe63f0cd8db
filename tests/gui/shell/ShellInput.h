// Real Qt input for the shell's tests: a click at a point of a widget, and a value typed into a
// spin edit and taken with Enter.
#pragma once
#include "components/SpinEdit.h"
#include "tests/components/SmallFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

namespace shelltest {

// x < 0: the middle of the widget.
inline void Click(QWidget *w, int x = -1) {
  const int at = x < 0 ? w->width() / 2 : x;
  Press(w, at, w->height() / 2);
  Release(w, at, w->height() / 2);
  QApplication::processEvents();
}

inline void TypeInto(SSpinEdit *e, const QString &text) {
  QLineEdit *line = e->Edit()->LineEdit();
  e->SetFocus();
  QApplication::processEvents();
  line->selectAll();
  line->del();
  Type(line, text);
  Key(line, Qt::Key_Return);
  QApplication::processEvents();
}

} // namespace shelltest
