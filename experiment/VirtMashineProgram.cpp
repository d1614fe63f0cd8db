/*
 * Keeps a copy of what a pulse-program context holds, apart from that context, and formats it as
 * listing lines. Assign fills variables, code and pulse names but leaves SignalNames empty, so
 * FindName finds nothing until those are filled in. FormatVariable and FormatCommand read the
 * tables and change nothing.
 */
#include "experiment/VirtMashineProgram.h"

#include "ppl/PPLListing.h"

#include <cctype>
#include <cstdio>

using namespace pplparserspc;


void SVirtMashineProgram::Clear() {
  Variables.clear();
  Code.clear();
  SignalNames.clear();
  PulseNames.clear();
  MaxDetectArguments = 0;
  Compiled = false;
}

void SVirtMashineProgram::Assign(const SPPLContext &context) {
  Clear();
  Variables.reserve(context.Data().size());
  for (const auto &v : context.Data()) {
    SPPLVariable copy;
    copy.Name = v.Name;
    copy.TextValue = v.TextValue;
    copy.TypeWord = v.TypeWord;
    copy.RealValue = v.RealValue;
    copy.IntValue = v.IntValue;
    copy.ElementCount = v.ElementCount;
    Variables.push_back(std::move(copy));
  }
  Code.reserve(context.Code.size());
  for (const auto &c : context.Code)
    Code.emplace_back(c.Code, c.Operand, c.Count);
  PulseNames = context.PulseCommandNames();
  MaxDetectArguments = context.MaxDetectArguments;
  // Copied last: Clear has set it to false, so it stays false if the copying above throws.
  Compiled = context.Compiled;
}

int SVirtMashineProgram::FindName(const char *text) const {
  if (!text)
    return -1;
  // Skips leading characters that are not letters, so "12:ab" looks for "ab". The cast is needed
  // because isalpha is undefined for negative char values.
  while (*text && !std::isalpha(static_cast<unsigned char>(*text)))
    ++text;
  if (!*text)
    return -1;
  for (std::size_t i = 0; i < SignalNames.size(); ++i)
    if (SignalNames[i] == text)
      return static_cast<int>(i);
  return -1;
}

std::string SVirtMashineProgram::FormatVariable(int index) const {
  char head[16];
  std::snprintf(head, sizeof head, "%3d: ", index);
  std::string line = head;
  if (index < 0 || static_cast<std::size_t>(index) >= Variables.size())
    return line;
  const SPPLVariable &v = Variables[static_cast<std::size_t>(index)];
  // A literal with none of the other three flags is listed by its value, unless it is an array;
  // everything else is listed by name.
  const bool bareLiteral = (v.TypeWord & vfLiteral) &&
                           !(v.TypeWord & (vfExternal | vfSignal | vfAssigned)) &&
                           v.Type() != cvvtArrayPtr;
  std::string shown = bareLiteral ? v.ValueText() : v.Name;
  // Pads to 14 characters without cutting longer names: index 7 with an assigned real d1 gives "
  // 7: d1", twelve blanks and "(var,real)".
  if (shown.size() < 14)
    shown.resize(14, ' ');
  line += shown;
  line += '(';
  if (v.TypeWord & vfAssigned)
    line += "var,";
  if (v.TypeWord & (vfExternal | vfSignal))
    line += "ext,";
  switch (v.Type()) {
  case vtReal: line += "real"; break;
  case vtInt: line += "int"; break;
  case vtTime: line += "time"; break;
  case vtBool: line += "bool"; break;
  case vtString: line += "string"; break;
  case cvvtFreq: line += "frequency"; break;
  case cvvtPhase: line += "phase"; break;
  case cvvtArrayPtr:
    line += "array[" + std::to_string(v.ElementCount) + "]->" + std::to_string(v.IntValue);
    break;
  case cvvtSignal: line += "signal," + v.TextValue; break;
  default: break;
  }
  line += ')';
  return line;
}

std::string SVirtMashineProgram::FormatCommand(int index, const SCommand &command) const {
  return CodeListingLine(index, command, Variables, PulseNames);
}
