// The options window is the options store: windows given it as a store read and write the same
// options, and it loads and saves the options file.
#include "gui/shell/OptionsForm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

TEST(OptionsForm, IsTheStoreTheWindowsShare) {
  TFormOptionsNew options(nullptr);
  SOptionsStore &store = options;
  const std::string file = (std::filesystem::temp_directory_path() / "corvane-optionsform-test.ini").string();
  std::remove(file.c_str());
  store.LoadOptions(file); // missing: the defaults stay
  EXPECT_EQ(options.GetIntValue(115), store.GetIntValue(115));
  store.SetIntValue(115, 2);
  ASSERT_TRUE(options.SaveOptions(file));
  TFormOptionsNew again(nullptr);
  again.LoadOptions(file);
  EXPECT_EQ(again.GetIntValue(115), 2);
  std::remove(file.c_str());
  EXPECT_EQ(options.Caption(), "Options");
}
