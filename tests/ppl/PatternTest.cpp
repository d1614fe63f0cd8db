#include "ppl/MatlabService.h"
#include "ppl/Pattern.h"

#include "core/IniFileEx.h"
#include "LogCapture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace consoleparserspc;

namespace {

// Reads section "cmd/p" of a one-pattern file.
SPattern ReadPattern(const std::string &body, const std::string &folder = "") {
  TempFolder t;
  t.Write("p.cfp", "[cmd/p]\n" + body);
  SPattern p;
  p.Read(t.File("p.cfp"), folder.empty() ? t.Path() : folder, "cmd/p");
  return p;
}

std::vector<bool> Bits(std::initializer_list<int> b) {
  std::vector<bool> v;
  for (int x : b)
    v.push_back(x != 0);
  return v;
}

TEST(PatternRead, ChannelListsWithMissingEntries) {
  SPattern p = ReadPattern("channels = a, b, c\nleads = 1 ms\ndutycycle = 50 %, 50, 20 %\n"
                           "type = connect, up_down, bogus\nconnectspace = 2 us\n");
  EXPECT_EQ(p.Name, "p");
  ASSERT_EQ(p.Channels.size(), 3u);
  EXPECT_EQ(p.Channels[0].Name, "1@p@cmd");
  EXPECT_EQ(p.Channels[2].Name, "3@p@cmd");
  EXPECT_EQ(p.Channels[1].HardChannelText, "b");
  EXPECT_DOUBLE_EQ(static_cast<double>(p.Channels[0].Lead), 1e-3);
  EXPECT_EQ(p.Channels[1].Lead, 0);
  EXPECT_EQ(p.Channels[2].Lead, 0);
  EXPECT_DOUBLE_EQ(p.Channels[0].DutyCycleLimit, 50);
  EXPECT_DOUBLE_EQ(p.Channels[1].DutyCycleLimit, 100); // a bare 50 is not a percentage
  EXPECT_DOUBLE_EQ(p.Channels[2].DutyCycleLimit, 20);
  EXPECT_EQ(p.Channels[0].Kind, ckConnect);
  EXPECT_EQ(p.Channels[1].Kind, ckUpDown); // not taken for "up"
  EXPECT_EQ(p.Channels[2].Kind, ckExact);
  EXPECT_DOUBLE_EQ(static_cast<double>(p.Channels[0].ConnectSpace), 2e-6);
  EXPECT_DOUBLE_EQ(static_cast<double>(p.Channels[1].ConnectSpace), 1.0); // the default
  EXPECT_DOUBLE_EQ(static_cast<double>(p.Channels[1].MaxLength), 1.0);

  SPattern empty = ReadPattern("channels =\n");
  ASSERT_EQ(empty.Channels.size(), 1u);
  EXPECT_EQ(empty.Channels[0].Kind, ckExact);
  EXPECT_DOUBLE_EQ(empty.Channels[0].DutyCycleLimit, 100);
}

TEST(PatternRead, LongHardChannelTextsKeepTheList) {
  const std::string longText(80, 'x');
  SPattern p = ReadPattern("channels = a@D, " + longText + "@D, c@D\n");
  ASSERT_EQ(p.Channels.size(), 3u);
  EXPECT_EQ(p.Channels[1].HardChannelText, longText + "@D");
  EXPECT_EQ(p.Channels[2].HardChannelText, "c@D");
}

TEST(PatternRead, StateTablesTypesAndCounts) {
  SPattern p = ReadPattern("channels = a, b\nselnumber = 5\nch0 = 1,0,+\nch1 = \n");
  EXPECT_EQ(p.Channels[0].States, Bits({1, 0, 1, 1, 1})); // the last character repeats
  EXPECT_EQ(p.Channels[1].States, Bits({0, 0, 0, 0, 0}));
  EXPECT_FALSE(p.HasNoStates());

  SPattern bitwise = ReadPattern("channels = a, b\nch0 = $\n");
  EXPECT_EQ(bitwise.PatternType, ptBitwise);

  struct Case {
    const char *body;
    int32_t type;
    uint32_t states;
  } cases[] = {
      {"patterntype = 7\nselnumber = 0\n", ptStateTable, 1},
      {"patterntype = 3\n", ptDisabled, 1},
      {"patterntype = 1\nselnumber = 3\n", ptBitwise, 3},
  };
  for (const auto &c : cases) {
    SPattern q = ReadPattern(c.body);
    EXPECT_EQ(q.PatternType, c.type) << c.body;
    EXPECT_EQ(q.StateCount, c.states) << c.body;
  }
  LogCapture log;
  SPattern huge = ReadPattern("selnumber = 2000000000\n");
  EXPECT_EQ(huge.StateCount, SPattern::kMaxStates);
}

TEST(PatternRead, TimesMustCarryTheirUnit) {
  SPattern p = ReadPattern("movable = 1\ntail = 0.5 ms\noffset = 0.0005\nchannels = a\n"
                           "leads = 0.0005\ntrails = 3 us\n");
  EXPECT_DOUBLE_EQ(p.Tail, 0.0005);
  EXPECT_DOUBLE_EQ(p.ConfiguredTail, 0.0005);
  EXPECT_EQ(p.Offset, 0.0);
  EXPECT_EQ(p.Channels[0].Lead, 0);
  EXPECT_DOUBLE_EQ(static_cast<double>(p.Channels[0].Trail), 3e-6);
}

TEST(PatternRead, ShapedPatternKeepsOneChannelAndClampsShapeStates) {
  struct Case {
    const char *nshape;
    size_t want;
  } cases[] = {{"1", 5}, {"5000", 1000}, {"-1", 1000}, {"17", 17}};
  for (const auto &c : cases) {
    SPattern p = ReadPattern(std::string("channels = a, b, c\nch0 = 1,1\npatterntype = 2\n"
                                         "selnumber = 2\nnshape = ") +
                             c.nshape + "\n");
    EXPECT_EQ(p.ShapeStates.size(), c.want) << c.nshape;
    ASSERT_EQ(p.Channels.size(), 1u);
    EXPECT_EQ(p.Channels[0].States.size(), 1u);
    EXPECT_EQ(p.Channels[0].HardChannelText, "a");
    EXPECT_EQ(p.ShapeKind, psSquare);
    ASSERT_EQ(p.ShapeParameters.size(), 2u);
    EXPECT_EQ(p.ShapeParameters[0].Name, "amplitude");
    EXPECT_EQ(p.ShapeParameters[1].Unit, "deg");
  }
}

TEST(PatternRead, ShapeParameterPieces) {
  LogCapture log;
  SPattern p = ReadPattern("patterntype = 2\npulseshape = 9\n"
                           "shape_amplitude = 0.5 V, 10 mV, 1 mV, -3, 0 V, 2 V\n"
                           "shape_frequency = 200 MHz, 1 MHz\n");
  ASSERT_EQ(p.ShapeParameters.size(), 4u);
  const SPropImage &a = p.ShapeParameters[0];
  EXPECT_DOUBLE_EQ(a.Value, 0.5);
  EXPECT_DOUBLE_EQ(a.Increment, 0.01);
  EXPECT_EQ(a.SignificantDigit, -3);
  EXPECT_DOUBLE_EQ(a.Maximum, 2);
  EXPECT_EQ(a.Group, "Shape");
  // Missing limits are logged and replaced; the value still reads.
  const SPropImage &f = p.ShapeParameters[1];
  EXPECT_DOUBLE_EQ(f.Value, 2e8);
  EXPECT_DOUBLE_EQ(f.Maximum, 1.1);
  EXPECT_DOUBLE_EQ(f.Increment, 0.01);
  bool logged = false;
  for (const auto &m : log.Lines())
    logged |= m.Sender == "Pattern" && m.Level == 4 &&
              m.Text.rfind("Load pattern 'p' error '", 0) == 0;
  EXPECT_TRUE(logged);
  EXPECT_EQ(p.ShapeParameterIndex("fwidth"), 2);
  EXPECT_EQ(p.FindShapeParameter("phase"), &p.ShapeParameters[3]);
  EXPECT_EQ(p.ShapeParameterIndex("Phase"), -1);
  std::vector<std::string> names{"stale"};
  p.GetShapeParameterNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"amplitude", "frequency", "fwidth", "phase"}));
  EXPECT_EQ(p.GetShapeParameter(4), nullptr);
}

