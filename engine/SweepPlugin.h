// The tuning sweep, plug-in type "sweep_plugin": while it runs, its worker steps a frequency
// source across a window around a centre frequency and reads up to three digitizers and a
// monitor at every step; clients fetch the display rows of its acquisition engine, so the
// tuning window shows the resonator dip. On a stop the source goes back to the centre and the
// console variable "Frequency" receives it.
#pragma once
#include "engine/PluginDaemon.h"
#include "engine/SweepAcqEngine.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class SSweepPlugin : public SPluginDaemon {
public:
  static constexpr const char *kTypeName = "sweep_plugin";
  static constexpr const char *kSender = "SSweepPlugin";
  // Acquisition modes.
  enum : int32_t { amSingle = 0, amAveraged = 1, amTransient = 2 };
  static constexpr int32_t kLastItem = 30;

  // Loads its settings from the store's section named `name` when a store is given.
  SSweepPlugin(SSpectrometer *spectrometer, SParameterFileLoader *settings, const std::string &name);
  // Stops the worker and waits for it before anything it uses goes.
  ~SSweepPlugin() override;

  // Display row `request.Index` (0..3) as a plot trace of n points, against frequency (monitor
  // mode 0) or against the monitor row (1, 2); nothing without rows or in any other mode.
  void WriteTransferData(SDataTransfer &request, std::ostream &out) override;
  void SaveSettings(SParameterFileLoader &store) override;
  // Reads every setting with its default; trace lengths are taken as stored (a start refuses
  // those it cannot run).
  void LoadSettings(SParameterFileLoader &store, const std::string &section) override;

  // Baseline subtraction of the display rows, mirrored into the engine and sent to clients.
  void SetBaselineSubtraction(uint8_t on);
  // Copies of the frequency lists the worker built last.
  std::vector<double> SweepList() const;
  std::vector<double> AxisList() const;

  // Settings and client requests, guarded by settingsLock (item ids in the comments).
  std::string sweepDevice;          // 5
  std::string powerDevice;          // 6
  std::string monitorDevice;        // 7, engine channel 3
  std::string digitizerDevice1;     // 8, engine channel 0 (required)
  std::string digitizerDevice2;     // 9, channel 1
  std::string digitizerDevice3;     // 10, channel 2
  double centerSweep = 0.0;         // 11, in the sweep device's unit
  double sweepWidth = 0.0;          // 12, the full window
  double power = 0.0;               // 13, for clients only
  std::string sweepDwellDevice;     // 14
  std::string digitizerDwellDevice; // 15
  uint8_t sweepDwellTF = 1;         // 16: the dwell device takes the time, else its reciprocal
  uint8_t digitizerDwellTF = 0;     // 17
  int32_t zoom = 1;                 // 18: the window is width / 2^(zoom - 1)
  double sweepDwellTime = 0.001;    // 19, seconds per step
  double digitizerDwellTime = 0.001; // 20
  int32_t traceLength = 200;        // 21, frequency steps
  uint8_t dBDisplay = 0;            // 22
  int32_t acqMode = amSingle;       // 23
  int32_t displayMode = 0;          // 24: 0 row 0 is the magnitude of digitizers 1 and 2
  int32_t monitorMode = 0;          // 25: 0 against frequency, 1 and 2 against the monitor
  int32_t transientTraceLength = 250; // 26, points per step in mode 2
  std::string scriptStart;          // 27
  std::string scriptStop;           // 28
  uint8_t baselineSubtraction = 0;  // 29
  uint8_t takeBaseline = 0;         // 30, a client's request
  std::string xUnit, yUnit;
  uint8_t settingsChanged = 0;      // the worker rebuilds its lists

  SSweepAcqEngine engine;

protected:
  std::unique_ptr<SPausableThread> CreateWorker() override;
  void ItemRead(int32_t id) override;

private:
  friend class SSweepThread;
  mutable std::mutex listsLock_; // guards the two lists (worker writes, clients' traces read)
  std::vector<double> sweepList_;
  std::vector<double> axisList_;
};

// The sweep's worker: one per start, made and freed by its plug-in.
class SSweepThread : public SPluginThread {
public:
  // Made suspended (the plug-in starts it); empties the engine.
  SSweepThread(SSweepPlugin *plugin, SSpectrometer *spectrometer);
  ~SSweepThread() override;

  // The sweep list of `count` steps and the axis of n values across the window now set; the
  // engine's x range follows. Clears the settings-changed byte.
  void BuildFrequencyLists(int32_t count, int32_t n);

protected:
  void Execute() override;

private:
  SSweepPlugin *plugin_;
  SSpectrometer *spectrometer_;
};
