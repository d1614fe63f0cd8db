#include "engine/PulseProgramInterpreter.h"

#include "core/CVException.h"
#include "core/MailBox.h"
#include "devices/Spectrometer.h"
#include "experiment/Experiment.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Thread.h"
#include "ppl/PPLListing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

using namespace pplparserspc;

namespace {
constexpr double kTwoPi = 6.283185307179586;
// The end of a hardware repeat lies just before the time the repeats reach.
constexpr double kRepeatEndGap = 1e-12;
constexpr double kScopeLength = 1e-7;
constexpr uint8_t kNoCommand = 255;

[[noreturn]] void UndefinedResult() { throw Exception("PPL RT error: undefined ALU result."); }

using SValueStack = std::array<SPPLVariable, kInterpreterStackSize>;

// The value stack is kept per thread from one call to the next: building and dropping its
// entries (two strings each) took longer than running a short program once per point. Only
// entries below the stack pointer are ever read, and every push writes a whole entry. A call
// made while the thread's stack is in use gets a stack of its own.
thread_local std::unique_ptr<SValueStack> tKeptStack;

struct SStackLease {
  std::unique_ptr<SValueStack> held;
  SStackLease() : held(std::move(tKeptStack)) {
    if (!held)
      held = std::make_unique<SValueStack>();
  }
  ~SStackLease() { tKeptStack = std::move(held); }
  SStackLease(const SStackLease &) = delete;
  SStackLease &operator=(const SStackLease &) = delete;
};

// The machine's state for one call.
struct SMachine {
  SSpectrometer &spec;
  SExperiment &experiment;
  SVirtMashineProgram &program;
  std::vector<SPPLVariable> &data;
  std::vector<SDetect> &detects;

  SMachine(SSpectrometer &s, SExperiment &e, std::vector<SDetect> &d, SValueStack &st)
      : spec(s), experiment(e), program(e.GetProgram()), data(program.Variables), detects(d),
        stack(st) {}

  SValueStack &stack;
  SPPLVariable A;
  int sp = 0;
  int index = 0; // instruction being executed
  double time = 0;
  double timeZero = 0;
  double reference = 0;
  int scopeCounter = 0;
  double scopeTime = 0;

