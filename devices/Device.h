// The engine side of an instrument: a device image with properties, configuration keys and
// outputs, the operations the spectrometer and the run loop drive it with, the hand-over of
// that work to the device's command thread, and the delivery of acquired traces.
#pragma once
#include "devices/DeviceProp.h"
#include "devices/InputCommand.h"
#include "model/DeviceImage.h"
#include "streams/RunRecords.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SCounterEvent;
class SDeviceInterface;
class SDeviceThread;
class SParameterFileLoader;
class SPulseEventShape;
class SVirtualAcquisitionEngine;

class SDevice : public SDeviceImage {
public:
  // Edge types of ProgramOutputs.
  enum : int32_t { etNone = 0, etOn = 1, etOff = 2 };
  // Data formats of PutData.
  enum : int32_t { dfInt32 = 0, dfDouble = 2 };

  // The file is not read by the base; device implementations read their keys from it.
  SDevice(const std::string &name, SParameterFileLoader *file, SDeviceInterface *registry);
  ~SDevice() override;

  // Image operations.
  // Stores the state under the value lock, then queues the state change (-200, value =
  // previous state), which the queue drops for a state below 4.
  void SetState(int32_t state) override;
  // Logs the state text (warning) when the device is at state 3 or below.
  void ReportState() override;
  std::unique_ptr<SPropImage> NewPropImage() override;
  // A client's edit of the device; it may rebuild the property and output lists, which a
  // command of this device reads on its thread, so it waits for a running command and none
  // starts meanwhile (under the image lock, then the command lock, as a write of the image).
  int32_t ReadFromBlock(SSerialBlock &block) override;
  // Kind 0 the device, 1 property `index`, 2 output `index`; empty for anything else.
  std::string GetInfo(int32_t kind, int32_t index) override;

  // Device operations.
  // Every key, in name order, through receiver.WriteString(device name, key, value).
  virtual void EnumConfigKeys(SParameterFileLoader &receiver);
  // 6 tune, 7 run: from state 3 up sets the state; clears every read request's acquisition
  // flag; queues the start command with the counter.
  virtual void Start(int32_t state, SCounterEvent *counter);
  virtual void RequestRead(int32_t index, int32_t unused, const SRunSettings &request);
  // Before a run; a device that queues work for it counts that on the counter.
  virtual void PrepareRun(SCounterEvent *counter) { (void)counter; }
  // Drops every property's data indices, under the command lock (waits for a running
  // command); from state 3 up sets idle (4).
  virtual void Stop();
  virtual void Recover() {}
  // Value in display units; sub-kind 0 means set (1001).
  virtual void SetPropertyValue(int32_t index, double value, uint8_t tag, SCounterEvent *counter,
                                int32_t subKind);
  virtual void SetPropertyValue2(int32_t index, double value, SCounterEvent *counter, int32_t n);
  // Sub-kind 0 means get (1000).
  virtual void SetPropertyArray(int32_t index, const SDataIndex &dataIndex, SCounterEvent *counter,
                                int32_t subKind);
  virtual void Arm(SCounterEvent *counter, double value);
  virtual void Finish(SCounterEvent *counter);
  virtual bool IsReady() { return true; }
  virtual bool CheckRange(int32_t index, double value, bool report);
  // Enabling resets the edge count and last edge type of every output.
  virtual void SetOutputMode(int32_t sequenceCode, uint32_t sequenceIndex, bool enable);
  virtual void BeginOutputLevels() {}
  virtual void SetOutputLevel(int32_t output, int32_t level);
  virtual void ApplySafePulseState() {}
  // -1 refused (programming off, no such output, overlapping pulses), 0 output full,
  // 1 accepted.
  virtual int32_t ProgramOutputs(int32_t eventCode, int32_t output, long double time,
                                 int32_t edgeType, const SPulseEventShape *shape);
  virtual int32_t SetAdjustablePulses(int32_t eventCode, int32_t output, long double time,
                                      int32_t edgeType);
  virtual void SendProgram(int32_t sequenceCode, int32_t sequenceIndex, SCounterEvent *counter,
                           bool send);
  // Resumed output programming: the caller vouches that the first `calls` ProgramOutputs calls
  // of the sequence begun last are, one for one, those of the sequence programmed before it,
  // and the device takes up the state they left instead of taking them again. False when it
  // cannot (the default, and nothing changed): it then takes every call.
  virtual bool ResumeOutputs(std::size_t calls) {
    (void)calls;
    return false;
  }
  // Whether ResumeOutputs(calls) would succeed; changes nothing.
  virtual bool CanResumeOutputs(std::size_t calls) const {
    (void)calls;
    return false;
  }
  // Counts the programs sent while programming was enabled: a caller that sent the last one
  // sees its count unchanged.
  uint64_t GetProgramSerial() const { return programSerial_; }
  virtual void ProgramAtOnce(SCounterEvent *counter);
  // Runs the trigger command at once on the caller's thread (final); never queued or counted.
  virtual void Trigger(SCounterEvent *counter);
  virtual void SetRepTime(long double seconds) { repTime_ = seconds; }
  virtual long double GetRepTime() { return repTime_; }
  virtual void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  virtual int32_t SetMarker(int32_t first, int32_t second);
  virtual void ClearMarker() { marker_ = false; }
  virtual void SetSettings(const SRunSettings &settings) { runSettings_ = settings; }
  // Every writable property from the file; returns the number of properties.
  virtual int32_t LoadParameters(SParameterFileLoader *file);
  virtual void Release() { SetState(0); }
  // The device's own work; runs on the device thread (the trigger and shut-down sets on the
  // caller's). Throws to report a failure; clears command.processed to be tried again later.
  virtual void DoCommand(SInputCommand &command, bool final);

