// The save-format record a save takes from the options: a new installation's defaults give the
// ASCII file its title line and X column and the header the program's version; changed options
// come through.
#include "options/SaveFormatOptions.h"

#include "platform/win/FileVersion.h"

#include <gtest/gtest.h>

#include <string>

TEST(SaveFormatOptions, DefaultsAndChangedOptions) {
  const SFileVersion v = GetProgramFileVersion();
  const std::string version =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.release);
  EXPECT_EQ(GetProgramVersionText(), version);
  EXPECT_NE(version, "0.0.0") << "the build gives the program its version";

  SOptionsStore options;
  SSaveFormat f = SaveFormatFromOptions(options);
  EXPECT_EQ(f.flags, sfHeader);
  EXPECT_EQ(f.demon, version);
  EXPECT_EQ(f.asciiOptions, 3) << "title line and X column";
  EXPECT_EQ(f.asciiExtension, "dat");
  EXPECT_EQ(f.separator, ' ');
  EXPECT_EQ(f.headerExtension, "exp");
  EXPECT_EQ(f.tdmsExtension, "tdms");

  options.SetIntValue(85, 0);
  options.SetStringValue(83, "txt");
  f = SaveFormatFromOptions(options);
  EXPECT_EQ(f.asciiOptions, 0);
  EXPECT_EQ(f.asciiExtension, "txt");
}
