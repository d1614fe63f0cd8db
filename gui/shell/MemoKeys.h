// Keys and clicks of a memo's text box for the windows around the main window (the chat's send
// box, the script editor's memos): the handler sees each key press, key release and mouse
// release on the box before the box does and consumes a key by returning true.
#pragma once
#include "platform/vcl/Memo.h"

#include <QEvent>
#include <QObject>
#include <QPlainTextEdit>

#include <functional>
#include <utility>

class SMemoKeys : public QObject {
public:
  using THandler = std::function<bool(QEvent &event)>;
  // Lives as long as the memo's text box (a child of it).
  static SMemoKeys *Attach(TMemo *memo, THandler handler) {
    auto *k = new SMemoKeys(memo, std::move(handler));
    memo->TextEdit()->installEventFilter(k);
    memo->TextEdit()->viewport()->installEventFilter(k);
    return k;
  }

protected:
  bool eventFilter(QObject *, QEvent *e) override {
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
    {
      // The handler runs inside the layer's exception boundary, as every handler does.
      bool consumed = false;
      if (handler_ && memo_.Alive())
        Guarded(memo_.Get(), [&] { consumed = handler_(*e); });
      return consumed;
    }
    default:
      return false;
    }
  }

private:
  SMemoKeys(TMemo *memo, THandler handler)
      : QObject(memo->TextEdit()), memo_(memo), handler_(std::move(handler)) {}
  TComponentGuard memo_;
  THandler handler_;
};