  // Commands.
  // DoCommand under the device's command lock, so no two threads run commands of one device
  // at the same time. The lock is never held together with a queue lock.
  void ExecuteCommand(SInputCommand &command, bool final);
  // Held while a command of this device runs: whoever reads the device's values from another
  // thread (the image sent to clients) holds it too, and then the value lock, which guards the
  // values a caller sets on its own thread before it queues their command.
  std::recursive_mutex &CommandLock() { return commandLock_; }
  std::mutex &ValueLock() { return valueLock_; }
  // To the device thread, unless there is none or the device is cancelled.
  void QueueCommand(const SInputCommand &command);
  void GetData(SCounterEvent *counter, double value);
  void Reset(SCounterEvent *counter, bool soft);
  bool IsCancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  // A client's window that shows this device (the direct-control window), set by the client's
  // peer configuration: the base records the client (the value), the handle and that a window
  // is attached; detaching clears the flag. A device that posts state to its window overrides
  // both. Plain stores, no lock.
  virtual void AttachWindow(int32_t clientId, int32_t windowHandle) {
    windowClient_.store(clientId);
    windowHandle_.store(windowHandle);
    windowAttached_.store(true);
  }
  virtual void DetachWindow() { windowAttached_.store(false); }
  bool IsWindowAttached() const { return windowAttached_.load(); }
  int32_t GetWindowHandle() const { return windowHandle_.load(); }
  int32_t GetWindowClientId() const { return windowClient_.load(); }
  void ClearCancelled() { cancelled_.store(false, std::memory_order_relaxed); }
  bool TestCommandMask(uint32_t bits) const { return (CommandMask & bits) != 0; }
  void SetCapability(uint32_t bits) { CommandMask |= bits; }
  void ClearCapability(uint32_t bits) { CommandMask &= ~bits; }
  // The fixed name of a code, the property's name for 0 and up, "UserCommands" below -2000,
  // else "0x" and the 32-bit two's-complement value in lower-case hexadecimal.
  std::string CommandName(int32_t code) const;

  // Threads and the data sink.
  // Once it returns, no command is being queued on the thread the device had before, so the
  // spectrometer may delete that thread (a thread-mode switch on the run's worker while a
  // client stops the devices).
  void SetDeviceThread(SDeviceThread *thread) {
    std::lock_guard<std::mutex> g(threadLock_);
    thread_.store(thread, std::memory_order_relaxed);
  }
  SDeviceThread *GetDeviceThread() const { return thread_.load(std::memory_order_relaxed); }
  SDeviceInterface *GetDeviceInterface() const { return registry_; }
  void SetDataSink(SVirtualAcquisitionEngine *sink) { sink_.store(sink, std::memory_order_relaxed); }
  SVirtualAcquisitionEngine *GetDataSink() const { return sink_.load(std::memory_order_relaxed); }
  // Tells the bound acquisition engine that the current point failed; nothing without one.
  void ClearPointValid();

  // Outputs.
  // A limit below 1 is stored as SOutputImage::kDefaultSize with the default-limit flag.
  SOutputImage &AddOutput(const std::string &name, int32_t pulseLimit);
  // Inline: a device that records its programming reads both after every edge.
  int32_t GetEdgeCount(int32_t output) const {
    return output >= 0 && output < static_cast<int32_t>(edges_.size()) ? edges_[output].count : 0;
  }
  int32_t GetLastEdgeType(int32_t output) const {
    return output >= 0 && output < static_cast<int32_t>(edges_.size()) ? edges_[output].lastType
                                                                        : 0;
  }
  bool IsOutputProgrammingEnabled() const { return outputEnabled_; }
  // Puts back an output's edge record as programming left it (resumed programming).
  void RestoreEdges(int32_t output, int32_t count, int32_t lastType);
  // What the base ProgramOutputs does: checks and counts the output's edge (the time takes no
  // part in it). For outputs that render every edge, without passing the time on; inline,
  // the refusals reported out of line.
  int32_t CountOutputEdge(int32_t output, int32_t edgeType) {
    if (!outputEnabled_)
      return -1;
    if (edgeType == etNone)
      return 1;
    SEdges *e = Edges(output);
    if (!e)
      return RefuseEdge(output, false);
    if (e->count / 2 >= Outputs[static_cast<std::size_t>(output)].Size)
      return 0;
    if ((edgeType == etOff && e->lastType == etOff) || (edgeType == etOn && e->lastType == etOn))
      return RefuseEdge(output, true);
    e->lastType = edgeType;
    ++e->count;
    return 1;
  }
  uint32_t GetSequenceIndex() const { return sequenceIndex_; }

