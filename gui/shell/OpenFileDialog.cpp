#include "gui/shell/OpenFileDialog.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

SOpenFileDialog::THook &Hook() {
  static SOpenFileDialog::THook hook;
  return hook;
}

SOpenFileDialog::TShownHook &ShownHook() {
  static SOpenFileDialog::TShownHook hook;
  return hook;
}

std::vector<std::string> Split(const std::string &text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(sep, start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
      return out;
    start = end + 1;
  }
}

} // namespace

void SOpenFileDialog::SetHook(THook hook) { Hook() = std::move(hook); }
void SOpenFileDialog::SetShownHook(TShownHook hook) { ShownHook() = std::move(hook); }

std::string SOpenFileDialog::NameFilters(const std::string &filter) {
  const std::vector<std::string> parts = Split(filter, '|');
  std::string out;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns = parts[i + 1];
    for (char &c : patterns)
      if (c == ';')
        c = ' ';
    std::string entry = parts[i];
    if (entry.find('(') == std::string::npos)
      entry += " (" + patterns + ")";
    out += (out.empty() ? "" : ";;") + entry;
  }
  return out;
}

bool SOpenFileDialog::Execute() {
  Files.clear();
  CopyFlag = false;
  if (Hook()) {
    const bool ok = Hook()(*this);
    if (ok && FileName.empty() && !Files.empty())
      FileName = Files.front();
    if (ok && Files.empty() && !FileName.empty())
      Files.push_back(FileName);
    return ok;
  }
  QFileDialog dialog(nullptr, QString::fromStdString(Title), QString::fromStdString(InitialDir));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(AllowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(QString::fromStdString(NameFilters(Filter)).split(";;", Qt::SkipEmptyParts));
  // The side pane with the copy toggle.
  auto *side = new QWidget(&dialog);
  side->setObjectName("SidePane");
  auto *column = new QVBoxLayout(side);
  column->setContentsMargins(2, 2, 2, 2);
  auto *copy = new QToolButton(side);
  copy->setObjectName("CopyToggle");
  copy->setCheckable(true);
  copy->setAutoRaise(true);
  copy->setText("Copy");
  copy->setToolTip("Also load the last file to the editor");
  column->addWidget(copy, 0, Qt::AlignRight);
  // The preview of the file under the cursor. A file that does not read leaves the pane as
  // the frame's preview leaves it; the dialog goes on.
  TFrameDataInfo preview(nullptr, PlotOptions);
  preview.Widget()->setParent(side);
  preview.Widget()->setObjectName("PreviewPane");
  preview.Widget()->setFixedWidth(276);
  preview.Widget()->show();
  column->addWidget(preview.Widget(), 1);
  QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, [&preview](const QString &path) {
    try {
      preview.SetFile(path.toStdString());
    } catch (const std::exception &) {
    }
  });
  if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
    grid->addWidget(side, 0, grid->columnCount(), grid->rowCount(), 1);
  dialog.resize(dialog.sizeHint().width() + 280, dialog.sizeHint().height());
  if (ShownHook())
    QTimer::singleShot(0, &dialog, [&dialog] {
      if (ShownHook())
        ShownHook()(dialog);
    });
  const bool accepted = dialog.exec() == QDialog::Accepted;
  QObject::disconnect(&dialog, &QFileDialog::currentChanged, nullptr, nullptr);
  if (!accepted)
    return false;
  for (const QString &f : dialog.selectedFiles())
    Files.push_back(f.toStdString());
  if (Files.empty())
    return false;
  FileName = Files.front();
  CopyFlag = copy->isChecked();
  return true;
}
