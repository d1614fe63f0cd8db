#include "platform/vcl/OpenDialog.h"
#include "platform/vcl/QtBridge.h"

#include <QFileDialog>
#include <QStringList>

namespace {
TOpenDialog::THook &Hook() {
  static TOpenDialog::THook hook;
  return hook;
}

// "A (*.a)|*.a|B|*.b;*.c" -> "A (*.a) (*.a);;B (*.b *.c)"
QString QtFilter(const std::string &filter) {
  QStringList parts = ToQString(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    out << parts[i] + " (" + patterns + ")";
  }
  return out.join(";;");
}
} // namespace

void TOpenDialog::SetHook(THook hook) { Hook() = std::move(hook); }

bool TOpenDialog::Execute() {
  if (Hook())
    return Hook()(*this);
  QFileDialog dialog(nullptr, ToQString(Title));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!Filter.empty())
    dialog.setNameFilter(QtFilter(Filter));
  std::string ext = DefaultExt;
  if (ext.rfind("*.", 0) == 0)
    ext = ext.substr(2);
  if (!ext.empty())
    dialog.setDefaultSuffix(ToQString(ext));
  if (!FileName.empty())
    dialog.selectFile(ToQString(FileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return false;
  FileName = FromQString(dialog.selectedFiles().front());
  return true;
}
