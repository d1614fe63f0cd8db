// One experiment: program text and compiled program, sweep and set-up axes, data and decision
// streams, schemes, device settings, information, times and data state, with its lock and its
// transfer items.
#pragma once
#include "core/DataBlock.h"
#include "core/SerialBlock.h"
#include "experiment/AxisVector.h"
#include "experiment/Condition.h"
#include "experiment/DeviceSettings.h"
#include "experiment/InfoField.h"
#include "experiment/ScopeIntegration.h"
#include "experiment/VirtMashineProgram.h"
#include "model/AcquisitionScheme.h"
#include "platform/rtl/CriticalSection.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SAxis;
class SDataStream;
class SParameterFileLoader;
class SSaveFormat;

// The axes the run loop steps together (FindAxisRange).
struct SAxisRange {
  int count = 0;
  SAxis *next = nullptr;
  SAxis *last = nullptr;
  int index = -1;
};

class SExperiment {
public:
  // Item ids; the names are what failed-item reports print.
  enum : int32_t {
    sidExpName = 0,
    sidExpState = 1,
    sidErrorEx = 2,
    sidContainUnsavedData = 3,
    sidFileName = 4,
    sidSampleInfo = 5,
    sidExperimentInfo = 6,
    sidProgText = 7,
    sidExpAxis = 9,
    sidSetupAxis = 10,
    sidScopePosition = 11,
    sidScopeOnStart = 12,
    sidStreamProcPars = 13,
    sidMaxSeqPerShot = 14,
    sidPackAxis = 15,
    sidWarmUp = 16,
    sidWarmUpScans = 17,
    sidWarmUpTime = 18,
    sidTriggers = 19,
    sidStreamAxis = 20,
    sidNoAutoSave = 21,
    sidStartTime = 22,
    sidFinishTime = 23,
    sidTotalTime = 24,
    sidDevConfig = 25,
    sidPulseConfig = 26,
    sidStreamIndex = 27,
    sidStreams = 28,
    sidDeviceSettings = 29,
    sidItemCount = 30
  };
  static const char *ItemName(int id);

  // Status bits a read returns.
  static constexpr int32_t esFailed = 0x2;
  static constexpr int32_t esSweepStructure = 0x10;
  static constexpr int32_t esRecompile = 0x20;
  static constexpr int32_t esRebind = 0x40;
  static constexpr int32_t esValues = 0x80;
  static constexpr int32_t esScope = 0x200;
  static constexpr int32_t esPacking = 0x400;
  static constexpr int32_t esSweepPositions = 0x800;
  static constexpr int32_t esSetupPositions = 0x1000;
  static constexpr int32_t esScopeIntegration = 0x2000;
  static constexpr int32_t esWarmUp = 0x4000;
  static constexpr int32_t esVisible = 0x10000;
  static constexpr int32_t esLayout = 0x20000;
  static constexpr int32_t esAllChanged = 0x6F0;

  // Axis types of the standard axes.
  static constexpr int32_t kTransientAxis = atTransient;
  static constexpr int32_t kParameterAxis = 0x100;

  int32_t startTime = 0;
  int32_t finishTime = 0;
  int32_t totalTime = 0;
  std::string storagePath;
  int32_t readyState = 0;
  std::string errorText;
  std::string name = "Experiment";
  int32_t dataState = 2; // 0 saved, 1 unsaved data, 2 no complete data
  bool programCompiled = false;
  int32_t streamRunState = 0;
  std::string headerFileName;
  int32_t streamAxis = 256;
  bool noAutoSave = false;
  SVirtMashineProgram program;
  int32_t scopePosition = 0;
  bool scopeOnStart = true;
  std::vector<std::unique_ptr<SDataStream>> streams;
  int32_t timeFormat = 2;
  SScopeIntegration scopeIntegration;
  std::vector<SDecisionStream> decisionStreams;
  // The lock a run's acquisition engine evaluates decisionStreams under, on the device threads
  // (set by the run under this experiment's lock; the engine outlives the experiments it runs).
  // A change of the conditions takes it inside this experiment's lock.
  std::recursive_mutex *decisionLock = nullptr;
  SAcquisitionSchemes schemes;
  SAxisVector sweepAxes;
  SAxisVector setupAxes;
  std::vector<std::string> programText;
  std::string devConfigFile;
  std::string pulseConfigFile;
  double runProgress[4] = {1.0, 0.0, 1.0, 1.0};
  std::vector<SDeviceSettings> deviceSettings;
  SInfoFields sampleInfo;
  SInfoFields experimentInfo;
  std::vector<std::string> deviceSections;
  int32_t maxSeqPerShot = 0;
  int32_t packAxis = 0;
  int32_t warmUp = 0;
  int32_t warmUpScans = 0;
  double warmUpTime = 0.0;
  int32_t status = 0;
  int32_t itemFlags[sidItemCount] = {};

