/*
 * Turns state requests into starts, pauses and stops of a single experiment worker, and reports
 * its progress. A request passes the checks in SetState, then a start function joins the finished
 * worker, takes the daemon's lock, sets the mode and launches a new one. Stopping and pausing are
 * only asked for here: the worker acts on them later, so the state may change after the request
 * has returned. The pause times kept by Pause and Resume feed the elapsed time that Serialize
 * computes for clients.
 */
#include "engine/Demon.h"
#include "engine/DemonThread.h"

#include "core/DataBlock.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "core/PathHelpers.h"
#include "core/TextHelpers.h"
#include "devices/Spectrometer.h"
#include "engine/AcquisitionManager.h"
#include "engine/PausableThread.h"
#include "engine/ServerPost.h"
#include "platform/rtl/IniFile.h"
#include "storage/BufferedSaveStream.h"
#include "streams/StreamBuffer.h"

#include <climits>
#include <cmath>
#include <ctime>

namespace {
constexpr const char *kSender = "SDemon";
// Whole seconds, the unit in which pauses and elapsed time are counted.
int32_t Now() { return static_cast<int32_t>(std::time(nullptr)); }
} // namespace

SDemon::SDemon(SCompiler *compilerArg, SSpectrometer *spectrometerArg, SParameterFileLoader *settings,
               const std::string &nameArg)
    : SCustomExperimentDaemon(compilerArg, spectrometerArg, settings, nameArg) {}

// The worker holds a pointer to this object, so it has to end while the derived part still exists;
// the base destructor would be too late.
SDemon::~SDemon() { StopWorker(); }

// Null both without a worker and for a worker of another thread type, so callers need just one
// test.
SPausableThread *SDemon::GetPausableWorker() const { return dynamic_cast<SPausableThread *>(worker.get()); }

std::unique_ptr<SPausableThread> SDemon::CreateWorker(bool tune) {
  return std::make_unique<SDemonThread>(this, tune);
}

// Without a worker the daemon counts as idle whatever its state number says, which lets a request
// for idle clear an error or off state directly.
bool SDemon::IsIdle() const { return !worker || state.load() == dsIdle; }

bool SDemon::IsActive() const {
  const int32_t s = state.load();
  return s == dsTune || s == dsRun || s == dsPause;
}

// Returns false so that a caller can log the reason and leave in one statement.
bool SDemon::Refuse(int32_t requested, const char *why) {
  GetMailBox()->Post(kSender, mlWarning, "State request %d is refused: %s.", requested, why);
  return false;
}

void SDemon::PostFinishCleared() {
  // Cleared before a start, so a finish request left from the previous run does not apply to the
  // new one. Clients get item 12 at once instead of with the next state message.
  SetFinish(0);
  PostToAllClients(std::make_unique<STCPIPSerialBlock>(tcpInfoExpDaemon, 12, int32_t(0)));
}

consoleparserspc::SRValue SDemon::DoTextCommand(std::string path, consoleparserspc::CNFunctionArguments &,
                                                std::ostream &) {
  ExtractDotField(path);
  return consoleparserspc::SRValue(consoleparserspc::vtError);
}

