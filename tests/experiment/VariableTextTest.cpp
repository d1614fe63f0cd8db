#include "experiment/Parameter.h"
#include "model/PropImage.h"

#include <gtest/gtest.h>

namespace {

TEST(SVariableText, SelectionAndValues) {
  SPropImage seconds;
  seconds.Unit = "s";
  seconds.SignificantDigit = -3;
  SPropImage list;
  list.AddListItem("off", "");
  list.AddListItem("on", "");
  ASSERT_TRUE(list.IsList());

  SParameter p("p");
  p.SetSize(3);
  EXPECT_EQ(p.GetSelectionText(&seconds), "incorrect");
  EXPECT_EQ(p.GetValuesText(&seconds, 0), "incorrect");
  p.SetValueText("1, 2, 3");
  p.Compile();
  ASSERT_TRUE(p.compiled);
  EXPECT_EQ(p.GetSelectionText(nullptr), "incorrect");
  EXPECT_EQ(p.GetValuesText(&seconds, 0), "1 s, 2 s, 3 s");
  EXPECT_EQ(p.GetValuesText(&seconds, 4), "1 s, ") << "a cut text ends with its separator";
  EXPECT_EQ(p.GetValuesText(&list, 0), "on, wrong selection, wrong selection");
  p.current = 0.9;
  EXPECT_EQ(p.GetSelectionText(&list), "off");
  p.current = 1.5;
  EXPECT_EQ(p.GetSelectionText(&list), "on");
  p.current = -1;
  EXPECT_EQ(p.GetSelectionText(&list), "wrong selection");
  p.current = 0.25;
  EXPECT_EQ(p.GetSelectionText(&seconds), "250 ms");
  p.streamIndex = 0;
  EXPECT_EQ(p.GetSelectionText(&seconds), "-");
  EXPECT_EQ(p.GetValuesText(&seconds, 0), "-");
}

} // namespace
