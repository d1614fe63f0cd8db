#include "gui/shell/Screenshots.h"

#include "gui/shell/CorvaneForm.h"
#include "gui/shell/OptionsForm.h"
#include "gui/shell/SavePictures.h"
#include "core/PathHelpers.h"
#include "platform/vcl/Classes.h"

#include <QPixmap>
#include <QWidget>

#include <filesystem>
#include <system_error>

namespace {

bool Save(QWidget *widget, const std::string &file, std::vector<std::string> &written, std::string &error) {
  ProcessMessages();
  const QPixmap picture = widget->grab();
  if (picture.isNull() || !picture.save(QString::fromStdString(file), "PNG")) {
    error = "cannot write " + file;
    return false;
  }
  written.push_back(file);
  return true;
}

} // namespace

bool WriteScreenshots(TFormCorvane &form, const std::string &folder, std::vector<std::string> &written,
                      std::string &error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = "cannot make the folder " + folder + ": " + ec.message();
    return false;
  }
  const std::filesystem::path dir(folder);
  TTabSheet *was = form.pconExpTabs->ActivePage();
  if (!Save(form.Widget(), (dir / "main.png").string(), written, error))
    return false;
  for (int i = 0; i < form.pconExpTabs->PageCount(); ++i) {
    TTabSheet *page = form.pconExpTabs->Pages(i);
    if (!page->TabVisible())
      continue;
    form.pconExpTabs->SetActivePage(page);
    if (!Save(form.Widget(), (dir / ("page-" + page->Caption() + ".png")).string(), written, error))
      return false;
  }
  form.pconExpTabs->SetActivePage(was);
  // The window as an observer sees it. Only the window's own level drops for the picture: the
  // engine keeps the connection's level, and the window takes its level back after.
  const int32_t level = form.AccessLevel;
  form.SetAccessLevel(0);
  const bool observer = Save(form.Widget(), (dir / "main-observer.png").string(), written, error);
  form.SetAccessLevel(level);
  if (!observer)
    return false;
  // The saving windows on the example experiment.
  bool ok = true;
  TakeSavePictures(form, JoinPath(form.Options->GetDirectoryValue(2), "fieldsweep.exp"), folder,
                   [&](const std::string &name, const QImage &picture) {
                     const std::string file = (dir / (name + ".png")).string();
                     if (!ok)
                       return;
                     if (picture.isNull() || !picture.save(QString::fromStdString(file), "PNG")) {
                       error = "cannot write " + file;
                       ok = false;
                       return;
                     }
                     written.push_back(file);
                   });
  return ok;
}
