#include "ppl/PulseConfig.h"

#include "core/IniFileEx.h"
#include "LogCapture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

using namespace consoleparserspc;

namespace {

const std::string kFixtures = std::string(CORVANE_SOURCE_DIR) + "/tests/ppl/fixtures";

void ExpectNear(long double a, long double b, const std::string &what) {
  EXPECT_NEAR(static_cast<double>(a), static_cast<double>(b),
              1e-12 * std::fabs(static_cast<double>(b)) + 1e-24)
      << what;
}

// Two configurations hold the same commands, patterns, channels and settings (times to a
// relative 1e-12: they went through text once). A transfer carries neither the state count
// (the channels' state lists do) nor user data (the engine reloads them).
void ExpectSameConfig(const SPulseConfig &a, const SPulseConfig &b, bool viaTransfer = false) {
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.EosPosition, b.EosPosition);
  EXPECT_EQ(a.EorPosition, b.EorPosition);
  EXPECT_EQ(a.RepTimePosition, b.RepTimePosition);
  EXPECT_EQ(a.RepType, b.RepType);
  EXPECT_EQ(a.SoftSync, b.SoftSync);
  EXPECT_EQ(a.SyncType, b.SyncType);
  EXPECT_EQ(a.KeepDwellTime, b.KeepDwellTime);
  EXPECT_EQ(a.SignificantDigit, b.SignificantDigit);
  EXPECT_EQ(a.SeqOnHardwareReps, b.SeqOnHardwareReps);
  ExpectNear(a.DwellTime, b.DwellTime, "dwell");
  ExpectNear(a.RepTimeMin, b.RepTimeMin, "reptime min");
  ExpectNear(a.RepTimeMax, b.RepTimeMax, "reptime max");
  ExpectNear(a.RepTimeIncrement, b.RepTimeIncrement, "increment");
  ASSERT_EQ(a.Commands.size(), b.Commands.size());
  for (size_t i = 0; i < a.Commands.size(); ++i) {
    const SPulseCommand &x = a.Commands[i], &y = b.Commands[i];
    EXPECT_EQ(x.Name, y.Name);
    EXPECT_EQ(x.Shadow, y.Shadow);
    ASSERT_EQ(x.Patterns.size(), y.Patterns.size()) << x.Name;
    for (size_t j = 0; j < x.Patterns.size(); ++j) {
      const SPattern &p = x.Patterns[j], &q = y.Patterns[j];
      const std::string where = x.Name + "/" + p.Name;
      EXPECT_EQ(p.Name, q.Name);
      EXPECT_EQ(p.PatternType, q.PatternType) << where;
      if (!viaTransfer) {
        EXPECT_EQ(p.StateCount, q.StateCount) << where;
        EXPECT_EQ(p.UserData.size(), q.UserData.size()) << where;
      }
      EXPECT_EQ(p.DefaultState, q.DefaultState) << where;
      EXPECT_EQ(p.Movable, q.Movable) << where;
      ExpectNear(p.Tail, q.Tail, where + " tail");
      ExpectNear(p.Offset, q.Offset, where + " offset");
      ExpectNear(p.ConfiguredOffset, q.ConfiguredOffset, where + " offset");
      ExpectNear(p.TailMax, q.TailMax, where);
      ExpectNear(p.OffsetMin, q.OffsetMin, where);
      EXPECT_EQ(p.ShapeKind, q.ShapeKind) << where;
      EXPECT_EQ(p.ShapeStateCount, q.ShapeStateCount) << where;
      EXPECT_EQ(p.Source, q.Source) << where;
      ASSERT_EQ(p.ShapeParameters.size(), q.ShapeParameters.size()) << where;
      for (size_t k = 0; k < p.ShapeParameters.size(); ++k) {
        const SPropImage &u = p.ShapeParameters[k], &v = q.ShapeParameters[k];
        EXPECT_EQ(u.Name, v.Name);
        ExpectNear(u.Value, v.Value, where + " " + u.Name);
        ExpectNear(u.Increment, v.Increment, where + " " + u.Name);
        ExpectNear(u.Minimum, v.Minimum, where + " " + u.Name);
        ExpectNear(u.Maximum, v.Maximum, where + " " + u.Name);
        EXPECT_EQ(u.SignificantDigit, v.SignificantDigit);
      }
      ASSERT_EQ(p.Channels.size(), q.Channels.size()) << where;
      for (size_t k = 0; k < p.Channels.size(); ++k) {
        const SVirtChannel &c = p.Channels[k], &d = q.Channels[k];
        EXPECT_EQ(c.Name, d.Name);
        EXPECT_EQ(c.HardChannelText, d.HardChannelText);
        EXPECT_EQ(c.HardChannels.size(), d.HardChannels.size()) << c.Name;
        EXPECT_EQ(c.Kind, d.Kind) << c.Name;
        EXPECT_EQ(c.Flags, d.Flags) << c.Name;
        EXPECT_EQ(c.States, d.States) << c.Name;
        ExpectNear(c.Lead, d.Lead, c.Name + " lead");
        ExpectNear(c.Trail, d.Trail, c.Name + " trail");
        ExpectNear(c.Length, d.Length, c.Name + " length");
        ExpectNear(c.ConnectSpace, d.ConnectSpace, c.Name + " space");
        ExpectNear(c.MaxLength, d.MaxLength, c.Name + " max");
        EXPECT_DOUBLE_EQ(c.DutyCycleLimit, d.DutyCycleLimit) << c.Name;
      }
    }
  }
}

