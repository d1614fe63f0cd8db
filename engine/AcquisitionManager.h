// The acquisition engine of the experiment daemon. Devices hand it every measured trace; it
// corrects the baseline, feeds the scope traces clients watch, reduces or transforms the trace
// as the signal axis asks, and writes the result into the data and decision streams the run
// loop routed it to, streaming the written blocks when the run streams raw traces.
#pragma once
#include "devices/VirtualAcquisitionEngine.h"
#include "engine/ScopeTrace.h"
#include "experiment/Axis.h"
#include "experiment/Condition.h"
#include "experiment/ScopeIntegration.h"
#include "streams/DataHeader.h"
#include "streams/DataStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Integration window at 0 with width 100, both baseline windows and the baseline option off;
// status and change flags cleared. The baseline widths are left as they are.
void InitScopeWindows(SScopeIntegration &record);

// What a client may see of a scope trace: a copy taken under the engine lock.
struct SScopeTraceCopy {
  std::string name;
  int32_t number = 0;
  int32_t state = SScopeTrace::kIdle;
  int32_t count = 0;
  int32_t selectedSlot = 0;
  SSingleAcquisition acquisition;
  std::vector<double> values; // `length` points of the buffer
};

class SAcquisitionManager : public SVirtualAcquisitionEngine {
public:
  // Trace kinds of a data index.
  static constexpr int32_t kKindTrace = tkTrace;
  static constexpr int32_t kKindFFT = tkFFT;
  static constexpr int32_t kKindIntegrating = tkIntegrating;
  static constexpr int32_t kKindMean = tkMean;
  static constexpr int32_t kKindPeakToPeak = tkPeakToPeak;
  static constexpr int32_t kKindRMS = tkRMS;
  // Destinations from this target on address decision streams.
  static constexpr int32_t kDecisionTarget = 1000;
  // Request flag raised when processing changed a stream's dwell time.
  static constexpr uint32_t kRequestDwellTime = 4096;
  // Initial size of each FFT work buffer, in doubles; they grow for longer transforms.
  static constexpr int32_t kInitialWorkSize = 65536;

  // The running experiment's streams and decision streams, set by the run loop (not owned).
  std::vector<std::unique_ptr<SDataStream>> *streams = nullptr;
  std::vector<SDecisionStream> *decisionStreams = nullptr;
  // Copied from the experiment before every run.
  SScopeIntegration scopeIntegration;
  uint32_t streamMask = 0;     // flag word of streamed blocks
  uint8_t streamRawTraces = 0; // push every written block to the save stream

  SAcquisitionManager();
  ~SAcquisitionManager() override;

  // Set the flag, then post the engine's full state to every client.
  void Enable() override;
  void Disable() override;

  void ProcessIntTrace(const SDataIndex &index, int32_t *values, int32_t count,
                       SSingleAcquisition &acquisition) override;
  void ProcessDoubleTrace(const SDataIndex &index, double *values, int32_t count,
                          SSingleAcquisition &acquisition) override;

  // Channels of this engine are scope traces.
  void AddChannel(const SDataChannel &channel) override;
  void AddChannel() override;
  // The scope trace starts / stops collecting; an index out of range does nothing.
  void SelectChannel(int32_t index) override;
  void DeselectChannel(int32_t index) override;

  // The number of channels, read under the engine lock (a run's start rebuilds them).
  int32_t LockedChannelCount() const;
  // The lock traces are processed under, the decision streams' evaluation included: a change
  // of their conditions while a run goes takes it (after the experiment's lock).
  std::recursive_mutex &EngineLock() const { return engineLock; }
  // Fills `out` with a copy of the scope trace; false when there is no such scope trace.
  bool CopyScopeTrace(int32_t index, SScopeTraceCopy &out) const;
  // Copies the scope trace when its average is ready and sets it collecting again; false
  // (nothing copied) otherwise.
  bool TakeReadyScopeTrace(int32_t index, SScopeTraceCopy &out);

  // Points the destination at the stream position of the four axis-slot indexes; nothing for
  // a target that is not a stream.
  void UpdateDestination(SStreamDest &dest, const SAxisIndexes &indexes) const;
  // End of scan on every stream.
  void EndScan(bool accumulate);

  // Size of each FFT work buffer, in doubles.
  int32_t WorkSize() const;
  // A client's new scope-integration settings, taken under the engine lock.
  void SetScopeIntegration(const SScopeIntegration &record);

protected:
  // A client's rebuild of the channel list is refused while a run may be writing the channels.
  bool MayRebuildChannels() const override { return enabled.load() == 0; }

private:
  template <class T> void Process(const SDataIndex &index, T *v, int32_t n,
                                  SSingleAcquisition &acquisition);
  template <class T> void Transform(T *v, int32_t n, SSingleAcquisition &acquisition);
  template <class T> void WriteDestinations(const SDataIndex &index, const T *v, int32_t w,
                                            SSingleAcquisition &acquisition,
                                            std::vector<SStreamBuffer> &pushes);
  void PostFullState();
  bool GrowWorkBuffers(int64_t size);
  SScopeTrace *ScopeTraceAt(int32_t index) const;

  // The three FFT work buffers (input, real and imaginary output) in one block, each start
  // staggered so that equal indexes do not fall on the same cache sets. Guarded by engineLock.
  std::unique_ptr<double[]> workBlock_;
  double *work_[3] = {nullptr, nullptr, nullptr};
  int32_t workSize_ = 0;
  // One warning per run about an empty integration window.
  bool warnedEmptyWindow_ = false;
};
