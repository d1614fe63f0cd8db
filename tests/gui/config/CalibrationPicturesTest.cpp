// The calibration windows against reference pictures, on their sample: the calibrations
// window in view mode and in edit mode, and the class editor.
#include "gui/config/CalibrationPictures.h"
#include "tests/support/MatchesReference.h"

#include <set>

TEST(CalibrationPictures, WindowsAsTheUserSeesThem) {
  std::set<std::string> names;
  TakeCalibrationPictures([&](const std::string &name, const QImage &picture) {
    SCOPED_TRACE(name);
    names.insert(name);
    EXPECT_TRUE(MatchesReference(picture, name, "tests/gui/config/data"));
  });
  EXPECT_EQ(names, (std::set<std::string>{"calibrations-view", "calibrations-edit", "calibration-setup"}));
}
