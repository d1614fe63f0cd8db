// The job options dialog on its own: it opens by the job's start rule, converts the pickers'
// local date and time by the zone's own summer-time rule, and writes each control's value into
// its job copy only when the user changes it.
#include "gui/shell/BatchOptionsForm.h"

#include "components/SpinEdit.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/DateTimePicker.h"
#include "platform/vcl/RadioGroup.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/components/SmallFixture.h"
#include "tests/gui/shell/ShellInput.h"
#include "tests/gui/shell/TimeZone.h"
#include "tests/support/MatchesReference.h"

#include <QApplication>
#include <QCheckBox>
#include <QWidget>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace {

using shelltest::LocalTime;
using shelltest::SZone;

// Clicks the Qt button inside the control instead of setting its checked state, so the form reacts
// as it would to a user's mouse.
void ClickRadio(TRadioButton *b) { shelltest::Click(b->Button(), 6); }

// Returns a dialog that is shown, has had FormShow run on it and has handled its pending events,
// so a test can read controls and send input at once. The form gets no owner, which leaves the
// returned pointer to delete it.
std::unique_ptr<TFormBatchOptions> Open(const SJob &job) {
  auto f = std::make_unique<TFormBatchOptions>(nullptr, job);
  f->Show();
  f->FormShow(f.get());
  QApplication::processEvents();
  return f;
}

TEST(ExperimentQueue, JobOptionsOpenByStartRule) {
  // Set before the case table is built, because LocalTime and the form must convert in the same
  // zone for 09:30 to come back as 09:30.
  SZone zone("UTC0");
  SJob job;
  job.repeatCount = 4;
  job.name = "runA";
  struct SCase {
    int32_t rule, start;
    // A pointer to member lets a row name its radio button before any form exists; the loop
    // applies it to the form it has just opened.
    TRadioButton *TFormBatchOptions::*checked;
    bool delayOn, pickersOn;
  } cases[] = {
      {0, 0, &TFormBatchOptions::RadioButtonDoNotWait, false, false},
      {1, 30, &TFormBatchOptions::RadioButtonDelayFromStart, true, false},
      {2, 45, &TFormBatchOptions::RadioButtonDelayFromEnd, true, false},
      {3, LocalTime(2024, 1, 5, 9, 30), &TFormBatchOptions::RadioButtonWaitTime, false, true},
      {7, 0, &TFormBatchOptions::RadioButtonDoNotWait, false, false},
  };
  // Rule 7 stands for an unknown rule: the dialog falls back to the do-not-wait button with the
  // delay and pickers disabled, yet the copy still holds 7 afterwards.
  for (const SCase &c : cases) {
    job.startRule = c.rule;
    job.startTime = c.start;
    auto f = Open(job);
    EXPECT_TRUE((f.get()->*c.checked)->Checked()) << c.rule;
    EXPECT_EQ(f->EditRepeat->GetValue(), 4);
    EXPECT_EQ(f->EditFileName->Text(), "runA");
    EXPECT_FALSE(f->Apply);
    EXPECT_EQ(f->EditDelay->Enabled(), c.delayOn) << c.rule;
    EXPECT_EQ(f->EditWaitForTimeDate->Enabled(), c.pickersOn) << c.rule;
    EXPECT_EQ(f->EditRepeatTime->Enabled(), c.pickersOn) << c.rule;
    // The same startTime field is a plain delay for rules 1 and 2 but a point in time for rule 3,
    // so each is checked in its own controls.
    if (c.rule == 1 || c.rule == 2) {
      EXPECT_EQ(f->EditDelay->GetValue(), c.start);
    }
    if (c.rule == 3) {
      EXPECT_EQ(f->EditWaitForTimeDate->Editor()->text(), "Jan 05, 2024");
      EXPECT_EQ(f->EditWaitForTimeTime->Editor()->text(), "09:30:00");
    }
    // Opening changed nothing of the copy.
    EXPECT_EQ(f->Job.startRule, c.rule);
    EXPECT_EQ(f->Job.startTime, c.start);
    EXPECT_EQ(f->Job.experiment, nullptr);
  }
}