TEST(PatternShapes, ParameterTablesByKind) {
  struct Case {
    int kind;
    std::vector<std::string> names;
  } cases[] = {
      {0, {}},
      {1, {"index", "amplitude", "phase"}},
      {4, {"index", "amplitude", "frequency", "phase"}},
      {7, {"amplitude", "lobes", ""}},
      {8, {"amplitude", "frequency", "phase", "lobes"}},
      {10, {"amplitude", "frequency", "fwidth", "beta", "phase"}},
      {11, {"amplitude", "frequency", "fwidth", "phase"}},
      {12, {}},
  };
  for (const auto &c : cases) {
    SPattern p;
    p.PatternType = ptShape;
    p.ShapeKind = c.kind;
    p.SetupShapeParameters();
    std::vector<std::string> names;
    for (const auto &i : p.ShapeParameters)
      names.push_back(i.Name);
    EXPECT_EQ(names, c.names) << c.kind;
  }
  SPattern p;
  p.PatternType = ptShape;
  p.ShapeKind = psSechTanh;
  p.SetupShapeParameters();
  EXPECT_DOUBLE_EQ(p.ShapeParameters[3].LimitMinimum, 0.5);
  EXPECT_DOUBLE_EQ(p.ShapeParameters[3].LimitMaximum, 5);
  EXPECT_EQ(p.ShapeParameters[0].AccessFlags, SPropImage::afWrite);
  p.PatternType = ptStateTable;
  p.SetupShapeParameters();
  EXPECT_TRUE(p.ShapeParameters.empty());
}

