#include "platform/vcl/Dialogs.h"
#include "platform/vcl/QtBridge.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace {
TMessageBoxHook &Hook() {
  static TMessageBoxHook hook;
  return hook;
}

struct ButtonKind {
  TMsgDlgBtn button;
  QMessageBox::StandardButton qt;
  TModalResult result;
};
const ButtonKind kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},          {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},             {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
};
} // namespace

void SetMessageBoxHook(TMessageBoxHook hook) { Hook() = std::move(hook); }

namespace {

std::string &LastCaption() {
  static std::string caption;
  return caption;
}

TModalResult ShowBox(const std::string &text, const std::string &caption, TMsgDlgType type,
                     TMsgDlgButtons buttons) {
  if (!buttons)
    buttons = mbOK;
  LastCaption() = caption;
  if (Hook())
    return Hook()(text, type, buttons);
  QMessageBox box;
  box.setTextFormat(Qt::PlainText);
  box.setText(ToQString(text));
  box.setWindowTitle(caption.empty() ? QApplication::applicationDisplayName() : ToQString(caption));
  switch (type) {
  case mtWarning: box.setIcon(QMessageBox::Warning); break;
  case mtError: box.setIcon(QMessageBox::Critical); break;
  case mtInformation: box.setIcon(QMessageBox::Information); break;
  case mtConfirmation: box.setIcon(QMessageBox::Question); break;
  default: break;
  }
  QMessageBox::StandardButtons qb;
  for (const ButtonKind &b : kButtons)
    if (buttons & b.button)
      qb |= b.qt;
  box.setStandardButtons(qb);
  const auto chosen = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const ButtonKind &b : kButtons)
    if (b.qt == chosen)
      return b.result;
  if (buttons & mbCancel)
    return mrCancel;
  if (buttons & mbNo)
    return mrNo;
  return mrOk;
}

} // namespace

TModalResult MessageDlg(const std::string &text, TMsgDlgType type, TMsgDlgButtons buttons, int) {
  return ShowBox(text, std::string(), type, buttons);
}

TModalResult MessageBox(const std::string &text, const std::string &caption, TMsgDlgType type,
                        TMsgDlgButtons buttons) {
  return ShowBox(text, caption, type, buttons);
}

const std::string &LastMessageBoxCaption() { return LastCaption(); }

void ShowMessage(const std::string &text) { MessageDlg(text, mtCustom, mbOK); }
