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

  // Around a device command. Nested commands on one thread count once.
  class SCommand {
  public:
    // Inline: the sequence programming opens one for every edge.
    SCommand() {
      if (IsEnabled())
        Begin();
    }
    ~SCommand() {
      if (counted_)
        End();
    }
    SCommand(const SCommand &) = delete;
    SCommand &operator=(const SCommand &) = delete;

  private:
    void Begin();
    void End();
    int64_t start_ = 0;
    bool counted_ = false;
  };

  // Around the hand-over of data from inside a command: its time is taken off the device's.
  class SHandover {
  public:
    SHandover() {
      if (IsEnabled())
        Begin();
    }
    ~SHandover() {
      if (counted_)
        End();
    }
    SHandover(const SHandover &) = delete;
    SHandover &operator=(const SHandover &) = delete;

  private:
    void Begin();
    void End();
    int64_t start_ = 0;
    bool counted_ = false;
  };

private:
  static inline std::atomic<bool> enabled_{false};
};
