#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/QtBridge.h"

#include <QClipboard>
#include <QGuiApplication>

std::string TClipboard::AsText() const {
  QClipboard *c = QGuiApplication::clipboard();
  return c ? FromQString(c->text()) : std::string();
}

void TClipboard::SetAsText(const std::string &text) {
  if (QClipboard *c = QGuiApplication::clipboard())
    c->setText(ToQString(text));
}

TClipboard *Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}
