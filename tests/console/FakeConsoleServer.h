// A console server whose object handlers record what they get and whose log is a list.
#pragma once
#include "console/ConsoleServer.h"

#include <string>
#include <vector>

namespace consoletest {

using namespace consoleparserspc;

struct SLogLine {
  std::string sender;
  int level;
  std::string text;
};

struct SHandlerCall {
  std::string handler;
  std::string path;
  CNFunctionArguments args;
};

class SFakeConsoleServer : public SConsoleServer {
public:
  SFakeConsoleServer() {
    Console.SleepFunction = [this](uint32_t ms) { sleeps.push_back(ms); };
  }

  std::vector<SLogLine> log;
  std::vector<SHandlerCall> calls;
  std::vector<uint32_t> sleeps;
  // What each handler answers.
  SRValue spectrometerResult = SRValue(vtNoValue);
  SRValue pulseResult = SRValue(vtNoValue);
  // Written into the output by the spectrometer handler.
  std::string spectrometerOutput;

  // The texts of the log lines of one sender.
  std::vector<std::string> Lines(const std::string &sender = ">") const {
    std::vector<std::string> out;
    for (const auto &l : log)
      if (l.sender == sender) out.push_back(l.text);
    return out;
  }

protected:
  SRValue SpectrometerCommand(std::string path, CNFunctionArguments &args, std::ostream &out) override {
    calls.push_back({"spectrometer", path, args});
    out << spectrometerOutput;
    return spectrometerResult;
  }
  SRValue PulseConfigCommand(std::string path, CNFunctionArguments &args, std::ostream &) override {
    calls.push_back({"pulse", path, args});
    return pulseResult;
  }
  SRValue DaemonCommand(std::string path, CNFunctionArguments &args, std::ostream &) override {
    calls.push_back({"daemon", path, args});
    return SRValue(vtError);
  }
  void PostConsoleMessage(const char *sender, int32_t level, const std::string &text) override {
    log.push_back({sender, level, text});
  }
};

} // namespace consoletest
