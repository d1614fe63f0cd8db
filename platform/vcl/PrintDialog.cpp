#include "platform/vcl/PrintDialog.h"
#include "platform/vcl/QtBridge.h"

#include <QDir>
#include <QPrintDialog>
#include <QPrinter>

namespace {
TPrintDialog::THook &Hook() {
  static TPrintDialog::THook hook;
  return hook;
}
} // namespace

void TPrintDialog::SetHook(THook hook) { Hook() = std::move(hook); }

bool TPrintDialog::Execute() {
  if (Hook())
    return Hook()(*this);
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const QString proposal =
      FileName.empty() ? QDir::home().filePath(QStringLiteral("corvane-print.pdf")) : ToQString(FileName);
  printer.setOutputFileName(proposal);
  QPrintDialog dialog(&printer);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
  if (dialog.exec() != QDialog::Accepted)
    return false;
  const QString chosen = printer.outputFileName();
  FileName = FromQString(chosen.isEmpty() ? proposal : chosen);
  return true;
}
