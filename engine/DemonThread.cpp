// The experiment worker: the start rules of a queue, a single or tune run, the outcome the
// clients see, the revert copy and the spectrometer's idle arrangement at the end.
#include "engine/DemonThread.h"

#include "core/CVException.h"
#include "core/CounterEvent.h"
#include "core/DataBlock.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "core/RepeatCountScope.h"
#include "core/SerialBlock.h"
#include "devices/Device.h"
#include "devices/Spectrometer.h"
#include "engine/AcquisitionManager.h"
#include "engine/Demon.h"
#include "engine/ServerPost.h"
#include "experiment/Experiment.h"
#include "experiment/Job.h"
#include "platform/rtl/SysUtils.h"
#include "platform/win/Windows.h"
#include "storage/BufferedSaveStream.h"

#include <ctime>
#include <exception>
#include <thread>

namespace {

constexpr const char *kSender = "SDemonThread";

int32_t Now() { return static_cast<int32_t>(std::time(nullptr)); }

using SImageGuard = SCustomExperimentDaemonImage::SImageGuard;

// Sets the auto-save file template under the image lock: clients read it meanwhile.
void SetFileTemplate(SDemon &d, const std::string &name) {
  SImageGuard lock(d);
  d.autoSave.fileTemplate = name;
}

} // namespace

SDemonThread::SDemonThread(SDemon *daemon, bool tune) : daemon_(daemon), tune_(tune) {
  if (daemon_)
    daemon_->SCustomExperimentDaemonImage::SetState(tune ? SDaemon::dsTune : SDaemon::dsRun);
}

SDemonThread::~SDemonThread() {
  StopAndJoin();
  detect_.clear();
}

void SDemonThread::ResizeDetects(int32_t sequences) {
  detect_.resize(static_cast<std::size_t>(std::max(sequences, 1)));
}

void SDemonThread::PostGeneralInfo(int32_t code, const char *text) {
  auto block = std::make_unique<STCPIPSerialBlock>(tcpGeneralInfo);
  std::vector<SSerialBlock> items;
  items.emplace_back(0, code);
  items.emplace_back(1, std::string(text));
  block->Pack(items);
  block->Finalize();
  PostToAllClients(std::move(block));
}

void SDemonThread::PostExperiment(int32_t type, SExperiment &experiment) {
  auto block = std::make_unique<STCPIPSerialBlock>(type);
  {
    SExperimentLock lock(experiment);
    experiment.Write(*block, 0);
  }
  block->Finalize();
  PostToAllClients(std::move(block));
}

void SDemonThread::Execute() {
  SDemon &d = *daemon_;
  SMailBox *log = GetMailBox();
  try {
    // A save to the data server needs the whole sample information.
    if (d.IsDataServerUsed() && !d.sampleInfo.AllFilled()) {
      d.SCustomExperimentDaemonImage::SetState(SDaemon::dsOff);
      log->Post("Demon", mlError, "Remote Storage error. Sample information is not complete.");
      return;
    }
    if (!d.GetSpectrometer()) {
      d.SCustomExperimentDaemonImage::SetState(SDaemon::dsOff);
      return;
    }
    if (d.queueMode.load())
      RunQueue();
    else if (SExperiment *e = d.experimentToRun) {
      {
        SImageGuard lock(d);
        d.currentExperiment.store(e);
      }
      const bool ok = RunOne(*e);
      if (!tune_ && ok)
        PostExperiment(tcpFinalTPLEXPfile, *e);
      if (ok) {
        PostGeneralInfo(4, kRunFinished);
      } else {
        PostGeneralInfo(4, kRunFailed);
        log->Post(kSender, mlError, "Experiment %s failed.", e->GetName());
      }
      if (!tune_ && ok && d.revertCopy && !d.revertCopyPath.empty()) {
        SImageGuard lock(d);
        // The copy in the temporary folder does not count as saving the data.
        const int32_t dataState = e->dataState;
        try {
          std::string base = d.revertCopyPath;
          if (base.size() > 4 && base.compare(base.size() - 4, 4, ".exp") == 0)
            base.resize(base.size() - 4);
          if (!e->SaveAll2File(base, d.saveFormat, false))
            log->Post(kSender, mlNotice, "Error '%s' during experiment saving.", base.c_str());
        } catch (const std::exception &x) {
          log->Post(kSender, mlNotice, "Error '%s' during experiment saving.", x.what());
        }
        e->SetDataState(dataState);
      }
    } else {
      d.SCustomExperimentDaemonImage::SetState(SDaemon::dsOff);
    }
  } catch (const std::exception &x) {
    log->Post(kSender, mlError, "Internal error '%s' in the experiment worker.", x.what());
    d.SCustomExperimentDaemonImage::SetState(SDaemon::dsError);
  }
  // Stopping, then the spectrometer's idle arrangement.
  const int32_t s = d.GetState();
  if (s == SDaemon::dsRun || s == SDaemon::dsTune)
    d.SCustomExperimentDaemonImage::SetState(SDaemon::dsStopping);
  if (SSpectrometer *spec = d.GetSpectrometer()) {
    try {
      spec->SetThreadMode(2);
      spec->AbortDevices();
      spec->StopDevices();
      spec->SetThreadPriority(3);
      for (int32_t i = 0; i < spec->GetDeviceCount(); ++i)
        if (SDevice *dev = spec->GetDevice(i))
          dev->SetDataSink(nullptr);
    } catch (const std::exception &x) {
      log->Post(kSender, mlError, "Error '%s' in spectrometer termination code.", x.what());
      d.SCustomExperimentDaemonImage::SetState(SDaemon::dsError);
    }
  }
  const int32_t last = d.GetState();
  d.SCustomExperimentDaemonImage::SetState(last == SDaemon::dsStopping || last == SDaemon::dsFinished ? SDaemon::dsIdle
                                                                                     : SDaemon::dsOff);
}

