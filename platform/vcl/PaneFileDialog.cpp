#include "platform/vcl/PaneFileDialog.h"

#include "platform/vcl/Controls.h"
#include "platform/vcl/QtBridge.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

namespace {
TPaneFileDialog::THook &Hook() {
  static TPaneFileDialog::THook hook;
  return hook;
}

// Puts a control's widget into the dialog and takes it back (hidden, without a parent) when
// the dialog is done, so that the dialog never deletes the caller's controls.
class SEmbedded {
public:
  SEmbedded(TControl *control, QWidget *dialog) : widget_(control ? control->Widget() : nullptr) {
    if (widget_) {
      widget_->setParent(dialog);
      widget_->show();
    }
  }
  ~SEmbedded() {
    if (widget_) {
      widget_->hide();
      widget_->setParent(nullptr);
    }
  }
  QWidget *Widget() const { return widget_; }

private:
  QWidget *widget_;
};
} // namespace

void TPaneFileDialog::SetHook(THook hook) { Hook() = std::move(hook); }

bool TPaneFileDialog::Execute() {
  QFileDialog dialog(nullptr, ToQString(Title));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setAcceptMode(SaveMode ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  const QStringList filters = QtFileFilter(Filter).split(";;", Qt::SkipEmptyParts);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    if (FilterIndex >= 1 && FilterIndex <= filters.size())
      dialog.selectNameFilter(filters[FilterIndex - 1]);
  }
  std::string ext = DefaultExt;
  if (ext.rfind("*.", 0) == 0)
    ext = ext.substr(2);
  if (!ext.empty())
    dialog.setDefaultSuffix(ToQString(ext));
  if (!InitialDir.empty())
    dialog.setDirectory(ToQString(InitialDir));
  if (!FileName.empty())
    dialog.selectFile(ToQString(FileName));
  if (SaveMode)
    dialog.setLabelText(QFileDialog::Accept, "Save");

  SEmbedded side(SidePane, &dialog);
  SEmbedded bottom(BottomControl, &dialog);
  if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
    const int rows = grid->rowCount(), columns = grid->columnCount();
    if (bottom.Widget()) {
      grid->addWidget(new QLabel(ToQString(BottomLabel), &dialog), rows, 0);
      grid->addWidget(bottom.Widget(), rows, 1, 1, columns - 1);
    }
    if (side.Widget()) {
      side.Widget()->setFixedWidth(side.Widget()->width());
      grid->addWidget(side.Widget(), 0, columns, rows + 1, 1);
    }
  }
  QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, [this](const QString &path) {
    if (OnSelectionChange)
      OnSelectionChange(FromQString(path));
  });

  window_ = &dialog;
  bool ok = false;
  if (Hook()) {
    ok = Hook()(*this);
  } else {
    ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (ok) {
      FileName = FromQString(dialog.selectedFiles().front());
      const int i = filters.indexOf(dialog.selectedNameFilter());
      FilterIndex = i >= 0 ? i + 1 : FilterIndex;
    }
  }
  window_ = nullptr;
  if (OnClose)
    OnClose();
  return ok;
}