bool SDemon::SetState(int32_t r) {
  const int32_t s = state.load();
  // A repeated pause request must get past this test because it acts as a toggle and resumes the
  // run.
  if (r == s && s != dsPause)
    return true;
  // The worker ends in these itself; a client asking for them would leave the daemon stuck.
  if (r == dsError || r == dsStopping || r == dsFinished)
    return Refuse(r, "the worker sets this state itself");
  if (r < dsOff || r > dsPause)
    return Refuse(r, "no such state");
  // While stopping, every request but a repeated one the code has already answered is turned down;
  // from error only off and idle lead out.
  if (s == dsStopping)
    return false;
  if (s == dsError && r != dsOff && r != dsIdle)
    return false;
  // Leaving off first joins a worker that still exists, then recovers the devices. A start is
  // still refused in this call, since s keeps the old value: the client has to ask for idle first.
  if (s == dsOff) {
    if (!IsIdle())
      Stop();
    if (spectrometer)
      spectrometer->RecoverDevices();
  }
  // Both values are read after the recovery above, which may have changed them.
  const bool paused = state.load() == dsPause;
  const bool ready = spectrometer && spectrometer->GetRunState() == SSpectrometer::rsLoaded;
  switch (r) {
  case dsOff:
    if (!IsIdle()) {
      // A paused worker must wake to see its terminate flag.
      if (paused)
        Resume();
      Stop();
    }
    return SCustomExperimentDaemonImage::SetState(dsOff);
  case dsIdle: {
    if (IsIdle())
      return SCustomExperimentDaemonImage::SetState(dsIdle);
    if (paused)
      Resume();
    Stop();
    // Stop leaves one of three results: a freed worker with the state at off or idle, a running
    // worker now marked stopping, or a worker in error or finished that it did not touch.
    const int32_t left = state.load();
    if (left == dsOff || left == dsIdle)
      return SCustomExperimentDaemonImage::SetState(dsIdle) || left == dsIdle;
    if (left != dsStopping)
      return false; // the worker is ending by itself
    // Stop set "stopping" directly: the clients are told.
    MarkItem(2, isChanged);
    // The bit is added with fetch_or so that other pending flags survive.
    flagWord.fetch_or(dfState);
    return true;
  }
  case dsTune:
  case dsRun:
    if (!experimentToRun)
      return Refuse(r, "there is no experiment to run");
    // The state from the start of the call counts here, so a run can not begin straight from off,
    // error or pause.
    if (s != dsIdle)
      return Refuse(r, "the daemon is not idle");
    if (!spectrometer || !ready)
      return Refuse(r, "no configuration is loaded or its devices run");
    PostFinishCleared();
    // Devices that are not ready keep the daemon idle; the request itself counts as taken.
    return (r == dsTune ? StartTune(experimentToRun) : StartRun(experimentToRun)) != SStart::failed;
  case dsRunQueue:
    if (s != dsIdle)
      return Refuse(r, "the daemon is not idle");
    if (!spectrometer || !ready)
      return Refuse(r, "no configuration is loaded or its devices run");
    if (!jobList)
      return Refuse(r, "there is no queue");
    PostFinishCleared();
    // Unlike a single run or tune, a queue whose devices are not ready reports failure.
    return StartQueue(jobList) == SStart::started;
  case dsPause:
    if (s == dsPause) {
      Resume();
      // The worker does not choose the state after a pause; tuneMode tells which of the two was
      // interrupted.
      return SCustomExperimentDaemonImage::SetState(tuneMode.load() ? dsTune : dsRun);
    }
    if (s == dsTune || s == dsRun) {
      Pause();
      return false; // the worker stores 8 when it takes the pause
    }
    return Refuse(r, "nothing runs that could pause");
  default:
    return false;
  }
}

// Call with the lock held and the previous worker already joined, because the assignment to worker
// replaces it. The state is stored before the thread starts, so the worker never sees idle and a
// state it stores itself is not overwritten from here.
SDemon::SStart SDemon::LaunchWorker(bool tune, int32_t runState, uint8_t priority, uint8_t devicePriority) {
  pauseTotal.store(0);
  SDaemon::SetState(runState);
  std::unique_ptr<SPausableThread> w = CreateWorker(tune);
  if (!w) {
    // No worker exists to bring the state back, so it is reset here.
    SCustomExperimentDaemonImage::SetState(dsIdle);
    GetMailBox()->Post(kSender, mlError, "The experiment worker can not be started.");
    return SStart::failed;
  }
  SPausableThread *started = w.get();
  worker = std::move(w);
  // This acts on the worker member, so it has to follow the move above; before it, the call would
  // do nothing or reach an old thread.
  SDaemon::SetThreadPriority(priority);
  if (spectrometer)
    spectrometer->SetThreadPriority(devicePriority);
  started->Start();
  return SStart::started;
}

bool SDemon::DevicesReady() {
  if (spectrometer && spectrometer->CheckDevicesReady())
    return true;
  GetMailBox()->Post(kSender, mlError, "Spectrometer is not ready to run.");
  if (spectrometer)
    spectrometer->ReportDeviceStates();
  return false;
}

SDemon::SStart SDemon::StartRun(SExperiment *experiment) {
  // Stop comes before the lock: it joins a finished worker, which may still need this lock to
  // leave its last section. Holding it here could block both threads.
  Stop();
  std::lock_guard<TCriticalSection> guard(*lock);
  if (!DevicesReady())
    return SStart::notReady;
  experimentToRun = experiment;
  logSink = GetMailBox();
  tuneMode.store(0);
  queueMode.store(0);
  return LaunchWorker(false, dsRun, runPriority, deviceRunPriority);
}

