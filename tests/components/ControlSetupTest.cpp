// The set-up helpers: spin edits and combo boxes from property images.
#include "components/ControlSetup.h"
#include "SmallFixture.h"
#include "model/PropImage.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

class ControlSetupTest : public ::testing::Test {
protected:
  SmallHost host;
  SPropImage prop;
  void SetUp() override {
    prop.Unit = "V";
    prop.Minimum = -2;
    prop.Maximum = 2;
    prop.LimitMinimum = -10;
    prop.LimitMaximum = 10;
    prop.Resolution = 0.001;
    prop.Step = 0.5;
    prop.SignificantDigit = -3;
  }
};

TEST_F(ControlSetupTest, CreateFloatSpinEditInArgumentOrder) {
  SSpinEdit *e = CreateFloatSpinEdit(host.Host(), 5, 6, 120, 22, L"Hz", 1500, 0, 1e6, 0.5, 10);
  EXPECT_EQ(e->Owner(), host.Host());
  EXPECT_EQ(e->Parent(), host.Host());
  EXPECT_EQ(e->BoundsRect(), Rect(5, 6, 125, 28));
  EXPECT_EQ(e->ValueType(), vtFloat);
  EXPECT_EQ(e->Unit(), L"Hz");
  EXPECT_EQ(e->MinValue(), 0);
  EXPECT_EQ(e->MaxValue(), 1e6);
  EXPECT_EQ(e->MinIncrement(), 0.5);
  EXPECT_EQ(e->Increment(), 10);
  EXPECT_DOUBLE_EQ(e->GetValue(), 1500);
}

TEST_F(ControlSetupTest, CreateIntAndPlainSpinEdits) {
  SSpinEdit *i = CreateIntSpinEdit(host.Host(), 0, 0, 100, 20, 7, 0, 5, 1, 2);
  EXPECT_EQ(i->ValueType(), vtInt);
  EXPECT_EQ(i->GetValue(), 5); // clamped by the maximum set before the value
  EXPECT_EQ(i->Increment(), 2);
  SSpinEdit *f = CreateSpinEdit(host.Host(), 0, 30, 100, 20);
  EXPECT_EQ(f->ValueType(), vtFloat);
}

TEST_F(ControlSetupTest, SetupFromPropertyTakesTheChosenRange) {
  SSpinEdit *e = CreateSpinEdit(host.Host(), 0, 0, 120, 20);
  SetupSpinEditFromProp(e, &prop, 1.5, true);
  EXPECT_EQ(e->MinValue(), -10);
  EXPECT_EQ(e->MaxValue(), 10);
  EXPECT_EQ(e->Unit(), L"V");
  EXPECT_EQ(e->MinIncrement(), 0.001);
  EXPECT_EQ(e->Increment(), 0.5);
  EXPECT_EQ(e->LastSignificantDigit(), -3);
  EXPECT_DOUBLE_EQ(e->GetValue(), 1.5);
  SetupSpinEditFromProp(e, &prop, 1.5, false);
  EXPECT_EQ(e->MinValue(), -2);
  EXPECT_EQ(e->MaxValue(), 2);
}

TEST_F(ControlSetupTest, OtherControlsAndMissingImagesAreLeftAlone) {
  TEdit other(nullptr);
  other.SetText("x");
  SetupSpinEditFromProp(&other, &prop, 3, true);
  SetupSpinEdit(&other, 3, L"V", 0, 0, 10, 1, 0);
  EXPECT_EQ(other.Text(), "x");
  SSpinEdit *e = CreateSpinEdit(host.Host(), 0, 0, 120, 20);
  SetupSpinEditFromProp(e, nullptr, 3, true);
  EXPECT_EQ(e->Unit(), L"");
  EXPECT_EQ(e->GetValue(), 0);
}

TEST_F(ControlSetupTest, SetupSpinEditInOrder) {
  SSpinEdit *e = CreateSpinEdit(host.Host(), 0, 0, 120, 20);
  SetupSpinEdit(e, 20, L"s", -6, 0, 10, 0.5, 0.001);
  EXPECT_EQ(e->Unit(), L"s");
  EXPECT_EQ(e->LastSignificantDigit(), -6);
  EXPECT_EQ(e->Increment(), 0.5);
  EXPECT_EQ(e->MinIncrement(), 0.001);
  EXPECT_EQ(e->GetValue(), 10);
}

TEST_F(ControlSetupTest, FillCombo) {
  TComboBox box(nullptr);
  box.Items().Add("old");
  prop.TypeFlags = SPropImage::tfList;
  prop.ListTexts = {"Off", "On", "Auto"};
  FillComboFromProp(&box, &prop);
  EXPECT_EQ(box.Style(), csDropDownList);
  ASSERT_EQ(box.Items().Count(), 3);
  EXPECT_EQ(box.Items()[2], "Auto");
  box.SetItemIndex(1);
  EXPECT_EQ(box.ItemIndex(), 1);
  EXPECT_EQ(box.Text(), "On");
  prop.TypeFlags = 0;
  FillComboFromProp(&box, &prop);
  EXPECT_EQ(box.Items().Count(), 0);
  EXPECT_EQ(box.Style(), csDropDownList);
}

TEST_F(ControlSetupTest, EventAndHint) {
  SSpinEdit *e = CreateSpinEdit(host.Host(), 0, 0, 120, 20);
  int n = 0;
  SetEventAndHint(e, [&](TObject *) { ++n; }, "Field");
  EXPECT_TRUE(e->ShowHint());
  EXPECT_EQ(e->Hint(), "Field");
  e->UpClick(nullptr);
  EXPECT_EQ(n, 1);
  SetEventAndHint(e, nullptr, "");
  EXPECT_FALSE(e->ShowHint());
}

TEST_F(ControlSetupTest, CreatePlot) {
  SPlot1D *plot = CreatePlot1D(host.Host(), alClient);
  EXPECT_EQ(plot->Owner(), host.Host());
  EXPECT_EQ(plot->Parent(), host.Host());
  EXPECT_EQ(plot->Align(), alClient);
  EXPECT_EQ(plot->Width(), 400);
}

} // namespace
