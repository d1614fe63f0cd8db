// The date and time picker of the GUI toolkit layer: one local date or one local time of day
// the user sets in a spin-box edit (a calendar drops down for dates). The value is broken-down
// local time; the display format uses the desktop's letters ("MMM dd, yyy", "HH:mm:ss").
#pragma once
#include "platform/vcl/Controls.h"

#include <ctime>
#include <string>

class QDateTimeEdit;

enum TDateTimeKind { dtkDate, dtkTime };

class TDateTimePicker : public TWinControl {
public:
  explicit TDateTimePicker(TComponent *owner);
  ~TDateTimePicker() override;
  TDateTimeKind Kind() const { return kind_; }
  // A date picker shows and changes only the date, a time picker only the time of day.
  void SetKind(TDateTimeKind kind);
  const std::string &Format() const { return format_; }
  // Day, month and year letters as the desktop writes them: "d", "dd", "MMM", "MMMM", "yy",
  // "yyy" and "yyyy" (both a full year), "H", "HH", "h", "hh", "mm", "ss", "tt"; empty: the
  // kind's default.
  void SetFormat(const std::string &format);
  // The value as local broken-down time (tm_isdst -1); both halves are kept whatever the kind.
  std::tm DateTime() const;
  // Sets the value from code: no OnChange.
  void SetDateTime(const std::tm &local);

  // The user changed the value.
  TNotifyEvent OnChange;

  QDateTimeEdit *Editor() const { return edit_; }

protected:
  void Resize() override;

private:
  void ApplyFormat();
  QDateTimeEdit *edit_;
  TDateTimeKind kind_ = dtkDate;
  std::string format_;
  bool setting_ = false;
};
