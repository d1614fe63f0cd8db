// Everything about an experiment run that a client mirrors and edits: state, run times and
// progress, the finish, continuous-scan and repeat-queue switches, the auto-save settings, the
// save format, the sample information, the storing control and the client's run options. The
// engine's experiment daemon is one; each client keeps another, built with the default
// constructor, filled from the engine's messages.
#pragma once
#include "engine/Daemon.h"
#include "experiment/InfoField.h"
#include "storage/AutoSaveOptions.h"
#include "storage/SaveFormat.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class SCustomExperimentDaemonImage : public SDaemon {
public:
  // Flag word bits added to the base's.
  static constexpr int32_t dfSetting = 0x10000;
  static constexpr int32_t dfState = 0x20000;
  static constexpr int32_t dfProgress = 0x40000;
  static constexpr int32_t dfSampleInfo = 0x100;
  static constexpr int32_t dfFinish = 1;
  static constexpr int32_t dfAll = 0x70000;
  static constexpr int kLastImageItem = 36;

  // The engine's image: engine defaults and the image lock.
  SCustomExperimentDaemonImage(SSpectrometer *spectrometer, SParameterFileLoader *settings,
                               const std::string &name);
  // A client's copy: no image lock, auto-save on, stage words 0.
  SCustomExperimentDaemonImage();

  bool SetState(int32_t state) override;
  void Serialize(SSerialBlock &block) override;
  int32_t Deserialize(SSerialBlock &block) override;
  void ClearChanged() override;
  void SetAllChanged() override;
  consoleparserspc::SRValue GetValue(const std::string &name) override;

  virtual bool IsDataServerUsed() const;
  virtual bool IsMatlabUsed() const;
  virtual bool IsAnySaveOn() const;
  virtual bool IsScanSaveOn() const;
  virtual bool IsTimerSaveOn() const;
  virtual bool IsFinalSaveOn() const;

  void SetFinish(uint8_t on);
  // Rebuilds the sample information from the field options, keeping the values of fields that
  // stay.
  void SetSampleInfo(const SInfoFieldOptions &options);
  // The image lock (none on a client's copy, where these do nothing).
  void LockImage() {
    if (imageLock)
      imageLock->Enter();
  }
  void UnlockImage() {
    if (imageLock)
      imageLock->Leave();
  }
  // The image lock for a scope.
  class SImageGuard {
  public:
    explicit SImageGuard(SCustomExperimentDaemonImage &d) : d_(d) { d_.LockImage(); }
    ~SImageGuard() { d_.UnlockImage(); }
    SImageGuard(const SImageGuard &) = delete;
    SImageGuard &operator=(const SImageGuard &) = delete;

  private:
    SCustomExperimentDaemonImage &d_;
  };
  // A sub-folder or file-name template from a client must stay below the auto-save folder:
  // relative, no "..". False with the reason otherwise.
  static bool IsSafeRelativePath(const std::string &text, std::string &why);

  SAutoSaveOptions autoSave;
  // Guards the current experiment, the job list and the save settings between the worker and
  // the dispatcher.
  std::unique_ptr<TCriticalSection> imageLock;
  // Written by the worker, read by the dispatcher and the service timer.
  std::atomic<int32_t> pointsDone{0};      // item 8
  std::atomic<int32_t> pointsAtScanEnd{0}; // item 9
  std::atomic<int32_t> startTime{0};       // item 4, calendar seconds
  std::atomic<int32_t> currentTime{0};     // item 5
  std::atomic<double> elapsedTime{0.0};    // item 6, seconds
  std::atomic<double> measuringTime{0.0};  // item 7
  uint8_t autoSaveOn = 0;                  // item 14
  std::atomic<uint8_t> continuousScans{0}; // item 10
  std::atomic<uint8_t> repeatQueue{0};     // item 11
  std::atomic<int32_t> storingControl{0};  // item 33
  std::atomic<uint8_t> finish{0};          // item 12
  SSaveFormat saveFormat;
  uint8_t normaliseData = 1;
  int32_t deviceThreadType = 0;
  int32_t tuneTraceLength = 200;
  uint8_t dataBuffering = 1;
  double waitingTime = 120.0;
  double armDelay = -1.0;
  std::array<std::string, 4> optionTexts;
  SInfoFields sampleInfo; // item 34
  uint8_t forceReprogramming = 0;
  // Client option: a single run ends by saving the experiment to the revert-copy path.
  int32_t revertCopy = 0;
  std::string tempFolder;

protected:
  // A state item of an edit. The engine applies only 0 and 4 (through the daemon's own
  // SetState); runs start only through state requests. A client's copy stores it.
  virtual void ApplyStateItem(int32_t requested);
  // Reads a path item; on the engine a sub-folder or template that would leave the auto-save
  // folder is refused (old value kept, error logged). False when refused.
  bool ReadPathItem(const SSerialBlock &item, std::string &field, const char *what, bool confine);
};
