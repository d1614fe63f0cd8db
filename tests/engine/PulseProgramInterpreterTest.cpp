// The pulse-program interpreter: compiled programs into channel events, special events and
// detection records, the fixed commands that complete a sequence, and its run-time errors.
#include "core/CVException.h"
#include "devices/DeviceTimeBase.h"
#include "engine/DemonThread.h"
#include "engine/PulseProgramInterpreter.h"
#include "experiment/Experiment.h"
#include "platform/rtl/Thread.h"
#include "ppl/Compiler.h"
#include "tests/devices/PulseFixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace pplparserspc;

namespace {

// Holds what one interpreter run needs: the spectrometer with its pulse commands, the experiment
// with its program, and the detection records. A test first adds commands to s, then calls Compile
// or fills the program by hand, then calls Run and reads the events back by command name. The time
// scale is declared first, so it is built before the spectrometer and destroyed after it.
struct Rig {
  SDeviceTimeScale scale{0.001};
  ThreadLog log;
  SSpectrometer s;
  SExperiment e;
  std::vector<SDetect> detects;

  // The default of 1 ms is far longer than the sequences built here, so the check of sequence
  // length against repetition time stays out of the way unless a test sets its own value, in
  // seconds.
  Rig() { SetRepTime(1e-3); }
  void SetRepTime(double t) { s.SetDeviceValue(-2, -7, t, 0, nullptr); }
  // Compiles against the spectrometer's commands, in their order.
  void Compile(std::vector<std::string> text) {
    // A compiled pulse refers to its command by position in s.Commands, so the compiler has to be
    // given the same commands in the same order. Commands must therefore be added before this
    // call.
    SCompiler compiler;
    for (const auto &c : s.Commands)
      compiler.AddPulseCommand(c.Name, c.ArgumentCount());
    e.programText = std::move(text);
    // The log is collected before the check so that a failed compile prints the compiler's
    // messages. ASSERT_TRUE can only be used in a function returning void, so Compile hands no
    // result back.
    const bool compiled = compiler.Compile(e);
    std::string lines;
    for (const auto &l : log.Lines())
      lines += l + "\n";
    ASSERT_TRUE(compiled) << lines;
  }
  void Run() { PulseProgramInterpreter(s, e, detects); }
  std::vector<SChannelEvent> &Events(const std::string &command) {
    return ChannelOf(s, s.CommandIndex(command)).Events;
  }
  // (start, end) of the only pulse of a command, in ns.
  std::pair<double, double> Pulse(const std::string &command) {
    // A single pulse leaves two events, its start and its end. With another count the helper
    // records a failure and returns {-1, -1} instead of indexing past the vector. Event times are
    // in seconds, so 1.1e-6 comes back as 1100.
    const auto &ev = Events(command);
    EXPECT_EQ(ev.size(), 2u) << command;
    if (ev.size() != 2)
      return {-1, -1};
    return {static_cast<double>(ev[0].Time * 1e9L), static_cast<double>(ev[1].Time * 1e9L)};
  }
};

// Both bounds are compared in ns with a tolerance of 1e-6 ns, which is a femtosecond, so an offset
// of one picosecond would still be noticed.
void ExpectPulse(std::pair<double, double> got, double start, double end, const char *what) {
  EXPECT_NEAR(got.first, start, 1e-6) << what;
  EXPECT_NEAR(got.second, end, 1e-6) << what;
}

} // namespace

