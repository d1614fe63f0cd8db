// The engine's instrument: the spectrometer image made live, with the pulse configuration as its
// second base. It owns the devices ("System" first), creates them by type name, loads and saves
// the instrument as a ".cfg" file with its ".cfp" beside it, changes device statuses through the
// status transition table, binds the pulse channels to device outputs and answers its console
// text commands.
#pragma once
#include "devices/Device.h"
#include "devices/SequenceMerge.h"
#include "model/SpecImage.h"
#include "platform/rtl/CriticalSection.h"
#include "platform/rtl/Thread.h"
#include "ppl/PulseConfig.h"
#include "ppl/VirtChannel.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class SCounterEvent;
class SDeviceInterface;
class SSequencePoster;
struct SDataIndex;
struct SRunSettings;
class SDeviceThread;
class SParameterFileLoader;
class SPulse;
class SSystemDevice;
class SVariable;

// Where an experiment variable's values go, copied from it under the experiment's lock: the run
// sets its parameters from such copies once the lock is released, as a set may wait (the system
// device's Wait, a sequence being built) and a client's edit may rebind the variable meanwhile.
struct SVariableTarget {
  int32_t device = -1;
  int32_t property = -1;
  int32_t command = -1;
  int32_t pattern = -1;
  int32_t element = 0;
  bool bound = false;
  SVariableTarget() = default;
  explicit SVariableTarget(const SVariable &variable);
};

class SSpectrometer : public SSpecImage, public SPulseConfig {
public:
  // Run states.
  enum : int32_t { rsUnloaded = 0, rsLoaded = 2, rsRunning = 3 };
  // Actions of the status transition table.
  enum : int32_t { saRefuse = 0, saSet = 1, saReload = 2, saStop = 3, saReleaseAndSet = 4 };
  // Longest nominal wait of DeleteDevice for the device's running command.
  static constexpr uint32_t kDeleteWaitMs = 30000;

  // The empty configuration: a device interface, "System" and "Empty configuration".
  SSpectrometer();
  // Unloads (never refused), then the bases go.
  ~SSpectrometer() override;

  // ---- image slots ----
  // The device of that type, bound to this spectrometer, not in the device list, disabled (its
  // parameters are not read). Null for a type the factory does not make.
  std::unique_ptr<SDeviceImage> NewDevice(const std::string &name, const std::string &typeName,
                                          int32_t flag) override;
  // Refused while devices run. Logs, asks for status 0, removes the device's queued commands,
  // waits until none of its commands runs, then removes and deletes it.
  void DeleteDevice(int32_t position) override;
  // While devices run, and always for device 0 ("System").
  bool RefusesDelete(int32_t position) override;
  // A client's new or renamed device must follow the device-name rule.
  bool RefusesDeviceName(const std::string &name) override;
  void ReportThreads() override;
  void SetDeviceStatus(SDeviceImage *device, int32_t status) override;
  // The image's and the pulse configuration's items in one message, built under the lock.
  void WriteToBlock(STCPIPSerialBlock &message, bool changedOnly) override;
  // The image's mask OR-ed with the pulse configuration's.
  int32_t ApplyParameters(STCPIPSerialBlock &message) override;
  // The pulse configuration's items of the message alone (its time grid and repetition-time
  // limits taken into the built-in images); the pulse configuration's mask.
  int32_t ApplyPulseParameters(STCPIPSerialBlock &message);
  // The image's change flags and the pulse configuration's, cleared under the locks a write
  // takes.
  void ClearChanged() override;
  // The whole image written into the message and every change mark cleared in one hold of the
  // locks: no property a device command sets in between is cleared unsent.
  void WriteAllAndClearChanged(STCPIPSerialBlock &message);
  // The service reports. TakeImageChanges writes the image's changed items into the message
  // and clears its marks, both under the image lock with no property value set in between;
  // TakePulseChanges does the same for the pulse configuration. Each gives false, with the
  // message left unfinished, when nothing had changed.
  bool TakeImageChanges(STCPIPSerialBlock &message);
  bool TakePulseChanges(STCPIPSerialBlock &message);
  consoleparserspc::SRValue DoTextCommand(std::string path,
                                          consoleparserspc::CNFunctionArguments &args,
                                          std::ostream &out) override;

