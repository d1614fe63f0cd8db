/*
 * Builds each saving window in turn on the form's data, shows it, grabs its widget and passes the
 * named image to the callback. Each window lives in its own block and is gone before the next is
 * made. The first two need an open experiment; the rest need the example file, which is loaded in
 * between.
 */
#include "gui/shell/SavePictures.h"

#include "experiment/Experiment.h"
#include "gui/shell/CorvaneForm.h"
#include "gui/shell/DataInfoFrame.h"
#include "gui/shell/InfoForms.h"
#include "gui/shell/SaveFileDialog.h"
#include "platform/vcl/Classes.h"

#include <QFileDialog>
#include <QWidget>

#include <memory>

namespace {
QImage Grab(QWidget *w) {
  // Pending messages run first, so the layout and painting that Show queued are done before the
  // grab.
  ProcessMessages();
  return w->grab().toImage();
}
} // namespace

void TakeSavePictures(TFormCorvane &form, const std::string &exampleHeader, const std::string &folder,
                      const std::function<void(const std::string &, const QImage &)> &take) {
  SExperiment *editor = form.Experiments.empty() ? nullptr : form.Experiments.front().get();
  if (!editor)
    return;
  {
    SSaveFileDialog dialog(&form, form.SpecImage.SampleInfoOptions, form.SampleInfo,
                           form.SpecImage.ExperimentInfoOptions, editor->experimentInfo);
    dialog.Title = "Save experiment";
    dialog.Filter = "Experiment and data (*.exp/*.d01)|*.exp|Experiment only (*.exp)|*.exp";
    dialog.InitialDir = folder;
    dialog.ExperimentName = editor->GetName();
    // The hook is static and captures locals by reference, so it is cleared right after Execute;
    // left set, it would act on later dialogs with dangling references.
    TPaneFileDialog::SetHook([&](TPaneFileDialog &d) {
      d.Window()->resize(900, 480);
      d.Window()->show();
      take("save-dialog", Grab(d.Window()));
      d.Window()->hide();
      return false;
    });
    dialog.Execute();
    TPaneFileDialog::SetHook({});
  }
  {
    TCustomInfoForm info(&form, "S", form.SpecImage.SampleInfoOptions, form.DaemonImage.sampleInfo, "E",
                         form.SpecImage.ExperimentInfoOptions, editor->experimentInfo);
    info.Show();
    take("info-dialog", Grab(info.Widget()));
    info.Hide();
  }
  SExperiment example;
  try {
    // The second way of loading is tried only when the first returns false. An exception from
    // either ends the function, and the pictures already handed over stay.
    if (!example.Load(exampleHeader, true))
      example.Load(exampleHeader, false);
  } catch (const std::exception &) {
    return;
  }
  example.headerFileName = exampleHeader;
  {
    TFormDataInfo info(&form, SDataInfoPlotOptions{}, &example);
    info.Show();
    const char *names[3] = {"data-info-summary", "data-info-text", "data-info-plot"};
    for (int i = 0; i < 3; ++i) {
      info.Frame->PageControl->SetActivePageIndex(i);
      // The change handler is called directly, so each page, the first included, has been through
      // it before its picture.
      info.Frame->PageControlChange(nullptr);
      take(names[i], Grab(info.Widget()));
    }
    info.Hide();
  }
  {
    // The open dialog's preview pane on the example file.
    TForm host(&form);
    host.SetClientSize(276, 430);
    // Declared after its owner, the preview is destroyed first and the host never deletes a stack
    // object.
    TFrameDataInfo preview(&host, SDataInfoPlotOptions{});
    preview.SetParent(&host);
    preview.SetAlign(alClient);
    preview.SetFile(exampleHeader);
    host.Show();
    take("open-preview", Grab(host.Widget()));
    host.Hide();
  }
}
