// The TDMS property forms of the scope settings and the information fields: one property per
// setting or field, in order, through the TDMS encoders.
#include "experiment/InfoField.h"
#include "experiment/ScopeIntegration.h"
#include "storage/TdmsWriter.h"

#include <gtest/gtest.h>

namespace {

TEST(TdmsProperties, ScopeSettingsInItemOrder) {
  SScopeIntegration s;
  s.value[sidBOption] = 3;
  EXPECT_EQ(s.WriteProperties(),
            TdmsInt32Property("dfScopeIntWindowPos", 0) + TdmsInt32Property("dfScopeIntWindowWidth", 100) +
                TdmsInt32Property("dfScopeBaselinePos1", -1) + TdmsInt32Property("dfScopeBaselineWidth1", 100) +
                TdmsInt32Property("dfScopeBaselinePos2", -1) + TdmsInt32Property("dfScopeBaselineWidth2", 100) +
                TdmsInt32Property("dfScopeBaselineOpt", 3));
}

TEST(TdmsProperties, InfoFieldsAsStrings) {
  SInfoFields fields;
  fields.emplace_back("Notes", 256);
  fields.back().text = "a\nb";
  fields.emplace_back("Mass", 128);
  fields.back().number = 0.5;
  EXPECT_EQ(fields.WriteTdmsProperties(),
            TdmsStringProperty("Notes", "a\nb") + TdmsStringProperty("Mass", "0.5"));
}

} // namespace