  // ---- pulse configuration slots ----
  // Loads the ".cfp" (confined to the folder; refused while devices run), takes its time grid
  // and repetition-time limits into the built-in images and binds the outputs.
  void Load(const std::string &folder, const std::string &patternFolder,
            const std::string &fileName) override;
  consoleparserspc::SRValue DoCommand(std::string path,
                                      consoleparserspc::CNFunctionArguments &args,
                                      std::ostream &out) override;

  // ---- configuration ----
  // Loads folder/fileName (confined to the folder) and the ".cfp" of the same base name; an
  // empty name loads the empty configuration. Refused while devices run. Failures are logged.
  void LoadConfiguration(const std::string &folder, const std::string &patternFolder,
                         const std::string &fileName);
  // Writes the ".cfg" under the folder, the name confined as a load confines it (one leading
  // "\" means relative to the folder, a "/" is absolute and refused).
  // True only when the file was written and closed.
  bool SaveConfiguration(const std::string &folder, const std::string &fileName);
  void UnloadConfiguration();
  // Full path of the configuration file of the last load; empty when none is named.
  std::string ConfigurationFileName() const;
  static std::string WithCfpExtension(const std::string &fileName);
  static std::string WithCfgExtension(const std::string &fileName);

  // ---- factory and type table ----
  void FillDeviceTypes();
  // "DUMMY" and "DUMMYSC" only; the file may be null (no store: reads as empty).
  std::unique_ptr<SDevice> CreateDevice(const std::string &name, const std::string &typeName,
                                        SParameterFileLoader *file, bool initialise);

  // ---- status transitions ----
  static int32_t StatusAction(int32_t current, int32_t requested);
  static const char *StatusName(int32_t status);
  void ChangeDeviceStatus(SDeviceImage *device, int32_t status);

  // ---- pulse outputs ----
  void BindPulseOutputs();
  void AssignOutputs(SPulse &binding);
  void DeclareOutputs();

  // ---- run-time services the daemons use ----
  // Logs suspended and disabled devices; false at the first device in communication or device
  // error.
  bool CheckDevicesReady() override;
  // Recovers every device in device error.
  void RecoverDevices();
  // Stores the device-thread priority and applies it to the shared thread when there is one.
  void SetThreadPriority(int32_t priority);
  // Binds an experiment variable to its target: a built-in image (device -2), a device property
  // ("property@device") or a pulse-configuration shape parameter (device -3); unbound otherwise.
  void BindVariable(SVariable &variable);
  // Whether a parameter's value lies within its target's limits (true for anything else).
  bool CheckVariableValue(SVariable &variable, double value);
  // The same for a parameter's copied target.
  bool CheckTargetValue(const SVariableTarget &target, double value);