TEST(PulseProgramInterpreter, HardwareRepeatGivesItsThreeSpecialEvents) {
  Rig r;
  AddPlainCommand(r.s, "p");
  AddPlainCommand(r.s, "detect");
  r.Compile({"WAIT 2us", "HREPEAT 3", "p 1us", "END"});
  r.Run();
  // The wait puts the start of the repeat at 2 us. One pass of the body takes 1 us, so the second
  // event falls at 3 us. Three passes end at 2 + 3 * 1 = 5 us, and the last event lies one
  // picosecond before that.
  ASSERT_EQ(r.s.ChannelEvents.size(), 3u);
  const struct {
    int32_t code;
    long double time;
    uint32_t value;
  } expected[] = {{-2000, 2e-6L, 3}, {-2001, 3e-6L, 3}, {-2002, 5e-6L - 1e-12L, 0}};
  for (int i = 0; i < 3; ++i) {
    const SChannelEvent &ev = r.s.ChannelEvents[static_cast<std::size_t>(i)];
    EXPECT_EQ(ev.Tag, expected[i].code);
    // The tolerance is far below the picosecond taken off the last event, so leaving out that
    // offset would fail here.
    EXPECT_NEAR(static_cast<double>(ev.Time), static_cast<double>(expected[i].time), 1e-20);
    // The state word combines the ceSpecial flag with the repeat count, which is 3 for the first
    // two events and 0 for the closing one.
    EXPECT_EQ(static_cast<uint32_t>(ev.State), expected[i].value | ceSpecial);
  }
  // The body ran once as channel events.
  ExpectPulse(r.Pulse("p"), 2000, 3000, "p");
}

TEST(PulseProgramInterpreter, DetectFillsItsRecordsWithoutAdvancingTime) {
  Rig r;
  AddPlainCommand(r.s, "p");
  AddPlainCommand(r.s, "detect", ckUp, 10e-9L);
  r.Compile({"SIGNAL s", "SIGNAL q", "WAIT 1us", "TIMEZERO", "REFERENCE 1MHz",
             "WAIT 250ns", "DETECT s, q", "p 100ns"});
  SVirtMashineProgram &prog = r.e.GetProgram();
  // The names are put in the opposite order to the DETECT arguments, and after Compile, so that
  // the indices show a lookup by name: s, the first argument, must get index 1 and q index 0.
  prog.SignalNames = {"q", "s"};
  for (auto &v : prog.Variables)
    if (v.Name == "s")
      v.RealValue = 0.5;
  // Three slots for two arguments leave the last one unused. Its weight is preset to 7 to show
  // whether the run overwrites it.
  r.detects.assign(3, SDetect{});
  r.detects[2].weight = 7;
  r.Run();
  EXPECT_DOUBLE_EQ(r.detects[0].weight, 0.5);
  EXPECT_EQ(r.detects[0].variableIndex, 1);
  EXPECT_EQ(r.detects[1].variableIndex, 0);
  for (int i = 0; i < 2; ++i) {
    // TIMEZERO and REFERENCE both stand at 1 us and DETECT at 1.25 us, so 250 ns have passed since
    // either. At 1 MHz that is a quarter turn, a phase of about 1.5708 rad.
    EXPECT_NEAR(r.detects[i].timeSinceZero, 250e-9, 1e-18) << i;
    EXPECT_NEAR(r.detects[i].phase, 250e-9 * 1e6 * 6.283185307179586, 1e-12) << i;
  }
  // A slot without an argument loses its stream and keeps the rest.
  EXPECT_EQ(r.detects[2].variableIndex, -1);
  EXPECT_DOUBLE_EQ(r.detects[2].weight, 7);
  // DETECT placed "detect" at 1.25 us and the next pulse starts there too; the sequence
  // then moved to begin at 0.
  ExpectPulse(r.Pulse("detect"), 0, 10, "detect");
  ExpectPulse(r.Pulse("p"), 0, 100, "p");
}