SDemon::SStart SDemon::StartQueue(SJobList *jobs) {
  Stop();
  std::lock_guard<TCriticalSection> guard(*lock);
  if (!DevicesReady())
    return SStart::notReady;
  jobList = jobs;
  logSink = GetMailBox();
  tuneMode.store(0);
  queueMode.store(1);
  return LaunchWorker(false, dsRun, runPriority, deviceRunPriority);
}

// Tuning makes no readiness check of its own, unlike a run or a queue.
SDemon::SStart SDemon::StartTune(SExperiment *experiment) {
  Stop();
  std::lock_guard<TCriticalSection> guard(*lock);
  experimentToRun = experiment;
  logSink = GetMailBox();
  tuneMode.store(1);
  queueMode.store(0);
  return LaunchWorker(true, dsTune, tunePriority, deviceTunePriority);
}

void SDemon::Pause() {
  std::lock_guard<TCriticalSection> guard(*lock);
  SPausableThread *w = GetPausableWorker();
  const int32_t s = state.load();
  // A worker already suspended is left alone, so a second request does not move pauseStart and
  // shorten the counted pause.
  if (!w || w->IsSuspended() || s == dsIdle || s == dsOff)
    return;
  w->RequestPause();
  pauseStart.store(Now());
}

void SDemon::Resume() {
  std::lock_guard<TCriticalSection> guard(*lock);
  SPausableThread *w = GetPausableWorker();
  const int32_t s = state.load();
  if (!w || s == dsIdle || s == dsOff)
    return;
  // The worker stores the pause state before it begins to wait: a pause in that state is
  // taken even while the worker is not suspended yet, and the resume still ends it. A pause
  // asked for but not yet taken is simply withdrawn.
  const bool taken = s == dsPause || w->IsSuspended();
  w->ResumeWorker();
  // A pause begun at 100 and ended at 130 adds 30 seconds. One withdrawn before it was taken adds
  // nothing, as the run never stood still.
  if (taken)
    pauseTotal.fetch_add(Now() - pauseStart.load());
}

void SDemon::SetExperiment(SExperiment *experiment) {
  SCustomExperimentDaemon::SetExperiment(experiment);
  PrepareExperiment(experimentToRun);
}

SDataChannel *SDemon::GetDataChannel(int32_t index) {
  if (!acquisitionManager || index < 0 || index >= acquisitionManager->ChannelCount())
    return nullptr;
  // The pointer belongs to the acquisition manager; null stands for a missing manager or an index
  // out of range.
  return acquisitionManager->GetChannel(index);
}

void SDemon::SetSaveStream(SBufferedSaveStream *stream) {
  saveStream_ = stream;
  // The manager writes raw blocks through its own pointer, so both must change together.
  if (acquisitionManager)
    acquisitionManager->saveStream = stream;
}

void SDemon::Serialize(SSerialBlock &block) {
  const int32_t s = state.load();
  if (s == dsRun || s == dsPause) {
    const int32_t now = Now();
    currentTime.store(now);
    int32_t paused = pauseTotal.load();
    // The running pause is not in pauseTotal yet. With a start at 1000, a total of 20, a pause
    // since 1090 and now at 1100, paused is 30 and the elapsed time 70.
    if (s == dsPause)
      paused += now - pauseStart.load();
    elapsedTime.store(double(now) - double(startTime.load()) - double(paused));
    // These values change with the clock and not through an edit, so they are marked by hand to be
    // sent.
    for (int id : {5, 6, 7})
      MarkItem(id, isChanged);
    const int32_t p = pointsPerScan.load();
    if (currentExperiment.load() && worker && p > 0) {
      const int64_t done = pointsDone.load();
      // The end of the current scan, rounded up: with 100 points per scan, 250 done gives 300.
      // Exactly 200 done also gives 300, since the next scan has then begun.
      pointsAtScanEnd.store(static_cast<int32_t>((done / p + 1) * p));
    } else {
      pointsDone.store(0);
      pointsAtScanEnd.store(0);
    }
    MarkItem(8, isChanged);
    MarkItem(9, isChanged);
  }
  // The values above must be set before this call writes them. The marks are still in place
  // afterwards, as WriteChangedAndClear clears them only once Serialize has returned, so the
  // folder test below can rely on them.
  SCustomExperimentDaemonImage::Serialize(block);
  // A stage switched on needs its folder before the first file of the run.
  const bool wanted = (ItemChanged(16) && IsFinalSaveOn()) || (ItemChanged(15) && IsScanSaveOn()) ||
                      (ItemChanged(17) && IsTimerSaveOn());
  if (wanted && !autoSave.folder.empty() && !DirectoryExists(autoSave.folder) && !ForceDirectories(autoSave.folder))
    GetMailBox()->Post(kSender, mlError, "Auto-save folder '%s' can not be created.", autoSave.folder.c_str());
}