TEST(ExperimentQueue, JobOptionsBefore2001OpenAtNow) {
  SZone zone("UTC0");
  SJob job;
  job.startRule = 3;
  job.startTime = LocalTime(1999, 6, 1, 12, 0);
  // Taken before the form opens, so the time shown must lie between this reading and the one in
  // the last check, give or take a second.
  const std::time_t before = std::time(nullptr);
  auto f = Open(job);
  std::tm shown = f->EditWaitForTimeDate->DateTime();
  const std::tm clock = f->EditWaitForTimeTime->DateTime();
  // One picker supplies the date and the other the clock, so the two are merged before mktime
  // turns them into a single time.
  shown.tm_hour = clock.tm_hour;
  shown.tm_min = clock.tm_min;
  shown.tm_sec = clock.tm_sec;
  const std::time_t t = std::mktime(&shown);
  EXPECT_GE(t, before - 1);
  EXPECT_LE(t, std::time(nullptr) + 1);
}

TEST(ExperimentQueue, StartAtKeepsTheWallClockTimeInSummer) {
  // One hour ahead of UTC in winter, two from the last Sunday of March to the last Sunday of
  // October. Noon on 15 July is therefore 10:00 UTC; converting with the winter offset would give
  // 11:00 UTC, which reads back as 13:00.
  SZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  SJob job;
  job.startRule = 3;
  job.startTime = LocalTime(2024, 7, 15, 12, 0);
  auto f = Open(job);
  // A user's change of the time picker: one minute on, then back.
  QDateTimeEdit *time = f->EditWaitForTimeTime->Editor();
  time->setFocus();
  // The arrow keys step the selected section, so the minutes must be selected first: 12:00 goes to
  // 12:01 and back.
  time->setSelectedSection(QDateTimeEdit::MinuteSection);
  Key(time, Qt::Key_Up);
  Key(time, Qt::Key_Down);
  QApplication::processEvents();
  EXPECT_EQ(f->Job.startTime, LocalTime(2024, 7, 15, 12, 0));
  const std::time_t t = f->Job.startTime;
  std::tm local{};
  localtime_r(&t, &local);
  EXPECT_EQ(local.tm_hour, 12);
  EXPECT_EQ(local.tm_isdst, 1);
}

TEST(ExperimentQueue, ControlsWriteTheCopyOnlyWhenChanged) {
  SJob job;
  job.startRule = 1;
  job.startTime = 30;
  job.repeatCount = 2;
  auto f = Open(job);
  // Only the rule changes here: the 30 entered as a delay stays in startTime until a picker or the
  // delay field is edited.
  ClickRadio(f->RadioButtonWaitTime);
  EXPECT_EQ(f->Job.startRule, 3);
  EXPECT_EQ(f->Job.startTime, 30) << "choosing a mode re-reads no picker";
  ClickRadio(f->RadioButtonDelayFromEnd);
  EXPECT_EQ(f->Job.startRule, 2);
  ClickRadio(f->RadioButtonDoNotWait);
  EXPECT_EQ(f->Job.startRule, 0);
  EXPECT_FALSE(f->EditDelay->Enabled());

  // The delay field was disabled under do-not-wait, so a delay mode has to be chosen before typing
  // into it.
  ClickRadio(f->RadioButtonDelayFromStart);
  // The fraction is dropped, not rounded: 12.7 is stored as 12.
  shelltest::TypeInto(f->EditDelay, "12.7");
  EXPECT_EQ(f->Job.startTime, 12);
  shelltest::TypeInto(f->EditRepeat, "0");
  EXPECT_EQ(f->Job.repeatCount, 0) << "an endless job is accepted";
  // The repeat time is enabled only with the wait-until rule, so that mode comes first. Its value
  // lands in the form's own RepeatTime, not in the job copy.
  ClickRadio(f->RadioButtonWaitTime);
  shelltest::TypeInto(f->EditRepeatTime, "60");
  EXPECT_EQ(f->RepeatTime, 60);
  shelltest::Click(f->CheckBoxRepeatOptions->Box(), 6);
  EXPECT_TRUE(f->Apply);
}

TEST(ExperimentQueue, JobOptionsDialogPicture) {
  // A fixed zone and a fixed start time keep the date and clock in the picture the same on each
  // run.
  SZone zone("UTC0");
  SJob job;
  job.startRule = 3;
  job.startTime = LocalTime(2024, 1, 5, 9, 30);
  job.repeatCount = 3;
  job.name = "runA";
  auto f = Open(job);
  EXPECT_TRUE(MatchesReference(f->Widget()->grab().toImage(), "job-options", "tests/gui/shell/data"));
}

} // namespace
