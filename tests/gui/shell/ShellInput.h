// Real Qt input for the shell's tests: clicks at a point of a widget, on a control's innermost
// widget and on tree nodes, and a value typed into a spin edit and taken with Enter, besides the
// presses, moves and keys of the small controls' fixture.
#pragma once
#include "components/SpinEdit.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/TreeView.h"
#include "tests/components/SmallFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>
#include <QWidget>

#include <algorithm>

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

inline void ClickAt(QWidget *w, int x, int y) {
  Press(w, x, y);
  Release(w, x, y);
}
// A left click near the control's left edge, half way down (on a check box's box). The click
// goes to the innermost widget there, as the window system would deliver it.
inline void Click(TControl *c) {
  QWidget *w = c->Widget();
  const QPoint p(std::min(8, c->Width() / 2), c->Height() / 2);
  QWidget *target = w->childAt(p);
  if (!target)
    target = w;
  const QPoint local = target->mapFrom(w, p);
  ClickAt(target, local.x(), local.y());
}
// A left click on the node's row (its parents are opened first, as a user would).
inline void ClickNode(TTreeView *tree, TTreeNode *node) {
  for (TTreeNode *p = node->Parent(); p; p = p->Parent())
    p->QtItem()->setExpanded(true);
  QTreeWidget *t = tree->Tree();
  t->scrollToItem(node->QtItem());
  QApplication::processEvents();
  const QRect r = t->visualItemRect(node->QtItem());
  ClickAt(t->viewport(), r.left() + 20, r.center().y());
}

} // namespace shelltest
