/*
 * Keeps the tables a compilation works with: identifier text, data entries, instructions and the
 * registered pulse commands. Names become ids, ids lead through their text to data addresses, and
 * Emit stores instructions whose operands can be such addresses, jump targets or pulse command
 * indexes. An identifier or data entry is known by its index, which stays valid until Clear
 * because entries are only added at the end. Emit also follows the run-time stack depth, which the
 * code generator checks against the limit and corrects where it drops an instruction.
 */
#include "ppl/PPLContext.h"

#include "core/MailBox.h"
#include "platform/rtl/LargeTable.h"
#include "ppl/PPLTypeRules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>

namespace pplparserspc {
namespace {

const char *SkipBlanks(const char *p, const char *end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  return p;
}

// The decimal number at the start of a text, and where it ended.
double LeadingReal(const std::string &text, const char **stop) {
  const char *begin = SkipBlanks(text.data(), text.data() + text.size());
  const char *end = text.data() + text.size();
  double v = 0.0;
  auto res = std::from_chars(begin, end, v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow gives infinity, underflow 0, as IEEE arithmetic would.
    const char *e = std::find_if(begin, res.ptr, [](char c) { return c == 'e' || c == 'E'; });
    // from_chars leaves v unchanged when out of range, so the exponent's sign decides: 1e-400
    // gives 0 and 1e400 infinity. With no exponent e equals res.ptr, and the bounds test keeps
    // e[1] from being read.
    v = (e + 1 < res.ptr && e[1] == '-') ? 0.0 : HUGE_VAL;
  } else if (res.ec != std::errc()) {
    v = 0.0;
    res.ptr = begin;
  }
  *stop = res.ptr;
  return v;
}

// Integers beyond 32 bits saturate.
int LeadingInt(const std::string &text) {
  const char *begin = SkipBlanks(text.data(), text.data() + text.size());
  const char *end = text.data() + text.size();
  long long v = 0;
  // Reading stops at the first character that is no digit, so "12.7" gives 12. The 64-bit value
  // leaves room to clamp: 3000000000 becomes 2147483647.
  auto res = std::from_chars(begin, end, v);
  if (res.ec == std::errc::result_out_of_range) v = (begin < end && *begin == '-') ? LLONG_MIN : LLONG_MAX;
  else if (res.ec != std::errc()) v = 0;
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// The letters p, n, u and m scale times only; for a frequency they count as 1, like any letter not
// listed.
double PrefixFactor(char c, bool time) {
  switch (c) {
  case 'p': return time ? 1e-12 : 1.0;
  case 'n': return time ? 1e-9 : 1.0;
  case 'u': return time ? 1e-6 : 1.0;
  case 'm': return time ? 1e-3 : 1.0;
  case 'k': return 1e3;
  case 'M': return 1e6;
  case 'G': return 1e9;
  case 'T': return 1e12;
  default: return 1.0;
  }
}

double QuantityValue(const std::string &text, bool time) {
  const char *stop = nullptr;
  double v = LeadingReal(text, &stop);
  // Only the first character after the number and its blanks matters: "2.5 us" stops at 'u' and
  // gives 2.5e-6. A bare number gets factor 1.
  stop = SkipBlanks(stop, text.data() + text.size());
  char c = stop < text.data() + text.size() ? *stop : '\0';
  return v * PrefixFactor(c, time);
}

// Run-time stack change of one instruction.
int StackEffect(int opcode, int count) {
  // A binary operation finds its left operand on the stack and the right one in A, so PUSH and ADD
  // together cancel out. PULSE takes its arguments off, one entry each. Jumps count as 0 because
  // depth follows the order of emission, not the path taken, which is why RepeatEnd adjusts it by
  // hand.
  switch (opcode) {
  case PUSH:
  case PARAL_BEGIN:
    return 1;
  case REP_START:
    return 2;
  case POP:
  case PARAL_END:
  case MOVE_AX_AX:
  case ADD:
  case SUB:
  case MUL:
  case DIV:
  case AND:
  case OR:
  case LT:
  case LE:
  case EQ:
  case NE:
  case GE:
  case GT:
    return -1;
  case REP_END:
    return -2;
  case PULSE:
    return -count;
  default:
    return 0;
  }
}

} // namespace

std::vector<std::string> SPPLContext::PulseCommandNames() const {
  std::vector<std::string> names;
  names.reserve(pulseCommands_.size());
  for (const auto &c : pulseCommands_) names.push_back(c.Name);
  return names;
}

// Compiled and the pulse commands are left alone: SCompiler::Compile sets Compiled before calling
// this, and registered commands serve later programs too.
void SPPLContext::Clear() {
  data_.clear();
  firstByName_.clear();
  Code.clear();
  identifierText_.clear();
  identifierEnds_.clear();
  SignalCount = 0;
  MaxDetectArguments = 0;
  DeclarationType = 0;
  stackDepth_ = 0;
  maxStackDepth_ = 0;
}

namespace {
// Room for `more` entries after the present ones, still growing at least geometrically so
// that many small texts compiled into one context do not reallocate each time. A new large
// table is filled in large pages: a long program's tables are tens of megabytes of fresh
// memory, and page by page its first touches would cost more than the compile.
template <class V> void ReserveMore(V &v, std::size_t more) {
  const std::size_t want = v.size() + more;
  if (want > v.capacity()) {
    // With capacity 120, 100 entries and 50 more wanted, this reserves 240 rather than 150.
    v.reserve(std::max(want, 2 * v.capacity()));
    corvane::AdviseLargeTable(v.data(), v.capacity() * sizeof(*v.data()));
  }
}
} // namespace

void SPPLContext::Reserve(std::size_t textBytes) {
  // Typical programs emit about one instruction per two bytes of text, one identifier per
  // eight (with at most two letters of names per eight bytes) and one data entry per ten; a
  // program off these rates only grows as before. What is reserved and not used costs no
  // memory: large blocks are mapped as they are first touched.
  ReserveMore(Code, textBytes / 2);
  ReserveMore(identifierEnds_, textBytes / 8);
  ReserveMore(identifierText_, textBytes / 4);
  ReserveMore(data_, textBytes / 10);
  if (firstByName_.size() + textBytes / 64 > firstByName_.bucket_count())
    firstByName_.reserve(firstByName_.size() + textBytes / 64);
}

void SPPLContext::ClearPulseCommands() { pulseCommands_.clear(); }

bool SPPLContext::AddPulseCommand(const std::string &name, int maxArguments) {
  if (static_cast<int>(pulseCommands_.size()) >= kMaxPulseCommands) {
    // Index 253 and up mean DETECT, WAIT and "unknown": a further command would compile
    // as one of those.
    GetMailBox()->Post("SCompiler", mlError,
                       "Pulse command '%s' is not registered: at most %d pulse commands can be used.",
                       name.c_str(), kMaxPulseCommands);
    return false;
  }
  pulseCommands_.push_back({name, maxArguments});
  return true;
}

// Names lie end to end in one string, with the end of each kept apart: "ab" and "c" give "abc"
// with ends 2 and 3. A repeated name gets a new id, so variables and commands must be matched by
// text, not by id.
int SPPLContext::AddIdentifier(std::string_view name) {
  identifierText_.append(name);
  identifierEnds_.push_back(identifierText_.size());
  return static_cast<int>(identifierEnds_.size()) - 1;
}

// The view points into identifierText_, so it must not be held across AddIdentifier or Clear.
std::string_view SPPLContext::IdentifierName(int id) const {
  if (id < 0 || id >= IdentifierCount()) return {};
  const auto i = static_cast<std::size_t>(id);
  const std::size_t begin = i == 0 ? 0 : identifierEnds_[i - 1];
  return std::string_view(identifierText_).substr(begin, identifierEnds_[i] - begin);
}

std::string SPPLContext::get_identity(int id) const {
  if (id < 0 || id >= IdentifierCount())
    return std::string("get_identity: wrong ID=").append(std::to_string(id)).append(" is supplied.");
  return std::string(IdentifierName(id));
}

int SPPLContext::FindVariableByName(std::string_view name) const {
  auto it = firstByName_.find(name);
  return it == firstByName_.end() ? -1 : it->second;
}

int SPPLContext::FindVariable(int id) const {
  // Without this test a bad id would be looked up as the empty name.
  if (id < 0 || id >= IdentifierCount()) return -1;
  return FindVariableByName(IdentifierName(id));
}

int SPPLContext::CommandIndex(int id) const {
  if (id < 0 || id >= IdentifierCount()) return kPulseUnknown;
  const std::string_view name = IdentifierName(id);
  for (std::size_t i = 0; i < pulseCommands_.size() && i < kMaxPulseCommands; ++i)
    if (pulseCommands_[i].Name == name) return static_cast<int>(i);
  return kPulseUnknown;
}

int SPPLContext::Append(SPPLVariable &&v) {
  const int address = static_cast<int>(data_.size());
  // try_emplace keeps an existing entry, so a repeated name gets its own address while lookups go
  // on finding the first. It must run before v is moved from.
  firstByName_.try_emplace(v.Name, address);
  data_.push_back(std::move(v));
  return address;
}

int SPPLContext::AddNamedVariable(const std::string &name, int typeWord) {
  SPPLVariable v(typeWord, name);
  if (TypeOf(typeWord) == cvvtSignal) {
    v.TextValue = name;
    v.RealValue = 1.0;
  }
  return Append(std::move(v));
}

int SPPLContext::AddVariable(int id, int typeWord) { return AddNamedVariable(get_identity(id), typeWord); }

int SPPLContext::AddTypedVariable(const std::string &name, int typeWord, double x) {
  SPPLVariable v(typeWord, name);
  v.SetReal(x);
  return Append(std::move(v));
}

int SPPLContext::AddConstant(const std::string &name, int typeWord, const std::string &text) {
  SPPLVariable v(typeWord, name);
  const char *stop = nullptr;
  switch (TypeOf(typeWord)) {
  case vtReal:
    v.RealValue = LeadingReal(text, &stop);
    break;
  case vtInt:
    v.IntValue = LeadingInt(text);
    break;
  case vtTime:
    v.RealValue = QuantityValue(text, true);
    break;
  case cvvtFreq:
    v.RealValue = QuantityValue(text, false);
    break;
  case cvvtPhase:
    v.RealValue = LeadingReal(text, &stop);
    break;
  case vtString:
    v.TextValue = text;
    break;
  default:
    break;
  }
  return Append(std::move(v));
}

int SPPLContext::NewArray(int count) {
  SPPLVariable v(cvvtArrayPtr, "Array");
  v.ElementCount = count;
  // The header itself takes address DataSize(), so the elements start one later and must be
  // appended directly after it. A header at 10 with three elements has IntValue 11 and elements 11
  // to 13.
  v.IntValue = DataSize() + 1;
  return Append(std::move(v));
}

int SPPLContext::NewElement(int position, int typeWord) {
  SPPLVariable v(typeWord, std::string("E").append(std::to_string(position + 1)));
  v.ElementCount = position;
  return Append(std::move(v));
}

int SPPLContext::BindArray(int id, int arrayAddress) {
  SPPLVariable v(cvvtArrayPtr | vfAssigned, get_identity(id));
  // No element is copied: the named header points at the elements of the unnamed one, so it need
  // not stand before them.
  if (arrayAddress >= 0 && arrayAddress < DataSize()) {
    v.ElementCount = data_[static_cast<std::size_t>(arrayAddress)].ElementCount;
    v.IntValue = data_[static_cast<std::size_t>(arrayAddress)].IntValue;
  }
  return Append(std::move(v));
}

bool SPPLContext::Emit(int opcode, int operand, int count) {
  // Operand and count stay 0 for opcodes that do not use them. A refused PULSE returns before
  // anything is stored, leaving both code and stack depth as they were.
  SCommand c(opcode, 0, 0);
  if (TakesAddress(opcode) || opcode == MOVE_A_VAL || TakesJumpTarget(opcode)) {
    c.Operand = operand;
  } else if (opcode == PULSE) {
    if (operand == kPulseWait) {
      if (count > 1) return false;
    } else if (operand != kPulseDetect) {
      if (operand < 0 || operand >= static_cast<int>(pulseCommands_.size()) ||
          count > pulseCommands_[static_cast<std::size_t>(operand)].MaxArguments)
        return false;
    }
    c.Operand = operand;
    c.Count = count;
  }
  Code.push_back(c);
  SetStackDepth(stackDepth_ + StackEffect(opcode, c.Count));
  return true;
}

void SPPLContext::SetStackDepth(int depth) {
  // The depth may be lowered by callers, but the maximum only grows until Clear.
  stackDepth_ = depth;
  maxStackDepth_ = std::max(maxStackDepth_, depth);
}

int SPPLContext::ResultType(int leftType, int opcode, int rightType) {
  return ResultTypeOf(leftType, opcode, rightType);
}

std::string SPPLContext::ExpressionText(int leftType, int opcode, int rightType) {
  return std::string(TypeEnumName(leftType)) + " " + OpcodeName(opcode) + " " + TypeEnumName(rightType);
}

void SPPLContext::NumberSignals() {
  SignalCount = 0;
  // Numbers follow data order and skip other entries: a signal, an int and a signal give 0 and 1.
  for (auto &v : data_)
    if (v.TypeWord & vfSignal) v.IntValue = SignalCount++;
  // A program that declares no signal gets one named "a" with number 0, unless that name is
  // already in use; then the count stays 0.
  if (SignalCount == 0 && !HasVariable("a")) {
    int address = AddNamedVariable("a", cvvtSignal | vfSignal);
    data_[static_cast<std::size_t>(address)].IntValue = 0;
    SignalCount = 1;
  }
}

} // namespace pplparserspc
