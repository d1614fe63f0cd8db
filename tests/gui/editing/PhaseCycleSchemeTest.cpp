// The phase-cycle generator without its form: the twelve sequences against the outputs an
// independent script works out from the detection rules, cycles checked by hand, rotations,
// the channel exchange, the layout edit, the detection tables and the full scripts compiled.
#include "gui/editing/PhaseCycleScheme.h"

#include "core/TextHelpers.h"
#include "experiment/Experiment.h"
#include "ppl/Compiler.h"
#include "ppl/PulseConfig.h"
#include "tests/ppl/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

using namespace phasecycle;

namespace {

const std::string kData = std::string(CORVANE_SOURCE_DIR) + "/tests/gui/editing/data";

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Generate(int sequence, double rotate = 0, bool exchange = false,
                                  bool full = false, const std::string &layout = "0, 1, 2, 3") {
  SPhaseCycleInput in;
  in.Sequence = sequence;
  in.Rotate = rotate;
  in.Exchange = exchange;
  in.FullScript = full;
  in.Layout = layout;
  return GenerateLines(in);
}

// The line that starts with `key` (e.g. "det1 = ").
std::string Line(const std::vector<std::string> &lines, const std::string &key) {
  for (const auto &l : lines)
    if (l.rfind(key, 0) == 0)
      return l;
  return "<no " + key + ">";
}

// The golden file's format: "# name", the lines, an empty line.
std::string AllDefaultOutputs() {
  std::string out;
  for (int i = 0; i < kSequenceCount; ++i) {
    out += "# " + SequenceNames()[static_cast<std::size_t>(i)] + "\n";
    for (const auto &l : Generate(i))
      out += l + "\n";
    out += "\n";
  }
  return out;
}

} // namespace

TEST(PhaseCycle, AllSequencesMatchTheIndependentScript) {
  const std::string golden = ReadText(kData + "/phase-cycles.txt");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(AllDefaultOutputs(), golden);

  // The file is what the script prints.
  const std::string cmd =
      std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR + "/tests/interop/phase_cycles.py";
  FILE *pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string printed;
  char buf[512];
  while (fgets(buf, sizeof buf, pipe))
    printed += buf;
  ASSERT_EQ(pclose(pipe), 0) << printed;
  EXPECT_EQ(printed, golden);
}

TEST(PhaseCycle, CyclesCheckedByHand) {
  struct Case {
    int sequence;
    const char *phase1, *det1, *det2;
  } cases[] = {
      {0, "phase1 = [0, 1]", "det1 = [a, -a]", "det2 = [b, -b]"},
      {1, "phase1 = [0, 1, 2, 3]", "det1 = [a, -a, -b, b]", "det2 = [b, -b, a, -a]"},
      {2, "phase1 = [0, 0, 1, 1]", "det1 = [a, a, -a, -a]", "det2 = [b, b, -b, -b]"},
      // The inverting pulse is fixed and does not count for the detection.
      {8, "phase1 = [0, 0, 0, 0]", "det1 = [a, -a, -b, b]", "det2 = [b, -b, a, -a]"},
  };
  for (const Case &c : cases) {
    const auto lines = Generate(c.sequence);
    SCOPED_TRACE(SequenceNames()[static_cast<std::size_t>(c.sequence)]);
    EXPECT_EQ(Line(lines, "phase1 = "), c.phase1);
    EXPECT_EQ(Line(lines, "det1 = "), c.det1);
    EXPECT_EQ(Line(lines, "det2 = "), c.det2);
  }
  EXPECT_EQ(Generate(2)[1], "phase2 = [0, 1, 0, 1]");
  // Without the skeleton: the phase lines, an empty line, the two detection lines.
  EXPECT_EQ(Generate(0), (std::vector<std::string>{"phase1 = [0, 1]", "", "det1 = [a, -a]",
                                                   "det2 = [b, -b]"}));
}

