#include "platform/vcl/OpenDialog.h"
#include "platform/vcl/QtBridge.h"

#include <QFileDialog>
#include <QStringList>

namespace {
TOpenDialog::THook &Hook() {
  static TOpenDialog::THook hook;
  return hook;
}
} // namespace

// "A (*.a)|*.a|B|*.b;*.c" -> "A (*.a) (*.a);;B (*.b *.c)"
QString QtFileFilter(const std::string &filter) {
  QStringList parts = ToQString(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    out << parts[i] + " (" + patterns + ")";
  }
  return out.join(";;");
}

void TOpenDialog::SetHook(THook hook) { Hook() = std::move(hook); }

bool RunFileDialog(bool save, bool mustExist, const std::string &title, const std::string &filter,
                   const std::string &defaultExt, std::string &fileName) {
  QFileDialog dialog(nullptr, ToQString(title));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!filter.empty())
    dialog.setNameFilter(QtFileFilter(filter));
  std::string ext = defaultExt;
  if (ext.rfind("*.", 0) == 0)
    ext = ext.substr(2);
  if (!ext.empty())
    dialog.setDefaultSuffix(ToQString(ext));
  if (!fileName.empty())
    dialog.selectFile(ToQString(fileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return false;
  fileName = FromQString(dialog.selectedFiles().front());
  return true;
}

bool TOpenDialog::Execute() {
  if (Hook())
    return Hook()(*this);
  return RunFileDialog(false, FileMustExist, Title, Filter, DefaultExt, FileName);
}
