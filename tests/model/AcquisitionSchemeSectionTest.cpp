#include "core/IniFileEx.h"
#include "model/AcquisitionScheme.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
class TempDir {
public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "schemeXXXXXX").string();
    path_ = mkdtemp(tmpl.data()) ? tmpl : "";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const char *name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

std::string ReadAll(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
} // namespace

TEST(AcquisitionScheme, InputAndOutputTexts) {
  SAcquisitionScheme s;
  s.Inputs[0].FirstText = "ch1";
  s.Inputs[0].SecondText = "Digitizer";
  EXPECT_EQ(s.GetInputText(0), "Digitizer, ch1");
  EXPECT_EQ(s.GetInputText(2), "");
  s.SetInputText(1, "Scope");
  EXPECT_EQ(s.Inputs[1].SecondText, "Scope");
  EXPECT_EQ(s.Inputs[1].FirstText, "");
  s.SetInputText(5, "ignored, x");
  s.SetOutputsText("re, im,extra");
  EXPECT_EQ(s.Outputs, (std::vector<std::string>{"re", "im"}));
  EXPECT_EQ(s.GetOutputsText(), "re,im");
  s.SetOutputsText("only");
  EXPECT_EQ(s.Outputs, (std::vector<std::string>{"only", ""}));
}

TEST(AcquisitionScheme, SectionRoundTripKeepsWindows) {
  TempDir dir;
  const std::string path = dir.File("spec.cfg");
  {
    SAcquisitionScheme a;
    a.Name = "BoxCar";
    a.SetType(5);
    a.Description = "echo integral";
    a.SetInputSize(4096);
    a.Inputs[0].SecondText = "Digitizer";
    a.Inputs[0].FirstText = "ch1";
    a.Inputs[1].SecondText = "Digitizer";
    a.Inputs[1].FirstText = "ch2";
    a.Outputs = {"I", "Q"};
    auto *startPoint = a.FindParameter("start-point");
    ASSERT_NE(startPoint, nullptr);
    startPoint->Value = 120;
    auto *endPoint = a.FindParameter("end-point");
    ASSERT_NE(endPoint, nullptr);
    endPoint->Value = 99999;
    auto *baselineType = a.FindParameter("baseline-type");
    ASSERT_NE(baselineType, nullptr);
    baselineType->Value = 2;
    SIniFileEx ini(path);
    a.WriteSection(ini);
  }
  const std::string text = ReadAll(path);
  EXPECT_NE(text.find("[ACQSCHEMEBoxCar]"), std::string::npos);
  EXPECT_NE(text.find("Input0=Digitizer, ch1"), std::string::npos);

  SIniFileEx ini(path);
  SAcquisitionScheme b;
  b.ReadSection(ini, "BoxCar");
  EXPECT_EQ(b.Name, "BoxCar");
  EXPECT_EQ(b.Type, 5);
  EXPECT_EQ(b.Description, "echo integral");
  EXPECT_EQ(b.InputSize, 4096);
  EXPECT_EQ(b.GetInputText(1), "Digitizer, ch2");
  EXPECT_EQ(b.Outputs, (std::vector<std::string>{"I", "Q"}));
  auto *startBack = b.FindParameter("start-point");
  ASSERT_NE(startBack, nullptr);
  EXPECT_EQ(startBack->Value, 120.0);
  auto *endBack = b.FindParameter("end-point");
  ASSERT_NE(endBack, nullptr);
  EXPECT_EQ(endBack->Value, 99999.0);
  auto *typeBack = b.FindParameter("baseline-type");
  ASSERT_NE(typeBack, nullptr);
  EXPECT_EQ(typeBack->Value, 2.0);
  auto *baseline2End = b.FindParameter("baseline2-end");
  ASSERT_NE(baseline2End, nullptr);
  EXPECT_EQ(baseline2End->Value, 1.0);
}

TEST(AcquisitionScheme, SectionReadByConfigparser) {
  TempDir dir;
  const std::string path = dir.File("spec.cfg");
  {
    SAcquisitionScheme a;
    a.Name = "Int";
    a.SetType(1);
    a.SetInputSize(2048);
    a.Outputs = {"sig"};
    a.Inputs[0].SecondText = "Digitizer";
    a.Inputs[0].FirstText = "ch1";
    auto *endPoint = a.FindParameter("end-point");
    ASSERT_NE(endPoint, nullptr);
    endPoint->Value = 1500;
    SIniFileEx ini(path);
    a.WriteSection(ini);
  }
  const std::string cmd = std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR +
                          "/tests/interop/read_cfg_sections.py " + path +
                          " ACQSCHEMEInt:ID ACQSCHEMEInt:Type ACQSCHEMEInt:Input0"
                          " ACQSCHEMEInt:Outputs ACQSCHEMEInt:InputSize ACQSCHEMEInt:PARend-point";
  FILE *pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, pipe))
    out += buf;
  ASSERT_EQ(pclose(pipe), 0) << out;
  EXPECT_EQ(out, "ACQSCHEMEInt:ID=Int\n"
                 "ACQSCHEMEInt:Type=1\n"
                 "ACQSCHEMEInt:Input0=Digitizer, ch1\n"
                 "ACQSCHEMEInt:Outputs=sig\n"
                 "ACQSCHEMEInt:InputSize=2048\n"
                 "ACQSCHEMEInt:PARend-point=1500\n");
}

TEST(AcquisitionScheme, SectionDefaults) {
  TempDir dir;
  SIniFileEx ini(dir.File("empty.cfg"));
  SAcquisitionScheme s;
  s.SetType(0);
  s.ReadSection(ini, "none");
  EXPECT_EQ(s.Type, 3);
  EXPECT_EQ(s.Description, "");
  EXPECT_EQ(s.InputSize, 1);
  EXPECT_EQ(s.InputCount(), 2);
}

TEST(AcquisitionScheme, SectionNumbersIgnoreTheLocale) {
  auto comma = std::make_unique<ScopedCommaLocale>();
  if (!comma->Active())
    GTEST_SKIP() << "no de_DE.UTF-8 locale";
  TempDir dir;
  const std::string path = dir.File("spec.cfg");
  {
    SAcquisitionScheme a;
    a.Name = "Half";
    a.SetType(1);
    a.SetInputSize(100);
    auto *startPoint = a.FindParameter("start-point");
    ASSERT_NE(startPoint, nullptr);
    startPoint->Value = 12.5;
    SIniFileEx ini(path);
    a.WriteSection(ini);
  }
  SIniFileEx ini(path);
  SAcquisitionScheme b;
  b.ReadSection(ini, "Half");
  comma.reset();
  EXPECT_NE(ReadAll(path).find("PARstart-point=12.5"), std::string::npos) << ReadAll(path);
  auto *startBack = b.FindParameter("start-point");
  ASSERT_NE(startBack, nullptr);
  EXPECT_EQ(startBack->Value, 12.5);
}