SPulseConfig LoadFixture() {
  SPulseConfig c;
  c.Load(kFixtures, kFixtures + "/patterns", "bench.cfp");
  return c;
}

TEST(PulseConfigFile, FixtureContents) {
  LogCapture log;
  SPulseConfig c = LoadFixture();
  EXPECT_EQ(c.Name, "Bench X-band");
  EXPECT_EQ(c.FileName, "bench.cfp");
  EXPECT_EQ(c.EosPosition, 1);
  EXPECT_EQ(c.RepTimePosition, 1);
  EXPECT_EQ(c.SeqOnHardwareReps, 1);
  EXPECT_EQ(c.SyncType, 2);
  EXPECT_TRUE(c.KeepDwellTime);
  ExpectNear(c.RepTimeMin, 2e-6L, "min");
  ASSERT_EQ(c.Commands.size(), 3u);
  SPulseCommand &mw = c.Commands[0];
  EXPECT_EQ(mw.Shadow, "det");
  ASSERT_EQ(mw.Patterns.size(), 2u);
  SPattern &main = mw.Patterns[0];
  EXPECT_TRUE(main.Movable);
  ExpectNear(main.Tail, 2e-8L, "tail");
  ExpectNear(main.ConfiguredOffset, -1e-8L, "offset");
  ASSERT_EQ(main.Channels.size(), 2u);
  EXPECT_EQ(main.Channels[0].HardChannels.size(), 2u);
  EXPECT_EQ(main.Channels[1].Kind, ckConnect);
  EXPECT_TRUE(main.Channels[1].Polarity());
  EXPECT_EQ(main.Channels[1].States, (std::vector<bool>{true, true}));
  const SPattern &prot = mw.Patterns[1];
  EXPECT_EQ(prot.Channels[0].Flags, 0x10);
  EXPECT_TRUE(prot.Channels[0].HardChannels.empty()); // names the linked channel
  EXPECT_EQ(c.Commands[1].Patterns[0].PatternType, ptBitwise);
  EXPECT_EQ(c.Commands[1].Patterns[0].Channels[1].Kind, ckUpDown);
  const SPattern &chirp = c.Commands[2].Patterns[0];
  EXPECT_EQ(chirp.ShapeKind, psChirp);
  EXPECT_EQ(chirp.ShapeStates.size(), 8u);
  EXPECT_DOUBLE_EQ(chirp.ShapeParameters[1].Value, 2e8);
  const SPattern &user = c.Commands[2].Patterns[1];
  ASSERT_EQ(user.UserData.size(), 2u);
  EXPECT_EQ(user.UserData[0]->size(), 5u);
  ExpectNear(c.CommandDuration(1), 2e-6L, "duration");
  EXPECT_EQ(c.CommandDuration(0), 0);
}

TEST(PulseConfigFile, SaveLoadSaveIsStable) {
  LogCapture log;
  TempFolder t;
  SPulseConfig first = LoadFixture();
  ASSERT_TRUE(first.Save(t.Path(), "bench.cfp"));
  EXPECT_TRUE(log.Has("Pulse configuration file '" + t.File("bench.cfp") + "' is saved."));
  SPulseConfig second;
  second.Load(t.Path(), kFixtures + "/patterns", "bench.cfp");
  ExpectSameConfig(first, second);
  const std::string once = t.Read("bench.cfp");
  TempFolder t2;
  ASSERT_TRUE(second.Save(t2.Path(), "bench.cfp"));
  EXPECT_EQ(t2.Read("bench.cfp"), once);
  // And the full transfer of both is the same.
  SPulseConfig third;
  third.Load(t2.Path(), kFixtures + "/patterns", "bench.cfp");
  SSerialBlock a(0), b(0);
  second.WriteSerialBlock(a, false);
  third.WriteSerialBlock(b, false);
  EXPECT_EQ(a.Data, b.Data);
}