  // ---- per-step device operations ----
  SPropImage *GetPropertyImage(int32_t device, int32_t property) const;
  // The property's access word; 0 when absent.
  int32_t GetPropertyAccess(int32_t device, int32_t property) const;
  void SaveDeviceProperty(SParameterFileLoader *file, int32_t device, int32_t property,
                          bool full);
  SDataIndex *GetPropertyDataIndex(SVariable &variable, int32_t slot);
  // The data index of a device's property at that slot, the list grown on demand; null when
  // the device or property is absent or the device is cancelled.
  SDataIndex *GetDeviceDataIndex(int32_t device, int32_t property, int32_t slot);
  void ClearDataIndexes(SVariable &variable);
  // Device -2 code -7 is the repetition time: every device and the spectrometer take it.
  void SetDeviceValue(int32_t device, int32_t property, double value, uint8_t mode,
                      SCounterEvent *counter);
  void SetVariableValue(SVariable &variable, double value, uint8_t mode, SCounterEvent *counter);
  void SetTargetValue(const SVariableTarget &target, double value, uint8_t mode,
                      SCounterEvent *counter);
  void SetDeviceValue2(int32_t device, int32_t property, double value, int32_t count,
                       SCounterEvent *counter);
  void SetVariableValue2(SVariable &variable, double value, int32_t count,
                         SCounterEvent *counter);
  void SetDeviceArray(int32_t device, int32_t property, const SDataIndex &array,
                      SCounterEvent *counter);
  void SetVariableArray(SVariable &variable, const SDataIndex &array, SCounterEvent *counter);
  void ReadDeviceValue(SVariable &variable, const SRunSettings &settings, SCounterEvent *counter,
                       bool acquisition);
  void ReadPropertyValue(int32_t device, int32_t property, const SRunSettings &settings,
                         SCounterEvent *counter, bool acquisition);
  // Every device takes the settings; raises "Spectrometer:SetSequencePerRun" at the first one
  // that stores something else.
  void SetSequencePerRun(const SRunSettings &settings);
  void StartDevices(bool tune, int32_t runArgument, SCounterEvent *counter);
  void PrepareDevices(SCounterEvent *counter);
  void ProgramDevicesAtOnce(SCounterEvent *counter);
  void ArmDevices(double shotGroupTime, SCounterEvent *counter);
  void FinishDevices(SCounterEvent *counter);
  // Runs on the caller's thread; a failing trigger propagates.
  void TriggerDevices(SCounterEvent *counter);
  void GetDataAll(double shotGroupTime, SCounterEvent *counter);
  void ResetDevices(bool soft, SCounterEvent *counter);
  void StopDevices();
  void AbortDevices();
  int32_t GetRunArgument() const { return runArgument_; }

  // ---- thread modes ----
  // 0: one shared queue run only by ProcessCommands; 1: one shared thread; 2: a thread per
  // device. Setting the current mode again changes nothing.
  void SetThreadMode(int32_t mode);
  // One pass over the commands queued on the shared thread at the call, on the caller's
  // thread; a command that asks to be tried again waits for the next call.
  void ProcessCommands();

  // ---- sequences ----
  // Places one pulse command (its base commands first); false on error (logged).
  bool AddPulseCommand(int32_t sequence, int32_t command, long double start, long double length,
                       const int32_t *states, int32_t stateCount);
  void BeginSequence(int32_t sequence, int32_t index, bool programChanged);
  void ResetPatterns();
  // Checks, merges and programs the sequence into the devices' outputs (when the program
  // changed) and has the devices send their programs. Raises on an invalid sequence.
  void CheckSequences(int32_t sequence, int32_t index, bool programChanged, bool last,
                      SCounterEvent *counter);
  // Moves the sequence so that its earliest event lies at 0; the span of the events.
  long double SequenceSpan();
  void ShiftEvents(long double offset);
  // A special event of the interpreter (-2000 .. -2003) with its value in the state word.
  void AddSequenceEvent(int32_t code, long double time, double value);
  // Report mode: 0 none, 1 raw events, 2 the finished sequence.
  void SetSequenceReportMode(int32_t mode) { reportMode_ = mode; }
  int32_t GetSequenceReportMode() const { return reportMode_; }
  // Not owned; null posts nothing.
  void SetSequencePoster(SSequencePoster *poster) { poster_.store(poster); }
  // The merged list of the last programmed sequence.
  const std::vector<SChannelEvent> &GetMergedEvents() const { return merged_; }

  // Guards the pulse commands, their patterns and channels while a sequence is built or
  // checked and while they are edited. Recursive.
  TCriticalSection PulseCS;

  // ---- devices and small services ----
  SDevice *GetDevice(int32_t index) const;
  SSystemDevice *GetSystemDevice() const;
  // "property@device", cut at the first "@"; null when anything is missing.
  SPropImage *FindDeviceProperty(const std::string &text) const;
  bool CollectDeviceChanges();
  SDeviceInterface *GetDeviceInterface() const { return interface_.get(); }

