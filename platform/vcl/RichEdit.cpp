#include "platform/vcl/RichEdit.h"

#include "platform/vcl/ControlWidget.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

TRichEdit::TRichEdit(TComponent *owner) : TMemo(owner) {
  QPlainTextEdit *e = TextEdit();
  QObject::connect(e, &QPlainTextEdit::cursorPositionChanged, e, [this] {
    if (!OnSelectionChange || Destroying())
      return;
    TDispatch d(TextEdit(), this);
    d.Run([this] { OnSelectionChange(this); });
  });
}

TRichEdit::~TRichEdit() {
  OnSelectionChange = nullptr;
  QObject::disconnect(TextEdit(), &QPlainTextEdit::cursorPositionChanged, nullptr, nullptr);
}

bool TRichEdit::Modified() const { return TextEdit()->document()->isModified(); }
void TRichEdit::SetModified(bool on) { TextEdit()->document()->setModified(on); }

void TRichEdit::SetWordWrap(bool on) {
  TextEdit()->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

TPoint TRichEdit::CaretPos() const {
  const QTextCursor c = TextEdit()->textCursor();
  return {c.positionInBlock(), c.blockNumber()};
}

void TRichEdit::SetCaretLine(int line) {
  QTextDocument *d = TextEdit()->document();
  QTextBlock b = d->findBlockByNumber(line < 0 ? 0 : line >= d->blockCount() ? d->blockCount() - 1 : line);
  QTextCursor c(b);
  TextEdit()->setTextCursor(c);
}
