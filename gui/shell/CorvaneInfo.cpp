// The main window's information dialog and the two senders of the information lists.
#include "gui/shell/CorvaneForm.h"

#include "core/MessageIds.h"
#include "experiment/Experiment.h"
#include "gui/shell/InfoForms.h"

#include <memory>

void TFormCorvane::InformationButtonClick(TObject *) {
  if (Experiments.empty() || !Experiments.front())
    return;
  SExperiment &editor = *Experiments.front();
  auto form = std::make_unique<TCustomInfoForm>(this, "S", SpecImage.SampleInfoOptions, DaemonImage.sampleInfo, "E",
                                                SpecImage.ExperimentInfoOptions, editor.experimentInfo);
  if (form->ShowModal() != mrOk)
    return;
  form->ReadBack(DaemonImage.sampleInfo, editor.experimentInfo);
  SendSampleInfo(DaemonImage.sampleInfo);
  SendExperimentInfo(editor.experimentInfo);
}

void TFormCorvane::SendSampleInfo(const SInfoFields &list) {
  // The experiment gets the same edited list as the daemon, so that a copied sample
  // description is the one the operator just wrote.
  SSerialBlock toDaemon(34);
  list.Write(toDaemon, false);
  SSerialBlock toExperiment(SExperiment::sidSampleInfo);
  list.Write(toExperiment, false);
  std::vector<SSerialBlock> daemonItems;
  daemonItems.push_back(std::move(toDaemon));
  std::vector<SSerialBlock> experimentItems;
  experimentItems.push_back(std::move(toExperiment));
  SendItems(tcpEditDemon, std::move(daemonItems));
  SendItems(tcpEditTPLEXPfile, std::move(experimentItems));
}

void TFormCorvane::SendExperimentInfo(const SInfoFields &list) {
  SSerialBlock info(SExperiment::sidExperimentInfo);
  list.Write(info, false);
  std::vector<SSerialBlock> items;
  items.push_back(std::move(info));
  SendItems(tcpEditTPLEXPfile, std::move(items));
}