TEST(PatternWrite, NonMovableAndFormattedEntries) {
  TempFolder t;
  SPattern p("main");
  p.Channels.resize(2);
  p.Channels[0].SetHardChannels("a@D");
  p.Channels[1].SetHardChannels("b@D");
  p.Channels[1].DutyCycleLimit = 50;
  p.Channels[1].Flags = 0x11;
  p.StateCount = 2;
  p.Channels[0].States = Bits({1, 0});
  p.Channels[1].States = Bits({0, 1});
  {
    SIniFileEx store(t.File("w.cfp"));
    p.Write(store, "mw", -10);
  }
  SIniFileEx back(t.File("w.cfp"));
  EXPECT_FALSE(back.ValueExists("mw/main", "tail"));
  EXPECT_FALSE(back.ValueExists("mw/main", "offset"));
  EXPECT_EQ(back.ReadString("mw/main", "leads", ""), "0 ms,0 ms");
  EXPECT_EQ(back.ReadString("mw/main", "dutycycle", ""), "100  %,50  %");
  EXPECT_EQ(back.ReadString("mw/main", "polarity", ""), "0,1");
  EXPECT_EQ(back.ReadString("mw/main", "protect", ""), "0,16");
  EXPECT_EQ(back.ReadString("mw/main", "ch1", ""), "0,1");
  SPattern q;
  q.Read(back, t.Path(), "mw/main");
  ASSERT_EQ(q.Channels.size(), 2u);
  EXPECT_EQ(q.Tail, 0.0);
  EXPECT_EQ(q.Offset, 0.0);
  EXPECT_DOUBLE_EQ(q.Channels[1].DutyCycleLimit, 50);
  EXPECT_EQ(q.Channels[1].Flags, 0x11);
  EXPECT_EQ(q.Channels[0].States, Bits({1, 0}));
}