TEST(PulseConfigFile, PythonConfigparserReadsIt) {
  TempFolder t;
  LoadFixture().Save(t.Path(), "bench.cfp");
  std::string cmd = std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR +
                    "/tests/interop/read_ini.py " + t.File("bench.cfp");
  FILE *f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::map<std::string, std::string> v;
  char line[4096];
  while (fgets(line, sizeof line, f)) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n')
      s.pop_back();
    auto bar = s.rfind('|');
    v[s.substr(0, bar)] = s.substr(bar + 1);
  }
  ASSERT_EQ(pclose(f), 0);
  EXPECT_EQ(v["general|commands"], "mw det rf"); // configparser trims the last blank
  EXPECT_EQ(v["general|RepTime"], "End");
  EXPECT_EQ(v["general|DwellTime"], "1 ns");
  EXPECT_EQ(v["general|SignificantDigit"], "-10");
  EXPECT_EQ(v["mw|arguments"], "main prot");
  EXPECT_EQ(v["mw|shadow"], "det");
  EXPECT_EQ(v["mw/main|dutycycle"], "100  %,50  %");
  EXPECT_EQ(v["mw/main|leads"], "0 ms,2e-05 ms");
  EXPECT_EQ(v["mw/main|channels"], "ch1@DUMMY ch2@DUMMY,ch3@DUMMY");
  EXPECT_EQ(v["mw/main|tail"], "20 ns");
  EXPECT_EQ(v["mw/main|ch1"], "1,1");
  EXPECT_EQ(v["mw/prot|protect"], "16");
  EXPECT_EQ(v.count("mw/prot|tail"), 0u);
  EXPECT_EQ(v["det/acq|ch0"], "$");
  EXPECT_EQ(v["rf/chirp|shape_amplitude"], "500 mV,10 mV,1 mV,-3,0 V,1 kV");
  EXPECT_EQ(v["rf/user|source"], "ramp.txt");
}

TEST(PulseConfigFile, DefaultsAndReplacedValues) {
  struct Case {
    const char *general;
    long double dwell, rtMin, rtMax, rtInc;
    int digit, eos, repTime, hw;
  } cases[] = {
      {"commands =\n", 1e-9L, 1e-6L, 10, 1e-6L, -10, 0, 0, 0},
      {"SignificantDigit = -15\nDwellTime = 0 s\nRepTimeMin = -1 s\nRepTimeMax = 0 s\n", 1e-9L,
       0, 10, 1e-6L, -12, 0, 0, 0},
      {"DwellTime = 2 ns\nRepTimeIncrement = -1 us\n", 2e-9L, 2e-6L, 10, 1e-6L, -10, 0, 0, 0},
      {"RepTime =  none \neos = end\nSeqOnHardwareReps = Last\n", 1e-9L, 1e-6L, 10, 1e-6L, -10,
       1, 2, 2},
      {"RepTime = xyz\neos = xyz\nSeqOnHardwareReps = none\n", 1e-9L, 1e-6L, 10, 1e-6L, -10, 1,
       1, 0},
  };
  for (const auto &c : cases) {
    TempFolder t;
    t.Write("x.cfp", std::string("[general]\n") + c.general);
    SPulseConfig p;
    p.Load(t.Path(), t.Path(), "x.cfp");
    SCOPED_TRACE(c.general);
    EXPECT_TRUE(p.Commands.empty());
    ExpectNear(p.DwellTime, c.dwell, "dwell");
    ExpectNear(p.RepTimeMin, c.rtMin, "min");
    ExpectNear(p.RepTimeMax, c.rtMax, "max");
    ExpectNear(p.RepTimeIncrement, c.rtInc, "inc");
    EXPECT_EQ(p.SignificantDigit, c.digit);
    EXPECT_EQ(p.EosPosition, c.eos);
    EXPECT_EQ(p.RepTimePosition, c.repTime);
    EXPECT_EQ(p.SeqOnHardwareReps, c.hw);
  }
  SPulseConfig fresh;
  EXPECT_EQ(fresh.RepTimeMax, 1000);
  SPulseConfig missing;
  missing.Load("/nonexistent-corvane-folder", "", "none.cfp");
  EXPECT_EQ(missing.RepTimeMax, 10);
  EXPECT_TRUE(missing.Commands.empty());
}

TEST(PulseConfigFile, SaveFailureIsReported) {
  LogCapture log;
  SPulseConfig c;
  EXPECT_FALSE(c.Save("/nonexistent-corvane-folder/sub", "x.cfp"));
  for (const auto &m : log.Lines())
    EXPECT_EQ(m.Text.find("is saved."), std::string::npos);
}

