// The MATLAB automation stand-in: a MATLAB-compatible peer that runs commands and exchanges
// workspace variables. On this system the peer is GNU Octave's command-line program, run as a
// child process: commands cross its standard input as data (never spliced into control text),
// variables cross as MAT files in the engine's private temporary folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A workspace variable read back: its dimensions, its element type (5 double, the only type
// whose values are carried; 17 unsigned bytes; 0 any other) and its values in column order.
struct SWorkspaceValue {
  std::vector<std::size_t> dims;
  int32_t elementType = 0;
  std::vector<double> values;
};

// The three automation methods the engine calls. Every failure (no peer, a time-out, the peer
// ending, a refused name) throws CVException with a message for the log.
class SMatlabAutomation {
public:
  virtual ~SMatlabAutomation() = default;
  // Runs a command in the "base" workspace and returns its output text. An error inside the
  // peer comes back as output "??? " followed by the peer's message.
  virtual std::string Execute(const std::string &command) = 0;
  // Creates or replaces a 1 x n unsigned-byte variable holding the bytes.
  virtual void PutWorkspaceData(const std::string &name, const std::string &workspace,
                                const std::string &bytes) = 0;
  // Reads a variable; a numeric one comes back as doubles with its dimensions.
  virtual void GetWorkspaceData(const std::string &name, const std::string &workspace,
                                SWorkspaceValue &value) = 0;
};

// Engine-local settings of the peer; never taken from a client. An empty program switches the
// peer off.
struct SMatlabAutomationSettings {
  std::string program = "octave-cli";
  int startTimeoutMs = 30000; // start-up including the "a = 2 + 2;" test
  int callTimeoutMs = 60000;  // every later call
};
SMatlabAutomationSettings GetMatlabAutomationSettings();
void SetMatlabAutomationSettings(const SMatlabAutomationSettings &settings);

// A started peer (its start-up test passed), or none when it is switched off or can not start.
std::unique_ptr<SMatlabAutomation> CreateMatlabAutomation();
