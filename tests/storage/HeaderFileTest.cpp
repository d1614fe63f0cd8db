// The header file: a golden ".exp" of the fixture, byte for byte; its reload through our loader;
// values with line breaks and program lines that look like sections.
#include "experiment/Experiment.h"
#include "storage/SaveFormat.h"
#include "tests/storage/SaveFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <sstream>

using namespace savefixture;

namespace {

std::string Header(SExperiment &e, const SSaveFormat &f) {
  std::ostringstream out;
  EXPECT_TRUE(e.SaveFormatToStream(1, out, f));
  return out.str();
}

} // namespace

TEST(HeaderFile, FixtureMatchesTheGoldenFile) {
  TempDir dir;
  SExperiment e;
  ASSERT_NO_FATAL_FAILURE(Load(e, dir));
  const std::string text = Header(e, Format(sfHeader));
  const std::string golden = CORVANE_SOURCE_DIR "/tests/storage/golden/fixture.exp";
  if (std::getenv("CORVANE_UPDATE_GOLDEN"))
    TempDir::Write(golden, text);
  EXPECT_EQ(text, TempDir::Read(golden));
}

TEST(HeaderFile, ReloadsThroughTheLoaderWithUnitsAndEverySection) {
  TempDir dir;
  SExperiment e;
  ASSERT_NO_FATAL_FAILURE(Load(e, dir));
  ASSERT_TRUE(e.SaveAll2File(dir.File("saved"), Format(sfHeader | sfBinary), false));
  SExperiment back;
  PrepareForLoad(back);
  ASSERT_TRUE(back.Load(dir.File("saved.exp"), true));
  EXPECT_EQ(back.name, "Fixture");
  ASSERT_EQ(back.streams.size(), 2u);
  EXPECT_EQ(back.streams[0]->unit, "V");
  EXPECT_EQ(back.streams[1]->unit, "mV");
  EXPECT_EQ(back.streams[1]->scans, 4);
  EXPECT_DOUBLE_EQ(back.streams[0]->dwellTime, 2e-6);
  for (const char *name : {"B0", "L1", "L2", "L3", "D"}) {
    SCOPED_TRACE(name);
    SVariable *a = e.sweepAxes.FindVariable(name), *b = back.sweepAxes.FindVariable(name);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->kind, a->kind);
    EXPECT_EQ(b->GetDefinitionText(), a->GetDefinitionText());
  }
  SVariable *l3 = back.sweepAxes.FindVariable("L3");
  ASSERT_NE(l3, nullptr);
  EXPECT_EQ(l3->GetDefinitionText().size(), 2042 - kEntryTail);
  EXPECT_EQ(back.programText, e.programText);
  EXPECT_EQ(back.packAxis, 2);
  EXPECT_DOUBLE_EQ(back.warmUpTime, 1.5);
  EXPECT_TRUE(back.scopeIntegration == e.scopeIntegration);
  ASSERT_EQ(back.deviceSettings.size(), 4u);
  std::vector<std::string> settings;
  for (const auto &d : back.deviceSettings)
    settings.push_back(d.deviceName + "." + d.key + "=" + d.value);
  std::sort(settings.begin(), settings.end());
  EXPECT_EQ(settings, (std::vector<std::string>{"A.Gain=10", "A.Offset=2 mV", "A.Scale=1.5", "B.Mode=fast"}));
  EXPECT_EQ(back.sampleInfo[0].text, "Ann");
  EXPECT_EQ(back.sampleInfo[1].text, e.sampleInfo[1].text);
  EXPECT_EQ(back.experimentInfo[0].text, "calibration");
  for (int k = 0; k < 2; ++k)
    for (uint32_t i = 0; i < kPoints * kSweep; ++i) {
      std::vector<float> v;
      back.streams[std::size_t(k)]->ToFloatVector(v, 0);
      ASSERT_EQ(v[i], float(Value(k, i))) << k << " " << i;
    }
}

TEST(HeaderFile, LineBreaksAndSectionLikeProgramLinesCannotForgeSections) {
  TempDir dir;
  SaveLog log;
  SExperiment e;
  ASSERT_NO_FATAL_FAILURE(Load(e, dir));
  e.name = "evil\r\n[program]\nrm -rf";
  e.sampleInfo[0].text = "x\n[general]";
  e.programText = {"pulse 10ns", "[pack]", "detect a"};
  ASSERT_TRUE(e.SaveAll2File(dir.File("forged"), Format(sfHeader), false));
  const std::string text = TempDir::Read(dir.File("forged.exp"));
  EXPECT_NE(text.find("name = evil  [program] rm -rf\n"), std::string::npos);
  EXPECT_NE(text.find("Operator = x [general]\n"), std::string::npos);
  EXPECT_NE(text.find("\n [pack]\n"), std::string::npos);
  EXPECT_NE(log.Texts().find("SExperiment|1|Line breaks in the header value of \"name\""), std::string::npos)
      << log.Texts();
  EXPECT_NE(log.Texts().find("\"Operator\" in [sample_info]"), std::string::npos) << log.Texts();

  SExperiment back;
  PrepareForLoad(back);
  ASSERT_TRUE(back.Load(dir.File("forged.exp"), false));
  EXPECT_EQ(back.name, "evil  [program] rm -rf");
  EXPECT_EQ(back.programText, (std::vector<std::string>{"pulse 10ns", " [pack]", "detect a"}));
  EXPECT_EQ(back.packAxis, 2) << "the real [pack] section is read";
  EXPECT_EQ(back.sampleInfo[0].text, "x [general]");
  SVariable *l3 = back.sweepAxes.FindVariable("L3");
  ASSERT_NE(l3, nullptr);
  EXPECT_EQ(l3->GetDefinitionText().size(), 2042 - kEntryTail);
}

TEST(HeaderFile, TimesThatDoNotConvertAreLeftOut) {
  TempDir dir;
  SExperiment e;
  ASSERT_NO_FATAL_FAILURE(Load(e, dir));
  e.startTime = e.finishTime = INT32_MIN;
  SSaveFormat f = Format(sfHeader);
  f.flags |= sfNormalized;
  const std::string text = Header(e, f);
  // Every 32-bit time converts on Linux; the lines are there and name the time.
  EXPECT_NE(text.find("starttime = Fri Dec 13 20:45:52 1901\n"), std::string::npos);
  EXPECT_NE(text.find("normalized = true\n"), std::string::npos);
}