TEST(PhaseCycle, TablesAndTheirExamples) {
  const std::size_t sizes[] = {0, 4, 16, 48, 56};
  for (int p = 1; p <= 4; ++p) {
    const auto &t = DetectionTable(p);
    EXPECT_EQ(t.size(), sizes[p]) << p;
    std::set<std::string> words;
    for (const auto &e : t) {
      EXPECT_EQ(e.Word.size(), static_cast<std::size_t>(p));
      words.insert(e.Word);
    }
    EXPECT_EQ(words.size(), t.size()) << "duplicate words in table " << p;
  }
  auto sign = [](int pulses, const std::string &w) {
    for (const auto &e : DetectionTable(pulses))
      if (e.Word == w)
        return e.Sign;
    return std::string("??");
  };
  EXPECT_EQ(sign(2, "xy"), "-1");
  EXPECT_EQ(sign(2, "yx"), "+i");
  EXPECT_EQ(sign(4, "yxxx"), "+i");
  EXPECT_EQ(sign(3, "xyY"), "??"); // second and third both y
  EXPECT_EQ(sign(4, "xyxx"), "??");
  EXPECT_EQ(sign(4, "yxyx"), "??");

  // A step whose word is not in the table detects as unknown; a wrong pulse count leaves the
  // lists alone.
  std::vector<int> d1{7}, d2{7};
  LookUpDetection(DetectionTable(3), 3, 48, TPhaseLists{{0}, {2}, {3}}, d1, d2);
  EXPECT_EQ(d1, std::vector<int>{0});
  EXPECT_EQ(d2, std::vector<int>{0});
  EXPECT_EQ(DetectorName(0, "a", "b"), "'?'");
  d1 = {7};
  LookUpDetection(DetectionTable(2), 2, 16, TPhaseLists{{0}}, d1, d2);
  EXPECT_EQ(d1, std::vector<int>{7});
  // Only the first `entries` entries are looked at.
  LookUpDetection(DetectionTable(1), 1, 1, TPhaseLists{{0, 1}}, d1, d2);
  EXPECT_EQ(d1, (std::vector<int>{1, 0}));
}

TEST(PhaseCycle, HyscoreWordsAllInTheTable) {
  const TPhaseLists phases = PhaseListsOf(11);
  ASSERT_EQ(phases.size(), 4u);
  std::set<std::string> table;
  for (const auto &e : DetectionTable(4))
    table.insert(e.Word);
  for (const auto &list : phases)
    EXPECT_EQ(list.size(), 32u);
  for (std::size_t s = 0; s < 32; ++s)
    EXPECT_TRUE(table.count(PhaseWord(phases, s))) << PhaseWord(phases, s);
  const auto lines = Generate(11);
  for (int n = 1; n <= 4; ++n) {
    std::vector<std::string> values;
    const std::string l = Line(lines, "phase" + std::to_string(n) + " = [");
    SplitString(l.substr(l.find('[') + 1), values, 0, ",", "");
    EXPECT_EQ(values.size(), 32u) << l;
  }
  EXPECT_EQ(Line(lines, "det1").find("'?'"), std::string::npos);
}

TEST(PhaseCycle, RotationAndExchange) {
  // Quarter turns of the detection phase.
  struct Case {
    int code, r, rotated;
  } cases[] = {{1, 1, 2},  {2, 1, -1}, {-1, 1, -2}, {-2, 1, 1},  {1, -1, -2}, {2, -1, 1},
               {-1, -1, 2}, {-2, -1, -1}, {1, 4, 1}, {-2, 4, -2}, {2, -4, 2},  {-1, -4, -1},
               {0, 1, 0},  {0, -3, 0},  {1, 2, -1}, {1, 3, -2}};
  for (const Case &c : cases)
    EXPECT_EQ(RotateCode(c.code, c.r), c.rotated) << c.code << " by " << c.r;
  EXPECT_EQ(CodeOfQuarterTurns(0.49), 1);
  EXPECT_EQ(CodeOfQuarterTurns(0.5), 2);
  EXPECT_EQ(CodeOfQuarterTurns(3.6), 1); // rounds up to a full turn

  EXPECT_EQ(Line(Generate(1, 1), "det1"), "det1 = [b, -b, a, -a]");
  EXPECT_EQ(Line(Generate(1, -1), "det1"), "det1 = [-b, b, -a, a]");
  EXPECT_EQ(Line(Generate(1, 1.9), "det1"), "det1 = [b, -b, a, -a]"); // truncated toward zero
  for (double r : {4.0, -4.0})
    EXPECT_EQ(Generate(3, r), Generate(3)) << r;

  // The exchange swaps the lists; the names stay where they are.
  const auto plain = Generate(1), swapped = Generate(1, 0, true);
  EXPECT_EQ(Line(swapped, "det1"), "det1 = [b, -b, a, -a]");
  EXPECT_EQ(Line(swapped, "det2"), "det2 = [a, -a, -b, b]");
  EXPECT_EQ(Line(plain, "det1").substr(7), Line(swapped, "det2").substr(7));
  SPhaseCycleInput named;
  named.Sequence = 0;
  named.ChannelA = "I";
  named.ChannelB = "Q";
  named.Exchange = true;
  EXPECT_EQ(Line(GenerateLines(named), "det1"), "det1 = [Q, -Q]");
}

