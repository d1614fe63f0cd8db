// Fixtures of the plug-in tests: a small simulated instrument (a frequency source, a detector
// with four read properties, a bridge and a frequency counter, all "Last" style so every read
// gives the property's value back), a console that keeps what it ran, and bounded waits.
#pragma once
#include "console/ConsoleServer.h"
#include "core/MailBox.h"
#include "devices/Device.h"
#include "devices/DeviceTimeBase.h"
#include "devices/Spectrometer.h"
#include "engine/Daemon.h"
#include "tests/core/LevelLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plugintest {

inline const char *kRigCfg = R"([spectrometer]
configname = Plug-in rig
devices = Source Det Bridge Counter

[Source]
DeviceDLL = DUMMY
DeviceName = DUMMY
DeviceVendor = Generic
IsDisabled = 0
DataStyle = Last
par0 = Frequency, Hz, write, , 1 Hz, 1 Hz, 0, 0 Hz, 20 GHz
par1 = Power, dB, write, , 1 dB, 0.1 dB, -1, 0 dB, 60 dB
par2 = Step, s, write, , 1 ms, 1 us, -6, 0 s, 10 s

[Det]
DeviceDLL = DUMMY
DeviceName = DUMMY
DeviceVendor = Generic
IsDisabled = 0
DataStyle = Last
par0 = X, V, read
par1 = Y, V, read
par2 = Z, V, read
par3 = Mon, V, read

[Bridge]
DeviceDLL = DUMMY
DeviceName = DUMMY
DeviceVendor = Generic
IsDisabled = 0
DataStyle = Last
par0 = Mode, a.u., write, , 1 a.u., 1 a.u., 0, 0 a.u., 3 a.u.
par1 = Frequency, Hz, write, , 1 Hz, 1 Hz, 0, 0 Hz, 20 GHz
par2 = NullVCA, V, write, , 1 V, 1 mV, -3, 0 V, 10 V
par3 = NullMode, a.u., write, , 1 a.u., 1 a.u., 0, 0 a.u., 3 a.u.

[Counter]
DeviceDLL = DUMMY
DeviceName = DUMMY
DeviceVendor = Generic
IsDisabled = 0
DataStyle = Last
par0 = Count, Hz, read

[aliases]
number = 1
alias0 = MWFreq,Frequency@Source,The source frequency
)";

// A private folder, removed with the fixture.
class TempFolder {
public:
  TempFolder() {
    char pattern[] = "/tmp/corvane-plugin-XXXXXX";
    const char *made = mkdtemp(pattern);
    path_ = made ? made : "/tmp";
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;
  const std::string &Path() const { return path_; }
  std::string Write(const std::string &name, const std::string &text) const {
    const std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

private:
  std::string path_;
};

// The engine log as lines "sender|level|text".
using LogLines = LevelLog;

// A console whose echoed input lines are kept; its object paths answer nothing.
class RecordingConsole : public consoleparserspc::SConsoleServer {
public:
  std::vector<std::string> Inputs() const {
    std::lock_guard<std::mutex> g(m_);
    return inputs_;
  }
  double Number(const std::string &variable) {
    std::lock_guard<TCriticalSection> g(ConsoleLock);
    return Console.GetVariable(variable).GetReal();
  }

protected:
  using SRValue = consoleparserspc::SRValue;
  using Args = consoleparserspc::CNFunctionArguments;
  SRValue SpectrometerCommand(std::string, Args &, std::ostream &) override { return SRValue(); }
  SRValue PulseConfigCommand(std::string, Args &, std::ostream &) override { return SRValue(); }
  SRValue DaemonCommand(std::string, Args &, std::ostream &) override { return SRValue(); }
  void PostConsoleMessage(const char *sender, int32_t, const std::string &text) override {
    std::lock_guard<std::mutex> g(m_);
    if (std::string(sender) == ">")
      inputs_.push_back(text);
  }

private:
  mutable std::mutex m_; // guards inputs_
  std::vector<std::string> inputs_;
};

// The rig loaded from kRigCfg, device waits shortened.
class Rig {
public:
  Rig() {
    folder.Write("rig.cfg", kRigCfg);
    spectrometer.LoadConfiguration(folder.Path(), "", "rig.cfg");
  }
  SDevice &Device(const std::string &name) {
    SDevice *d = spectrometer.GetDevice(spectrometer.IndexOfDevice(name));
    EXPECT_NE(d, nullptr) << name << "\n" << log.All();
    return *d;
  }
  SDeviceProp &Property(const std::string &device, const std::string &property) {
    SDevice &d = Device(device);
    SDeviceProp *p = d.FindProperty(property);
    EXPECT_NE(p, nullptr) << property << "@" << device;
    return *p;
  }

  LogLines log;
  SDeviceTimeScale scale{0.01};
  TempFolder folder;
  SSpectrometer spectrometer;
};

// Polls `done` every 2 ms for at most `ms` milliseconds.
inline bool WaitUntil(const std::function<bool()> &done, int ms = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

// Waits (bounded) until the plug-in's worker has ended and left it idle or off.
inline bool WaitEnded(SDaemon &plugin, int ms = 20000) {
  return WaitUntil(
      [&] {
        const int32_t s = plugin.GetState();
        TThread *w = plugin.GetWorker();
        return (s == SDaemon::dsIdle || s == SDaemon::dsOff) && (!w || w->Finished());
      },
      ms);
}

} // namespace plugintest