TEST(PulseCommandFile, ArgumentsAndSections) {
  LogCapture log;
  TempFolder t;
  t.Write("c.cfp", "[general]\ncommands = pulse, empty\n[pulse]\narguments = p1, p2 p3\n"
                   "[empty]\narguments =\n");
  SPulseConfig c;
  c.Load(t.Path(), t.Path(), "c.cfp");
  ASSERT_EQ(c.Commands.size(), 2u);
  ASSERT_EQ(c.Commands[0].Patterns.size(), 3u);
  EXPECT_EQ(c.Commands[0].Patterns[2].Name, "p3");
  EXPECT_EQ(c.Commands[0].ArgumentCount(), 4);
  EXPECT_TRUE(c.Commands[1].Patterns.empty());
  EXPECT_EQ(c.CommandDuration(1), 0);
  EXPECT_TRUE(log.Has("Empty arguments list in empty command."));

  SPulseCommand cmd("x");
  ASSERT_NE(cmd.AddPattern("a"), nullptr);
  ASSERT_NE(cmd.AddPattern("b"), nullptr);
  EXPECT_EQ(cmd.AddPattern("a"), nullptr);
  EXPECT_TRUE(log.Has("Pattern with the name a already exist."));
  EXPECT_EQ(cmd.Patterns.size(), 2u);
  EXPECT_EQ(cmd.PatternIndex("b"), 1);
  EXPECT_EQ(cmd.PatternIndex("B"), -1);
  EXPECT_EQ(cmd.GetPattern(2), nullptr);
  EXPECT_EQ(cmd.GetPattern(-1), nullptr);
  {
    SIniFileEx store(t.File("w.cfp"));
    cmd.Write(store, -10);
  }
  SIniFileEx back(t.File("w.cfp"));
  EXPECT_EQ(back.ReadString("x", "arguments", "?"), "a b");
  EXPECT_TRUE(back.ValueExists("x/a", "channels"));
  EXPECT_TRUE(back.ValueExists("x/b", "channels"));
  EXPECT_TRUE(cmd.DeletePattern("a"));
  EXPECT_TRUE(cmd.DeletePattern("zz"));
  EXPECT_EQ(cmd.Patterns.size(), 1u);
}

TEST(PulseConfigLookup, NamesIndexesAndAddresses) {
  LogCapture log;
  SPulseConfig c = LoadFixture();
  EXPECT_EQ(c.CommandIndex("det"), 1);
  EXPECT_EQ(c.CommandIndex("DET"), 255);
  EXPECT_EQ(c.AddCommand("det"), nullptr);
  EXPECT_TRUE(log.Has("Command with the name det already exist."));
  for (int i = 0; i < 260; ++i)
    c.AddCommand("c" + std::to_string(i));
  EXPECT_EQ(c.CommandIndex("c251"), 254);
  EXPECT_EQ(c.CommandIndex("c252"), 255); // the 256th command
  EXPECT_NE(c.FindCommand("c252"), nullptr);
  // A client still reaches such a command by name.
  SSerialBlock edit(82);
  edit.Pack({SSerialBlock(1, "x")});
  SSerialBlock msg(0);
  msg.Pack({SSerialBlock(81, "c255"), edit});
  EXPECT_EQ(c.ReadSerialBlock(msg) & cmReadError, 0);
  EXPECT_EQ(c.Commands[258].Shadow, "x");

  EXPECT_EQ(c.ResolveChannelAddress("2@main@mw"), &c.Commands[0].Patterns[0].Channels[1]);
  EXPECT_EQ(c.ResolveChannelAddress("0@main@mw"), nullptr);
  EXPECT_TRUE(log.Has("Pattern main does not contain 0 channel."));
  EXPECT_EQ(c.ResolveChannelAddress("1@none@mw"), nullptr);
  EXPECT_EQ(c.ResolveChannelAddress("junk"), nullptr);

  int ci = -9, pi = -9, par = -9, st = -9;
  SPropImage *img = c.ResolveShapeAddress("3@fwidth@chirp@rf", ci, pi, par, st);
  EXPECT_EQ(img, &c.Commands[2].Patterns[0].ShapeParameters[2]);
  EXPECT_EQ(ci, 2);
  EXPECT_EQ(pi, 0);
  EXPECT_EQ(par, 2);
  EXPECT_EQ(st, 2);
  ci = pi = par = st = -9;
  EXPECT_EQ(c.ResolveShapeAddress("3@nope@chirp@rf", ci, pi, par, st), nullptr);
  EXPECT_EQ(pi, 0);
  EXPECT_EQ(par, -1);
  EXPECT_EQ(st, -9); // not reached
  EXPECT_EQ(c.GetShapeParameter(2, 0, 3), &c.Commands[2].Patterns[0].ShapeParameters[3]);
  EXPECT_EQ(c.GetShapeParameter(0, 0, 0), nullptr); // not a shaped pattern
}