  void Trace() const {
    const SCommand &c = program.Code[static_cast<std::size_t>(index)];
    GetMailBox()->Post("Interpreter", mlNotice, "%-3i: %s A:%s stk:%d", index,
                       InstructionText(c, data, program.PulseNames).c_str(),
                       A.Describe().c_str(), sp);
  }
  // Entries the instruction needs on the stack, resp. room for the entries it pushes.
  void Need(int n) const {
    if (n < 0 || sp < n)
      throw CVException("VM error: stack underflow at instruction " + std::to_string(index) +
                        ".");
  }
  void Room(int n) const {
    if (sp + n > kInterpreterStackSize)
      throw CVException("VM error: stack overflow at instruction " + std::to_string(index) +
                        " (more than " + std::to_string(kInterpreterStackSize) +
                        " entries).");
  }
  SPPLVariable &Top() { return stack[static_cast<std::size_t>(sp - 1)]; }
  // A fresh entry for a saved time or count (checked for room by the caller).
  SPPLVariable &PushBlank() {
    SPPLVariable &e = stack[static_cast<std::size_t>(sp++)];
    e = SPPLVariable();
    return e;
  }
  template <class Op> void Binary(Op op) {
    Need(1);
    op(A, Top());
    --sp;
    if (A.TypeWord == 0)
      UndefinedResult();
  }
  void Unary(int delta) {
    SPPLVariable one;
    one.SetInt(vtInt, delta);
    A.Add(one);
    if (A.TypeWord == 0)
      UndefinedResult();
  }
  void Pulse(const SCommand &c);
  void FillDetects(const SCommand &c, const SPPLVariable *args);
  void Run(const TThread *thread);
  void Complete();
};

void SMachine::FillDetects(const SCommand &c, const SPPLVariable *args) {
  const double since = time - timeZero;
  for (std::size_t i = 0; i < detects.size(); ++i) {
    SDetect &d = detects[i];
    if (static_cast<int>(i) >= c.Count) {
      d.variableIndex = -1;
      continue;
    }
    const SPPLVariable &a = args[i];
    if (a.Type() != cvvtSignal)
      throw Exception("PPL RT error: detect command received non-signal argument");
    d.weight = a.AsReal();
    d.variableIndex = program.FindName(a.Text().c_str());
    d.timeSinceZero = since;
    d.phase = since * reference * kTwoPi;
  }
}

void SMachine::Pulse(const SCommand &c) {
  Need(c.Count);
  const bool counts = c.Operand < kPulseWait && scopeCounter <= experiment.scopePosition;
  if (counts && experiment.scopeOnStart) {
    scopeTime = time;
    ++scopeCounter;
  }
  const SPPLVariable *args = stack.data() + (sp - c.Count);
  if (c.Operand == kPulseDetect)
    FillDetects(c, args);
  ExecutePulseCommand(spec, c, args, time, data);
  sp -= c.Count;
  if (counts && !experiment.scopeOnStart) {
    scopeTime = time;
    ++scopeCounter;
  }
}

void SMachine::Run(const TThread *thread) {
  const std::vector<SCommand> &code = program.Code;
  const std::size_t end = code.size();
  std::size_t pc = 0;
  int sinceCheck = 0;
  auto jump = [&](int target) {
    if (target < 0 || static_cast<std::size_t>(target) > end)
      throw CVException("VM error: jump outside the program at instruction " +
                        std::to_string(index) + ".");
    pc = static_cast<std::size_t>(target);
  };
  while (pc < end) {
    if (++sinceCheck >= kTerminateCheckInterval) {
      sinceCheck = 0;
      if (thread && thread->Terminated())
        throw CVException("PPL RT error: the program was stopped.");
    }
    index = static_cast<int>(pc);
    const SCommand &c = code[pc++];
    switch (c.Code) {
    case NOP: break;
    case INC: Unary(1); break;
    case DEC: Unary(-1); break;
    case ADD: Binary([](SPPLVariable &a, const SPPLVariable &l) { a.Add(l); }); break;
    case SUB: Binary([](SPPLVariable &a, const SPPLVariable &l) { a.Sub(l); }); break;
    case MUL: Binary([](SPPLVariable &a, const SPPLVariable &l) { a.Mul(l); }); break;
    case DIV: Binary([](SPPLVariable &a, const SPPLVariable &l) { a.Div(l); }); break;
    case PRINT: GetMailBox()->Post("PPL", mlNotice, "RegA=%s", A.Describe().c_str()); break;
    case NEG:
      A.Negate();
      if (A.TypeWord == 0)
        UndefinedResult();
      break;
    case AND: Binary([](SPPLVariable &a, const SPPLVariable &l) { a.And(l); }); break;
    case OR: Binary([](SPPLVariable &a, const SPPLVariable &l) { a.Or(l); }); break;
    case LT: Binary([](SPPLVariable &a, const SPPLVariable &l) { a.Less(l); }); break;
    case LE: Binary([](SPPLVariable &a, const SPPLVariable &l) { a.LessEqual(l); }); break;
    case EQ: Binary([](SPPLVariable &a, const SPPLVariable &l) { a.Equal(l); }); break;
    case NE: Binary([](SPPLVariable &a, const SPPLVariable &l) { a.NotEqual(l); }); break;
    case GE: Binary([](SPPLVariable &a, const SPPLVariable &l) { a.GreaterEqual(l); }); break;
    case GT: Binary([](SPPLVariable &a, const SPPLVariable &l) { a.Greater(l); }); break;
    case NOT:
      A.Not();
      if (A.TypeWord == 0)
        UndefinedResult();
      break;
    case MOVE_A_VAL:
      A = SPPLVariable();
      A.SetInt(vtInt, c.Operand);
      break;
    case MOVE_A_ADDR:
      if (static_cast<uint32_t>(c.Operand) >= data.size())
        throw CVException("VM error: Wrong address.");
      A = data[static_cast<std::size_t>(c.Operand)];
      break;
    case MOVE_ADDR_A:
      if (static_cast<uint32_t>(c.Operand) >= data.size()) {
        Trace();
        throw CVException("VM error: Wrong address.");
      }
      data[static_cast<std::size_t>(c.Operand)].Assign(A);
      break;
    case MOVE_AX_AX: {
      Need(1);
      const int64_t k = static_cast<int64_t>(Top().AsInt()) - 1;
      --sp;
      if (static_cast<uint32_t>(c.Operand) >= data.size()) {
        Trace();
        throw CVException("VM error: Wrong address.");
      }
      const SPPLVariable &base = data[static_cast<std::size_t>(c.Operand)];
      const int64_t target = static_cast<int64_t>(base.AsInt()) + k;
      if (k < 0 || k >= base.ElementCount || target < 0 ||
          static_cast<uint64_t>(target) >= data.size()) {
        Trace();
        throw CVException("VM error: Element " + std::to_string(k + 1) +
                          " not present in array " + base.Name);
      }
      A = data[static_cast<std::size_t>(target)];
      break;
    }
    case PUSH:
      Room(1);
      stack[static_cast<std::size_t>(sp++)] = A;
      break;
    case POP:
      Need(1);
      A = Top();
      --sp;
      break;
    case JZ:
      if (!A.IsTrue())
        jump(c.Operand);
      break;
    case JNZ:
      if (A.IsTrue())
        jump(c.Operand);
      break;
    case JP: jump(c.Operand); break;
    case PARAL_BEGIN:
      Room(1);
      PushBlank().RealValue = time;
      break;
    case PARAL_END:
      Need(1);
      time = Top().RealValue;
      --sp;
      break;
    case PULSE: Pulse(c); break;
    case REP_START:
      Room(2);
      PushBlank().RealValue = time;
      PushBlank().IntValue = A.AsInt();
      spec.AddSequenceEvent(-2000, time, A.AsReal());
      break;
    case REP_END: {
      Need(2);
      const int n = Top().IntValue;
      --sp;
      const double t0 = Top().RealValue;
      --sp;
      if (n < 1)
        throw CVException("PPL RT error: hardware repeat count " + std::to_string(n) +
                          " is below 1.");
      const double body = time - t0;
      spec.AddSequenceEvent(-2001, time, n);
      time += (n - 1) * body;
      spec.AddSequenceEvent(-2002, time - kRepeatEndGap, 0);
      break;
    }
    case TIME_ZERO:
      spec.AddSequenceEvent(-2003, time, 0);
      timeZero = time;
      break;
    case REFERENCE: reference = A.AsReal(); break;
    case ROUND: {
      const int v = A.AsInt();
      A.TypeWord = vtInt;
      A.IntValue = v;
      break;
    }
    default:
      throw CVException("VM error: idxCmd = " + std::to_string(index) + " code" +
                        OpcodeName(c.Code));
    }
  }
}

void SMachine::Complete() {
  if (const uint8_t scope = spec.CommandIndex("scope"); scope != kNoCommand)
    spec.AddPulseCommand(0, scope, scopeTime, kScopeLength, nullptr, 0);
  const long double length = spec.SequenceSpan();
  const long double rep = spec.GetRepTime();
  if (rep < length)
    throw CVException("Sequence length is longer than the repetition time.");
  long double eosDuration = 0;
  if (const uint8_t eos = spec.CommandIndex("eos"); eos != kNoCommand) {
    const long double d = spec.CommandDuration(eos);
    if (rep < d + length)
      throw CVException("Sequence length is longer than the repetition time.");
    spec.AddPulseCommand(0, eos, spec.EosPosition == 0 ? length : rep - d, 0, nullptr, 0);
    eosDuration = d;
  }
  const uint8_t reptime = spec.CommandIndex("reptime");
  if (reptime == kNoCommand || spec.RepTimePosition == 2)
    return;
  const long double gap = rep - eosDuration - length;
  if (spec.RepTimePosition == 0) {
    spec.AddPulseCommand(-1, reptime, -gap, 0, nullptr, 0);
    spec.ShiftEvents(gap);
  } else if (spec.EosPosition == 0) {
    spec.AddPulseCommand(-1, reptime, length + eosDuration, rep - length, nullptr, 0);
  } else {
    spec.AddPulseCommand(-1, reptime, length, rep - eosDuration - length, nullptr, 0);
  }
}
} // namespace

