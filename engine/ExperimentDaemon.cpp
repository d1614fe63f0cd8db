#include "engine/ExperimentDaemon.h"

#include "core/MailBox.h"
#include "devices/Spectrometer.h"
#include "engine/AcquisitionManager.h"
#include "engine/PausableThread.h"
#include "experiment/Axis.h"
#include "experiment/Condition.h"
#include "experiment/Experiment.h"
#include "experiment/Parameter.h"
#include "experiment/Variable.h"
#include "ppl/Compiler.h"
#include "ppl/PPLValues.h"

#include <algorithm>

namespace {
constexpr int32_t kAxisChanged = 0x10000;
constexpr int32_t kKindPlain = 0, kKindParameter = 1, kKindDecision = 2;

bool IsDecision(SVariable *v) { return dynamic_cast<SDecision *>(v) != nullptr; }
} // namespace

SCustomExperimentDaemon::SCustomExperimentDaemon(SCompiler *compilerArg, SSpectrometer *spectrometerArg,
                                                 SParameterFileLoader *settings, const std::string &nameArg)
    : SCustomExperimentDaemonImage(spectrometerArg, settings, nameArg), compiler(compilerArg) {
  waitingTime = 120.0;
  armDelay = -1.0;
  storingControl.store(0);
  forceReprogramming = 0;
  SetFinish(0);
  queueMode.store(0);
  state.store(dsIdle);
  runPriority = tpNormal;
  tunePriority = tpNormal;
  acquisitionManager = std::make_unique<SAcquisitionManager>();
}

SCustomExperimentDaemon::~SCustomExperimentDaemon() {
  StopWorker();
  acquisitionManager.reset();
}

void SCustomExperimentDaemon::StopWorker() {
  Stop();
  if (worker) {
    // A paused worker waits for its resume: wake it so it can see the terminate flag.
    if (auto *p = dynamic_cast<SPausableThread *>(worker.get()))
      p->StopAndJoin();
    else {
      worker->Terminate();
      worker->WaitFor();
    }
    worker.reset();
  }
}

void SCustomExperimentDaemon::SetExperiment(SExperiment *experiment) {
  experimentToRun = experiment;
  LockImage();
  currentExperiment.store(experiment);
  UnlockImage();
}

SExperiment *SCustomExperimentDaemon::GetExperiment() { return currentExperiment.load(); }

void SCustomExperimentDaemon::ApplyOptions(const SCustomExperimentDaemonImage &o) {
  autoSave.scanStage = o.autoSave.scanStage;
  autoSave.timedStage = o.autoSave.timedStage;
  autoSave.finalStage = o.autoSave.finalStage;
  autoSave.finalFormat = o.autoSave.finalFormat;
  autoSave.streamFormat = o.autoSave.streamFormat;
  autoSaveOn = o.autoSaveOn;
  for (int id : {14, 15, 16, 17, 31, 32})
    MarkItem(id, isChanged);
}

SDataChannel *SCustomExperimentDaemon::GetDataChannel(int32_t) { return nullptr; }

void SCustomExperimentDaemon::PrepareExperiment(SExperiment *e) {
  if (!e || !spectrometer)
    return;
  {
    SExperimentLock guard(*e);
    SyncProgramVariables(e);
    BindVariables(e);
    e->BuildStreams();
    e->UpdateSignalAxisText();
    ValidateParameters(e);
    e->ReportCompilation();
  }
  preparationFlags |= pfPrepared;
}