TEST(PulseProgramInterpreter, FixedCommandsCompleteTheSequenceInEachPlacement) {
  struct Case {
    const char *what;
    // A repPosition of 1 puts the idle part of the period after the program, 0 before it. An
    // eosPosition of 0 puts eos directly after the program, 1 against the end of the period.
    int32_t repPosition, eosPosition;
    int32_t reptimeKind;
    // In the first case the gap of 10 - 1.1 = 8.9 us is laid after eos, so reptime runs from 1300
    // to 1300 + 8900 = 10200 ns. In the second, eos takes the last 200 ns of the period, from
    // 9800, and reptime fills 1100 to 9800. In the third the program is shifted by 8700 ns, which
    // moves bos to 8700 and p to 8800.
    std::pair<double, double> bos, p, scope, eos, reptime; // ns
  };
  // bos is 100 ns long, eos 200 ns, the repetition time 10 us; the program is one 1 us
  // pulse, so the sequence is 1.1 us long.
  const std::vector<Case> cases = {
      {"RepTime End, eos Begin", 1, 0, ckExact, {0, 100}, {100, 1100}, {100, 200},
       {1100, 1300}, {1300, 10200}},
      {"RepTime End, eos End", 1, 1, ckExact, {0, 100}, {100, 1100}, {100, 200},
       {9800, 10000}, {1100, 9800}},
      // The gap before the program is 10 - 1.1 - 0.2 us; the reptime pulse starts at 0.
      {"RepTime Begin, eos Begin", 0, 0, ckUp, {8700, 8800}, {8800, 9800}, {8800, 8900},
       {9800, 10000}, {0, 50}},
  };
  for (const auto &c : cases) {
    Rig r;
    AddPlainCommand(r.s, "bos", ckUp, 100e-9L);
    AddPlainCommand(r.s, "scope");
    AddPlainCommand(r.s, "eos", ckUp, 200e-9L);
    // A ckExact reptime is given no length because it stretches over the gap, while a ckUp one
    // keeps its own 50 ns whatever the gap is.
    AddPlainCommand(r.s, "reptime", c.reptimeKind, c.reptimeKind == ckUp ? 50e-9L : 0);
    AddPlainCommand(r.s, "p");
    r.s.RepTimePosition = c.repPosition;
    r.s.EosPosition = c.eosPosition;
    r.SetRepTime(10e-6);
    r.Compile({"p 1us"});
    r.Run();
    ExpectPulse(r.Pulse("bos"), c.bos.first, c.bos.second, c.what);
    ExpectPulse(r.Pulse("p"), c.p.first, c.p.second, c.what);
    ExpectPulse(r.Pulse("scope"), c.scope.first, c.scope.second, c.what);
    ExpectPulse(r.Pulse("eos"), c.eos.first, c.eos.second, c.what);
    ExpectPulse(r.Pulse("reptime"), c.reptime.first, c.reptime.second, c.what);
    EXPECT_EQ(r.Events("reptime")[0].Tag, -1) << c.what;
  }
}

TEST(PulseProgramInterpreter, RepetitionTimeEqualToTheSequencePassesOnePicosecondLessFails) {
  // The limit is inclusive: a 1 us sequence fits a repetition time of exactly 1 us. The flag is
  // tested on both paths, so a missing exception fails the test as much as an unexpected one.
  for (const auto &[rep, passes] : {std::pair{1e-6, true}, std::pair{1e-6 - 1e-12, false}}) {
    Rig r;
    AddPlainCommand(r.s, "p");
    r.SetRepTime(rep);
    r.Compile({"p 1us"});
    try {
      r.Run();
      EXPECT_TRUE(passes) << rep;
    } catch (const CVException &e) {
      EXPECT_FALSE(passes) << rep;
      EXPECT_STREQ(e.what(), "Sequence length is longer than the repetition time.");
    }
  }
}