TEST(PulseConfigShapes, StatesByIndex) {
  SPulseConfig c = LoadFixture();
  c.ResetShapeStates();
  EXPECT_EQ(c.AllocateShapeState(2, 0), 8);
  EXPECT_EQ(c.AllocateShapeState(2, 7), -1);
  EXPECT_EQ(c.AllocateShapeState(9, 0), -1);
  c.SetShapeValue(2, 0, 0, 8, 0.125);
  SPulseEventShape *s = c.GetShape(2, 0, 8, -1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Kind, psChirp);
  EXPECT_DOUBLE_EQ(s->Pars[0], 0.125);
  EXPECT_EQ(c.GetShape(2, 5, 0, -1), nullptr);
  SPulseEventShape *u = c.GetShape(2, 1, 0, 0);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->IData, c.Commands[2].Patterns[1].UserData[0]);
}

TEST(PulseConfigShadows, CyclesAreRefused) {
  LogCapture log;
  SPulseConfig c;
  c.AddCommand("a");
  c.AddCommand("b");
  c.AddCommand("c");
  c.Commands[1].Shadow = "c";
  EXPECT_TRUE(c.ShadowMakesCycle("a", "a"));
  EXPECT_FALSE(c.ShadowMakesCycle("a", "b"));
  EXPECT_FALSE(c.ShadowMakesCycle("a", "unknown"));
  c.Commands[2].Shadow = "a";
  EXPECT_TRUE(c.ShadowMakesCycle("a", "b")); // a -> b -> c -> a
  c.ClearChanged();

  // A client setting a command's shadow to itself.
  SSerialBlock cmd(82);
  cmd.Pack({SSerialBlock(1, "a")});
  SSerialBlock msg(0);
  msg.Pack({SSerialBlock(81, "a"), cmd, SSerialBlock(64, "renamed")});
  int32_t mask = c.ReadSerialBlock(msg);
  EXPECT_EQ(mask & cmReadError, cmReadError);
  EXPECT_EQ(c.Commands[0].Shadow, "");
  EXPECT_EQ(c.Name, ""); // the read ended at the refusal
  EXPECT_TRUE(log.Has("Shadow a of the command a leads back to it and is refused."));

  // A rename that a shadow chain leads to: n -> a (renamed to n) -> n would loop.
  {
    SPulseConfig r;
    r.AddCommand("a")->Shadow = "m";
    r.AddCommand("m")->Shadow = "n";
    r.ClearChanged();
    SSerialBlock rename(82);
    rename.Pack({SSerialBlock(0, "n")});
    SSerialBlock m(0);
    m.Pack({SSerialBlock(80, int32_t(0)), rename});
    EXPECT_EQ(r.ReadSerialBlock(m) & cmReadError, cmReadError);
    EXPECT_EQ(r.Commands[0].Name, "n");
    EXPECT_EQ(r.Commands[0].Shadow, ""); // the loop is cut at the renamed command
    EXPECT_EQ(r.Commands[0].ChangeFlags[1], 2);
    EXPECT_TRUE(r.ShadowChain("m").size() == 1u);
    EXPECT_TRUE(log.Has("Shadow m of the command n leads back to it and is refused."));
  }

  // The chain handed to expansion ends even when a file holds a loop.
  c.Commands[0].Shadow = "b";
  auto chain = c.ShadowChain("a");
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0]->Name, "c"); // innermost first
  EXPECT_EQ(chain[1]->Name, "b");

  TempFolder t;
  t.Write("s.cfp", "[general]\ncommands = x y\n[x]\narguments = p\nshadow = y\n"
                   "[y]\narguments = p\nshadow = x\n");
  SPulseConfig f;
  f.Load(t.Path(), t.Path(), "s.cfp");
  EXPECT_EQ(f.Commands[0].Shadow, "");
  EXPECT_EQ(f.Commands[1].Shadow, "x");
  EXPECT_TRUE(log.Has("Shadow y of the command x leads back to it and is ignored."));
}

// ---- transfer ----

std::vector<int32_t> Tags(SSerialBlock &b) {
  std::vector<SSerialBlock> items;
  b.Unpack(items);
  std::vector<int32_t> t;
  for (auto &i : items)
    t.push_back(i.Tag);
  return t;
}

