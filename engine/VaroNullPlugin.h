// The null-bridge procedure, plug-in type "varonull_plugin": while it runs, its worker puts the
// microwave bridge into mode 2 (unless it is in 2 or 3) and reads a frequency counter step by
// step into its acquisition engine, whose channels clients fetch for the null-bridge window. On
// a stop the console variable "NULLFrequency" receives the value of the sweep device property.
#pragma once
#include "engine/PluginDaemon.h"
#include "engine/VaroNullAcqEngine.h"

#include <cstdint>
#include <string>

class SVaroNullPlugin : public SPluginDaemon {
public:
  static constexpr const char *kTypeName = "varonull_plugin";
  static constexpr const char *kSender = "SVaroNullPlugin";
  static constexpr int32_t kLastItem = 17;

  // Loads its settings from the store's section named `name` when a store is given.
  SVaroNullPlugin(SSpectrometer *spectrometer, SParameterFileLoader *settings, const std::string &name);
  // Stops the worker and waits for it before anything it uses goes.
  ~SVaroNullPlugin() override;

  // The channel a request's index names (0, 1, any other 2) as a plot trace of n values, x
  // from 0 in steps of 1, with the last point written to it as the extra value.
  void WriteTransferData(SDataTransfer &request, std::ostream &out) override;
  void SaveSettings(SParameterFileLoader &store) override;
  // Reads every setting with its default; the trace length is taken as stored (a start
  // refuses one it cannot run).
  void LoadSettings(SParameterFileLoader &store, const std::string &section) override;

  // Settings and client requests, guarded by settingsLock (item ids in the comments).
  std::string sweepDevice;          // 5: its device part names the bridge
  std::string powerDevice;          // 6
  double power = 0.0;               // 7, for clients only
  std::string sweepDwellDevice;     // 8
  std::string counterDevice;        // 9, read into engine channel 1
  uint8_t sweepDwellTF = 1;         // 10
  double sweepDwellTime = 0.001;    // 11, seconds per step
  double digitizerDwellTime = 0.001; // 12, for clients only
  int32_t traceLength = 200;        // 13, points per trace
  uint8_t clientSwitch = 0;         // 14, kept for clients
  uint8_t counterReading = 0;       // 15: the worker reads the counter at each step
  std::string scriptStart;          // 16
  std::string scriptStop;           // 17
  uint8_t digitizerDwellTF = 0;     // kept in the settings store only
  int32_t transientTraceLength = 250; // kept in the settings store only
  std::string xUnit, yUnit;
  uint8_t settingsChanged = 0;

  SVaroNullAcqEngine engine;

protected:
  std::unique_ptr<SPausableThread> CreateWorker() override;
  void ItemRead(int32_t id) override;
};

// The null bridge's worker: one per start, made and freed by its plug-in.
class SVaroNullThread : public SPluginThread {
public:
  // Made suspended (the plug-in starts it); empties the engine.
  SVaroNullThread(SVaroNullPlugin *plugin, SSpectrometer *spectrometer);
  ~SVaroNullThread() override;

protected:
  void Execute() override;

private:
  SVaroNullPlugin *plugin_;
  SSpectrometer *spectrometer_;
};