TEST(PhaseCycle, PhaseLayoutEdit) {
  struct Case {
    const char *text;
    int values[4];
    const char *rewritten;
  } cases[] = {
      {"0, 1, 2, 3", {0, 1, 2, 3}, " 0,  1,  2,  3"},
      {" 0,  1,  2,  3", {0, 1, 2, 3}, " 0,  1,  2,  3"},
      {"3;2;1;0", {3, 2, 1, 0}, " 3,  2,  1,  0"},
      {"5", {5, 1, 2, 3}, " 5,  1,  2,  3"},
      {"", {0, 1, 2, 3}, " 0,  1,  2,  3"},
      {"-1 +7 x9 12abc", {-1, 7, 0, 12}, " -1,  7,  0,  12"},
      {"99999999999999999999, -99999999999999999999", {2147483647, -2147483647 - 1, 2, 3},
       " 2147483647,  -2147483648,  2,  3"},
  };
  for (const Case &c : cases) {
    int v[4] = {-9, -9, -9, -9};
    EXPECT_EQ(ReadPhaseLayout(c.text, v), c.rewritten) << c.text;
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(v[k], c.values[k]) << c.text << " value " << k;
  }
  SPhaseCycleInput in;
  in.Sequence = 1;
  in.Layout = "3;2;1;0";
  EXPECT_EQ(GenerateLines(in)[0], "phase1 = [3, 2, 1, 0]");
  EXPECT_EQ(in.Layout, " 3,  2,  1,  0");
  in.Layout = "5";
  EXPECT_EQ(GenerateLines(in)[0], "phase1 = [5, 1, 2, 3]");
  EXPECT_EQ(in.Layout, " 5,  1,  2,  3");
  in.Sequence = 3;
  in.Layout = "3;2;1;0";
  EXPECT_EQ(GenerateLines(in)[1],
            "phase2 = [3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0]");
}

TEST(PhaseCycle, FullScriptFID) {
  EXPECT_EQ(Generate(0, 0, false, true),
            (std::vector<std::string>{"%% FID", "time t90", "int ph", "signal a,b", "",
                                      "phase1 = [0, 1]", "", "det1 = [a, -a]", "det2 = [b, -b]",
                                      "", "mwpulse t90, phase1(ph)",
                                      "detect det1(ph), det2(ph)"}));
}

TEST(PhaseCycle, BadSequenceThrows) {
  EXPECT_THROW(Generate(-1), std::out_of_range);
  EXPECT_THROW(Generate(kSequenceCount), std::out_of_range);
}

// Every full script compiles against a pulse configuration with the commands it uses.
TEST(PhaseCycle, FullScriptsCompile) {
  LogCapture log;
  SPulseConfig config;
  config.Load(kData, kData, "phase-cycle.cfp");
  ASSERT_EQ(config.Commands.size(), 2u);
  SCompiler compiler;
  for (const SPulseCommand &c : config.Commands)
    ASSERT_TRUE(compiler.AddPulseCommand(c.GetName(), c.ArgumentCount())) << c.GetName();
  for (int i = 0; i < kSequenceCount; ++i) {
    SCOPED_TRACE(SequenceNames()[static_cast<std::size_t>(i)]);
    log.Clear();
    SExperiment e;
    e.programText = Generate(i, 0, false, true);
    const bool ok = compiler.Compile(e);
    std::string messages;
    for (const auto &m : log.Lines())
      messages += m.Text + "\n";
    EXPECT_TRUE(ok) << messages;
    EXPECT_TRUE(e.programCompiled);
  }
  // The check has teeth: a command the configuration does not declare fails.
  SExperiment bad;
  bad.programText = Generate(0, 0, false, true);
  bad.programText[10] = "xpulse t90, phase1(ph)";
  EXPECT_FALSE(compiler.Compile(bad));
}
