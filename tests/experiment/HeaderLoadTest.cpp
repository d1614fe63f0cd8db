#include "core/IniFileEx.h"
#include "core/TextHelpers.h"
#include "experiment/Axis.h"
#include "experiment/Condition.h"
#include "experiment/ScopeIntegration.h"

#include "Helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

class HeaderFile : public ::testing::Test {
protected:
  std::string dir, path;

  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-exp-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    path = dir + "/header.exp";
    std::ofstream(path) << "[params]\n"
                           "a = 1 to 10;pf;Field@Magnet\n"
                           "[aquisition]\n"
                           "b = ;a;signal@Scope\n"
                           "c = tau\n"
                           "[decisions]\n"
                           "d = csSmallerThan,dtRepeat,dtAccept,5 mV;d;noise@Scope\n"
                           "e = noise@Scope\n"
                           "[scope]\n"
                           "dfScopeIntWindowPos = 12\n"
                           "dfScopeBaselineOpt = 2\n"
                           "dfScopeBaselineWidth1 = wide\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  const std::vector<std::pair<int32_t, std::string>> sections{{1, "params"}, {0, "aquisition"}, {2, "decisions"}};

  static std::vector<std::string> Fields(const std::string &line) {
    std::vector<std::string> f;
    SplitString(line, f, 4, ",", "");
    return f;
  }
};

TEST_F(HeaderFile, AxisLine) {
  SIniFileEx store(path);
  SAxis x(atX);
  x.LoadFromText(Fields("Xrp,10,2,a,b,c,d,missing"), store, sections);
  EXPECT_EQ(x.GetType(), atX);
  EXPECT_EQ(x.flags, afRandom | afPause);
  EXPECT_EQ(x.GetSize(), 10);
  EXPECT_EQ(x.repetitions, 2);
  ASSERT_EQ(x.GetVariableCount(), 5);

  auto *a = SAxis::AsParameter(x.GetVariable(0));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->valueText, "1 to 10");
  EXPECT_FALSE(a->beforeFaster);
  EXPECT_EQ(a->target, "Field@Magnet");
  EXPECT_TRUE(a->loadedFromFile);
  EXPECT_EQ(a->GetSize(), 10);

  SVariable *b = x.GetVariable(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->kind, 0);
  EXPECT_EQ(b->target, "signal@Scope");
  EXPECT_TRUE(b->beforeFaster);

  SVariable *c = x.GetVariable(2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->kind, 0);
  EXPECT_EQ(c->target, "tau");
  EXPECT_EQ(c->GetDefinitionText(), "");
  EXPECT_TRUE(c->beforeFaster);

  auto *d = dynamic_cast<SDecision *>(x.GetVariable(3));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->conditionOperator, csSmallerThan);
  EXPECT_EQ(d->decisionIfTrue, dtRepeat);
  EXPECT_EQ(d->target, "noise@Scope");

  SVariable *missing = x.GetVariable(4);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->kind, 1) << "a name no section holds takes the first section's kind";
  EXPECT_EQ(missing->target, "");

  // The letters after the type letter, one flag each.
  const struct {
    const char *head;
    int32_t flags;
  } letters[] = {{"X", 0}, {"Xf", afFlyBack}, {"Xr", afRandom}, {"Xp", afPause},
                 {"Xfrp", afFlyBack | afRandom | afPause}, {"Xq", 0}};
  for (const auto &l : letters) {
    SAxis y(atX);
    y.LoadFromText(Fields(std::string(l.head) + ",4,1,a"), store, sections);
    EXPECT_EQ(y.flags, l.flags) << l.head;
  }
}

TEST_F(HeaderFile, DecisionWithOnlyATargetIsCompiled) {
  SIniFileEx store(path);
  SAxis x(atX);
  x.LoadFromText(Fields("X,2,1,e"), store, sections);
  auto *e = dynamic_cast<SDecision *>(x.GetVariable(0));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->target, "noise@Scope");
  EXPECT_TRUE(e->compiled) << "its empty definition text is compiled";
  EXPECT_EQ(e->conditionOperator, csBiggerThan);
  EXPECT_EQ(e->decisionIfFalse, dtRepeat);
  EXPECT_TRUE(e->beforeFaster);
}

TEST_F(HeaderFile, ShortAndBadLines) {
  SIniFileEx store(path);
  SAxis x(atX);
  x.CreateVariable("keep", 0);
  // The loader pads a line to four fields: the variables go and no empty-named one is made.
  x.LoadFromText(Fields("P,1,1"), store, sections);
  EXPECT_EQ(x.GetVariableCount(), 0);

  SAxis y(atY);
  y.CreateVariable("keep", 0);
  y.LoadFromText({"Y", "1", "1"}, store, sections);
  EXPECT_EQ(y.GetVariableCount(), 1);

  LogCapture log;
  SAxis z(atZ);
  z.LoadFromText(Fields(" Zq ,lots,-4,c"), store, sections);
  EXPECT_EQ(z.flags, 0);
  EXPECT_EQ(z.GetSize(), 1);
  EXPECT_EQ(z.repetitions, 1);
  EXPECT_EQ(log.Texts(), "SAxis|The number of points 'lots' of an axis is not a number; 1 is used.\n"
                         "SAxis|The number of repetitions '-4' of an axis is out of range; 1 is used.\n");
  EXPECT_EQ(z.GetVariableCount(), 1);
}

TEST_F(HeaderFile, CountsThatDoNotReadFallBackToOneWithAWarningNamingTheText) {
  SIniFileEx store(path);
  const struct {
    const char *line;
    int32_t size, repetitions;
    const char *warning; // "" for none
  } cases[] = {
      {"X,16,2,a", 16, 2, ""},
      {"X, 16 ,2,a", 16, 2, ""},
      {"X,abc,1,a", 1, 1, "The number of points 'abc' of an axis is not a number; 1 is used."},
      {"X,12abc,1,a", 1, 1, "The number of points '12abc' of an axis is not a number; 1 is used."},
      {"X,,1,a", 1, 1, "The number of points '' of an axis is not a number; 1 is used."},
      {"X,4,x2,a", 4, 1, "The number of repetitions 'x2' of an axis is not a number; 1 is used."},
      {"X,99999999999,1,a", 1, 1, "The number of points '99999999999' of an axis is out of range; 1 is used."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    LogCapture log;
    SAxis x(atX);
    x.LoadFromText(Fields(c.line), store, sections);
    EXPECT_EQ(x.GetSize(), c.size);
    EXPECT_EQ(x.repetitions, c.repetitions);
    EXPECT_EQ(log.Texts(), *c.warning ? std::string("SAxis|") + c.warning + "\n" : std::string());
    if (*c.warning) {
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0].Level, 2);
    }
  }
}

TEST_F(HeaderFile, ScopeSection) {
  SIniFileEx store(path);
  SScopeIntegration s;
  s.value[sidBWidth] = 7;
  s.Load(store, "scope");
  EXPECT_EQ(s.value[sidIFirstPoint], 12);
  EXPECT_EQ(s.value[sidIWidth], 100);
  EXPECT_EQ(s.value[sidBWidth], 100) << "a missing key gives its default";
  EXPECT_EQ(s.value[sidBWidth1], 100) << "an unreadable value gives its default";
  EXPECT_EQ(s.value[sidBOption], 2);
}

} // namespace
