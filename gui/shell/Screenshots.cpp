#include "gui/shell/Screenshots.h"

#include "gui/config/CalibrationPictures.h"
#include "gui/config/DevicePictures.h"
#include "gui/config/SpectrometerConfigurationForm.h"
#include "gui/editing/EditingPictures.h"
#include "gui/editing/PulseConfigForm.h"
#include "gui/shell/BatchOptionsForm.h"
#include "gui/shell/CorvaneForm.h"
#include "gui/shell/CustomDialogForm.h"
#include "gui/shell/DataListBox.h"
#include "gui/shell/FTPBrowser.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/OptionsForm.h"
#include "gui/shell/SavePictures.h"
#include "gui/shell/SplashScreen.h"
#include "gui/views/frameview.h"
#include "core/MessageIds.h"
#include "core/PathHelpers.h"
#include "experiment/Experiment.h"
#include "model/PropImage.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/TreeView.h"
#include "platform/win/Windows.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <system_error>
#include <tuple>
#include <utility>

namespace {

// The pulse configuration window opened from its action: its general page, the first command's
// page, that command's first pattern (the grid) and the first shaped pattern, when there is one;
// then closed again.
bool SavePulseConfigPictures(TFormCorvane &form, const std::filesystem::path &dir, std::vector<std::string> &written,
                             std::string &error);
// The remote file browser on the engine's configurations, a data list with marks and a
// separator, the start-up chooser on the window's history, the generic input dialog and the
// job options dialog.
bool SaveFileWindowPictures(TFormCorvane &form, const std::filesystem::path &dir, std::vector<std::string> &written,
                            std::string &error);

// The spectrometer configuration window opened from its action: the configuration's page, a
// device's page, a numeric property's Value and Scale pages and a list property's page; then
// closed again.
bool SaveToolWindowPictures(TFormCorvane &form, const std::filesystem::path &dir, std::vector<std::string> &written,
                            std::string &error);
bool SaveSpecConfigPictures(TFormCorvane &form, const std::filesystem::path &dir, std::vector<std::string> &written,
                            std::string &error);
// The options dialog as its action opens it, modally: pictured on four pages from inside its
// modal loop, then cancelled.
bool SaveOptionsPictures(TFormCorvane &form, const std::filesystem::path &dir, std::vector<std::string> &written,
                         std::string &error);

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

// Runs the window's messages until the condition holds or the seconds are up.
// A window shown for its picture and hidden again.
bool SaveShown(TForm *window, const std::filesystem::path &file, std::vector<std::string> &written,
               std::string &error) {
  window->Show();
  const bool saved = Save(window->Widget(), file.string(), written, error);
  window->Hide();
  return saved;
}

bool PumpUntil(TFormCorvane &form, const std::function<bool()> &done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    ProcessMessages();
    form.ProcessMessages();
    Sleep(5);
  }
  return true;
}

// How much of view port 0's first trace holds measured points (0 without a trace).
double DrawnShare(TFormCorvane &form) {
  auto *view = form.ViewPorts.empty() ? nullptr : dynamic_cast<TFrameView *>(form.ViewPorts[0].get());
  if (!view || view->TraceCount() == 0 || !view->Trace(0).HasData || view->Trace(0).count == 0)
    return 0;
  const SPlotTrace &t = view->Trace(0);
  uint64_t measured = 0;
  for (uint64_t i = 0; i < t.count; ++i)
    measured += t.y && std::isfinite(t.y[i]) ? 1 : 0;
  return double(measured) / double(t.count);
}