void SCustomExperimentDaemon::SyncProgramVariables(SExperiment *e) {
  if (!e || !compiler)
    return;
  SExperimentLock guard(*e);
  if (!e->programCompiled && compiler->Compile(*e))
    e->programCompiled = true;

  // The program's declarations as two scratch axes: its parameters and its signal variables.
  SAxis parameters(atParameter);
  SAxis signals(atTransient);
  e->GetProgram().AddVariablesToAxis(parameters, kDevicePPLVariable);
  e->GetProgram().FillAxis(signals);
  // Signal variables are declared too; they are no parameters.
  for (SVariable *s : signals)
    parameters.RemoveVariableByName(s->GetName());

  e->status |= SExperiment::esSweepStructure;
  e->itemFlags[SExperiment::sidExpAxis] = 1;
  e->sweepAxes.streamNames = {"Re", "Im"};

  if (SVariable *rep = parameters.CreateVariable("RepTime", kKindParameter)) {
    rep->deviceIndex = kDevicePPLVariable;
    rep->propertyIndex = -7;
  }

  SAxis *parameterAxis = e->sweepAxes.FindAxis(atParameter, true);
  for (SVariable *declared : parameters) {
    SVariable *v = e->sweepAxes.FindVariable(declared->GetName());
    if (!v) {
      if (!parameterAxis)
        continue;
      v = parameterAxis->CreateVariable(declared->GetName(), kKindParameter);
      if (!v)
        continue;
    } else if (!SAxis::AsParameter(v)) {
      GetMailBox()->Post("SCustomExperimentDaemon", mlError, "Attempt to create variables with the same names.");
    }
    SParameter *own = SAxis::AsParameter(v);
    SParameter *decl = SAxis::AsParameter(declared);
    if (own && decl && own->loadedFromFile && decl->valueText.empty()) {
      // A declaration without values (the repetition time) keeps what the experiment holds.
      v->deviceIndex = declared->deviceIndex;
      v->propertyIndex = declared->propertyIndex;
    } else {
      v->CopyFrom(*declared);
    }
    if (spectrometer)
      spectrometer->BindVariable(*v);
  }

  SAxis *signalAxis = e->sweepAxes.FindAxis(atSignal, false);
  if (!signalAxis)
    signalAxis = e->sweepAxes.FindAxis(atTransient, true);
  if (!signalAxis)
    return;
  std::vector<SVariable *> pending(signals.begin(), signals.end());
  std::vector<SVariable *> remove;
  for (SVariable *v : *signalAxis) {
    if (SAxis::AsParameter(v)) {
      remove.push_back(v);
      continue;
    }
    if (IsDecision(v))
      continue;
    auto match = std::find_if(pending.begin(), pending.end(),
                              [&](SVariable *s) { return s->GetName() == v->GetName(); });
    if (match != pending.end())
      pending.erase(match);
    else
      remove.push_back(v);
  }
  for (SVariable *v : remove)
    signalAxis->RemoveVariable(v);
  for (SVariable *s : pending) {
    const int32_t kind = SAxis::AsParameter(s) ? kKindParameter : IsDecision(s) ? kKindDecision : kKindPlain;
    if (SVariable *added = signalAxis->CreateVariable(s->GetName(), kind))
      added->CopyFrom(*s);
  }
}

void SCustomExperimentDaemon::BindVariables(SExperiment *e) {
  if (!e)
    return;
  SExperimentLock guard(*e);
  for (SAxis *axis : e->setupAxes)
    for (SVariable *v : *axis) {
      v->Unbind();
      if (spectrometer)
        spectrometer->BindVariable(*v);
      v->Compile();
    }
  for (SAxis *axis : e->sweepAxes)
    for (SVariable *v : *axis) {
      if (spectrometer)
        spectrometer->BindVariable(*v);
      v->Compile();
    }
}

int32_t SCustomExperimentDaemon::ValidateParameters(SExperiment *e) {
  if (!e)
    return 0;
  SExperimentLock guard(*e);
  const bool rounding = spectrometer && spectrometer->KeepDwellTime && spectrometer->DwellTime > 0;
  for (SAxis *axis : e->sweepAxes) {
    bool checked = false;
    for (SVariable *v : *axis) {
      SParameter *p = SAxis::AsParameter(v);
      if (!p)
        continue;
      checked = true;
      p->Compile();
      if (p->IsCompiledAndBound())
        p->inRange = true;
      if (rounding && p->deviceIndex == -2 && p->propertyIndex == -2)
        p->RoundValues(static_cast<double>(spectrometer->DwellTime));
      p->Mark(81);
      if (spectrometer)
        for (int32_t i = 0; i < axis->GetSize(); ++i)
          if (!spectrometer->CheckVariableValue(*p, p->GetValue(i)))
            p->inRange = false;
    }
    if (checked) {
      axis->SetPosition(axis->position);
      axis->status |= kAxisChanged;
    }
  }
  for (SAxis *axis : e->setupAxes)
    for (SVariable *v : *axis) {
      SParameter *p = SAxis::AsParameter(v);
      if (!p)
        continue;
      p->Compile();
      if (p->IsCompiledAndBound()) {
        p->inRange = true;
        p->Mark(81);
      }
      if (spectrometer)
        for (int32_t i = 0; i < axis->GetSize(); ++i)
          if (!spectrometer->CheckVariableValue(*p, p->GetValue(i))) {
            p->inRange = false;
            break;
          }
    }
  return e->CheckReady(false);
}
