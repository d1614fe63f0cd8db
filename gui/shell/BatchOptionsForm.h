// The options of one queued job: how often it repeats, when it starts (at once, a delay after
// the previous job's start or end, or at a date and time) and its file-name template; and
// whether the same settings go to the jobs below it, each "every" interval later.
#pragma once
#include "experiment/Job.h"
#include "platform/vcl/Form.h"

#include <cstdint>

class SSpinEdit;
class TButton;
class TCheckBox;
class TDateTimePicker;
class TEdit;
class TGroupBox;
class TRadioButton;

class TFormBatchOptions : public TForm {
public:
  // Copies every field of the job but its experiment.
  TFormBatchOptions(TComponent *owner, const SJob &job);

  // Fills the controls from the job copy (also run when the dialog opens).
  void FormShow(TObject *sender);
  void RadioButtonTimeProtocolClick(TObject *sender);
  void EditWaitForTimeChange(TObject *sender);
  void ButtonResetDateTimeClick(TObject *sender);
  void CheckBoxRepeatOptionsClick(TObject *sender);

  SJob Job;               // the copy the caller reads back; its experiment stays null
  bool Apply = false;     // apply the settings to the jobs below as well
  int32_t RepeatTime = 0; // seconds between the start times of those jobs

  TGroupBox *GroupTiming = nullptr, *GroupRepeat = nullptr, *GroupApply = nullptr, *GroupFileName = nullptr;
  TRadioButton *RadioButtonDoNotWait = nullptr, *RadioButtonDelayFromStart = nullptr,
               *RadioButtonDelayFromEnd = nullptr, *RadioButtonWaitTime = nullptr;
  TDateTimePicker *EditWaitForTimeDate = nullptr, *EditWaitForTimeTime = nullptr;
  TButton *ButtonResetDateTime = nullptr, *BitBtn1 = nullptr, *BitBtn2 = nullptr;
  TCheckBox *CheckBoxRepeatOptions = nullptr;
  TEdit *EditFileName = nullptr;
  SSpinEdit *EditDelay = nullptr, *EditRepeat = nullptr, *EditRepeatTime = nullptr;

private:
  void EnableByMode();
  bool filling_ = false;
};
