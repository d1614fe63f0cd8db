// Code listings: the text of one instruction against a data table and pulse-command names.
#pragma once

#include "ppl/PPLContext.h"

#include <string>
#include <vector>

namespace pplparserspc {

// "mov ax, [3:10 us]", "jz 9", "PULSE WAIT, 1 arg(s)"; empty for an address outside the table.
std::string InstructionText(const SCommand &command, const std::vector<SPPLVariable> &data,
                            const std::vector<std::string> &pulseNames);
// The operand text of an address: an array's name, "12:x" for a variable, "3:10 us" for a
// literal.
std::string AddressText(int address, const std::vector<SPPLVariable> &data);
// One listing line: the index right-aligned in three columns, ": ", the instruction text.
std::string CodeListingLine(int index, const SCommand &command, const std::vector<SPPLVariable> &data,
                            const std::vector<std::string> &pulseNames);
// Every instruction of a compilation, one line each.
std::vector<std::string> CodeListing(const SPPLContext &context);

} // namespace pplparserspc