  SExperiment();
  ~SExperiment();
  SExperiment(const SExperiment &) = delete;
  SExperiment &operator=(const SExperiment &) = delete;

  void SetDefaults();

  // The only way into the experiment and its axis lists: own lock, then the sweep list's,
  // then the set-up list's. Re-entrant.
  void Lock();
  void Unlock();
  // Lock, unless another thread holds the experiment's own lock: then false, and nothing held.
  bool TryLock();

  void SetLive(bool live);
  // Mode 0 or 2 writes every item; any other mode only the changed ones (an axis list holding a
  // changed axis among them).
  void Write(STCPIPSerialBlock &target, int mode);
  void Write(SSerialBlock &target, int mode);
  // Something is marked for a changed-only write: the status or an item's flag. An axis list
  // holding a changed axis has its item marked first (as a changed-only write does), so a run's
  // moves, which mark only their axes, go out with the experiment.
  bool HasChanges();
  // Applies the items in order until one fails; returns the accumulated status.
  int32_t Read(SSerialBlock &source);
  // Whether reading `item`, one item of an experiment's list, would leave what a run points to
  // in place (the axes and variables, the streams, the compiled program): false for an axis
  // list with a structural part, the program text and the triggers (both recompile and rebuild
  // the streams) and the streams' own settings. Under the experiment's lock.
  bool ReadKeepsStructure(const SSerialBlock &item) const;
  // Bytes the sweep and set-up axes hold, and at most what they would hold after reading the
  // item list `source` (see ReceivedAxesBudget). Taken under the experiment's lock by Read.
  uint64_t AxesHeldBytes() const;
  uint64_t AxesBytesAfterRead(const SSerialBlock &source) const;
  void ClearChanged();
  void SetAllChanged();
  std::string GetErrorItems();

  const char *GetName() const { return name.c_str(); }
  SVirtMashineProgram &GetProgram() { return program; }
  std::vector<std::unique_ptr<SDataStream>> &GetStreams() { return streams; }
  int32_t GetTriggers() const;
  void SetTriggers(int32_t triggers);
  int32_t GetReady() const { return readyState; }
  void SetDataState(int32_t state);

  // ---- run-time preparation ----
  void BuildStreams();
  void DeleteStreams(std::size_t first);
  SDataStream *GetStream(unsigned index) const;
  void SetStoragePath(const std::string &path);
  void SetTimeFormat(int32_t format);
  void UpdateSignalAxisText();
  std::string GetTitle() const;
  void PrepareStreams(int32_t runState, int32_t bufferPoints, bool bufferFlag);
  void SetStreamState(int32_t state);
  void ReleaseStreams();
  void CollectAxisValues(std::vector<int32_t> &positions) const;
  void SetPositions(const std::vector<int32_t> &positions);
  void ResetPositions(SAxis *endAxis, int mode);
  SAxisRange FindAxisRange(SAxis *startAxis) const;
  void GetCurrentIndices(int32_t &signal, int32_t &x, int32_t &y, int32_t &z) const;
  void ClearDeviceSettings() { deviceSettings.clear(); }
  void AddDeviceSettings(const std::string &device, const std::string &key,
                         const std::string &value);
  void ReportCompilation();
  int32_t FindDecisionResult() const;