  int32_t GetRunState() const { return runState_.load(std::memory_order_relaxed); }
  void SetRunState(int32_t state) { runState_.store(state, std::memory_order_relaxed); }
  long double GetRepTime() const { return repTime_; }
  int32_t GetThreadMode() const { return threadMode_; }
  SDeviceThread *GetSharedDeviceThread() const { return sharedThread_; }
  TThreadPriority GetDeviceThreadPriority() const { return threadPriority_; }
  const std::string &GetConfigurationPath() const { return configPath_; }

  // The event list that the sequence building fills.
  std::vector<SChannelEvent> ChannelEvents;

protected:
  // Read under the image lock and the device's command and value locks, as the image for the
  // clients is: a device thread may be setting the value meanwhile.
  std::string PropertyFieldValue(const std::string &reference) override;

  // The thread used for all devices in thread modes 0 and 1; owned by the device interface.
  SDeviceThread *sharedThread_ = nullptr;
  TThreadPriority threadPriority_ = tpHigher;
  int32_t threadMode_ = 1;
  std::unique_ptr<SDeviceInterface> interface_;
  long double repTime_ = 0.0L;
  std::string configPath_;
  std::atomic<int32_t> runState_{rsUnloaded};
  int32_t runArgument_ = 0;
  int32_t reportMode_ = 0;
  std::atomic<SSequencePoster *> poster_{nullptr};
  std::vector<SChannelEvent> merged_;
  // The merge of a sequence, with its runs; their storage is kept for the next one.
  sequencemerge::SEventMerge merge_;
  std::vector<sequencemerge::SMergeSource> mergeSources_;
  // The devices a sequence programs, by position; kept from one sequence to the next.
  std::vector<SDevice *> programmable_;
  // The program the devices took last, so that the next one takes up their programming where
  // both agree: its merged events, its channels' routing, every ProgramOutputs call (by the
  // device's position) with the calls made before each event, and the devices' program counts.
  struct SSentProgram {
    bool valid = false;
    std::size_t offset = 0; // `events` begin there; the ones before are the kept merged ones
    int32_t sequence = 0;
    int32_t onlyDevice = -1; // the one device called, -2 for several
    std::vector<SChannelEvent> events;
    std::vector<intptr_t> routing;
    std::vector<SDevice *> devices;
    std::vector<uint32_t> calls;
    std::vector<uint32_t> eventCalls;
    std::vector<uint64_t> serials;
  };
  SSentProgram sent_;
  std::vector<intptr_t> routing_;
  std::vector<std::size_t> deviceCalls_;
  bool mergedSent_ = false; // merged_ is what sent_ holds
  // The placements of the last sequence, so that a sequence placing the same pulse commands
  // takes their events up instead of placing them again: each call with its arguments and
  // every channel's event count after it, on the configuration `signature` describes. While a
  // sequence replays (its calls so far were the record's first `cursor`), the channels keep
  // their last events.
  struct SPlacements {
    struct SCall {
      int32_t sequence;
      int32_t command;
      int32_t stateCount; // -1: no states given
      uint32_t states;    // first in `states`
      long double start;
      long double length;
    };
    bool valid = false;
    bool replaying = false;
    bool incremental = false; // every channel of a kind whose check resumes
    std::size_t cursor = 0;
    std::vector<SVirtChannel *> channels; // in configuration order
    std::vector<uint64_t> signature;
    std::vector<SCall> calls;
    std::vector<int32_t> states;
    std::vector<uint32_t> counts;
  };
  SPlacements placements_;
  // What the check of the last sequence leaves for the next one: merged_ and, per channel (in
  // the placements' order), the events unchanged since, the earliest time of an event removed
  // since, and the duty-cycle states; the special events and the channel that carried them.
  struct SCheckState {
    bool valid = false;
    std::vector<std::size_t> clean;
    std::vector<long double> removed;
    std::vector<std::vector<SVirtChannel::SDutyState>> duty;
    std::vector<SVirtChannel::SDutyState> dutyEnd;
    std::vector<SChannelEvent> specials;
    const SVirtChannel *carrier = nullptr;
  };
  SCheckState check_;
  std::vector<uint64_t> signatureScratch_;
  std::vector<SVirtChannel *> channelScratch_, collected_;
  std::vector<std::size_t> collectedIndex_;

private:
  // Runs `f` under the image lock, then every device's command and value locks, in the order a
  // load takes them: no device command changes a property value meanwhile.
  template <class F> void WithDevicesHeld(F &&f);
  // The image's and the pulse configuration's items, the locks above held by the caller.
  void WriteHeldItems(STCPIPSerialBlock &message, bool changedOnly);
  // The item of the image transfer that carries the built-in image of this code.
  static int32_t BuiltInItem(int32_t code);
  void SetUpBuiltInImages();
  // Reads an open ".cfg" into the image; false for the early return of an empty device list.
  bool ReadConfiguration(SParameterFileLoader &file, const std::string &path);
  void WriteConfiguration(SParameterFileLoader &file);
  // Empties every record a configuration file fills (aliases, modes, schemes, ...).
  void ClearConfigurationRecords();
  // Removes the device's queued commands and waits until none of them runs; false on time-out.
  bool QuiesceDevice(SDevice &device);
  bool RefusedWhileRunning(const char *what, const std::string &name);
  // Applies a thread mode whether or not it is the current one.
  void ApplyThreadMode(int32_t mode);
  // The leading events of the merged list that every device they reach took last time and
  // takes up again (ResumeOutputs); the devices then need only the events from there on.
  // The first `known` events are the last merged list's.
  std::size_t ResumeDevicePrograms(int32_t sequence, const std::vector<SVirtChannel *> &collected,
                                   std::size_t known);
  // Keeps what the devices were sent: the merged list.
  void RecordSentProgram(int32_t sequence);
  // A sequence's placements: begun with the channels emptied, or keeping their last events when
  // the configuration is unchanged; each call taken up when it repeats the record's next one;
  // settled (the events of the calls from the first that differed removed) before anything
  // reads the channels.
  void BeginPlacements();
  bool PlacementChannelsCurrent();
  bool ReplayPlacement(int32_t sequence, int32_t command, long double start, long double length,
                       const int32_t *states, int32_t stateCount);
  void SettlePlacements();
  void RecordPlacement(int32_t sequence, int32_t command, long double start, long double length,
                       const int32_t *states, int32_t stateCount);
  // Whether the channels hold exactly the recorded placements' events.
  bool PlacementsTellEvents() const;
  bool PlacePulseCommand(int32_t sequence, int32_t command, long double start,
                         long double length, const int32_t *states, int32_t stateCount);
  // Checks and merges only what changed since the last check; false (nothing merged) when the
  // sequence needs the full check. Fills the channels taking part and the leading merged
  // events that are the last merged list's.
  // `sentMerged`: the devices hold the merged list, and what of it changes is kept in sent_.
  bool CheckChangedChannels(int32_t index, bool sentMerged,
                            std::vector<SVirtChannel *> &collected, std::size_t &known);
  // After a full check: whether the next one may resume from it.
  void KeepCheckState(bool valid, const std::vector<SVirtChannel *> &collected);
  bool PlaceCommand(int32_t sequence, const SPulseCommand &command, long double start,
                    long double length, const int32_t *states, int32_t stateCount);
  using SSequenceOutbox = std::vector<std::pair<std::unique_ptr<STCPIPSerialBlock>, int32_t>>;
  void PostSequence(SSequenceOutbox &outbox, int32_t type,
                    const std::vector<SChannelEvent> &events, const std::string &text,
                    int32_t mask);
};