TEST(PulseConfigTransfer, FullWriteReadsBackEqual) {
  LogCapture log;
  SPulseConfig src = LoadFixture();
  SSerialBlock block(0);
  src.WriteSerialBlock(block, false);
  SPulseConfig dst;
  int32_t mask = dst.ReadSerialBlock(block);
  EXPECT_EQ(mask & cmReadError, 0);
  EXPECT_EQ(mask & (cmStructure | cmTiming | cmTimeBase | cmSource),
            cmStructure | cmTiming | cmTimeBase | cmSource);
  EXPECT_EQ(dst.FileName, "bench.cfp");
  EXPECT_EQ(dst.DwellTime, src.DwellTime);
  EXPECT_EQ(dst.RepTimeMin, src.RepTimeMin);
  ExpectSameConfig(src, dst, true);
  // User data stay behind: the engine reloads them (mask bit 0x40).
  EXPECT_TRUE(dst.Commands[2].Patterns[1].UserData.empty());
  EXPECT_EQ(dst.Commands[2].Patterns[0].ShapeStates.size(), 8u);
}

TEST(PulseConfigTransfer, ChangedOnlyWrites) {
  SPulseConfig c = LoadFixture();
  c.ClearChanged();
  SSerialBlock b(0);
  c.WriteSerialBlock(b, true);
  EXPECT_TRUE(Tags(b).empty());

  std::ostringstream out;
  CNFunctionArguments one{CNFunctionArgument(SRValue(1.0))};
  c.DoCommand(".rtpos", one, out);
  c.WriteSerialBlock(b, true);
  EXPECT_EQ(Tags(b), (std::vector<int32_t>{76}));
  c.ClearChanged();

  // A renamed pattern is addressed by its position, another change by name.
  c.Commands[0].Patterns[1].Name = "guard";
  c.Commands[0].Patterns[1].ChangeFlags[0] = 1;
  c.Commands[0].Patterns[1].ChangedMask = cmChanged;
  c.Commands[0].ChangedMask = cmChanged;
  c.Commands[2].Patterns[0].Tail = 3e-8;
  c.Commands[2].Patterns[0].ChangeFlags[13] = 1;
  c.Commands[2].Patterns[0].ChangedMask = cmChanged;
  c.Commands[2].ChangedMask = cmChanged;
  c.WriteSerialBlock(b, true);
  std::vector<SSerialBlock> items;
  b.Unpack(items);
  ASSERT_EQ(Tags(b), (std::vector<int32_t>{81, 82, 81, 82}));
  EXPECT_EQ(items[0].Data, "mw");
  std::vector<int32_t> inner = Tags(items[1]);
  EXPECT_EQ(inner, (std::vector<int32_t>{3, 5}));
  std::vector<SSerialBlock> mw;
  items[1].Unpack(mw);
  int32_t pos = -1;
  mw[0].GetValue(pos);
  EXPECT_EQ(pos, 1);
  std::vector<SSerialBlock> rf;
  items[3].Unpack(rf);
  EXPECT_EQ(rf[0].Tag, 4);
  EXPECT_EQ(rf[0].Data, "chirp");

  // Applied to a copy made before the edit, it gives the same configuration.
  SPulseConfig image = LoadFixture();
  int32_t mask = image.ReadSerialBlock(b);
  EXPECT_EQ(mask & cmReadError, 0);
  EXPECT_EQ(mask & cmMovableTiming, cmMovableTiming);
  EXPECT_EQ(image.Commands[0].Patterns[1].Name, "guard");
  EXPECT_DOUBLE_EQ(image.Commands[2].Patterns[0].Tail, 3e-8);

  // A renamed command is addressed by position (item 80).
  c.ClearChanged();
  c.Commands[1].Name = "detect";
  c.Commands[1].ChangeFlags[0] = 1;
  c.Commands[1].ChangedMask = cmChanged;
  c.WriteSerialBlock(b, true);
  EXPECT_EQ(Tags(b), (std::vector<int32_t>{80, 82}));
}

