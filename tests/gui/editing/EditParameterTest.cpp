// The sweep-parameter dialog driven with real clicks and typing on the example experiment's
// field parameter: how it reads each text form, what each change sends, and the inputs it
// refuses.
#include "gui/editing/DialogEditParameter.h"

#include "tests/core/TempDir.h"
#include "tests/gui/editing/DialogFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace edittest;

namespace {

// Opens the sweep-parameter dialog on a prepared variable, works its controls with real clicks and
// typing, and checks the values it shows and the messages it sends. Open prepares the experiment
// by applying edits directly, so these never reach the fixture's sent list; what is found there
// comes from the dialog. Changes go out as they are made, so most tests count messages, clear the
// list between steps and look for silence where nothing should change.
class EditParameter : public DialogTest {
protected:
  // The dialog on B after B got `text` on an axis of `points`.
  std::unique_ptr<TEditParameterDialog> Open(const std::string &text, int points, int tag = 9) {
    Prepare(expedit::AxisEdit(9, atX, {SSerialBlock(28, int32_t{points})}));
    Prepare(expedit::VariableEdit(9, atX, "B", {SSerialBlock(58, text)}));
    B()->deviceIndex = 0; // bound to the field controller
    auto d = std::make_unique<TEditParameterDialog>(nullptr);
    d->SetTag(tag);
    d->SetParameter(B(), &field);
    d->Show();
    QApplication::processEvents();
    return d;
  }
  // The size check guards the indexing, but it leaves only this helper on failure, and the calling
  // test goes on. The fixed part of the tolerance is needed where the wanted value is 0, as the
  // relative part vanishes there.
  static void ExpectValues(const std::vector<double> &got, const std::vector<double> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_NEAR(got[i], want[i], 1e-12 + 1e-9 * std::fabs(want[i])) << "point " << i;
  }
};

} // namespace

