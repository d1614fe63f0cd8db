// Closing the main window: refused while a local run goes on, otherwise the options saved, the
// statistics and the closing line written to the client log file, the engine deleted before
// the GUI client.
#include "gui/shell/CorvaneForm.h"

#include "components/MultyPanel.h"
#include "components/SpinEdit.h"
#include "core/MailBox.h"
#include "experiment/Experiment.h"
#include "gui/editing/DisplaySequenceForm.h"
#include "gui/editing/ExperimentViewFrame.h"
#include "gui/shell/GUIClient.h"
#include "gui/shell/OptionsForm.h"
#include "gui/views/FormScope.h"
#include "net/Server.h"
#include "platform/vcl/Dialogs.h"

#include <ctime>
#include <utility>

namespace {
constexpr int kOptSampleInfo = 12;
}

void TFormCorvane::FormClose(TObject *, TCloseAction &action) {
  if (Engine && DaemonImage.GetState() > 4 && !ForcedClose) {
    ShowMessage("(1) Terminate experiment.\n(2) Save data.\n(3) Close application.");
    action = caNone;
    return;
  }
  const bool confirmed = ConfirmUnsavedData(Experiments.empty() ? nullptr : Experiments.front().get());
  if (!confirmed && !ForcedClose) {
    action = caNone;
    return;
  }
  TearDown();
}

void TFormCorvane::WriteCloseError(const std::string &text) {
  if (!Client)
    return;
  SMessage line;
  line.Sender = "Corvane";
  line.Level = mlError;
  line.Time = int32_t(std::time(nullptr));
  line.Text = text;
  Client->WriteToLogFile(line);
}

void TFormCorvane::WriteStatistics() {
  SMessage line;
  line.Sender = "Corvane";
  line.Level = mlNotice;
  line.Time = int32_t(std::time(nullptr));
  for (const SPerformanceGroup *group : {&PlotCounters, &MainCounters})
    for (const SPerformanceCounter &c : group->Counters)
      if (c.Count != 0) {
        line.Text = CounterLine(c, group->Frequency);
        Client->WriteToLogFile(line);
      }
  line.Text = "Corvane is closed.\n";
  Client->WriteToLogFile(line);
}

void TFormCorvane::TearDown() {
  if (tornDown_)
    return;
  tornDown_ = true;
  // The device menu and its windows, then the plug-in menu and its windows.
  for (auto [list, menu] : {std::pair{&DirectControls, DDIMenu}, std::pair{&PluginControls, PluginsMenu}}) {
    if (menu)
      menu->Clear();
    for (SGUIDirectControl &d : *list) {
      delete d.Window;
      d.Window = nullptr;
    }
    list->clear();
  }
  if (RefreshTimer)
    RefreshTimer->SetEnabled(false);
  try {
    // The view ports hang on the split panel and cancel their requests as they go.
    ViewPorts.clear();
    ScopeView = nullptr;
    delete Scope;
    Scope = nullptr;
    delete SequenceDisplay;
    SequenceDisplay = nullptr;
    DeleteDeviceFrames();
    for (SChild c : {chPulseConfig, chSpectrometerConfig}) {
      delete Children[c];
      Children[c] = nullptr;
    }
    if (Client)
      Client->SetNetworkMonitor(nullptr);
    for (SChild c : {chNetworkMonitor, chPassword, chChat, chCalibrations, chScriptEditor,
                     chReferenceData}) {
      delete Children[c];
      Children[c] = nullptr;
    }
    Options->SetStringValue(kOptSampleInfo, DaemonImage.sampleInfo.GetTextValue("sample_info"));
    std::string error;
    if (!Options->SaveOptions("", &error))
      WriteCloseError(error); // the statistics and the closing line still follow
    // The view frames show the editor experiment's axes: they go first.
    for (TframeExperimentView **frame : {&ExpParTreeView, &SetupParTreeView}) {
      delete *frame;
      *frame = nullptr;
    }
    Experiments.clear();
    WriteStatistics();
  } catch (const std::exception &e) {
    WriteCloseError(std::string("Error '") + e.what() + "' while closing.");
  }
  Matlab.reset(); // its worker may still log through the client
  DeleteEngine();
  pump_.reset();
  SetMailBox(nullptr);
  SetGUIMailBox(nullptr);
  if (GUIClient == Client)
    GUIClient = nullptr;
  delete Client;
  Client = nullptr;
  for (SSpinEdit **e : {&eMovablePatternTime, &EditTrigger, &EditTriggers, &SetupWarmUpEditScans, &SetupWarmUpEditTime}) {
    delete *e;
    *e = nullptr;
  }
}
