#include "gui/shell/BatchOptionsForm.h"

#include "components/ControlSetup.h"
#include "components/SpinEdit.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/DateTimePicker.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/RadioGroup.h"
#include "platform/vcl/StdCtrls.h"

#include <cmath>
#include <ctime>

namespace {

constexpr int kFirstShownYear = 2001;

TGroupBox *NewGroup(TForm *form, const std::string &caption, int top, int height) {
  auto *g = new TGroupBox(form);
  g->SetParent(form);
  g->SetCaption(caption);
  g->SetBounds(8, top, 424, height);
  return g;
}

TRadioButton *NewRadio(TForm *form, TWinControl *parent, const std::string &name, const std::string &caption, int top) {
  auto *b = new TRadioButton(form);
  b->SetName(name);
  b->SetParent(parent);
  b->SetCaption(caption);
  b->SetBounds(10, top, 280, 20);
  return b;
}

TLabel *NewLabel(TForm *form, TWinControl *parent, const std::string &caption, int left, int top) {
  auto *l = new TLabel(form);
  l->SetParent(parent);
  l->SetCaption(caption);
  l->SetLeft(left);
  l->SetTop(top);
  return l;
}

int32_t Truncated(double v) { return int32_t(std::trunc(v)); }

} // namespace

TFormBatchOptions::TFormBatchOptions(TComponent *owner, const SJob &job) : TForm(owner) {
  SetName("FormBatchOptions");
  SetCaption("Experiment options");
  SetDialogBorder(true);
  SetClientSize(440, 330);

  GroupTiming = NewGroup(this, "Timing settings", 8, 130);
  RadioButtonDoNotWait = NewRadio(this, GroupTiming, "RadioButtonDoNotWait", "Start immediately", 18);
  RadioButtonDelayFromStart =
      NewRadio(this, GroupTiming, "RadioButtonDelayFromStart", "Wait from the previous experiment start", 40);
  RadioButtonDelayFromEnd =
      NewRadio(this, GroupTiming, "RadioButtonDelayFromEnd", "Wait from the previous experiment end", 62);
  RadioButtonWaitTime = NewRadio(this, GroupTiming, "RadioButtonWaitTime", "Start at", 96);
  RadioButtonWaitTime->SetWidth(70);
  for (TRadioButton *b : {RadioButtonDoNotWait, RadioButtonDelayFromStart, RadioButtonDelayFromEnd, RadioButtonWaitTime})
    b->OnClick = [this](TObject *s) { RadioButtonTimeProtocolClick(s); };
  EditWaitForTimeDate = new TDateTimePicker(this);
  EditWaitForTimeDate->SetName("EditWaitForTimeDate");
  EditWaitForTimeDate->SetParent(GroupTiming);
  EditWaitForTimeDate->SetKind(dtkDate);
  EditWaitForTimeDate->SetFormat("MMM dd, yyy");
  EditWaitForTimeDate->SetBounds(84, 94, 130, 22);
  EditWaitForTimeTime = new TDateTimePicker(this);
  EditWaitForTimeTime->SetName("EditWaitForTimeTime");
  EditWaitForTimeTime->SetParent(GroupTiming);
  EditWaitForTimeTime->SetKind(dtkTime);
  EditWaitForTimeTime->SetBounds(220, 94, 100, 22);
  EditWaitForTimeDate->OnChange = [this](TObject *s) { EditWaitForTimeChange(s); };
  EditWaitForTimeTime->OnChange = [this](TObject *s) { EditWaitForTimeChange(s); };
  ButtonResetDateTime = new TButton(this);
  ButtonResetDateTime->SetName("ButtonResetDateTime");
  ButtonResetDateTime->SetParent(GroupTiming);
  ButtonResetDateTime->SetCaption("R");
  ButtonResetDateTime->SetBounds(326, 94, 24, 22);
  ButtonResetDateTime->OnClick = [this](TObject *s) { ButtonResetDateTimeClick(s); };

  GroupRepeat = NewGroup(this, "Repeat the experiment", 144, 48);
  NewLabel(this, GroupRepeat, "Number of repetition (0 - infinite)", 10, 20);
  GroupApply = NewGroup(this, "Apply the same settings to other experiments down in the queue", 198, 48);
  CheckBoxRepeatOptions = new TCheckBox(this);
  CheckBoxRepeatOptions->SetName("CheckBoxRepeatOptions");
  CheckBoxRepeatOptions->SetParent(GroupApply);
  CheckBoxRepeatOptions->SetCaption("Apply settings");
  CheckBoxRepeatOptions->SetBounds(10, 20, 120, 20);
  CheckBoxRepeatOptions->OnClick = [this](TObject *s) { CheckBoxRepeatOptionsClick(s); };
  NewLabel(this, GroupApply, "every", 150, 22);
  GroupFileName = NewGroup(this, "File name template (The default file name will be used when empty)", 252, 46);
  EditFileName = new TEdit(this);
  EditFileName->SetName("EditFileName");
  EditFileName->SetParent(GroupFileName);
  EditFileName->SetBounds(10, 18, 404, 22);

  EditDelay = CreateFloatSpinEdit(GroupTiming, 300, 50, 110, 22, L"s", 0, 0, 10000, 0.1, 1);
  SetEventAndHint(EditDelay, [this](TObject *) {
    if (!filling_)
      Job.startTime = Truncated(EditDelay->GetValue());
  }, "Delay");
  EditRepeat = CreateIntSpinEdit(GroupRepeat, 300, 16, 110, 22, 0, 0, 2147483647, 1, 1);
  SetEventAndHint(EditRepeat, [this](TObject *) {
    if (!filling_)
      Job.repeatCount = Truncated(EditRepeat->GetValue());
  }, "Repeat");
  EditRepeatTime = CreateFloatSpinEdit(GroupApply, 190, 18, 110, 22, L"s", 0, 0, 10000, 0.1, 1);
  SetEventAndHint(EditRepeatTime, [this](TObject *) { RepeatTime = Truncated(EditRepeatTime->GetValue()); },
                  "Repeat time");

  BitBtn1 = new TButton(this);
  BitBtn1->SetName("BitBtn1");
  BitBtn1->SetParent(this);
  BitBtn1->SetCaption("OK");
  BitBtn1->SetModalResult(mrOk);
  BitBtn1->SetDefault(true);
  BitBtn1->SetBounds(272, 302, 75, 24);
  BitBtn2 = new TButton(this);
  BitBtn2->SetName("BitBtn2");
  BitBtn2->SetParent(this);
  BitBtn2->SetCaption("Cancel");
  BitBtn2->SetModalResult(mrCancel);
  BitBtn2->SetCancel(true);
  BitBtn2->SetBounds(354, 302, 75, 24);

  ButtonResetDateTimeClick(nullptr);
  RepeatTime = Truncated(EditRepeatTime->GetValue());
  Job.name = job.name;
  Job.repeatCount = job.repeatCount;
  Job.startRule = job.startRule;
  Job.startTime = job.startTime;
  Job.status = job.status;
  Job.changed = job.changed;
  OnShow = [this](TObject *s) { FormShow(s); };
}

