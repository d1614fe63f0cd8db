// An opt-in account of the time the devices spend on their own work: their commands, less the
// hand-over of traces to the acquisition engine (engine work done on the device's thread). It
// tells the engine's own cost per point apart from the instruments'. Off unless switched on;
// while off, a command pays one relaxed load.
#pragma once
#include <atomic>
#include <cstdint>

class SDeviceClock {
public:
  static void Enable(bool on) { enabled_.store(on, std::memory_order_relaxed); }
  static bool IsEnabled() { return enabled_.load(std::memory_order_relaxed); }
  // The device time summed over every thread since the last Reset, in nanoseconds.
  static int64_t Nanoseconds();
  static void Reset();

  // A measured scope: opened only while the clock is on, closed only when its opening counted.
  template <bool Handover> class SScope {
  public:
    // Inline: the sequence programming opens one for every edge.
    SScope() {
      if (IsEnabled())
        counted_ = Open(start_);
    }
    ~SScope() {
      if (counted_)
        Close(start_);
    }
    SScope(const SScope &) = delete;
    SScope &operator=(const SScope &) = delete;

  private:
    static bool Open(int64_t &start) {
      if constexpr (Handover)
        return OpenHandover(start);
      else
        return OpenCommand(start);
    }
    static void Close(int64_t start) {
      if constexpr (Handover)
        CloseHandover(start);
      else
        CloseCommand(start);
    }
    int64_t start_ = 0;
    bool counted_ = false;
  };

  // Around a device command. Nested commands on one thread count once.
  using SCommand = SScope<false>;
  // Around the hand-over of data from inside a command: its time is taken off the device's.
  using SHandover = SScope<true>;

private:
  static bool OpenCommand(int64_t &start);
  static void CloseCommand(int64_t start);
  static bool OpenHandover(int64_t &start);
  static void CloseHandover(int64_t start);
  static inline std::atomic<bool> enabled_{false};
};