void SDemon::ApplyOptions(const SCustomExperimentDaemonImage &o) {
  SCustomExperimentDaemon::ApplyOptions(o);
  waitingTime = o.waitingTime;
  runPriority = o.runPriority;
  tunePriority = o.tunePriority;
  // The new priority reaches a live worker at once; any state but run, pause included, uses the
  // tune value.
  SDaemon::SetThreadPriority(state.load() == dsRun ? runPriority : tunePriority);
  deviceRunPriority = o.deviceRunPriority;
  deviceTunePriority = o.deviceTunePriority;
  if (spectrometer) {
    const int32_t s = state.load();
    // Devices fall back to normal priority outside run and tune, so a change made during a pause
    // gives them normal priority.
    spectrometer->SetThreadPriority(s == dsRun ? deviceRunPriority : s == dsTune ? deviceTunePriority : int32_t(tpNormal));
  }
  forceReprogramming = o.forceReprogramming;
  armDelay = o.armDelay;
  autoSave.folder = o.autoSave.folder;
  // The MATLAB scripts of the auto-save stages come with the main window's settings.
  autoSave.matlabTexts = o.autoSave.matlabTexts;
  optionTexts = o.optionTexts;
  saveFormat = o.saveFormat;
  dataRepresentation = o.dataRepresentation;
  normaliseData = o.normaliseData;
  deviceThreadType = o.deviceThreadType;
  tuneTraceLength = o.tuneTraceLength;
  versionText = o.versionText;
  MarkItem(36, isChanged);
  dataBuffering = o.dataBuffering;
  revertCopy = o.revertCopy;
  sampleInfo = o.sampleInfo;
  sampleInfoToExperiment = o.sampleInfoToExperiment;
  autoSave.folderFormat = o.autoSave.folderFormat;
  // The engine's own private temporary folder, never a shared one.
  revertCopyPath = JoinPath(tempFolder, kRevertCopyName);
}

int32_t SDemon::NextSerialNumber(const SFileID &file) {
  // The directory must lie below the root and the template name a file there: the counter
  // file and the probes stay inside the auto-save folder.
  std::string why;
  const std::string root = NormalizeDirectory(file.rootFolder);
  const std::string dir = NormalizeDirectory(file.directory);
  bool ok = IsSafeRelativePath(file.nameTemplate, why);
  if (ok && !root.empty()) {
    // The closing slash keeps a sibling out: with the root /data/a, the directory /data/ab shares
    // the bare text but not the prefix /data/a/.
    const std::string prefix = root.back() == '/' ? root : root + "/";
    if (dir != root && dir.compare(0, prefix.size(), prefix) != 0) {
      ok = false;
      why = "the directory is not below the auto-save folder";
    } else if (dir != root) {
      // Only the part below the root is checked, because the root itself may be absolute.
      ok = IsSafeRelativePath(dir.substr(prefix.size()), why);
    }
  }
  if (!ok) {
    GetMailBox()->Post(kSender, mlError, "Auto-save file '%s' in '%s' is refused: %s.", file.nameTemplate.c_str(),
                       file.directory.c_str(), why.c_str());
    // No counter is read or written for a refused name, and -1 can not be mistaken for a number,
    // which starts at 1.
    return -1;
  }
  TIniFile ini(JoinPath(file.rootFolder, kSerialFile));
  int32_t n = ini.ReadInteger("sn", "idx", 0);
  // A missing entry reads as 0 and gives 1. A negative or largest stored value also restarts at 1,
  // which avoids an overflow in n + 1.
  n = n < 0 || n == INT_MAX ? 1 : n + 1;
  // Files already there are skipped, so a lost or old counter does not lead to a used name: with 7
  // stored and files 8 and 9 present, the result is 10.
  while (n < INT_MAX && FileExists(MakeNumberedFileName(file.directory, file.nameTemplate, "exp", n, -1)))
    ++n;
  ini.WriteInteger("sn", "idx", n);
  ini.UpdateFile();
  return n;
}
