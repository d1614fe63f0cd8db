// The pulse-configuration edit message: one change of the engine's pulse configuration as a path
// of nested item lists (command, pattern, channel or shape parameter) ending in the changed
// items, read on the engine side by SPulseConfig::ReadSerialBlock. The pulse configuration
// window builds its messages here; it never changes its own copy of the configuration.
//
//   [item]                                                   a configuration item (64 .. 85)
//   [81 command, 82 [command items]]                         one command
//   [81 command, 82 [4 pattern, 5 [pattern items]]]          one pattern
//   [81 command, 82 [4 pattern, 5 [3 index, 4 [channel items]]]]        one channel
//   [81 command, 82 [4 pattern, 5 [19 index, 20 [property items]]]]     one shape parameter
//
// Every level is packed with its own-tag word 0, as the readers ignore it. Times of the
// configuration (66, 68 to 70) and of channels (9 to 12, 14) are 10-byte extended reals.
#pragma once
#include "core/DataBlock.h"
#include "core/SerialBlock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cfpedit {

using Items = std::vector<SSerialBlock>;

// Configuration items.
constexpr int32_t kConfigName = 64;
constexpr int32_t kDwellTime = 66;
constexpr int32_t kKeepDwellTime = 67;
constexpr int32_t kRepTimeMin = 68;
constexpr int32_t kRepTimeMax = 69;
constexpr int32_t kRepTimeIncrement = 70;
constexpr int32_t kEosPosition = 74;
constexpr int32_t kEorPosition = 75;
constexpr int32_t kSignificantDigit = 77;
constexpr int32_t kSeqOnHardware = 78;
constexpr int32_t kSelectCommand = 81;
constexpr int32_t kCommandBody = 82;
constexpr int32_t kAddCommand = 83;
constexpr int32_t kDeleteCommand = 84;
constexpr int32_t kAssign = 85;
// Command items.
constexpr int32_t kCommandName = 0;
constexpr int32_t kCommandShadow = 1;
constexpr int32_t kSelectPattern = 4;
constexpr int32_t kPatternBody = 5;
constexpr int32_t kAddPattern = 6;
constexpr int32_t kDeletePattern = 7;
// Pattern items.
constexpr int32_t kPatternName = 0;
constexpr int32_t kPatternDefault = 1;
constexpr int32_t kPatternChannels = 2;
constexpr int32_t kSelectChannel = 3;
constexpr int32_t kChannelBody = 4;
constexpr int32_t kPatternType = 5;
constexpr int32_t kShapeCode = 6;
constexpr int32_t kShapeSets = 7;
constexpr int32_t kShapeFile = 8;
constexpr int32_t kPatternStates = 9;
constexpr int32_t kPatternMovable = 10;
constexpr int32_t kTailMin = 11, kTailMax = 12, kTailValue = 13, kTailDefault = 14;
constexpr int32_t kOffsetMin = 15, kOffsetMax = 16, kOffsetValue = 17, kOffsetDefault = 18;
constexpr int32_t kSelectShapeParameter = 19;
constexpr int32_t kShapeParameterBody = 20;
// Channel items.
constexpr int32_t kChannelAddress = 1;
constexpr int32_t kChannelType = 3;
constexpr int32_t kChannelBitIndex = 5;
constexpr int32_t kChannelBit = 6;
constexpr int32_t kChannelLead = 9;
constexpr int32_t kChannelTrail = 10;
constexpr int32_t kChannelLength = 11;
constexpr int32_t kChannelConnect = 12;
constexpr int32_t kChannelDutyCycle = 13;
constexpr int32_t kChannelMaxLength = 14;
constexpr int32_t kChannelFlags = 17;
// Shape-parameter property items.
constexpr int32_t kPropIncrement = 7;
constexpr int32_t kPropMinIncrement = 8;
constexpr int32_t kPropValue = 9;
constexpr int32_t kPropMaximum = 15;
constexpr int32_t kPropMinimum = 16;

// The listing kind of pulse-configuration files (folder 1, pulse configuration).
constexpr int32_t kPulseConfigFiles = 257;

// An extended-real item (10 bytes on the wire).
SSerialBlock Extended(int32_t tag, long double value);

// Whether a command or pattern name can be sent: no blank, and neither "@" nor ":", which
// split the shape and channel addresses and the movable-pattern entries.
bool IsUsableName(const std::string &name);

// [items] at configuration level.
std::unique_ptr<STCPIPSerialBlock> ConfigEdit(const Items &items);
// [81 command, 82 [commandItems]].
std::unique_ptr<STCPIPSerialBlock> CommandEdit(const std::string &command, const Items &commandItems);
// [81 command, 82 [4 pattern, 5 [patternItems]]].
std::unique_ptr<STCPIPSerialBlock> PatternEdit(const std::string &command, const std::string &pattern,
                                               const Items &patternItems);
// [81 command, 82 [4 pattern, 5 [3 channel, 4 [channelItems]]]].
std::unique_ptr<STCPIPSerialBlock> ChannelEdit(const std::string &command, const std::string &pattern,
                                               int32_t channel, const Items &channelItems);
// [81 command, 82 [4 pattern, 5 [19 parameter, 20 [propertyItem]]]].
std::unique_ptr<STCPIPSerialBlock> ShapeParameterEdit(const std::string &command, const std::string &pattern,
                                                      int32_t parameter, const SSerialBlock &propertyItem);
// A console line for the engine: tcpConsoleCommand with item 0 = the line.
std::unique_ptr<STCPIPSerialBlock> ConsoleLine(const std::string &line);
// tcpLoadCFGCFPfile or tcpSaveCFGCFPfile with item 0 = kind and item 1 = name (empty: the
// current file).
std::unique_ptr<STCPIPSerialBlock> FileRequest(bool save, int32_t kind, const std::string &name);

} // namespace cfpedit