TEST(PulseProgramInterpreter, RunTimeFailuresEndTheRunWithTheirMessage) {
  // These programs are written as raw instructions without the compiler, so their variables are
  // built by hand too.
  auto var = [](int type, int i, const std::string &name = "") {
    SPPLVariable v(type, name);
    v.IntValue = i;
    return v;
  };
  auto sig = [](const std::string &name) {
    SPPLVariable v(cvvtSignal | vfSignal, name);
    v.TextValue = name;
    return v;
  };
  // For an array, IntValue is the index of the variable holding its first element. Elements count
  // from 1, so arr covers variables 2 and 3 (values 10 and 20), and both element 0 and element 3
  // are out of range.
  SPPLVariable array = var(cvvtArrayPtr, 2, "arr");
  array.ElementCount = 2;
  // The instructions below address these entries by position, for example 4 for the zero divisor
  // and 7 for the text. Inserting an entry in the middle would shift the operands of the cases.
  const std::vector<SPPLVariable> data = {var(vtInt | vfAssigned, 1, "triggers"),
                                          array,
                                          var(vtInt, 10),
                                          var(vtInt, 20),
                                          var(vtInt, 0),
                                          var(vtInt, INT_MIN),
                                          var(vtInt, -1),
                                          var(vtString, 0, "text"),
                                          sig("s")};
  // One push more than the stack holds: 200 entries fit, and the push at instruction 200, counted
  // from 0, is the one that fails.
  std::vector<SCommand> deep(kInterpreterStackSize + 1, SCommand(PUSH, 0, 0));
  struct Case {
    const char *what;
    std::vector<SCommand> code;
    std::string message;
    bool plainException; // thrown as Exception, not CVException
  };
  const std::string undefined = "PPL RT error: undefined ALU result.";
  // A binary operation takes its left operand from the stack and its right one from A. "int / 0"
  // loads 10, pushes it, loads 0 and divides. INT_MIN / -1 is refused as well because its result
  // does not fit an int. For PULSE the last operand is the number of arguments expected on the
  // stack.
  const std::vector<Case> cases = {
      {"int / 0", {{MOVE_A_ADDR, 2, 0}, {PUSH, 0, 0}, {MOVE_A_ADDR, 4, 0}, {DIV, 0, 0}},
       undefined, true},
      {"INT_MIN / -1", {{MOVE_A_ADDR, 5, 0}, {PUSH, 0, 0}, {MOVE_A_ADDR, 6, 0}, {DIV, 0, 0}},
       undefined, true},
      {"a text has no negative", {{MOVE_A_ADDR, 7, 0}, {NEG, 0, 0}}, undefined, true},
      {"element 0", {{MOVE_A_VAL, 0, 0}, {PUSH, 0, 0}, {MOVE_AX_AX, 1, 0}},
       "VM error: Element 0 not present in array arr", false},
      {"element n + 1", {{MOVE_A_VAL, 3, 0}, {PUSH, 0, 0}, {MOVE_AX_AX, 1, 0}},
       "VM error: Element 3 not present in array arr", false},
      {"wrong address to read", {{MOVE_A_ADDR, 99, 0}}, "VM error: Wrong address.", false},
      {"wrong address to write", {{MOVE_ADDR_A, 99, 0}}, "VM error: Wrong address.", false},
      {"unknown opcode", {{NOP, 0, 0}, {40, 0, 0}}, "VM error: idxCmd = 1 codePULSE", false},
      {"a stack deeper than 200", deep,
       "VM error: stack overflow at instruction 200 (more than 200 entries).", false},
      {"pop of an empty stack", {{POP, 0, 0}}, "VM error: stack underflow at instruction 0.",
       false},
      {"binary operation without its left operand", {{ADD, 0, 0}},
       "VM error: stack underflow at instruction 0.", false},
      {"pulse with more arguments than the stack holds", {{PULSE, kPulseWait, 3}},
       "VM error: stack underflow at instruction 0.", false},
      {"end of a repeat never begun", {{REP_END, 0, 0}},
       "VM error: stack underflow at instruction 0.", false},
      {"HREPEAT 0", {{MOVE_A_VAL, 0, 0}, {REP_START, 0, 0}, {REP_END, 0, 0}},
       "PPL RT error: hardware repeat count 0 is below 1.", false},
      {"no \"detect\" command", {{PULSE, kPulseDetect, 0}},
       "VM error: Data acquisition command ('detect') is not defined in pulse configuration.",
       false},
      {"detect of a non-signal", {{MOVE_A_ADDR, 2, 0}, {PUSH, 0, 0}, {PULSE, kPulseDetect, 1}},
       "PPL RT error: detect command received non-signal argument", true},
      {"undefined pulse command", {{PULSE, kPulseUnknown, 0}}, "VM error: Undefned pulse command.",
       false},
      {"pulse command the configuration lost", {{PULSE, 7, 0}},
       "VM error: pulse creation is failed.", false},
      {"jump outside the code", {{JP, 50, 0}},
       "VM error: jump outside the program at instruction 0.", false},
  };
  for (const auto &c : cases) {
    Rig r;
    // Only "p" is configured, so DETECT without arguments fails on the absent "detect" command.
    // The non-signal case gets its own message with the same configuration, which shows that
    // arguments are checked before that command is looked up.
    AddPlainCommand(r.s, "p");
    SVirtMashineProgram &prog = r.e.GetProgram();
    prog.Variables = data;
    prog.Code = c.code;
    r.detects.assign(1, SDetect{});
    try {
      r.Run();
      // Reached only if the run ended normally, which no case here may do.
      ADD_FAILURE() << c.what;
    } catch (const CVException &e) {
      EXPECT_FALSE(c.plainException) << c.what;
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
    } catch (const Exception &e) {
      EXPECT_TRUE(c.plainException) << c.what;
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
    }
  }
}

