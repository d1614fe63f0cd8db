// The pictures the real display check writes of the sequence display and the phase-cycle
// generator are the scenes their window tests compare: the same references.
#include "gui/editing/EditingPictures.h"

#include "tests/components/PlotPictures.h"

#include <gtest/gtest.h>

#include <map>

TEST(EditingPictures, TheSequenceDisplayAndTheGeneratorAsDrawn) {
  std::map<std::string, QImage> pictures;
  TakeEditingPictures([&](const std::string &name, const QImage &p) { pictures[name] = p; });
  for (const char *name : {"sequence-echo-clash", "phase-cycle-hyscore"}) {
    ASSERT_TRUE(pictures.count(name)) << name;
    EXPECT_TRUE(MatchesReference(pictures[name], name, "tests/gui/editing/data"));
  }
}
