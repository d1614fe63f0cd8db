// The registry of device command threads (one shared "MainThread" or one per device), the
// switch of command acceptance for all of them, their queue reports and the console's
// interface commands; with the bases of instrument interfaces and their sessions.
#pragma once
#include "console/FunctionArgument.h"
#include "model/ConfigKey.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

class SDeviceThread;
class SParameterFileLoader;
class SSpectrometer;

// One session of an instrument interface. The program makes none; the base behaviour is what
// a derived connection would start from.
class SInterfaceSession {
public:
  SInterfaceSession() = default;
  virtual ~SInterfaceSession();
  SInterfaceSession(const SInterfaceSession &) = delete;
  SInterfaceSession &operator=(const SInterfaceSession &) = delete;

  virtual bool IsBusy() { return Busy != 0; }
  virtual bool IsAvailable() { return true; }
  virtual void ParseConfigKey(const std::string &, std::string &, bool &handled) { handled = false; }
  virtual std::string GetName() { return BuildName(); }
  virtual void *GetObject() { return Object.get(); }
  // Detaches the owned object, waits 10 ms, destroys it.
  virtual void ReleaseObject();
  // "S", the second number, the first number.
  virtual std::string BuildName();
  // "HELP" lists the commands (result 1); anything else gives 0.
  virtual consoleparserspc::SRValue DoTextCommand(std::string path,
                                                  consoleparserspc::CNFunctionArguments &args,
                                                  std::ostream &out);

  std::string Text;
  SConfigKeyMap Keys;
  std::shared_ptr<void> Object; // owned
  std::string Text2;
  int32_t Number1 = 0;
  uint8_t Busy = 0;
  int32_t Number2 = 0;
};

// A connection to a group of instruments with its sessions. Never made by this program.
class SInterface {
public:
  explicit SInterface(const std::string &name = std::string()) : Name(name) {}
  // Removes every session; a failure is logged and the removal goes on.
  virtual ~SInterface();
  SInterface(const SInterface &) = delete;
  SInterface &operator=(const SInterface &) = delete;

  virtual bool IsEmpty() { return Sessions.empty(); }
  virtual uint8_t GetFlag() { return Flag; }
  virtual std::string GetSessionText(int32_t index);
  virtual int32_t Reserved() { return 0; }
  // "HELP", "LIST" (the sessions), or a session by its upper-cased name.
  virtual consoleparserspc::SRValue DoTextCommand(std::string path,
                                                  consoleparserspc::CNFunctionArguments &args,
                                                  std::ostream &out);
  void RemoveSession(SInterfaceSession *session);
  void RemoveAllSessions();

  std::string Name;
  uint8_t Flag = 0;
  std::vector<std::unique_ptr<SInterfaceSession>> Sessions;

private:
  std::recursive_mutex lock_; // guards Sessions while one is removed
};

class SDeviceInterface {
public:
  // Longest waits of SetAcceptCommands (scaled by the device time base): for every thread to
  // see a switch, and for each queue to drain once acceptance is off (steps x step).
  static constexpr uint32_t kAcceptSettleMs = 50;
  static constexpr uint32_t kDrainStepMs = 200;
  static constexpr int kDrainSteps = 25;

  // The file is not read.
  SDeviceInterface(SParameterFileLoader *file, SSpectrometer *spectrometer);
  // Removes every thread, then unloads the interfaces; failures are logged.
  virtual ~SDeviceInterface();
  SDeviceInterface(const SDeviceInterface &) = delete;
  SDeviceInterface &operator=(const SDeviceInterface &) = delete;

  virtual void ResetCounters();
  // HELP, LIST, DEL/DELETE "name", or an interface by name.
  virtual consoleparserspc::SRValue DoTextCommand(std::string path,
                                                  consoleparserspc::CNFunctionArguments &args,
                                                  std::ostream &out);

  // A running, accepting, unnamed thread at the given priority step (0..6), kept in the list.
  SDeviceThread *NewThread(int32_t priority);
  // The thread named "MainThread", made when there is none.
  SDeviceThread *MainThread(int32_t priority);
  SDeviceThread *FindThread(const std::string &name) const;
  bool HasThread(const SDeviceThread *thread) const;
  int32_t GetThreadCount() const { return static_cast<int32_t>(threads_.size()); }
  SDeviceThread *GetThread(int32_t index) const;
  // On: every thread accepts again. Off: every thread refuses new commands. Either way the call
  // waits (bounded) until no thread still runs a command it took before the switch; off, it then
  // waits (bounded) for each queue to drain and logs a queue that does not. True when every wait
  // ended on what it waited for, false when a bound was reached.
  bool SetAcceptCommands(bool on);
  // Stops and joins every thread and names it "Terminated"; they stay in the list.
  void TerminateThreads();
  void RemoveTerminatedThreads();
  void RemoveThread(SDeviceThread *thread);
  void RemoveAllThreads();
  // Logs the queue report of every thread that has one.
  void ReportThreads();

  SInterface *FindInterface(const std::string &name) const;
  // False when there is no such interface or it still has sessions.
  bool DeleteInterface(const std::string &name);
  void UnloadInterfaces();
  void AddInterface(std::unique_ptr<SInterface> interface);
  void SaveSettings(SParameterFileLoader *) {}
  SSpectrometer *GetSpectrometer() const { return spectrometer_; }

private:
  static void StopThread(SDeviceThread &thread);

  std::vector<std::unique_ptr<SDeviceThread>> threads_;
  std::vector<std::unique_ptr<SInterface>> interfaces_;
  SSpectrometer *spectrometer_ = nullptr;
  int32_t counters_[7] = {};
};
