// The built-in device "System": the experiment's repetition counts, three free indexes and
// four timing controls as ordinary device properties, carried out at once on the caller's
// thread; the run loop reads back which repetition counts were written.
#pragma once
#include "devices/Device.h"

#include <atomic>
#include <cstdint>
#include <string>

class SSystemDevice : public SDevice {
public:
  enum : int32_t {
    spShots = 0,
    spXReps = 1,
    spYReps = 2,
    spZReps = 3,
    spSum1Reps = 4,
    spSum2Reps = 5,
    spI = 6,
    spJ = 7,
    spK = 8,
    spArmDelay = 9,
    spMTDelay = 10,
    spWait = 11,
    spTime = 12,
    spCount = 13
  };

  // The file may be null (an empty configuration).
  SSystemDevice(const std::string &name, SParameterFileLoader *file, SDeviceInterface *registry);
  ~SSystemDevice() override;

  // Appends the property's help text to the base description (kind 1).
  std::string GetInfo(int32_t kind, int32_t index) override;
  // Never queues, never converts units. Repetition counts set their flags; Wait sleeps;
  // MTDelay and Time move the counter's deadline. Delays use the value limited to the
  // property's range (NaN and negative count as 0).
  void SetPropertyValue(int32_t index, double value, uint8_t tag, SCounterEvent *counter,
                        int32_t subKind) override;
  // Idle (4), then the stored values replayed through SetPropertyValue.
  int32_t LoadParameters(SParameterFileLoader *file) override;

  // Only this and the run loop, after applying the counts, clear the flags.
  void ClearRepetitionFlags();
  bool IsStructureChanged() const { return structureChanged_.load(std::memory_order_relaxed); }
  void SetStructureChanged(bool on) { structureChanged_.store(on, std::memory_order_relaxed); }
  // The flag of repetition count 0..5 (Shots .. Sum2Reps); false for any other index.
  bool GetRepetitionFlag(int32_t index) const;
  // Clears and returns it.
  bool TakeRepetitionFlag(int32_t index);

private:
  // The delay in seconds that a Wait, MTDelay or Time write acts on.
  double DelayValue(int32_t index, double value);

  std::atomic<bool> structureChanged_{false};
  std::atomic<bool> repetition_[6] = {};
};