void TFormBatchOptions::FormShow(TObject *) {
  filling_ = true;
  EditRepeat->SetValue(Job.repeatCount);
  EditFileName->SetText(Job.name);
  Apply = false;
  CheckBoxRepeatOptions->SetChecked(false);
  switch (Job.startRule) {
  case SJob::kStartAfterStart:
    RadioButtonDelayFromStart->SetChecked(true);
    EditDelay->SetValue(Job.startTime);
    break;
  case SJob::kStartAfterFinish:
    RadioButtonDelayFromEnd->SetChecked(true);
    EditDelay->SetValue(Job.startTime);
    break;
  case SJob::kStartAtTime: {
    RadioButtonWaitTime->SetChecked(true);
    const std::time_t t = std::time_t(Job.startTime);
    std::tm local{};
    if (localtime_r(&t, &local) && local.tm_year + 1900 >= kFirstShownYear) {
      EditWaitForTimeTime->SetDateTime(local);
      EditWaitForTimeDate->SetDateTime(local);
    }
    break;
  }
  default:
    RadioButtonDoNotWait->SetChecked(true);
    break;
  }
  filling_ = false;
  EnableByMode();
}

void TFormBatchOptions::EnableByMode() {
  const int32_t mode = Job.startRule;
  EditDelay->SetEnabled(mode == SJob::kStartAfterStart || mode == SJob::kStartAfterFinish);
  const bool at = mode == SJob::kStartAtTime;
  EditWaitForTimeDate->SetEnabled(at);
  EditWaitForTimeTime->SetEnabled(at);
  EditRepeatTime->SetEnabled(at);
}

void TFormBatchOptions::RadioButtonTimeProtocolClick(TObject *sender) {
  if (sender == RadioButtonDelayFromStart)
    Job.startRule = SJob::kStartAfterStart;
  else if (sender == RadioButtonDelayFromEnd)
    Job.startRule = SJob::kStartAfterFinish;
  else if (sender == RadioButtonWaitTime)
    Job.startRule = SJob::kStartAtTime;
  else
    Job.startRule = SJob::kStartAtOnce;
  EnableByMode();
}

void TFormBatchOptions::EditWaitForTimeChange(TObject *) {
  const std::tm date = EditWaitForTimeDate->DateTime();
  const std::tm time = EditWaitForTimeTime->DateTime();
  std::tm t{};
  t.tm_year = date.tm_year;
  t.tm_mon = date.tm_mon;
  t.tm_mday = date.tm_mday;
  t.tm_hour = time.tm_hour;
  t.tm_min = time.tm_min;
  t.tm_sec = time.tm_sec;
  // The zone's own rule decides summer time: a flag of 0 would start a summer job an hour off.
  t.tm_isdst = -1;
  Job.startTime = int32_t(std::mktime(&t));
}

void TFormBatchOptions::ButtonResetDateTimeClick(TObject *) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  EditWaitForTimeDate->SetDateTime(local);
  EditWaitForTimeTime->SetDateTime(local);
  EditWaitForTimeChange(nullptr);
}

void TFormBatchOptions::CheckBoxRepeatOptionsClick(TObject *) { Apply = CheckBoxRepeatOptions->Checked(); }