TEST_F(EditParameter, ReadsEachTextFormAndFillingSendsNothing) {
  struct Case {
    const char *text;
    int points;
    int mode; // 0 step, 1 to, 2 array
    bool log;
    std::vector<double> values;
  };
  // A range is split into points minus one steps: 1 to 10 mT on 4 points moves by 3 mT, and 1 to
  // 100 mT logarithmically on 3 points multiplies by 10. A list shorter than the axis is filled
  // with 0 and a longer one is cut. On a single point only From is left.
  const std::vector<Case> cases = {
      {"1 mT step 0.5 mT", 4, 0, false, {1e-3, 1.5e-3, 2e-3, 2.5e-3}},
      {"1 mT to 10 mT", 4, 1, false, {1e-3, 4e-3, 7e-3, 10e-3}},
      {"1 mT logto 100 mT", 3, 1, true, {1e-3, 1e-2, 1e-1}}, // "logto" wins over "to"
      {"1 mT,2 mT,3 mT", 5, 2, false, {1e-3, 2e-3, 3e-3, 0, 0}},
      {"1 mT,2 mT,3 mT", 2, 2, false, {1e-3, 2e-3}},
      {"1 mT to 3 mT", 1, 1, false, {1e-3}},
      {"1 mT logto 3 mT", 1, 1, true, {1e-3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text + std::string(" on ") + std::to_string(c.points));
    auto d = Open(c.text, c.points);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(d->RadioButtonStep->Checked(), c.mode == 0);
    EXPECT_EQ(d->RadioButtonTo->Checked(), c.mode == 1);
    EXPECT_EQ(d->RadioButtonArray->Checked(), c.mode == 2);
    EXPECT_EQ(d->ButtonLogTo->Down(), c.log);
    ExpectValues(d->Values(), c.values);
    EXPECT_EQ(d->OpeningText(), c.text);
    if (c.points == 1 && c.mode == 1) {
      EXPECT_NEAR(d->EditStep->GetValue(), 2e-3, 1e-12); // To - From on one point
    }
  }
  EXPECT_TRUE(log.Errors().empty());
}

TEST_F(EditParameter, EachChangeSendsOnceOkNothingCancelTheOpeningText) {
  auto d = Open("1 mT step 1 mT", 3);
  EXPECT_EQ(d->Caption(), "Variable: B (Field@Field)");
  TypeInto(d->EditStep, "2 mT");
  // SentTexts applies each message to a freshly loaded experiment, so a text shown here was
  // carried by that message alone.
  EXPECT_EQ(SentTexts(), (std::vector<std::string>{"1 mT step 2 mT"}));
  ClickRadio(d->RadioButtonTo); // mode change
  // The range keeps the end the steps had reached: 1 mT plus two steps of 2 mT is 5 mT.
  EXPECT_EQ(SentTexts().back(), "1 mT to 5 mT");
  Click(d->ButtonLogTo->Widget()); // log on
  EXPECT_EQ(SentTexts().back(), "1 mT logto 5 mT");
  ClickRadio(d->RadioButtonArray);
  EXPECT_EQ(sent.size(), 4u);
  // Only the first value is compared, since the logarithmic middle point is not a round number.
  EXPECT_EQ(SentTexts().back().substr(0, 5), "1 mT,");
  // The middle of the strip: the value of point 1.
  Click(d->ArrayImage->Widget(), {}, d->ArrayImage->Width() - 4);
  EXPECT_EQ(d->CurrentIndex(), 1);
  TypeInto(d->EditArrayValue, "7 mT");
  EXPECT_EQ(sent.size(), 5u);
  EXPECT_NEAR(d->Values()[1], 7e-3, 1e-12);
  // Cuts out the last frame. Changing one point sends the whole list as text, the same text the
  // memo shows.
  EXPECT_EQ(SentTrees().substr(SentTrees().rfind("frame")),
            "frame 18 err 0 handle 0 tag 0\n  9\n    2 int 2048\n    4\n      18 text 'B'\n      22\n"
            "        58 text '" + d->MemoArray->Text() + "'\n");

  sent.clear();
  Click(d->ButtonOk->Widget());
  // Each change has already been sent, so OK has nothing left to send.
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(d->ModalResult(), mrOk);

  auto unchanged = Open("1 mT step 1 mT", 3);
  sent.clear();
  Click(unchanged->ButtonCancel->Widget());
  // Cancel sends the opening text even when nothing was changed, which puts back whatever earlier
  // messages altered.
  EXPECT_EQ(SentTexts(), (std::vector<std::string>{"1 mT step 1 mT"}));
  EXPECT_EQ(unchanged->ModalResult(), mrCancel);
}

TEST_F(EditParameter, OrderButtonsSendUnderTheOpenersPanel) {
  // A set-up parameter: its dialog carries the set-up panel, and so does the order flag.
  Prepare(expedit::VariableEdit(10, 0x100003, "Wait", {SSerialBlock(1, int32_t{1})}));
  SVariable *wait = exp.setupAxes.FindVariable("Wait");
  ASSERT_NE(wait, nullptr);
  wait->deviceIndex = 0;
  TEditParameterDialog d(nullptr);
  // The tag becomes the outermost item of the sent tree, 10 here against the 9 that Open uses for
  // the sweep panel.
  d.SetTag(10);
  field.Unit = "s";
  d.SetParameter(wait, &field);
  d.Show();
  EXPECT_TRUE(sent.empty());
  ClickRadio(d.SequenceButtonAfter);
  EXPECT_TRUE(d.SequenceButtonAfter->Checked());
  ASSERT_EQ(sent.size(), 1u);
  // 1048579 is 0x100003 in decimal, the axis the parameter was created on.
  EXPECT_EQ(DecodeTree(*sent[0]), "frame 18 err 0 handle 0 tag 0\n  10\n    2 int 1048579\n    4\n"
                                  "      18 text 'Wait'\n      22\n        57 int 0\n");
  Apply(exp, *sent[0]);
  EXPECT_FALSE(exp.setupAxes.FindVariable("Wait")->beforeFaster);
}

TEST_F(EditParameter, SteppingStopsAtBothEnds) {
  auto d = Open("1 mT step 1 mT", 250);
  QWidget *strip = d->ArrayImage->Widget();
  const int right = d->ArrayImage->Width() - 4;
  Click(strip, Qt::ControlModifier, right);
  // On the strip Ctrl steps by 10, and with Shift added by 100, so the index goes from 0 to 10 and
  // then to 110.
  EXPECT_EQ(d->CurrentIndex(), 10);
  Click(strip, Qt::ControlModifier | Qt::ShiftModifier, right);
  EXPECT_EQ(d->CurrentIndex(), 110);
  Click(d->SpeedButtonIncrease->Widget(), Qt::ControlModifier); // 100
  EXPECT_EQ(d->CurrentIndex(), 210);
  Click(d->SpeedButtonIncrease->Widget(), Qt::ControlModifier);
  // From 210 a step of 100 would reach 310; it stops at 249, the last of 250 points.
  EXPECT_EQ(d->CurrentIndex(), 249);
  EXPECT_EQ(d->EditSize->Text(), " 250( 250)");
  Click(strip, {}, d->ArrayImage->Width() / 2); // the middle third moves nothing
  EXPECT_EQ(d->CurrentIndex(), 249);
  Click(d->SpeedButtonDecrease->Widget(), Qt::ControlModifier | Qt::ShiftModifier); // 1000
  // A step of 1000 back from 249 stops at 0 instead of going negative.
  EXPECT_EQ(d->CurrentIndex(), 0);
  Click(strip, {}, 2);
  EXPECT_EQ(d->CurrentIndex(), 0);
  EXPECT_NEAR(d->EditArrayValue->GetValue(), 1e-3, 1e-12);
  EXPECT_TRUE(sent.empty()); // stepping changes no value
}

TEST_F(EditParameter, RefusesUnreadableOrShortFilesAndLogRangesThroughZero) {
  TempDir dir;
  auto d = Open("1 mT,2 mT,3 mT", 3);
  // Copies of the values and the memo text, taken before the first load, so that a partly accepted
  // file would show as a difference.
  const auto before = d->Values();
  const std::string memo = d->MemoArray->Text();
  struct Case {
    const char *file;
    const char *error;
  };
  // Values are counted from 1 in the message. A file must supply every point, unlike a short value
  // text, which opens with zeros filled in.
  const std::vector<Case> cases = {
      {"1 mT\n2 mX\n3 mT\n", "value 2 of the list cannot be read"},
      {"1 mT\n2 mT\n", "the list holds 2 values for 3 points"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    TempDir::Write(dir.File("values.txt"), c.file);
    // The hook answers in place of the file dialog: it sets the name and returns true, as if the
    // user had accepted. It refers to locals of this test, so it is removed right after the click.
    TOpenDialog::SetHook([&](TOpenDialog &o) {
      o.FileName = dir.File("values.txt");
      return true;
    });
    // Cleared in each round, so that the count of one error below belongs to this file alone.
    log.lines.clear();
    Click(d->ButtonLoadFromFile->Widget());
    TOpenDialog::SetHook(nullptr);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("TEditParameterDialog|B: "), std::string::npos) << log.Errors()[0];
    EXPECT_NE(log.Errors()[0].find(c.error), std::string::npos) << log.Errors()[0];
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(d->Values(), before);
    EXPECT_EQ(d->MemoArray->Text(), memo);
  }
  // A good file (CRLF lines) is read and sent once.
  TempDir::Write(dir.File("values.txt"), "4 mT\r\n5 mT\r\n6 mT\r\n");
  TOpenDialog::SetHook([&](TOpenDialog &o) {
    o.FileName = dir.File("values.txt");
    return true;
  });
  Click(d->ButtonLoadFromFile->Widget());
  TOpenDialog::SetHook(nullptr);
  ExpectValues(d->Values(), {4e-3, 5e-3, 6e-3});
  // The lines are joined with commas into one value text, and the line ends leave no trace in it.
  EXPECT_EQ(SentTexts(), (std::vector<std::string>{"4 mT,5 mT,6 mT"}));

  sent.clear();
  log.lines.clear();
  auto z = Open("0 mT to 10 mT", 3);
  const auto linear = z->Values();
  Click(z->ButtonLogTo->Widget());
  ASSERT_EQ(log.Errors().size(), 1u);
  EXPECT_NE(log.Errors()[0].find("logarithmic range needs From and To above 0"), std::string::npos);
  EXPECT_TRUE(sent.empty());
  // A logarithmic range cannot start at 0, so the button is refused with an error and the linear
  // values stay.
  EXPECT_EQ(z->Values(), linear);
}