TEST(PulseProgramInterpreter, AJumpToTheEndAndAStopRequest) {
  Rig r;
  SVirtMashineProgram &prog = r.e.GetProgram();
  prog.Variables = {SPPLVariable(vtInt, "triggers")};
  // The target 1 is one past the single instruction and counts as the end of the program, whereas
  // the jump to 50 in the failure cases is an error.
  prog.Code = {{JP, 1, 0}}; // to the end: a normal end
  EXPECT_NO_THROW(r.Run());
  // An endless loop ends when the experiment thread is asked to stop.
  class Idle : public TThread {
    // Nothing has to run here: the thread object only carries the stop request to the interpreter.
    void Execute() override {}
  } thread;
  // The request is made before the interpreter starts, so the loop must notice it while running.
  // The jump to itself has no other way out.
  thread.Terminate();
  prog.Code = {{JP, 0, 0}};
  try {
    PulseProgramInterpreter(r.s, r.e, r.detects, &thread);
    ADD_FAILURE();
  } catch (const CVException &e) {
    EXPECT_STREQ(e.what(), "PPL RT error: the program was stopped.");
  }
}

// Entries a call leaves on the stack are not seen by the next call on the same thread: the
// times and counts that parallel blocks and hardware repeats save are blank values.
TEST(PulseProgramInterpreter, EveryCallStartsWithBlankStackEntries) {
  Rig r;
  SVirtMashineProgram &prog = r.e.GetProgram();
  SPPLVariable text(vtString, "t");
  text.TextValue = "left over";
  SPPLVariable count(vtInt, "n");
  count.IntValue = 2;
  prog.Variables = {SPPLVariable(vtInt, "triggers"), text, count, SPPLVariable(vtReal, "x"),
                    SPPLVariable(vtReal, "y")};
  // Loads the text once and pushes it three times without popping, so the first run ends with
  // three text entries on the stack.
  prog.Code = {{MOVE_A_ADDR, 1, 0}, {PUSH, 0, 0}, {PUSH, 0, 0}, {PUSH, 0, 0}};
  r.Run();
  // PARAL_BEGIN and REP_START each push an entry, which is popped into A and stored in x and y.
  // The count of 2 is loaded first because REP_START reads it from A and refuses values below 1.
  prog.Code = {{PARAL_BEGIN, 0, 0}, {POP, 0, 0}, {MOVE_ADDR_A, 3, 0}, {MOVE_A_ADDR, 2, 0},
               {REP_START, 0, 0},   {POP, 0, 0}, {MOVE_ADDR_A, 4, 0}};
  r.Run();
  for (int i : {3, 4}) {
    const SPPLVariable &v = prog.Variables[static_cast<std::size_t>(i)];
    // x and y were declared vtReal, so a type word of 0 proves that a blank entry was stored over
    // them. A reused entry would bring back the text type and "left over".
    EXPECT_EQ(v.TypeWord, 0) << i;
    EXPECT_EQ(v.TextValue, "") << i;
  }
}