// The example field sweep run from the window's Run action and pictured while view port 0
// has drawn a part of it; then the run is stopped. A run that does not start or draw within
// its time is pictured as it is.
bool SaveRunPicture(TFormCorvane &form, const std::string &file, std::vector<std::string> &written,
                    std::string &error) {
  form.SendItems(tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, std::string("fieldsweep.exp"))});
  PumpUntil(form, [&] { return form.ActionRun->Enabled() && form.ActionRun->Visible() &&
                               std::string(form.Experiments[0]->GetName()) == "Field sweep"; }, 20);
  form.ActionRun->Execute();
  PumpUntil(form, [&] { return form.DaemonImage.GetState() == 6 && DrawnShare(form) >= 0.3; }, 30);
  const bool saved = Save(form.Widget(), file, written, error);
  if (form.DaemonImage.GetState() > 4)
    form.ActionTerminate->Execute();
  PumpUntil(form, [&] { return form.DaemonImage.GetState() <= 4; }, 20);
  return saved;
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
  if (!SavePulseConfigPictures(form, dir, written, error))
    return false;
  if (!WriteInstrumentScreenshots(form, dir.string(), written, error))
    return false;
  if (!SaveSpecConfigPictures(form, dir, written, error))
    return false;
  // The saving windows on the example experiment, then the sequence display and the
  // phase-cycle generator.
  bool ok = true;
  auto keep = [&](const std::string &name, const QImage &picture) {
    const std::string file = (dir / (name + ".png")).string();
    if (!ok)
      return;
    if (picture.isNull() || !picture.save(QString::fromStdString(file), "PNG")) {
      error = "cannot write " + file;
      ok = false;
      return;
    }
    written.push_back(file);
  };
  TakeSavePictures(form, JoinPath(form.Options->GetDirectoryValue(2), "fieldsweep.exp"), folder, keep);
  if (ok)
    TakeEditingPictures(keep);
  // The device grid, the device-control panels and their options dialog on the configuration.
  if (ok)
    TakeDevicePictures(form.SpecImage, keep);
  // The calibrations window in view and edit mode and the class editor, on their sample.
  if (ok)
    TakeCalibrationPictures(keep);
  if (ok && !SaveFileWindowPictures(form, dir, written, error))
    return false;
  if (ok && !SaveToolWindowPictures(form, dir, written, error))
    return false;
  if (ok && !SaveOptionsPictures(form, dir, written, error))
    return false;
  // Last, as it loads the example into the editor: the window in a run.
  return ok && SaveRunPicture(form, (dir / "main-run.png").string(), written, error);
}

namespace {

// One picture of the window per node selected in its tree, named "<name>.png"; absent nodes
// are skipped.
bool SaveNodePictures(TTreeView *tree, QWidget *window, const std::vector<std::pair<TTreeNode *, const char *>> &shots,
                      const std::filesystem::path &dir, std::vector<std::string> &written, std::string &error) {
  for (const auto &[node, name] : shots) {
    if (!node)
      continue;
    tree->SetSelected(node);
    if (!Save(window, (dir / (std::string(name) + ".png")).string(), written, error))
      return false;
  }
  return true;
}

bool SavePulseConfigPictures(TFormCorvane &form, const std::filesystem::path &dir, std::vector<std::string> &written,
                             std::string &error) {
  if (!form.Children[TFormCorvane::chPulseConfig])
    form.PulseConfigAction->Execute();
  auto *w = dynamic_cast<TFormPulseConfig *>(form.Children[TFormCorvane::chPulseConfig]);
  if (!w) {
    error = "the pulse configuration window did not open";
    return false;
  }
  const std::vector<TTreeNode *> roots = w->TreeViewCFP->Roots();
  TTreeNode *root = roots.empty() ? nullptr : roots.front();
  TTreeNode *command = nullptr, *shaped = nullptr;
  for (int i = 0; root && i < root->Count(); ++i) {
    TTreeNode *c = root->Item(i);
    if (!command && c->Count() > 0)
      command = c;
    for (int j = 0; !shaped && j < c->Count(); ++j)
      if (reinterpret_cast<const SPattern *>(c->Item(j)->Data())->PatternType == ptShape)
        shaped = c->Item(j);
  }
  const bool ok = SaveNodePictures(w->TreeViewCFP, w->Widget(),
                                   {{root, "pulse-config-general"},
                                    {command, "pulse-config-pattern"},
                                    {command ? command->Item(0) : nullptr, "pulse-config-grid"},
                                    {shaped, "pulse-config-shape"}},
                                   dir, written, error);
  form.PulseConfigAction->Execute(); // posts the close
  ProcessMessages();
  return ok;
}

bool SaveSpecConfigPictures(TFormCorvane &form, const std::filesystem::path &dir, std::vector<std::string> &written,
                            std::string &error) {
  if (!form.Children[TFormCorvane::chSpectrometerConfig])
    form.DeviceConfig->Execute();
  auto *w = dynamic_cast<TSpectrometerConfiguration *>(form.Children[TFormCorvane::chSpectrometerConfig]);
  if (!w) {
    error = "the spectrometer configuration window did not open";
    return false;
  }
  const std::vector<TTreeNode *> roots = w->DeviceTreeView->Roots();
  TTreeNode *root = roots.empty() ? nullptr : roots.front();
  TTreeNode *device = nullptr, *numeric = nullptr, *list = nullptr;
  for (int i = 0; root && i < root->Count() && !(numeric && list); ++i) {
    TTreeNode *d = root->Item(i);
    if (!TSpectrometerConfiguration::IsDeviceNodeKind(TSpectrometerConfiguration::NodeKind(d)))
      continue;
    for (int j = 0; j < d->Count(); ++j) {
      TTreeNode *p = d->Item(j);
      if (!TSpectrometerConfiguration::IsPropertyNodeKind(TSpectrometerConfiguration::NodeKind(p)))
        continue;
      w->DeviceTreeView->SetSelected(p);
      const SPropImage *prop = w->GetSelectedProperty();
      if (!prop)
        continue;
      if (!device && i > 0) // the system device has no state or name buttons
        device = d;
      if (prop->IsList() && !list)
        list = p;
      else if (!prop->IsList() && !numeric)
        numeric = p;
    }
  }
  TTreeNode *misc = w->FindChildNode(root, TSpectrometerConfiguration::nkMiscellaneous, 0);
  TTreeNode *schemes = w->FindChildNode(misc, TSpectrometerConfiguration::nkSchemes, 0);
  bool ok = SaveNodePictures(w->DeviceTreeView, w->Widget(),
                             {{root, "spec-config-configuration"},
                              {device, "spec-config-device"},
                              {numeric, "spec-config-property"},
                              {list, "spec-config-list"},
                              {w->FindChildNode(misc, TSpectrometerConfiguration::nkModes, 0), "spec-config-modes"},
                              {w->FindChildNode(misc, TSpectrometerConfiguration::nkAliases, 0), "spec-config-aliases"}},
                             dir, written, error);
  if (ok && schemes) {
    // The scheme page with its first scheme shown.
    w->DeviceTreeView->SetSelected(schemes);
    w->lbAcqScheme->SetItemIndex(0);
    w->lbAcqSchemeClick(w->lbAcqScheme);
    ok = Save(w->Widget(), (dir / "spec-config-schemes.png").string(), written, error);
  }
  if (ok && numeric) {
    w->DeviceTreeView->SetSelected(numeric);
    w->pcPropertySettings->SetActivePage(w->tsScale);
    ok = Save(w->Widget(), (dir / "spec-config-property-scale.png").string(), written, error);
  }
  form.DeviceConfig->Execute(); // posts the close
  PumpUntil(form, [&] { return form.Children[TFormCorvane::chSpectrometerConfig] == nullptr; }, 5);
  return ok;
}

} // namespace