  // Run settings, marker, acquisition record.
  const SRunSettings &GetRunSettings() const { return runSettings_; }
  bool HasMarker() const { return marker_; }
  int32_t GetMarker1() const { return marker1_; }
  int32_t GetMarker2() const { return marker2_; }
  SSingleAcquisition &GetAcquisition() { return *acquisition_; }

  // Data indices and delivery.
  SDataIndex *EnsureDataIndex(int32_t index, int32_t n);
  SDataIndex *GetDataIndex(int32_t index, int32_t n);
  void ClearDataIndices(int32_t index);
  // Converts between int32 (0) and double (2) values as the property's read request expects.
  // Anything else delivers nothing. The engine may change the values in place.
  void PutData(int32_t index, int32_t n, void *values, int32_t count,
               SSingleAcquisition &acquisition, int32_t givenFormat);
  // To the bound engine when the data index has destinations (nothing without an engine);
  // the property keeps the last value in every case (clamped, with the change request).
  void PutIntData(int32_t index, int32_t n, int32_t *values, int32_t count,
                  SSingleAcquisition &acquisition);
  // As PutIntData; the last value is stored without clamp or change request.
  void PutDoubleData(int32_t index, int32_t n, double *values, int32_t count,
                     SSingleAcquisition &acquisition);

  // Shut-down and change detection.
  // From state 2 up: every property whose shut-down mode is 0x100 gets its shut-down value,
  // set at once on the caller's thread (final).
  void ApplyShutDownValues(SCounterEvent *counter);
  bool CheckPropertiesChanged();

  // Properties.
  SDeviceProp *AddProperty(const std::string &group, const std::string &name,
                           const std::string &unit, int32_t accessFlags);
  // One definition line: name, unit, access keyword, handshake keyword, then limits or list
  // items. Null (and a logged error) when the line defines no property.
  SDeviceProp *AddPropertyFromText(const std::string &line, SDeviceProp *existing);
  SDeviceProp *GetProperty(int32_t index) const;
  SDeviceProp *FindProperty(const std::string &name) const;
  // Display form (display unit) and stored form (device unit) of a value of the property.
  std::string FormatValue(const SPropImage &property, double value) const;
  std::string FormatStoredValue(const SPropImage &property, double value) const;
  void LoadProperty(SParameterFileLoader *file, int32_t index);
  double LoadFromFile(SParameterFileLoader *file, int32_t index);
  void SaveProperty(SParameterFileLoader *file, int32_t index, bool full);
  void WritePropertyParameters(SParameterFileLoader *file, int32_t index, bool full);

  // Configuration keys.
  void DefineConfigKey(SParameterFileLoader *file, const std::string &name,
                       const std::string &defaultValue, const std::string &description);
  // A new name is stored with the value; an existing one keeps its stored value unless the
  // device handles the key again.
  SConfigKey &AddConfigKey(const std::string &value, const std::string &name,
                           const std::string &description);
  bool HasConfigKey(SParameterFileLoader *file, const std::string &name);
  std::string GetConfigKeyValue(SParameterFileLoader *file, const std::string &name);

private:
  std::atomic<bool> windowAttached_{false};
  std::atomic<int32_t> windowHandle_{0};
  std::atomic<int32_t> windowClient_{0};
  struct SEdges {
    int32_t count = 0;
    int32_t lastType = 0;
  };
  SEdges *Edges(int32_t output) {
    if (output < 0 || output >= static_cast<int32_t>(Outputs.size()))
      return nullptr;
    if (edges_.size() != Outputs.size())
      edges_.resize(Outputs.size());
    return &edges_[static_cast<std::size_t>(output)];
  }
  // Reports a refused edge (no such output, or an overlap of pulses); -1.
  int32_t RefuseEdge(int32_t output, bool overlap);

  SDeviceInterface *registry_ = nullptr;
  std::atomic<SDeviceThread *> thread_{nullptr};
  bool outputEnabled_ = false;
  uint64_t programSerial_ = 0;
  SRunSettings runSettings_;
  uint32_t sequenceIndex_ = 0;
  bool marker_ = false;
  int32_t marker1_ = 0;
  int32_t marker2_ = 0;
  std::unique_ptr<SSingleAcquisition> acquisition_;
  std::atomic<SVirtualAcquisitionEngine *> sink_{nullptr};
  long double repTime_ = 0.0L;
  std::atomic<bool> cancelled_{false};
  std::vector<SEdges> edges_; // per output, beside the output images
  std::recursive_mutex commandLock_; // serialises DoCommand of this device across threads
  std::mutex valueLock_;             // innermost: display values set outside a command
  // Guards the use of thread_ by a caller queueing a command against its replacement; taken
  // before the thread's own lock.
  mutable std::mutex threadLock_;
  // Queues the command on the device's thread under threadLock_; nothing without a thread or,
  // when asked, while the device is cancelled.
  void EnqueueOnThread(const SInputCommand &command, bool unlessCancelled);
};