TEST(PulseProgramInterpreter, ArraysDefineShapesOnTheFly) {
  Rig r;
  SPattern shaped = MakePattern("sh", ptShape, {MakeChannel(ckExact)});
  shaped.ShapeStates.resize(1);
  shaped.ShapeStateCount = 1;
  AddCommand(r.s, "mw", {shaped});
  SVirtMashineProgram &prog = r.e.GetProgram();
  SPPLVariable array(cvvtArrayPtr, "a");
  // The three elements are variables 2 to 4, so the values 0, 0.25 and 0.75 must directly follow
  // the array in the list below.
  array.IntValue = 2;
  array.ElementCount = 3;
  SPPLVariable len(vtTime);
  len.RealValue = 1e-7;
  prog.Variables = {SPPLVariable(vtInt, "triggers"), array, SPPLVariable(vtReal),
                    SPPLVariable(vtReal), SPPLVariable(vtReal), len};
  prog.Variables[2].RealValue = 0;
  prog.Variables[3].RealValue = 0.25;
  prog.Variables[4].RealValue = 0.75;
  // Pushes the 100 ns length and then the array, the two arguments of command 0, which is "mw".
  prog.Code = {{MOVE_A_ADDR, 5, 0}, {PUSH, 0, 0}, {MOVE_A_ADDR, 1, 0}, {PUSH, 0, 0},
               {PULSE, 0, 2}};
  r.Run();
  const auto &events = r.Events("mw");
  ASSERT_EQ(events.size(), 2u);
  ASSERT_NE(events[0].Shape, nullptr);
  // The first run-time state follows the configured one.
  const SPattern &p = r.s.Commands[0].Patterns[0];
  // The event points into the pattern's own vector, so the pattern is taken by reference. A copy
  // would hold its states at other addresses and the pointer comparison would fail.
  ASSERT_EQ(p.ShapeStates.size(), 2u);
  EXPECT_EQ(events[0].Shape, &p.ShapeStates[1]);
  // Pars counts from 0, so Pars[1] and Pars[2] hold the second and third array elements.
  EXPECT_DOUBLE_EQ(events[0].Shape->Pars[1], 0.25);
  EXPECT_DOUBLE_EQ(events[0].Shape->Pars[2], 0.75);
}

TEST(DemonThreadArguments, ProgramVariablesTakeExperimentValuesByTheirType) {
  SExperiment e;
  SVirtMashineProgram &prog = e.GetProgram();
  // The name "n" appears twice to show that the search stops at the first match.
  prog.Variables = {SPPLVariable(vtInt, "n"), SPPLVariable(vtTime, "t"),
                    SPPLVariable(vtBool, "b"), SPPLVariable(vtInt, "n"),
                    SPPLVariable(vtString, "s")};
  // Values arrive as doubles and are converted to the variable's type: 2.5 becomes 3 for an
  // integer, 0.6 becomes 1 for a bool, and a time is kept as it is. An unknown name or a text
  // variable changes nothing and raises no error.
  SDemonThread::SetProgramArgument(e, "n", 2.5);
  SDemonThread::SetProgramArgument(e, "t", 3e-6);
  SDemonThread::SetProgramArgument(e, "b", 0.6);
  SDemonThread::SetProgramArgument(e, "N", 9); // names are case-sensitive
  SDemonThread::SetProgramArgument(e, "s", 1);
  EXPECT_EQ(prog.Variables[0].IntValue, 3); // floor(x + 0.5)
  EXPECT_EQ(prog.Variables[3].IntValue, 0); // only the first of a name
  EXPECT_DOUBLE_EQ(prog.Variables[1].RealValue, 3e-6);
  EXPECT_EQ(prog.Variables[2].IntValue, 1);
  EXPECT_EQ(prog.Variables[4].TextValue, "");
}
