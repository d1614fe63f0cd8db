/*
 * Turns instructions back into readable text. CodeListing fetches the pulse names once and builds
 * a line per instruction from its index and InstructionText. That function picks the opcode's
 * pattern and puts the operand in as a number, an address text or a command name.
 */
#include "ppl/PPLListing.h"

#include <cstdio>

namespace pplparserspc {
namespace {

// Replaces the first occurrence only and assumes a placeholder of two characters, such as %d.
std::string Replace(const char *pattern, const char *placeholder, const std::string &by) {
  std::string s(pattern);
  auto at = s.find(placeholder);
  if (at != std::string::npos) s.replace(at, 2, by);
  return s;
}

} // namespace

// The address is not checked here; InstructionText tests the range first.
std::string AddressText(int address, const std::vector<SPPLVariable> &data) {
  const SPPLVariable &v = data[static_cast<std::size_t>(address)];
  if (v.Type() == cvvtArrayPtr) return v.Name;
  std::string text = std::to_string(address) + ":";
  // These flags win over vfLiteral, so an entry that has both shows its name and not its value.
  if (v.TypeWord & (vfExternal | vfSignal | vfAssigned)) return text + v.Name;
  if (v.TypeWord & vfLiteral) return text + v.ValueText();
  return text + v.Name;
}

std::string InstructionText(const SCommand &command, const std::vector<SPPLVariable> &data,
                            const std::vector<std::string> &pulseNames) {
  const int code = command.Code;
  const char *listing = OpcodeListing(code);
  if (!listing) return "unknown";
  if (code == MOVE_A_VAL) return Replace(listing, "%d", std::to_string(command.Operand));
  if (TakesAddress(code)) {
    if (command.Operand < 0 || command.Operand >= static_cast<int>(data.size())) return std::string();
    return Replace(listing, "%s", AddressText(command.Operand, data));
  }
  if (TakesJumpTarget(code)) return Replace(listing, "%i", std::to_string(command.Operand));
  if (code == PULSE) {
    std::string name;
    // The fixed operands 253 and 254 lie above the real commands 0 to 252; an operand that matches
    // no command leaves the name empty.
    if (command.Operand == kPulseDetect)
      name = "DETECT";
    else if (command.Operand == kPulseWait)
      name = "WAIT";
    else if (command.Operand >= 0 && command.Operand < static_cast<int>(pulseNames.size()))
      name = pulseNames[static_cast<std::size_t>(command.Operand)];
    return "PULSE " + name + ", " + std::to_string(command.Count) + " arg(s)";
  }
  return listing;
}

std::string CodeListingLine(int index, const SCommand &command, const std::vector<SPPLVariable> &data,
                            const std::vector<std::string> &pulseNames) {
  char head[16];
  // Three columns are a minimum: index 7 gets two leading spaces, and 1000 takes four columns.
  std::snprintf(head, sizeof head, "%3d: ", index);
  return head + InstructionText(command, data, pulseNames);
}

std::vector<std::string> CodeListing(const SPPLContext &context) {
  std::vector<std::string> lines;
  const auto names = context.PulseCommandNames();
  for (std::size_t i = 0; i < context.Code.size(); ++i)
    lines.push_back(CodeListingLine(static_cast<int>(i), context.Code[i], context.Data(), names));
  return lines;
}

} // namespace pplparserspc
