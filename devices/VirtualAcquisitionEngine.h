// The base of every acquisition engine: the object devices hand their measured traces to. It
// keeps the data channels of the running experiment, the enabled and point-valid flags, the
// averaging count and the serialised state clients see and edit.
#pragma once
#include "core/SerialBlock.h"
#include "devices/DataChannel.h"
#include "streams/RunRecords.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace expstream {
class SSaveStreamTarget;
}

class SVirtualAcquisitionEngine {
public:
  // Serialised items.
  static constexpr int32_t kItemEnabled = 0;
  static constexpr int32_t kItemChannelCount = 1;
  static constexpr int32_t kItemChannelIndex = 2; // read only
  static constexpr int32_t kItemChannelName = 3;  // read only
  static constexpr int32_t kItemChannel = 4;
  static constexpr int32_t kItemAccumulations = 5;
  static constexpr int kItemCount = 6;

  std::vector<std::unique_ptr<SDataChannel>> channels;
  std::atomic<uint8_t> enabled{0};
  int32_t accumulations = 0; // traces a scope trace averages
  // The daemon's buffered save stream (not owned); streamed blocks of processed traces go here.
  expstream::SSaveStreamTarget *saveStream = nullptr;
  // Cleared by a device whose acquisition of the current point failed; the run loop then
  // measures the point again. Written by device threads, read by the run loop.
  std::atomic<uint8_t> pointValid{1};
  int32_t status = 0;
  int32_t changed[kItemCount] = {0, 0, 0, 0, 0, 0}; // one flag per serialised item; 2 = read failed

  SVirtualAcquisitionEngine() = default;
  virtual ~SVirtualAcquisitionEngine() = default;
  SVirtualAcquisitionEngine(const SVirtualAcquisitionEngine &) = delete;
  SVirtualAcquisitionEngine &operator=(const SVirtualAcquisitionEngine &) = delete;

  virtual void Enable() { enabled = 1; }
  virtual void Disable() { enabled = 0; }
  virtual void ClearPointValid() { pointValid = 0; }
  virtual void SetPointValid() { pointValid = 1; }
  bool IsPointValid() const { return pointValid.load() != 0; }

  // A measured trace with the routing its device property and trace slot were given for the
  // run. Both may change the values in place and the description's step. The base ignores it.
  virtual void ProcessIntTrace(const SDataIndex &index, int32_t *values, int32_t count,
                               SSingleAcquisition &acquisition);
  virtual void ProcessDoubleTrace(const SDataIndex &index, double *values, int32_t count,
                                  SSingleAcquisition &acquisition);

  // Appends a channel with the given name, number and status / a default one.
  virtual void AddChannel(const SDataChannel &channel);
  virtual void AddChannel();
  // A client watches / stops watching the channel; the base keeps no such state.
  virtual void SelectChannel(int32_t index);
  virtual void DeselectChannel(int32_t index);

  // Items 0 (enabled), 1 with one item 4 per channel, 5 (accumulations); with changedOnly only
  // those whose change flag is set.
  virtual void Serialize(SSerialBlock &block, bool changedOnly);
  // Applies a client's items in order; an unreadable item 0, 1, 2 or 5 marks its flag 2 and
  // ends the read, keeping what was applied before it. A channel count larger than the number
  // of items in the block is refused the same way, before any channel is made.
  virtual void Deserialize(SSerialBlock &block);
  // Serialize, then ClearChanged, under one hold of the lock: a change a device thread makes in
  // between is not lost.
  void SerializeAndClear(SSerialBlock &block, bool changedOnly);

  // Null when the index is not a valid position.
  SDataChannel *GetChannel(int32_t index) const;
  int32_t ChannelCount() const { return static_cast<int32_t>(channels.size()); }
  void ClearChannels();
  // Status, the six flags and every channel's status become 0 / 1.
  void ClearChanged() { MarkAll(0); }
  void SetAllChanged() { MarkAll(1); }

protected:
  // False where a client must not rebuild the channel list now (the daemon's engine while it
  // runs); the item is then skipped.
  virtual bool MayRebuildChannels() const { return true; }
  // Guards the channel list, the channels and the counters against the server's threads and
  // the device threads. Recursive: a full-state message serialises under a held lock.
  mutable std::recursive_mutex engineLock;

private:
  void MarkAll(int32_t value);
  // The read itself, under the lock; `refused` reports a rebuild the engine turned down.
  void DeserializeItems(SSerialBlock &block, bool &refused);
};
