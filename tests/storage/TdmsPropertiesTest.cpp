#include "experiment/InfoField.h"
#include "experiment/ScopeIntegration.h"
#include "storage/TdmsWriter.h"

#include <gtest/gtest.h>

// Stand-ins for the storage encoders: each piece is tagged so the test sees the calls in order.
std::string TdmsStringProperty(const std::string &name, const std::string &value) {
  return "[s " + name + "=" + value + "]";
}
std::string TdmsInt32Property(const std::string &name, int32_t value) {
  return "[i " + name + "=" + std::to_string(value) + "]";
}

namespace {

TEST(TdmsProperties, ScopeSettingsInItemOrder) {
  SScopeIntegration s;
  s.value[sidBOption] = 3;
  EXPECT_EQ(s.WriteProperties(), "[i dfScopeIntWindowPos=0][i dfScopeIntWindowWidth=100][i dfScopeBaselinePos1=-1]"
                                 "[i dfScopeBaselineWidth1=100][i dfScopeBaselinePos2=-1]"
                                 "[i dfScopeBaselineWidth2=100][i dfScopeBaselineOpt=3]");
}

TEST(TdmsProperties, InfoFieldsAsStrings) {
  SInfoFields fields;
  fields.emplace_back("Notes", 256);
  fields.back().text = "a\nb";
  fields.emplace_back("Mass", 128);
  fields.back().number = 0.5;
  EXPECT_EQ(fields.WriteTdmsProperties(), "[s Notes=a\nb][s Mass=0.5]");
}

} // namespace