namespace {

bool SaveFileWindowPictures(TFormCorvane &form, const std::filesystem::path &dir, std::vector<std::string> &written,
                            std::string &error) {
  TSimpleFTPBrowser browser(&form);
  browser.SetCaption("Select configuration");
  browser.SetTCPIPOptions(form.BrowserOptions());
  browser.DeleteLink = form.Client;
  browser.AccessLevel = form.AccessLevel;
  browser.SetBounds(0, 0, 300, 380);
  browser.FormShow(&browser);
  const std::vector<TTreeNode *> roots = browser.TreeView->Roots();
  if (!roots.empty())
    browser.TreeView->SetSelected(roots.back());
  // The buffer's kind of list: the example data sets, two of them marked, and a separator.
  TForm host(&form);
  host.SetCaption("Data list");
  host.SetBounds(0, 0, 260, 280);
  auto *list = new TDataListBox(&host);
  list->SetParent(&host);
  list->SetAlign(alClient);
  list->SetColorCount(2);
  list->SetColor(0, clRed);
  list->SetColor(1, clBlue);
  list->UpdateToolButtons();
  const char *names[] = {"Field sweep", "Echo", "---", "Field sweep::1", "Echo::1", "Field sweep::2"};
  const char *files[] = {"fieldsweep.exp", "echo.exp", "", "fieldsweep.exp", "echo.exp", "fieldsweep.exp"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    SDataListItem e;
    e.Name = names[i];
    e.FileName = files[i];
    e.Mark = i == 0 ? 1 : i == 4 ? 2 : 0;
    list->AddItem(e);
  }
  list->SetSelectedPosition(3);
  TSplashScreen chooser(&form);
  std::vector<std::string> history;
  form.Options->GetListValue(11, history);
  for (const std::string &name : history)
    chooser.AddHistoryEntry(name);
  TCustomDialogForm dialog(&form);
  dialog.Fields.emplace_back("Experiment name", "fieldsweep");
  dialog.Fields.emplace_back("Sample", "DPPH", "");
  dialog.SetCaptions("Rename Experiment", "Rename", "Cancel");
  dialog.FormShow(&dialog);
  // Job options of a queued job that starts at a set time, three times over, under its own name.
  SJob job;
  job.startRule = 3;
  job.startTime = int32_t(std::time(nullptr)) + 3600;
  job.repeatCount = 3;
  job.name = "runA";
  TFormBatchOptions jobOptions(&form, job);
  const std::pair<TForm *, const char *> shots[] = {{&browser, "remote-file-browser"},
                                                     {&host, "data-list"},
                                                     {&chooser, "startup-chooser"},
                                                     {&dialog, "generic-dialog"},
                                                     {&jobOptions, "job-options"}};
  for (const auto &[window, name] : shots) {
    if (!SaveShown(window, dir / (std::string(name) + ".png"), written, error))
      return false;
  }
  return true;
}

// The chat, the network monitor and the script editor as their actions open them; each is
// hidden again once pictured.
bool SaveToolWindowPictures(TFormCorvane &form, const std::filesystem::path &dir, std::vector<std::string> &written,
                            std::string &error) {
  const std::tuple<TAction *, int, const char *> shots[] = {
      {form.ActionChat, TFormCorvane::chChat, "window-chat"},
      {form.NetworkMonitor, TFormCorvane::chNetworkMonitor, "window-network-monitor"},
      {form.ScriptEditor, TFormCorvane::chScriptEditor, "window-script-editor"}};
  for (const auto &[action, slot, name] : shots) {
    if (!form.Children[slot])
      action->Execute();
    TForm *window = form.Children[slot];
    if (!window) {
      error = std::string("the window for ") + name + " did not open";
      return false;
    }
    if (!SaveShown(window, dir / (std::string(name) + ".png"), written, error))
      return false;
  }
  return true;
}

// Runs on a timer inside the dialog's modal loop: waits (bounded) until the dialog is the active
// modal window, pictures each option's page as a tree click shows it, puts the selection back
// and cancels. A dialog that never turns modal is cancelled all the same, so the run ends.
// The timers' context lives only as long as the caller's frame, so none fires once it returned.
void PictureModalOptions(QObject *context, TFormOptionsNew *dialog, const std::filesystem::path &dir,
                         std::vector<std::string> &written, std::string &error, bool &ok, int triesLeft) {
  if (QApplication::activeModalWidget() != dialog->Widget() && triesLeft > 0) {
    QTimer::singleShot(20, context, [=, &written, &error, &ok] {
      PictureModalOptions(context, dialog, dir, written, error, ok, triesLeft - 1);
    });
    return;
  }
  ok = QApplication::activeModalWidget() == dialog->Widget();
  if (!ok)
    error = "the options dialog did not open modally";
  auto node = [&](int option) -> TTreeNode * {
    for (int i = 0; i < dialog->TreeView->Count(); ++i)
      if (dialog->TreeView->Node(i)->Data() == option)
        return dialog->TreeView->Node(i);
    return nullptr;
  };
  TTreeNode *was = node(dialog->CurrentIndex);
  const std::pair<int, const char *> shots[] = {
      {24, "options-colour"}, {19, "options-compression"}, {14, "options-autosave"}, {1, "options-directory"}};
  for (const auto &[option, name] : shots) {
    if (!ok)
      break;
    TTreeNode *n = node(option);
    if (!n || (dialog->TreeView->SetSelected(n), dialog->CurrentIndex != option)) {
      error = std::string("the options dialog did not show the page for ") + name;
      ok = false;
      break;
    }
    ok = Save(dialog->Widget(), (dir / (std::string(name) + ".png")).string(), written, error);
  }
  if (was)
    dialog->TreeView->SetSelected(was);
  dialog->SetModalResult(mrCancel);
}

bool SaveOptionsPictures(TFormCorvane &form, const std::filesystem::path &dir, std::vector<std::string> &written,
                         std::string &error) {
  if (!form.OptionsDialog->Enabled()) {
    error = "the options action is disabled";
    return false;
  }
  bool ok = false;
  QObject context;
  TFormOptionsNew *dialog = form.Options;
  QTimer::singleShot(0, &context, [&, dialog] { PictureModalOptions(&context, dialog, dir, written, error, ok, 250); });
  form.OptionsDialog->Execute();
  if (!ok && error.empty())
    error = "the options dialog was not pictured";
  return ok;
}

} // namespace
