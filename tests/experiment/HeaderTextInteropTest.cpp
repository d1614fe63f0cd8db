// The header sections the model writes, read by Python's configparser.
#include "experiment/InfoField.h"
#include "experiment/ScopeIntegration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST(HeaderTextInterop, ConfigparserReadsInfoAndScopeSections) {
  SInfoFields sample;
  sample.emplace_back("Sample", 17);
  sample.back().text = "TEMPO in toluene";
  sample.emplace_back("Concentration", 128);
  sample.back().number = 1.0 / 3.0;
  sample.emplace_back("Remarks", 256);
  sample.back().text = "degassed\n\nsealed";
  SScopeIntegration scope;
  scope.value[sidIWidth] = 250;

  std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-hdr-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::string path = tmpl + "/h.exp", out = tmpl + "/py.out";
  {
    std::ofstream f(path);
    sample.WriteText(f, "sample_info");
    f << "\n[scope]\n";
    scope.WriteText(f);
  }
  std::string cmd = std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR + "/tests/interop/read_ini.py " + path +
                    " > " + out + " 2>&1";
  int rc = std::system(cmd.c_str());
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove_all(tmpl);
  ASSERT_EQ(rc, 0) << text.str();
  EXPECT_EQ(text.str(), "sample_info|Sample|TEMPO in toluene\n"
                        "sample_info|Concentration|0.3333333333333333\n"
                        "sample_info|Remarks|**T**\n"
                        "sample_info|Remarks_0|degassed\n"
                        "sample_info|Remarks_1|\n"
                        "sample_info|Remarks_2|sealed\n"
                        "sample_info|Remarks_3|*****\n"
                        "scope|dfScopeIntWindowPos|0\n"
                        "scope|dfScopeIntWindowWidth|250\n"
                        "scope|dfScopeBaselinePos1|-1\n"
                        "scope|dfScopeBaselineWidth1|100\n"
                        "scope|dfScopeBaselinePos2|-1\n"
                        "scope|dfScopeBaselineWidth2|100\n"
                        "scope|dfScopeBaselineOpt|-1\n");
}

} // namespace
