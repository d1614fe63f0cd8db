// One device command: what a device operation hands to the device's command thread, and the
// codes of the commands the base issues.
#pragma once
#include <cstdint>

class SDevice;
class SCounterEvent;

// Codes below 0; property commands use the property index (0 and up).
enum : int32_t {
  cmEmpty = -1,                 // the thread's current command before the first one
  cmStateChange = -200,         // value: the previous state
  cmSoftReset = -502,
  cmHardReset = -503,
  cmStart = -700,
  cmArm = -1000,                // value: Arm's value
  cmGetData = -1001,            // value: GetData's value
  cmArmSecond = -1002,          // after cmArm, with mask bit 128
  cmFinish = -1003,
  cmTrigger = -1100,            // run at once on the caller's thread, never queued
  cmSendProgram = -1101,
  cmProgramAtOnce = -1102,
  cmUserCommands = -2000        // this and below: the device's own commands
};

// Sub-kinds of property commands; 0 for every other command.
enum : int32_t { skNone = 0, skGet = 1000, skSet = 1001, skSetA = 1002 };

// Command mask bits (SDevice::SetCapability).
enum : uint32_t {
  cpArm = 1,
  cpGetData = 2,
  cpTrigger = 4,
  cpFinish = 8,
  cpSendProgram = 16,
  cpProgramAtOnce = 32,
  cpPulseOutputs = 64,
  cpArmSecond = 128
};

// A plain record, copied by value through the queue.
struct SInputCommand {
  int32_t subKind = skNone;
  SDevice *device = nullptr;
  int32_t code = cmEmpty;
  double value = 0.0;            // device units for a property set
  SCounterEvent *counter = nullptr;
  uint8_t counted = 1;           // the command counts on its counter
  uint8_t tag = 1;               // the caller's flag byte, passed to DoCommand unchanged
  uint8_t processed = 1;         // a device clears it to have the command tried again

  SInputCommand() = default;
  SInputCommand(SDevice *device_, int32_t code_, uint8_t tag_, int32_t subKind_, double value_,
                SCounterEvent *counter_, bool counted_)
      : subKind(subKind_), device(device_), code(code_), value(value_), counter(counter_),
        counted(counted_ ? 1 : 0), tag(tag_), processed(1) {}

  bool CountsOn() const { return counter != nullptr && counted != 0; }
};