TEST(PulseConfigTransfer, ItemRules) {
  LogCapture log;
  SPulseConfig c = LoadFixture();
  c.ClearChanged();
  struct Case {
    std::vector<SSerialBlock> items;
    int32_t mask;
    int flagItem, flag;
    size_t commands;
  } cases[] = {
      {{SSerialBlock(83, "det")}, 0, 79, 0, 3},
      {{SSerialBlock(83, "new")}, cmChanged | cmStructure, 79, 1, 4},
      {{SSerialBlock(84, "unknown")}, cmChanged, 79, 1, 3},
      {{SSerialBlock(84, "det")}, cmChanged, 79, 1, 2},
      {{SSerialBlock(85, int32_t(0))}, cmStructure, 85, 0, 3},
      {{SSerialBlock(66, std::string(2, '\0'))}, cmReadError, 66, 2, 3},
      {{SSerialBlock(79, int32_t(-1))}, cmReadError, 79, 2, 3},
      {{SSerialBlock(79, int32_t(100000000))}, cmReadError, 79, 2, 3},
      {{SSerialBlock(67, int32_t(1))}, cmChanged | cmTimeBase, 67, 1, 3},
      {{SSerialBlock(73, int32_t(3))}, cmChanged | cmTiming, 73, 1, 3},
  };
  for (auto &k : cases) {
    SPulseConfig x = c;
    SSerialBlock b(0);
    b.Pack(k.items);
    EXPECT_EQ(x.ReadSerialBlock(b), k.mask) << k.items[0].Tag;
    EXPECT_EQ(x.ChangeFlags[k.flagItem - 64], k.flag) << k.items[0].Tag;
    EXPECT_EQ(x.Commands.size(), k.commands) << k.items[0].Tag;
  }
  EXPECT_TRUE(log.Has("Command with the name det already exist."));

  // An added command takes the next nested item.
  SPulseConfig x = c;
  SSerialBlock cmd(82);
  cmd.Pack({SSerialBlock(6, "p1")});
  SSerialBlock b(0);
  b.Pack({SSerialBlock(83, "new"), cmd});
  x.ReadSerialBlock(b);
  ASSERT_EQ(x.Commands.size(), 4u);
  EXPECT_EQ(x.Commands[3].Patterns.size(), 1u);

  // A list item whose cursor selects nothing is skipped.
  SPulseConfig y = c;
  SSerialBlock named(82);
  named.Pack({SSerialBlock(1, "zzz")});
  b.Pack({SSerialBlock(81, "nope"), named, SSerialBlock(64, "after")});
  EXPECT_EQ(y.ReadSerialBlock(b) & cmReadError, 0);
  EXPECT_EQ(y.Name, "after");
  for (const auto &cm : y.Commands)
    EXPECT_NE(cm.Shadow, "zzz");

  // A command whose read fails keeps the failure in its own mask and in item 82's flag; the
  // configuration takes only the change bits and reads on.
  SPulseConfig z = c;
  SSerialBlock failing(82);
  failing.Pack({SSerialBlock(2, int32_t(0x40000000)), SSerialBlock(1, "never")});
  b.Pack({SSerialBlock(80, int32_t(0)), failing, SSerialBlock(64, "after")});
  EXPECT_EQ(z.ReadSerialBlock(b), cmChanged);
  EXPECT_EQ(z.ChangeFlags[82 - 64] & cmReadError, cmReadError);
  EXPECT_EQ(z.Commands[0].ChangedMask & cmReadError, cmReadError);
  EXPECT_EQ(z.Commands[0].Shadow, c.Commands[0].Shadow) << "the command's own read stopped";
  EXPECT_EQ(z.Name, "after");

  // The same one level down: a pattern's failed read and the command.
  SPulseCommand &command = z.Commands[1];
  ASSERT_FALSE(command.Patterns.empty());
  command.ClearChanged();
  SSerialBlock badPattern(5);
  badPattern.Pack({SSerialBlock(1, std::string(2, '\0'))});
  SSerialBlock cb(82);
  cb.Pack({SSerialBlock(3, int32_t(0)), badPattern, SSerialBlock(1, "shadowed")});
  EXPECT_EQ(command.ReadSerialBlock(cb) & cmReadError, 0);
  EXPECT_EQ(command.ChangeFlags[5] & cmReadError, cmReadError);
  EXPECT_EQ(command.Shadow, "shadowed");
}

// ---- text commands ----

// What the spectrometer hands over of ".spec.puls...." (the path behind its word PULS).
SRValue Console(SPulseConfig &c, const std::string &line, std::ostringstream &out) {
  std::string path = line.substr(std::string(".spec.puls").size());
  CNFunctionArguments args;
  auto eq = path.find('=');
  if (eq != std::string::npos) {
    std::string v = path.substr(eq + 1);
    path = path.substr(0, eq);
    char *end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    args.emplace_back(*end ? SRValue(v) : SRValue(d));
  }
  return c.DoCommand(path, args, out);
}