  // ---- loading from a header and its ".d01" data ----
  // Axis type of a header line's first letter (case-insensitive); 256 for any other.
  static int32_t TypeFromLetter(char letter);
  // False when the header has no version, or (with loadData) the data file is missing, does
  // not match the header or is short. A header that fails to read throws CVException.
  bool Load(const std::string &path, bool loadData);
  void SetInfoFields(const SInfoFieldOptions &sampleOptions, const SInfoFieldOptions &experimentOptions);
  void SetDeviceText(const std::vector<std::string> &sections);

  // ---- streaming support ----
  // The sweep axis a scan is streamed along, its streams cut into slices; end() when
  // streaming by slices is not possible.
  SAxisVector::iterator GetStreamSlice();
  // The text with "%shots%", "%trace%" and "%variable%" placeholders expanded; values are
  // made harmless for file names.
  std::string ExpandStreamText(const std::string &text);

  // Sets and returns the ready state: 1 when every axis is valid, the program compiled, the
  // triggers per point not 0 and, when asked, every stream holds data.
  int32_t CheckReady(bool streamsMustHoldData);
  // What keeps CheckReady from 1, as one line for the log ("" when nothing does): the program,
  // each unbound variable with its target, each invalid parameter, the triggers, the streams.
  std::string NotReadyText(bool streamsMustHoldData);
  // Stores the ready state; a change marks its item and sets the visible-status bit.
  void SetReady(int32_t ready);

  // ---- storage and export (defined with the savers, in storage/) ----
  // Writes one file per format code of format.flags under the base name (".exp" or ".tpl",
  // ".d01", ".dat", ".mat"; codes 4 and 8 are not written here), each under a temporary name
  // renamed into place. False when a requested file could not be written; the data state is
  // then kept. Else true, and the data state becomes 0 when one of the files holds the data.
  bool SaveAll2File(const std::string &baseName, const SSaveFormat &format, bool asTemplate);
  // One format into the caller's stream: 1 header with the information sections, 2 ".d01",
  // 8 TDMS, 16 ASCII, 32 MAT. The stream is not flushed, the data state not changed. False
  // for another code, or when the format could not be written whole.
  bool SaveFormatToStream(int32_t formatCode, std::ostream &out, const SSaveFormat &format,
                          bool sizeLimit = false, int32_t option2 = 0);
  bool WriteAscii(std::ostream &out, const SSaveFormat &format);
  // The whole TDMS export, and its pieces for streaming: the description (root, axes,
  // variables, streams, program, set-up, scope, warm-up), the devices and the information.
  bool WriteTdms(std::ostream &out, const SSaveFormat &format);
  bool WriteTdmsDescription(std::ostream &out, const SSaveFormat &format);
  bool WriteTdmsDevices(std::ostream &out);
  bool TdmsWriteInfo(std::ostream &out);

private:
  void LoadHeader(SParameterFileLoader &store, bool mat);
  void MarkChangedAxisLists();
  uint64_t AxesBytesAfterItems(const std::vector<SSerialBlock> &items) const;
  bool ReadSweepList(SSerialBlock &item);
  bool ReadSetupList(SSerialBlock &item);
  bool ReadStreams(SSerialBlock &item);
  bool ReadDeviceSettings(SSerialBlock &item);
  void CopyDecisionConditions();
  // Held while the decision list or its conditions change (nothing held without a run's lock).
  std::unique_lock<std::recursive_mutex> LockDecisions();

  TCriticalSection lock_; // guards every member; taken before the axis lists' locks
};

// Holds an experiment's lock for a scope.
class SExperimentLock {
public:
  explicit SExperimentLock(SExperiment &e) : e_(e) { e_.Lock(); }
  ~SExperimentLock() { e_.Unlock(); }
  SExperimentLock(const SExperimentLock &) = delete;
  SExperimentLock &operator=(const SExperimentLock &) = delete;

private:
  SExperiment &e_;
};
