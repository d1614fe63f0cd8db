// The phase-cycle generator window driven as an operator drives it: the sequence list by keys,
// the check boxes by clicks, the rotation typed into its spin edit, the layout edit rewritten,
// and a picture of the HYSCORE full script compared with its reference.
#include "gui/editing/FormPhaseCycle.h"

#include "core/TextHelpers.h"
#include "tests/components/PlotPictures.h"
#include "tests/components/SmallFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr const char *kPictures = "tests/gui/editing/data";

class PhaseCycleWindow : public ::testing::Test {
protected:
  void SetUp() override {
    w = std::make_unique<TPhaseCycleForm>(nullptr);
    w->Show();
    QApplication::processEvents();
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> l;
    SplitLines(w->OutMemo->Text(), l, true);
    return l;
  }
  void ClickBox(TCheckBox *b) {
    QWidget *q = b->Box();
    Press(q, 6, q->height() / 2);
    Release(q, 6, q->height() / 2);
    QApplication::processEvents();
  }
  void ChooseNext() {
    QWidget *box = w->SequenceComboBox->ComboBox();
    box->setFocus();
    Key(box, Qt::Key_Down);
    QApplication::processEvents();
  }
  void TypeRotation(const QString &text) {
    QLineEdit *line = w->SpinEditRotate->Edit()->LineEdit();
    w->SpinEditRotate->SetFocus();
    QApplication::processEvents();
    line->clear();
    Type(line, text);
    Key(line, Qt::Key_Return);
    QApplication::processEvents();
  }
  std::unique_ptr<TPhaseCycleForm> w;
};

} // namespace

TEST_F(PhaseCycleWindow, StartsEmptyAndFollowsTheControls) {
  EXPECT_EQ(w->Caption(), "Phase Cycling Scheme Generator");
  EXPECT_EQ(w->OutMemo->Text(), "");
  EXPECT_EQ(w->SequenceComboBox->ItemIndex(), 0);
  EXPECT_EQ(w->SequenceComboBox->Items().Count(), 12);
  EXPECT_EQ(w->EditPhaseChannel->Text(), "0, 1, 2, 3");
  EXPECT_TRUE(w->eChanA->ReadOnly());
  EXPECT_EQ(w->SpinEditRotate->MinValue(), -4);
  EXPECT_EQ(w->SpinEditRotate->MaxValue(), 4);

  ChooseNext(); // "FID <p>"
  EXPECT_EQ(w->SequenceComboBox->ItemIndex(), 1);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"phase1 = [0, 1, 2, 3]", "", "det1 = [a, -a, -b, b]",
                                               "det2 = [b, -b, a, -a]"}));
  EXPECT_EQ(w->EditPhaseChannel->Text(), " 0,  1,  2,  3"); // rewritten

  ClickBox(w->ExhangeChannelCheckBox);
  EXPECT_TRUE(w->ExhangeChannelCheckBox->Checked());
  EXPECT_EQ(Lines()[2], "det1 = [b, -b, a, -a]");
  ClickBox(w->ExhangeChannelCheckBox);
  EXPECT_EQ(Lines()[2], "det1 = [a, -a, -b, b]");

  TypeRotation("1");
  EXPECT_EQ(w->SpinEditRotate->GetValue(), 1);
  EXPECT_EQ(Lines()[2], "det1 = [b, -b, a, -a]");
  TypeRotation("4");
  EXPECT_EQ(Lines()[2], "det1 = [a, -a, -b, b]");

  // The layout is read on the next change.
  w->EditPhaseChannel->SetText("5");
  ClickBox(w->cbFullScript);
  const auto full = Lines();
  ASSERT_GE(full.size(), 5u);
  EXPECT_EQ(full[0], "%% FID");
  EXPECT_EQ(full[5], "phase1 = [5, 1, 2, 3]");
  EXPECT_EQ(full.back(), "detect det1(ph), det2(ph)");
  EXPECT_EQ(w->EditPhaseChannel->Text(), " 5,  1,  2,  3");
}

TEST_F(PhaseCycleWindow, AFailureShowsTheErrorLine) {
  w->SequenceComboBox->SetItemIndex(-1);
  w->Generate();
  EXPECT_EQ(w->OutMemo->Text(), "An error encountered.");
}

TEST_F(PhaseCycleWindow, OkAndCancelClose) {
  for (TButton *b : {w->BitBtn1, w->BitBtn2}) {
    w->Show();
    QApplication::processEvents();
    ASSERT_TRUE(w->Showing());
    Press(b->Widget(), 10, 10);
    Release(b->Widget(), 10, 10);
    QApplication::processEvents();
    EXPECT_FALSE(w->Showing()) << b->Caption();
  }
}

TEST_F(PhaseCycleWindow, PictureOfTheHyscoreScript) {
  w->SequenceComboBox->SetItemIndex(10);
  ChooseNext(); // "HYSCORE <p>(p)(p)(p)"
  ClickBox(w->cbFullScript);
  ASSERT_EQ(Lines()[0], "%% HYSCORE");
  EXPECT_TRUE(MatchesReference(w->Widget()->grab().toImage(), "phase-cycle-hyscore", kPictures));
}