TEST(PulseConfigCommands, ConsoleTable) {
  SPulseConfig c = LoadFixture();
  struct Case {
    const char *line;
    SRValueType type;
    double number;
    const char *output;
  } cases[] = {
      {".spec.puls.rtpos=1", vtInt, 1, ""},
      {".spec.puls.RepTimePos=2", vtInt, 2, ""},
      {".spec.puls.rtpos=3", vtInt, 2, ""}, // out of range: unchanged
      {".spec.puls.rtpos=x", vtInt, 2, ""},
      {".spec.puls.rtpos", vtInt, 2, ""},
      {".spec.puls.softsync=0.5", vtBool, 0, ""},
      {".spec.puls.softsync=0.51", vtBool, 1, ""},
      {".spec.puls.synctype=7", vtInt, 2, ""},
      {".spec.puls.synctype=4", vtInt, 4, ""},
      {".spec.puls.SYNCHRONZATIONTYPE=0", vtInt, 0, ""},
      {".spec.puls.list", vtNoValue, 0,
       "LIST\nCOMMands\nRepTimePOS\nSOFTwareSYNC\nSYNChronizationTYPE"},
      {".spec.puls.comm.list", vtNoValue, 0, "Commands:\n mw\n det\n rf\n"},
      {".spec.puls.comm.xyz", vtError, 0, ""},
      {".spec.puls.xyz", vtError, 0, ""},
      {".spec.puls.mw.list", vtNoValue, 0, "LIST"},
      {".spec.puls.mw.patt.list", vtNoValue, 0, "Patterns:\n main\n prot\n"},
      {".spec.puls.mw.main.ch2.LEAD=4e-9", vtDouble, 4e-9, ""},
      {".spec.puls.comm.mw.patt.main.ch1.TRAIL", vtDouble, 0, ""},
      {".spec.puls.mw.main.ch2.lead=1", vtError, 0, ""},
      {".spec.puls.MW.main.ch2.LEAD", vtError, 0, ""},
  };
  for (const auto &k : cases) {
    std::ostringstream out;
    SRValue r = Console(c, k.line, out);
    SCOPED_TRACE(k.line);
    EXPECT_EQ(r.Type, k.type);
    if (r.Type == vtDouble || r.Type == vtInt || r.Type == vtBool) {
      EXPECT_DOUBLE_EQ(r.GetReal(), k.number);
    }
    EXPECT_EQ(out.str(), k.output);
  }
  EXPECT_EQ(c.RepTimePosition, 2);
  EXPECT_TRUE(c.SoftSync);
  EXPECT_EQ(c.SyncType, 0);
  EXPECT_DOUBLE_EQ(static_cast<double>(c.Commands[0].Patterns[0].Channels[1].Lead), 4e-9);
}

TEST(PulseConfigCommands, ChangesPropagateUpwards) {
  SPulseConfig c = LoadFixture();
  c.ClearChanged();
  std::ostringstream out;
  Console(c, ".spec.puls.mw.main.ch2.LEAD=4e-9", out);
  EXPECT_EQ(c.ChangedMask, cmChanged | cmTiming);
  EXPECT_EQ(c.Commands[0].ChangedMask, cmChanged | cmTiming);
  EXPECT_NE(c.ChangeFlags[82 - 64], 0);
  SSerialBlock b(0);
  c.WriteSerialBlock(b, true);
  EXPECT_EQ(Tags(b), (std::vector<int32_t>{81, 82}));
  SPulseConfig image = LoadFixture();
  image.ReadSerialBlock(b);
  EXPECT_DOUBLE_EQ(static_cast<double>(image.Commands[0].Patterns[0].Channels[1].Lead), 4e-9);
}

} // namespace

namespace {

TEST(PulseCommandTransfer, PatternCountIsBoundedAndAddressedItems) {
  LogCapture log;
  SPulseCommand c("pulse");
  SSerialBlock b(82);
  b.Pack({SSerialBlock(2, int32_t(0x40000000))});
  EXPECT_EQ(c.ReadSerialBlock(b) & cmReadError, cmReadError);
  EXPECT_EQ(c.ChangeFlags[2], 2);
  EXPECT_TRUE(c.Patterns.empty());

  // Add, select by name, delete.
  SSerialBlock pat(5);
  pat.Pack({SSerialBlock(1, int32_t(3))});
  b.Pack({SSerialBlock(6, "a"), SSerialBlock(6, "b"), SSerialBlock(6, "a"), SSerialBlock(4, "b"),
          pat, SSerialBlock(7, "a")});
  SPulseCommand d("pulse");
  d.ClearChanged();
  int32_t mask = d.ReadSerialBlock(b);
  EXPECT_EQ(mask & cmReadError, 0);
  EXPECT_EQ(mask & cmStructure, 0); // adding and deleting patterns is no structure change
  ASSERT_EQ(d.Patterns.size(), 1u);
  EXPECT_EQ(d.Patterns[0].Name, "b");
  EXPECT_EQ(d.Patterns[0].DefaultState, 3);
  EXPECT_EQ(d.ChangeFlags[2], 1);
  EXPECT_TRUE(log.Has("Pattern with the name a already exist."));
}

} // namespace