bool SDemonThread::RunOne(SExperiment &experiment) {
  {
    SRepeatCountScope repeats(GetMailBox()); // an error of every point is logged once, counted
    RunExperimentLoop(experiment);
  }
  const int32_t s = daemon_->GetState();
  return s != SDaemon::dsError && s != SDaemon::dsOff;
}

void SDemonThread::RunQueue() {
  SDemon &d = *daemon_;
  SMailBox *log = GetMailBox();
  std::string defaultName;
  {
    SImageGuard lock(d);
    defaultName = d.autoSave.fileTemplate;
  }
  SJobList *jobs = d.jobList;
  bool failed = false;
  int32_t n = 1;
  int32_t prevStart = 0, prevFinish = 0;
  // The list is edited by clients while the queue runs: it is read under the image lock, and
  // the job being run is pinned so that an edit that drops it does not free it.
  auto jobCount = [&] {
    SImageGuard lock(d);
    return jobs->GetCount();
  };
  // The job's run rules, copied under the image lock at each repetition.
  struct SJobRules {
    int32_t runs = 1, startRule = 0, startTime = 0;
    std::string name;
  };
  auto rulesOf = [&](const SJob &job) {
    SImageGuard lock(d);
    return SJobRules{job.GetRunCount(), job.startRule, job.startTime, job.name};
  };
  if (jobs) {
    std::size_t i = 0;
    while (static_cast<int32_t>(i) < jobCount() && !Terminated()) {
      std::shared_ptr<SJob> job;
      SExperiment *e = nullptr;
      {
        SImageGuard lock(d);
        job = jobs->GetSharedJob(static_cast<int32_t>(i));
        d.runningJob = job;
        e = job ? job->experiment.get() : nullptr;
      }
      if (!e || e->GetReady() != 1) {
        log->Post("Daemon", mlError, "Experiment is not ready %s.%s%s", e ? e->GetName() : "", e ? " " : "",
                  e ? e->NotReadyText(false).c_str() : "");
        failed = true;
        break;
      }
      {
        SImageGuard lock(d);
        d.currentExperiment.store(e);
      }
      for (int32_t r = 0; r < rulesOf(*job).runs && !Terminated(); ++r) {
        const SJobRules rules = rulesOf(*job);
        PostExperiment(tcpInfoTPLEXPfile, *e);
        // Start rule, polled every 100 ms.
        int32_t until = 0;
        if (rules.startRule == 1 && n > 1)
          until = prevStart + rules.startTime;
        else if (rules.startRule == 2 && n > 1)
          until = prevFinish + rules.startTime;
        else if (rules.startRule == 3)
          until = rules.startTime;
        while (until && Now() < until && !Terminated())
          Sleep(100);
        if (Terminated())
          break;
        SetFileTemplate(d, rules.name.empty() ? defaultName : rules.name);
        log->Post("Daemon", mlNotice, "Run %d. Experiment %s.", n, e->GetName());
        ++n;
        {
          SRepeatCountScope repeats(log);
          RunExperimentLoop(*e);
        }
        prevStart = d.startTime.load();
        prevFinish = d.finishTime.load();
        const int32_t s = d.GetState();
        if (s != SDaemon::dsFinished && s != SDaemon::dsIdle) {
          failed = s == SDaemon::dsError || s == SDaemon::dsOff;
          break;
        }
        d.SCustomExperimentDaemonImage::SetState(SDaemon::dsRun);
        SExperimentLock lock(*e);
        e->ReleaseStreams();
      }
      if (failed || d.GetState() != SDaemon::dsRun)
        break;
      ++i;
      if (static_cast<int32_t>(i) >= jobCount() && d.repeatQueue.load() && !d.finish.load())
        i = 0;
    }
    SImageGuard lock(d);
    d.runningJob.reset();
  }
  if (failed) {
    PostGeneralInfo(4, kQueueFailed);
    log->Post(kSender, mlError, "The queue stopped after a failed run.");
    if (d.GetState() != SDaemon::dsOff)
      d.SCustomExperimentDaemonImage::SetState(SDaemon::dsError);
  } else {
    PostGeneralInfo(7, kQueueFinished);
  }
  SetFileTemplate(d, defaultName);
  if (SExperiment *given = d.experimentToRun) {
    {
      SImageGuard lock(d);
      d.currentExperiment.store(given);
    }
    PostExperiment(tcpInfoTPLEXPfile, *given);
  }
}
