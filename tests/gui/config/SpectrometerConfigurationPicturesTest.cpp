// The configuration window against reference pictures: the configuration's page, a suspended
// device's page with its keys, a numeric property's Value and Scale pages, a list property's
// page, and the operational-mode, alias and scheme pages.
#include "tests/gui/config/ListPageFixture.h"
#include "tests/support/MatchesReference.h"

using cfgtest::ConfigWindow;
using cfgtest::ClickLine;
using cfgtest::ListPageWindow;

namespace {

constexpr const char *kPictures = "tests/gui/config/data";

class ConfigPictures : public ConfigWindow {
protected:
  // Selects first, then grabs the whole window and not just the page, so the tree's highlight and
  // the caption are part of what is compared.
  QImage Picture(TTreeNode *node) {
    Select(node);
    return window->Widget()->grab().toImage();
  }
};

// Adds nothing to its base: TEST_F takes the suite name from the class, and this one keeps the
// list pages' pictures in a suite of their own.
class ListPagePictures : public ListPageWindow {};

} // namespace

TEST_F(ConfigPictures, PagesAsTheUserSeesThem) {
  window->SetAccessLevel(3);
  const std::pair<TTreeNode *, const char *> shots[] = {{Root(), "spec-config-configuration"},
                                                         {DeviceNode(1), "spec-config-device"},
                                                         {Child(DeviceNode(1), "Freq-Offset"), "spec-config-property"},
                                                         {Child(DeviceNode(1), "Mode"), "spec-config-list"}};
  for (const auto &[node, name] : shots) {
    SCOPED_TRACE(name);
    // A lookup that finds no node stops the test here, before Picture selects it; a picture that
    // differs only fails its own check and the loop goes on.
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(MatchesReference(Picture(node), name, kPictures));
  }
  // The loop ended on Mode, so the numeric property has to be selected again before its Scale page
  // is brought up.
  Select(Child(DeviceNode(1), "Freq-Offset"));
  window->pcPropertySettings->SetActivePage(window->tsScale);
  QApplication::processEvents();
  EXPECT_TRUE(MatchesReference(window->Widget()->grab().toImage(), "spec-config-property-scale", kPictures));
}

TEST_F(ListPagePictures, ModeAliasAndSchemePages) {
  window->SetAccessLevel(3);
  Open(TSpectrometerConfiguration::nkModes);
  EXPECT_TRUE(MatchesReference(window->Widget()->grab().toImage(), "spec-config-modes", kPictures));
  Open(TSpectrometerConfiguration::nkAliases);
  EXPECT_TRUE(MatchesReference(window->Widget()->grab().toImage(), "spec-config-aliases", kPictures));
  Open(TSpectrometerConfiguration::nkSchemes);
  // The second scheme, index 1, is picked so that the picture has a selected line.
  ClickLine(window->lbAcqScheme, 1);
  EXPECT_TRUE(MatchesReference(window->Widget()->grab().toImage(), "spec-config-schemes", kPictures));
}