void PulseProgramInterpreter(SSpectrometer &spectrometer, SExperiment &experiment,
                             std::vector<SDetect> &detects, const TThread *thread) {
  SExperimentLock experimentLock(experiment);
  std::lock_guard<TCriticalSection> pulseLock(spectrometer.PulseCS);
  spectrometer.ResetShapeStates();
  SStackLease stack;
  SMachine m(spectrometer, experiment, detects, *stack.held);
  if (const uint8_t bos = spectrometer.CommandIndex("bos"); bos != kNoCommand) {
    spectrometer.AddPulseCommand(0, bos, 0, 0, nullptr, 0);
    m.time += static_cast<double>(spectrometer.CommandDuration(bos));
  }
  m.Run(thread);
  m.Complete();
}

void ExecutePulseCommand(SSpectrometer &spectrometer, const SCommand &instruction,
                         const SPPLVariable *arguments, double &time,
                         std::vector<SPPLVariable> &data) {
  const int count = std::max(instruction.Count, 0);
  switch (instruction.Operand) {
  case kPulseDetect: {
    const uint8_t detect = spectrometer.CommandIndex("detect");
    if (detect == kNoCommand)
      throw CVException(
          "VM error: Data acquisition command ('detect') is not defined in pulse configuration.");
    spectrometer.AddPulseCommand(0, detect, time, 0, nullptr, 0);
    return;
  }
  case kPulseWait:
    if (count > 0)
      time += arguments[0].RealValue;
    return;
  case kPulseUnknown: throw CVException("VM error: Undefned pulse command.");
  default: break;
  }
  const int command = instruction.Operand;
  const double length = count > 0 ? arguments[0].RealValue : 0.0;
  // The states of the pulse's patterns; a pulse rarely has more than a few.
  constexpr int kLocalStates = 16;
  std::array<int32_t, kLocalStates> localStates{};
  std::vector<int32_t> moreStates;
  const int stateCount = std::max(count - 1, 0);
  if (stateCount > kLocalStates)
    moreStates.resize(static_cast<std::size_t>(stateCount));
  int32_t *const states = stateCount > kLocalStates ? moreStates.data() : localStates.data();
  const int patterns =
      command >= 0 && command < static_cast<int>(spectrometer.Commands.size())
          ? static_cast<int>(spectrometer.Commands[static_cast<std::size_t>(command)].Patterns.size())
          : 0;
  for (int j = 1; j < count; ++j) {
    const SPPLVariable &a = arguments[j];
    int32_t &state = states[j - 1];
    if (a.Type() != cvvtArrayPtr) {
      state = a.AsInt();
      continue;
    }
    // An array defines a shape on the fly: its elements are the parameters of a new
    // run-time shape state, the first one also naming the user-data pair.
    if (j - 1 >= patterns) {
      state = -1;
      continue;
    }
    state = spectrometer.AllocateShapeState(command, j - 1);
    const int64_t first = a.AsInt();
    const int n = std::max(a.ElementCount, 0);
    auto element = [&](int m) -> const SPPLVariable * {
      const int64_t at = first + m;
      return at >= 0 && static_cast<uint64_t>(at) < data.size()
                 ? &data[static_cast<std::size_t>(at)]
                 : nullptr;
    };
    const SPPLVariable *e0 = n > 0 ? element(0) : nullptr;
    SPulseEventShape *record =
        spectrometer.GetShape(command, j - 1, state, e0 ? e0->AsInt() : 0);
    if (!record)
      continue;
    for (int m = 0; m < std::min(6, n); ++m)
      if (const SPPLVariable *e = element(m))
        record->Pars[m] = e->AsReal();
  }
  if (!spectrometer.AddPulseCommand(0, command, time, length, states, stateCount))
    throw CVException("VM error: pulse creation is failed.");
  time += length;
}