TEST(PatternUserData, LoadsColumnsFromThePatternFolderOnly) {
  LogCapture log;
  TempFolder t;
  t.Write("ramp.txt", "0 1\n0.5\t2\n1, 3\n");
  SPattern p = ReadPattern("patterntype = 2\npulseshape = 3\nsource = ramp.txt\n", t.Path());
  ASSERT_EQ(p.UserData.size(), 2u);
  EXPECT_EQ(*p.UserData[1], (std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(log.Has("User pattern 'p' is loaded from ramp.txt (2 columns, 3 points)."));

  log.Clear();
  p.Source = "../etc/passwd";
  p.LoadUserPattern(t.Path());
  EXPECT_TRUE(p.UserData.empty());
  EXPECT_FALSE(log.Lines().empty()); // the refusal is logged
  p.Source = "/etc/passwd";
  p.LoadUserPattern(t.Path());
  EXPECT_TRUE(p.UserData.empty());

  log.Clear();
  p.Source = "missing.txt";
  p.LoadUserPattern(t.Path());
  EXPECT_TRUE(log.Has("Load user pattern 'p' error. File '" + t.Path() +
                      "/missing.txt' is not found."));

  // Only user-data patterns keep data.
  p.Source = "ramp.txt";
  p.ShapeKind = psChirp;
  p.LoadUserPattern(t.Path());
  EXPECT_TRUE(p.UserData.empty());
}

TEST(PatternShapeStates, AllocateGetAndSet) {
  SPattern p;
  p.PatternType = ptShape;
  p.ShapeKind = psResampled;
  p.SetupShapeParameters();
  p.ShapeParameters[1].Value = 0.7;
  p.ShapeStateCount = 2;
  p.ShapeStates.resize(2);
  for (int k = 0; k < 4; ++k)
    p.UserData.push_back(std::make_shared<const std::vector<double>>(std::vector<double>(3, k)));
  p.ResetShapeStates();
  EXPECT_EQ(p.AllocateShapeState(), 2);
  const SPulseEventShape *first = &p.ShapeStates[2];
  EXPECT_EQ(p.AllocateShapeState(), 3);
  EXPECT_EQ(&p.ShapeStates[2], first); // records do not move while states are added
  EXPECT_EQ(first->Kind, psResampled);
  EXPECT_DOUBLE_EQ(first->Pars[1], 0.7);
  EXPECT_EQ(first->IData, p.UserData[0]);

  SPulseEventShape *s = p.GetShape(1, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s, &p.ShapeStates[1]);
  EXPECT_EQ(s->IData, p.UserData[2]);
  EXPECT_EQ(s->QData, p.UserData[3]);
  EXPECT_EQ(p.GetShape(99, -1), &p.ShapeStates[0]); // outside the list: record 0
  auto *unchanged = p.GetShape(0, 2);
  ASSERT_NE(unchanged, nullptr);
  EXPECT_EQ(unchanged->IData, nullptr);        // pair 2 has no columns: unchanged

  p.SetShapeValue(1, 3, 0.25);
  EXPECT_DOUBLE_EQ(p.ShapeStates[3].Pars[1], 0.25);
  p.SetShapeValue(7, 3, 9); // no such parameter
  p.SetShapeValue(1, 99, 9); // no such state
  p.ResetShapeStates();
  EXPECT_EQ(p.ShapeStateCounter, 2);
}

TEST(PatternChannels, FindChannelByNumber) {
  LogCapture log;
  SPattern p("mw");
  p.Channels.resize(2);
  EXPECT_EQ(p.FindChannel("2"), &p.Channels[1]);
  EXPECT_EQ(p.FindChannel(""), nullptr);
  EXPECT_EQ(p.FindChannel("0"), nullptr);
  EXPECT_TRUE(log.Has("Pattern mw does not contain 0 channel."));
  EXPECT_EQ(p.FindChannel("3"), nullptr);
  EXPECT_TRUE(log.Has("Pattern mw does not contain 3 channel."));
}

class FakeMatlab : public SMatlabService {
public:
  std::string script;
  int SubmitScript(const std::string &s, const std::string &var) override {
    script = s + "|" + var;
    return 7;
  }
  bool WaitForJob(int job, int timeoutMs) override { return job == 7 && timeoutMs == 10000; }
  void GetJobData(int, std::vector<std::vector<double>> &c) override {
    c = {{1, 2, 3}, {4, 5, 6}};
  }
};

TEST(PatternCommands, MatlabAndChannelWords) {
  LogCapture log;
  SPattern p("mw");
  p.Channels.resize(2);
  std::ostringstream out;
  CNFunctionArguments script{CNFunctionArgument(SRValue("p = [1 2 3; 4 5 6]'"))};
  EXPECT_EQ(p.DoCommand(".MATLAB", script, out).Type, vtError);
  EXPECT_TRUE(log.Has("No MATLAB service is attached."));
  EXPECT_TRUE(log.Has("MATLAB data returned 0."));

  FakeMatlab matlab;
  SetMatlabService(&matlab);
  log.Clear();
  EXPECT_EQ(p.DoCommand(".MATLAB", script, out).Type, vtError);
  SetMatlabService(nullptr);
  EXPECT_EQ(matlab.script, "p = [1 2 3; 4 5 6]'|p");
  EXPECT_TRUE(log.Has("MATLAB data returned 1."));
  EXPECT_TRUE(log.Has("Array of 2x3 points is returned."));
  ASSERT_EQ(p.UserData.size(), 2u);
  EXPECT_EQ(*p.UserData[1], (std::vector<double>{4, 5, 6}));

  CNFunctionArguments none;
  log.Clear();
  EXPECT_EQ(p.DoCommand(".MATLAB", none, out).Type, vtError); // nothing submitted
  EXPECT_TRUE(log.Lines().empty());

  p.ClearChanged();
  CNFunctionArguments lead{CNFunctionArgument(SRValue(4e-9))};
  SRValue r = p.DoCommand(".ch2.LEAD", lead, out);
  EXPECT_DOUBLE_EQ(r.DValue, 4e-9);
  EXPECT_DOUBLE_EQ(static_cast<double>(p.Channels[1].Lead), 4e-9);
  EXPECT_EQ(p.ChangedMask, cmChanged | cmTiming);
  EXPECT_NE(p.ChangeFlags[4], 0);
  EXPECT_EQ(p.DoCommand(".ch3.LEAD", lead, out).Type, vtError);
  EXPECT_EQ(p.DoCommand(".ch02.LEAD", lead, out).Type, vtError);
  EXPECT_EQ(p.DoCommand(".CH1.LEAD", lead, out).Type, vtError);
}

TEST(PatternTransfer, ItemsAndFailures) {
  SPattern src("chirp");
  src.PatternType = ptShape;
  src.ShapeKind = psChirp;
  src.SetupShapeParameters();
  src.ShapeParameters[2].Value = 5e7;
  src.Channels.resize(1);
  src.Channels[0].States = Bits({1});
  src.Movable = true;
  src.Tail = 1e-8;
  src.OffsetMax = 2e-6;
  src.ShapeStateCount = 8;
  src.Source = "x.txt";
  SSerialBlock b(5);
  src.WriteSerialBlock(b, false);
  SPattern dst;
  int32_t mask = dst.ReadSerialBlock(b);
  EXPECT_EQ(mask & cmReadError, 0);
  EXPECT_EQ(mask & (cmMovable | cmMovableTiming | cmSource | cmStructure),
            cmMovable | cmMovableTiming | cmSource | cmStructure);
  EXPECT_EQ(dst.Name, "chirp");
  EXPECT_EQ(dst.ShapeKind, psChirp);
  ASSERT_EQ(dst.ShapeParameters.size(), 4u);
  EXPECT_DOUBLE_EQ(dst.ShapeParameters[2].Value, 5e7);
  EXPECT_TRUE(dst.Movable);
  EXPECT_DOUBLE_EQ(dst.Tail, 1e-8);
  EXPECT_DOUBLE_EQ(dst.OffsetMax, 2e-6);
  EXPECT_EQ(dst.ShapeStates.size(), 8u);
  EXPECT_EQ(dst.Source, "x.txt");
  EXPECT_EQ(dst.Channels[0].States, Bits({1}));

  // Item 7 is clamped to 1..1000 as an unsigned number.
  struct Case {
    int32_t n;
    size_t want;
  } cases[] = {{0, 1}, {5000, 1000}, {-1, 1000}, {12, 12}};
  for (const auto &c : cases) {
    SSerialBlock s(5);
    s.Pack({SSerialBlock(7, c.n)});
    SPattern q;
    q.ReadSerialBlock(s);
    EXPECT_EQ(q.ShapeStates.size(), c.want) << c.n;
  }

  // Item 9: states for every channel, 0 read as 1.
  SSerialBlock s9(5);
  s9.Pack({SSerialBlock(2, int32_t(3)), SSerialBlock(9, uint32_t(0))});
  SPattern q;
  q.ReadSerialBlock(s9);
  ASSERT_EQ(q.Channels.size(), 3u);
  EXPECT_EQ(q.Channels[2].States.size(), 1u);

  // A failing nested channel read is reported, not swallowed.
  SSerialBlock badChannel(4);
  badChannel.Pack({SSerialBlock(9, int32_t(1))}); // lead needs 10 bytes
  SSerialBlock s4(5);
  s4.Pack({SSerialBlock(3, int32_t(0)), badChannel, SSerialBlock(1, int32_t(5))});
  int32_t m4 = q.ReadSerialBlock(s4);
  EXPECT_EQ(m4 & cmReadError, cmReadError);
  EXPECT_EQ(q.DefaultState, 0); // the read ended there

  // A channel count no block could carry.
  SSerialBlock big(5);
  big.Pack({SSerialBlock(2, int32_t(1 << 30))});
  SPattern r;
  EXPECT_EQ(r.ReadSerialBlock(big) & cmReadError, cmReadError);
  EXPECT_TRUE(r.Channels.empty());
}

} // namespace

namespace {

TEST(PatternTransfer, CountsFromClientsAreBounded) {
  struct Case {
    int tag;
    uint32_t n;
  } cases[] = {{9, SPattern::kMaxStates + 1}, {9, 0xFFFFFFFFu}, {2, 0x7FFFFFFFu}};
  for (const auto &c : cases) {
    SPattern p("x");
    p.Channels.resize(1);
    SSerialBlock b(5);
    b.Pack({SSerialBlock(c.tag, c.n)});
    EXPECT_EQ(p.ReadSerialBlock(b) & cmReadError, cmReadError) << c.tag << " " << c.n;
    EXPECT_EQ(p.ChangeFlags[c.tag], 2);
    EXPECT_EQ(p.Channels.size(), 1u);
    EXPECT_TRUE(p.Channels[0].States.empty());
  }
}

} // namespace
