#include "gui/editing/PulseConfigEditMessage.h"

#include "gui/editing/ExperimentEditMessage.h"

namespace cfpedit {

using expedit::Nested;

SSerialBlock Extended(int32_t tag, long double value) { return SSerialBlock(tag, value); }

bool IsUsableName(const std::string &name) { return name.find_first_of(" @:") == std::string::npos; }

namespace {
std::unique_ptr<STCPIPSerialBlock> Message(int32_t type, const Items &items) {
  auto m = std::make_unique<STCPIPSerialBlock>(type);
  m->Pack(items);
  m->Finalize();
  return m;
}
Items PatternPath(const std::string &pattern, const Items &patternItems) {
  return {SSerialBlock(kSelectPattern, pattern), Nested(kPatternBody, patternItems)};
}
} // namespace

std::unique_ptr<STCPIPSerialBlock> ConfigEdit(const Items &items) { return Message(tcpSetParsCFP, items); }

std::unique_ptr<STCPIPSerialBlock> CommandEdit(const std::string &command, const Items &commandItems) {
  return ConfigEdit({SSerialBlock(kSelectCommand, command), Nested(kCommandBody, commandItems)});
}

std::unique_ptr<STCPIPSerialBlock> PatternEdit(const std::string &command, const std::string &pattern,
                                               const Items &patternItems) {
  return CommandEdit(command, PatternPath(pattern, patternItems));
}

std::unique_ptr<STCPIPSerialBlock> ChannelEdit(const std::string &command, const std::string &pattern,
                                               int32_t channel, const Items &channelItems) {
  return PatternEdit(command, pattern, {SSerialBlock(kSelectChannel, channel), Nested(kChannelBody, channelItems)});
}

std::unique_ptr<STCPIPSerialBlock> ShapeParameterEdit(const std::string &command, const std::string &pattern,
                                                      int32_t parameter, const SSerialBlock &propertyItem) {
  return PatternEdit(command, pattern,
                     {SSerialBlock(kSelectShapeParameter, parameter), Nested(kShapeParameterBody, {propertyItem})});
}

std::unique_ptr<STCPIPSerialBlock> ConsoleLine(const std::string &line) {
  return Message(tcpConsoleCommand, {SSerialBlock(0, line)});
}

std::unique_ptr<STCPIPSerialBlock> FileRequest(bool save, int32_t kind, const std::string &name) {
  return Message(save ? tcpSaveCFGCFPfile : tcpLoadCFGCFPfile, {SSerialBlock(0, kind), SSerialBlock(1, name)});
}

} // namespace cfpedit
