// Base of every named background runner of the engine: a name clients address it by, a state
// number clients set and watch, at most one worker thread, the command counter the worker waits
// on for device commands, a lock and the per-item change flags that decide what goes to clients.
#pragma once
#include "console/FunctionArgument.h"
#include "console/RValue.h"
#include "platform/rtl/CriticalSection.h"
#include "platform/rtl/Thread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

class SCounterEvent;
class SDataTransfer;
class SParameterFileLoader;
class SSerialBlock;
class SSpectrometer;

class SDaemon {
public:
  // State numbers shared by every daemon.
  enum : int32_t {
    dsOff = 0,
    dsError = 1,
    dsStopping = 2,
    dsFinished = 3,
    dsIdle = 4,
    dsTune = 5,
    dsRun = 6,
    dsRunQueue = 7, // request only
    dsPause = 8
  };
  static constexpr int kItemCount = 101; // item ids 0..100
  // Item status values.
  static constexpr int32_t isUnchanged = 0, isChanged = 1, isRejected = 2;
  // Flag word bits of the base.
  static constexpr int32_t dfChanged = 1, dfRejected = 2;
  // Waiting step of CommandCounter.
  static constexpr uint32_t kCounterStepMs = 200;

  // The engine's daemon: lock, a counter named after a non-empty name, state 4. A settings
  // store reaches only this base's LoadSettings here; derived daemons that keep settings load
  // them at the end of their own constructor.
  SDaemon(SSpectrometer *spectrometer, SParameterFileLoader *settings, const std::string &name);
  // A client's copy: no counter, no spectrometer; state items from the engine are stored as sent.
  SDaemon();
  // Frees the worker (a running one is told to terminate and is waited for).
  virtual ~SDaemon();
  SDaemon(const SDaemon &) = delete;
  SDaemon &operator=(const SDaemon &) = delete;

  virtual bool SetState(int32_t state);
  virtual int32_t GetState() const { return state.load(); }
  virtual void SetSpectrometer(SSpectrometer *s) { spectrometer = s; }
  virtual void WriteTransferData(SDataTransfer &request, std::ostream &out);
  virtual void SaveSettings(SParameterFileLoader &store);
  virtual void LoadSettings(SParameterFileLoader &store, const std::string &section);
  virtual void Serialize(SSerialBlock &block);
  // Returns the flag word.
  virtual int32_t Deserialize(SSerialBlock &block);
  virtual void ClearChanged();
  virtual void SetAllChanged();
  // Writes the marked items into `block` and clears the marks, under the daemon's lock. Workers
  // store their states without that lock: a state stored between the write and the clear stays
  // marked, so the next write carries it instead of the clients never hearing of it.
  void WriteChangedAndClear(SSerialBlock &block);
  virtual consoleparserspc::SRValue GetValue(const std::string &name);
  // The console's ".d" paths: the rest of the dotted path, the arguments and the output. No
  // daemon answers any yet: the base gives the error value.
  virtual consoleparserspc::SRValue DoTextCommand(std::string path,
                                                  consoleparserspc::CNFunctionArguments &args,
                                                  std::ostream &out);

  void Lock() { lock->Enter(); }
  void Unlock() { lock->Leave(); }

  // Frees a finished worker (states 0 and 4), or tells a running one (5 to 8) to terminate and
  // sets state 2 without waiting for it; nothing in 1, 2 and 3 or without a worker.
  void Stop();
  // Waits until every command counted on the counter has been executed, logging every
  // `periodMs`. Throws CVException when the wait is given up with commands outstanding (state
  // below 2, state 2 for longer than one period, or the counter released for good) and when a
  // command failed.
  void CommandCounter(uint32_t periodMs, const std::string &description);
  // Both create the counter of a daemon built without a name on first use (the worker's thread).
  void ResetCommandCounter();
  // The time of the next trigger on the performance counter (see the precise-timing switch).
  int64_t NextTriggerTime(int64_t lastTrigger);
  void SetThreadPriority(int32_t priority);

  SSpectrometer *GetSpectrometer() const { return spectrometer; }
  SCounterEvent *GetCounter() const { return counter.get(); }
  TThread *GetWorker() const { return worker.get(); }
  // A worker exists and has not returned yet (in any state, its winding down included).
  bool WorkerRunning() const;
  const std::string &GetName() const { return name; }
  int32_t GetFlags() const { return flagWord.load(); }
  int32_t ItemStatus(int id) const { return id >= 0 && id < kItemCount ? itemStatus[id].load() : 0; }
  // Built with the engine constructor (not a client's copy).
  bool IsEngineSide() const { return engineSide; }

  // Guards worker start and stop and the transfer of the daemon's items.
  std::unique_ptr<TCriticalSection> lock;
  std::atomic<int32_t> state{dsIdle};
  SSpectrometer *spectrometer = nullptr;
  std::unique_ptr<TThread> worker;
  uint8_t runPriority = tpNormal;
  uint8_t tunePriority = tpNormal;
  uint8_t deviceRunPriority = tpNormal;
  uint8_t deviceTunePriority = tpNormal;
  std::string name;        // item 0
  std::string typeName;    // item 1
  std::string caption;     // item 3
  std::string versionText; // item 36 of the experiment daemon
  uint8_t preciseTiming = 0;
  uint8_t sampleInfoToExperiment = 1;
  int32_t dataRepresentation = 1;
  std::unique_ptr<SCounterEvent> counter;
  std::atomic<int32_t> flagWord{0};
  std::array<std::atomic<int32_t>, kItemCount> itemStatus{};

protected:
  friend class SDemonThread;
  void MarkItem(int id, int32_t status) {
    if (id >= 0 && id < kItemCount)
      itemStatus[id].store(status);
  }
  bool ItemChanged(int id) const { return ItemStatus(id) == isChanged; }
  // Marks every item of ids 0..last with `status`.
  void MarkItems(int last, int32_t status);
  // What ReadBaseItem did with an item.
  enum class SItemRead { applied, stateIgnored, rejected, notBase };
  // Items 0 to 3 of an edit: name, type name and caption are stored; a state item is stored
  // on a client's copy and ignored on the engine (states change only through state requests);
  // a state item too short for its value is rejected (status 2, flag 2). Applied items are
  // marked changed; the flag word is left to the caller.
  SItemRead ReadBaseItem(const SSerialBlock &item);
  void EnsureCounter();
  bool engineSide = false;
};
