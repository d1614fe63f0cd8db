#include "platform/vcl/Memo.h"
#include "platform/vcl/QtBridge.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

TMemo::TMemo(TComponent *owner) : TWinControl(owner), edit_(new QPlainTextEdit(Widget())), lines_(edit_) {
  Widget()->setFocusPolicy(Qt::StrongFocus);
  Widget()->setFocusProxy(edit_);
  SetColor(clWindow);
  SetBounds(0, 0, 185, 89);
}

std::string TMemo::Text() const { return FromQString(edit_->toPlainText()); }
void TMemo::SetText(const std::string &text) { edit_->setPlainText(ToQString(text)); }

void TMemo::SetReadOnly(bool on) {
  readOnly_ = on;
  edit_->setReadOnly(on);
  // Nobody can undo in a read-only memo; without the undo copy a long text is set in half the time.
  edit_->setUndoRedoEnabled(!on);
}

void TMemo::SetBorderStyle(TFormBorderStyle s) { edit_->setFrameShape(s == bsNone ? QFrame::NoFrame : QFrame::StyledPanel); }

void TMemo::SetColor(TColor c) {
  TWinControl::SetColor(c);
  QPalette pal = edit_->palette();
  pal.setColor(QPalette::Base, ToQColor(c));
  edit_->setPalette(pal);
}

void TMemo::Resize() {
  edit_->setGeometry(0, 0, Width(), Height());
  TWinControl::Resize();
}

void TMemo::SetScrollBars(TScrollStyle s) {
  edit_->setHorizontalScrollBarPolicy(s == ssHorizontal || s == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
  edit_->setVerticalScrollBarPolicy(s == ssVertical || s == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
}

void TMemoLines::Clear() { edit_->clear(); }
void TMemoLines::Add(const std::string &line) { edit_->appendPlainText(ToQString(line)); }
int TMemoLines::Count() const {
  const QTextDocument *d = edit_->document();
  return d->isEmpty() ? 0 : d->blockCount();
}
std::string TMemoLines::Strings(int i) const {
  const QTextBlock b = edit_->document()->findBlockByNumber(i);
  return b.isValid() ? FromQString(b.text()) : std::string();
}
