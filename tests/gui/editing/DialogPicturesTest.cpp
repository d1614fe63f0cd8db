// The variable dialogs as a new user first sees them, against reference pictures: the sweep
// dialog in its three modes, the condition and transient dialogs, the loader with a file and
// the math dialog.
#include "gui/editing/DialogEditCondition.h"
#include "gui/editing/DialogEditParList.h"
#include "gui/editing/DialogEditParameter.h"
#include "gui/editing/DialogEditTransProperty.h"
#include "gui/editing/ParMathForm.h"

#include "experiment/Axis.h"
#include "experiment/Condition.h"
#include "tests/gui/editing/DialogFixture.h"
#include "tests/support/MatchesReference.h"

#include <gtest/gtest.h>

using namespace edittest;

namespace {

// Renders each variable dialog to an image and compares it with a stored picture of the given
// name. Each test first shapes the example experiment with Prepare, then fills a parentless dialog
// and passes it to Picture. The experiment is shared within a test, so later dialogs see the
// earlier edits.
constexpr const char *kPictures = "tests/gui/editing/data";

class DialogPictures : public DialogTest {
protected:
  // Events are processed between showing and grabbing, so that pending layout and paint work is
  // done before the picture is taken.
  static QImage Picture(TForm &f) {
    f.Show();
    QApplication::processEvents();
    return f.Widget()->grab().toImage();
  }
};

} // namespace

TEST_F(DialogPictures, SweepDialogInItsThreeModes) {
  Prepare(expedit::AxisEdit(9, atX, {SSerialBlock(28, int32_t{8})}));
  // Each pair is a picture name and the value text that selects the mode. The array gives four
  // values for eight points, so the remaining points read as 0.
  const std::vector<std::pair<std::string, std::string>> modes = {
      {"sweep-step", "335 mT step 100 uT"}, {"sweep-to", "1 mT logto 100 mT"}, {"sweep-array", "1 mT,2 mT,4 mT,8 mT"}};
  for (const auto &[name, text] : modes) {
    SCOPED_TRACE(name);
    Prepare(expedit::VariableEdit(9, atX, "B", {SSerialBlock(58, text)}));
    B()->deviceIndex = 0;
    // A new dialog in each round keeps the mode and selection of the last one out of the picture.
    TEditParameterDialog d(nullptr);
    d.SetParameter(B(), &field);
    EXPECT_TRUE(MatchesReference(Picture(d), name, kPictures));
  }
}

TEST_F(DialogPictures, ConditionTransientLoaderAndMath) {
  Prepare(expedit::PanelEdit(
      9, expedit::AxisPath(atX, expedit::NewVariablePath({SSerialBlock(1, int32_t{2}), SSerialBlock(0, "D"),
                                                          SSerialBlock(91, 0.5)}))));
  TEditConditionDialog c(nullptr);
  // The cast is unchecked: it relies on the edit above having created D as kind 2.
  c.SetCondition(static_cast<SDecision *>(exp.sweepAxes.FindVariable("D")));
  EXPECT_TRUE(MatchesReference(Picture(c), "condition", kPictures));

  TEditTransPropertyDialog t(nullptr);
  t.SetTransient(exp.sweepAxes.FindVariable("sig"));
  EXPECT_TRUE(MatchesReference(Picture(t), "transient", kPictures));

  // Four points, to match the four lines of the file loaded below.
  Prepare(expedit::AxisEdit(9, atX, {SSerialBlock(28, int32_t{4})}));
  TempDir dir;
  TempDir::Write(dir.File("t.txt"), "0.1 1\n0.2 2\n0.3 3\n0.4 4\n");
  TEditParListDialog l(nullptr);
  l.SetAxis(exp.sweepAxes.FindAxis(atX, false), [this](const SVariable &) { return &field; });
  l.LoadFile(dir.File("t.txt"));
  EXPECT_TRUE(MatchesReference(Picture(l), "loader", kPictures));

  TFormParMath m(nullptr, {field});
  EXPECT_TRUE(MatchesReference(Picture(m), "math", kPictures));
}
