// What the plug-in daemons share: their state machine (a start from idle after the device
// check, a stop, the worker ending in idle or off), their client items declared as a table,
// the stop of the worker before the members it uses go, the resolution of the device
// properties they address, and the console their workers run scripts on.
#pragma once
#include "engine/Daemon.h"
#include "engine/PausableThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace consoleparserspc {
class SConsoleServer;
}
class SCounterEvent;
class SParameterFileLoader;
class SVirtualAcquisitionEngine;

// The units of a plug-in run's traces: the swept frequency and the detector's signal.
inline const std::string kPluginUnitX = "Hz";
inline const std::string kPluginUnitY = "V";

// A device property a plug-in addresses by reference ("property@device") or by alias.
struct SPluginTarget {
  int32_t device = -1;
  int32_t property = -1;
  bool Exists() const { return device >= 0 && property >= 0; }
};

class SPluginDaemon : public SDaemon {
public:
  // How a setting travels as an item: texts as text, bytes and int32 values in 4 bytes,
  // doubles in 8.
  enum class SItemKind { text, byte, int32, real };

  // Most points a trace length may ask for: the engines hold about a dozen arrays of that
  // many doubles, so a client's length of billions would take the engine's memory.
  static constexpr int32_t kMaxTracePoints = 1 << 22;
  // Whether a worker can run a trace of `points`: 1 to kMaxTracePoints.
  static bool TraceLengthRunnable(int32_t points) { return points >= 1 && points <= kMaxTracePoints; }

  // `lastItem`: the highest item id whose status ClearChanged and SetAllChanged set.
  SPluginDaemon(SSpectrometer *spectrometer, const std::string &name, const char *sender,
                int32_t lastItem);
  // Derived destructors call StopWorker first; this one only makes sure.
  ~SPluginDaemon() override;

  // Idle (4) with 5 or 6 starts a worker after the device check; 4 stops a running one; 4
  // from off (0). The result is true only when nothing had to change or off became idle.
  bool SetState(int32_t requested) override;
  // Items 0, 1 and 3, then item 2 and the declared items that changed, in declaration order.
  void Serialize(SSerialBlock &block) override;
  // A client's items; each declared one is stored and marked changed. On the engine a state
  // item changes nothing (states change only through SetState). A number item too short for
  // its value is rejected and ends the read. Returns the flag word.
  int32_t Deserialize(SSerialBlock &block) override;
  void ClearChanged() override;
  void SetAllChanged() override;

  // The engine's console the worker runs its scripts and final line on (not owned); without
  // one they are not run.
  void SetConsole(consoleparserspc::SConsoleServer *console) { console_.store(console); }
  consoleparserspc::SConsoleServer *GetConsole() const { return console_.load(); }
  // Runs console text on the console; nothing for an empty text or without a console.
  void RunConsoleText(const std::string &text);
  // The device and property of a reference or an alias of one; device -1 when there is none.
  SPluginTarget Resolve(const std::string &reference) const;
  const char *Sender() const { return sender_; }

  // Guards every setting field that items and the settings store reach (the dispatcher writes
  // them while the worker runs); the worker takes its copies under it.
  mutable std::recursive_mutex settingsLock;

protected:
  // The worker of a start, not yet running; null when none can be made.
  virtual std::unique_ptr<SPausableThread> CreateWorker() = 0;
  // Side effects of a client's item once it is stored (engine copies, rebuild requests).
  virtual void ItemRead(int32_t id) { (void)id; }
  // Asks a running worker to stop and waits until it has ended, then frees it. Called first by
  // every derived destructor, while the members the worker uses still exist.
  void StopWorker();
  // Declares a setting item; `written` false for requests a client sends but is never sent.
  void DeclareItem(int32_t id, SItemKind kind, void *field, bool written = true);

  // Scripts: stored as a list of lines, held as one text with CR LF between them.
  static std::string ReadScript(SParameterFileLoader &store, const std::string &section,
                                const std::string &key);
  static void WriteScript(SParameterFileLoader &store, const std::string &section,
                          const std::string &key, const std::string &script);
  // A number with its unit, with digits enough to read it back unchanged (a frequency to the
  // hertz).
  static void WriteNumber(SParameterFileLoader &store, const std::string &section,
                          const std::string &key, const std::string &unit, double value);
  // The unit a number with the property of `reference` is stored in: the property's unit, or
  // `fallback` when the reference names none.
  std::string UnitOf(const std::string &reference, const char *fallback) const;

private:
  struct SItem {
    int32_t id;
    SItemKind kind;
    void *field;
    bool written;
  };
  const SItem *FindItem(int32_t id) const;
  // Stores one item; false when its payload is too short for the value.
  bool ReadItem(const SItem &item, const SSerialBlock &block);

  std::vector<SItem> items_; // in the order they are sent
  const char *sender_;
  int32_t lastItem_;
  std::atomic<consoleparserspc::SConsoleServer *> console_{nullptr};
};

// The worker base of a plug-in: a step sleep that a stop ends at once.
class SPluginThread : public SPausableThread {
protected:
  // Sleeps the step time of a dwell time in seconds (StepSleepMs); false when terminated.
  bool StepSleep(double dwellSeconds);
  // Every device hands its traces to `engine` (null: the devices whose sink is `previous`
  // are cleared).
  static void SetDataSinks(SSpectrometer &spectrometer, SVirtualAcquisitionEngine *engine,
                           SVirtualAcquisitionEngine *previous);
  // The start of a run into `engine`: timing from the spectrometer, the start script, a fresh
  // command counter, the devices started in thread mode 2 with their traces going to `engine`.
  // Returns the command counter.
  static SCounterEvent *StartDevices(SPluginDaemon &plugin, SSpectrometer &spectrometer,
                                     SVirtualAcquisitionEngine &engine, const std::string &startScript);
  // Sets a dwell property to `seconds`, or to its reciprocal when `asTime` is 0; nothing when
  // the target does not exist.
  static void SetDwell(SSpectrometer &spectrometer, const SPluginTarget &target, uint8_t asTime,
                       double seconds, SCounterEvent *counter);
  // Runs `steps` (the run on the devices). An exception from it is logged as "<what> is
  // stopped by an error: ...", puts the plug-in in error and stops the devices. Then the data
  // indexes of the `indexed` properties are cleared, the devices aborted and their traces to
  // `engine` cut off, and the plug-in stores its last state: idle after a stop, else off.
  static void RunThenRelease(SPluginDaemon &plugin, SSpectrometer &spectrometer,
                             SVirtualAcquisitionEngine &engine, const char *what,
                             const std::vector<SPluginTarget> &indexed, const std::function<void()> &steps);
};
