#include "platform/vcl/CommonDialogs.h"
#include "platform/vcl/QtBridge.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>

namespace {
template <class D> typename D::THook &Hook() {
  static typename D::THook hook;
  return hook;
}
} // namespace

void TColorDialog::SetHook(THook hook) { Hook<TColorDialog>() = std::move(hook); }
void TFontDialog::SetHook(THook hook) { Hook<TFontDialog>() = std::move(hook); }
void TDirDialog::SetHook(THook hook) { Hook<TDirDialog>() = std::move(hook); }
void TSaveDialog::SetHook(THook hook) { Hook<TSaveDialog>() = std::move(hook); }

bool TColorDialog::Execute() {
  if (auto &hook = Hook<TColorDialog>())
    return hook(*this);
  QColorDialog dialog(ToQColor(ColorToRGB(Color)));
  (void)FullOpen; // Qt's dialog always shows its custom-colour part
  if (dialog.exec() != QDialog::Accepted)
    return false;
  Color = FromQColor(dialog.selectedColor());
  return true;
}

bool TFontDialog::Execute() {
  if (auto &hook = Hook<TFontDialog>())
    return hook(*this);
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, ToQFont(Font));
  if (!ok)
    return false;
  Font.Name = FromQString(chosen.family());
  Font.Size = chosen.pointSize() > 0 ? chosen.pointSize() : Font.Size;
  Font.Style = (chosen.bold() ? fsBold : 0) | (chosen.italic() ? fsItalic : 0) |
               (chosen.underline() ? fsUnderline : 0) | (chosen.strikeOut() ? fsStrikeOut : 0);
  return true;
}

bool TDirDialog::Execute() {
  if (auto &hook = Hook<TDirDialog>())
    return hook(*this);
  const QString dir = QFileDialog::getExistingDirectory(nullptr, ToQString(Title), ToQString(Directory),
                                                        QFileDialog::ShowDirsOnly);
  if (dir.isEmpty())
    return false;
  Directory = FromQString(dir);
  return true;
}

bool TSaveDialog::Execute() {
  if (auto &hook = Hook<TSaveDialog>())
    return hook(*this);
  return RunFileDialog(true, false, Title, Filter, DefaultExt, FileName);
}
