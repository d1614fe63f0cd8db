#include "platform/vcl/DateTimePicker.h"

#include "platform/vcl/ControlWidget.h"
#include "platform/vcl/QtBridge.h"

#include <QDateTimeEdit>

namespace {

// The desktop's format letters in Qt's: "yyy" is a full year there, and "tt" the AM/PM mark.
QString QtDateFormat(const std::string &format) {
  QString out;
  for (std::size_t i = 0; i < format.size();) {
    std::size_t n = 1;
    while (i + n < format.size() && format[i + n] == format[i])
      ++n;
    const char c = format[i];
    if (c == 'y')
      out += n >= 3 ? "yyyy" : "yy";
    else if (c == 't')
      out += "AP";
    else if (c == '\'') {
      out += QString(int(n), '\'');
    } else
      out += QString(int(n), QChar(c));
    i += n;
  }
  return out;
}

} // namespace

TDateTimePicker::TDateTimePicker(TComponent *owner) : TWinControl(owner), edit_(new QDateTimeEdit(Widget())) {
  Widget()->setFocusProxy(edit_);
  SetTabStop(true);
  edit_->setDateTime(QDateTime::currentDateTime());
  ApplyFormat();
  QObject::connect(edit_, &QDateTimeEdit::dateTimeChanged, edit_, [this](const QDateTime &) {
    if (setting_ || !OnChange || Destroying())
      return;
    TDispatch d(edit_, this);
    d.Run([this] { OnChange(this); });
  });
  SetBounds(0, 0, 186, 21);
}

TDateTimePicker::~TDateTimePicker() {
  OnChange = nullptr;
  QObject::disconnect(edit_, nullptr, nullptr, nullptr);
}

void TDateTimePicker::SetKind(TDateTimeKind kind) {
  kind_ = kind;
  ApplyFormat();
}

void TDateTimePicker::SetFormat(const std::string &format) {
  format_ = format;
  ApplyFormat();
}

void TDateTimePicker::ApplyFormat() {
  const char *fallback = kind_ == dtkDate ? "dd.MM.yyyy" : "HH:mm:ss";
  edit_->setDisplayFormat(QtDateFormat(format_.empty() ? fallback : format_));
  edit_->setCalendarPopup(kind_ == dtkDate);
}

std::tm TDateTimePicker::DateTime() const {
  const QDateTime v = edit_->dateTime();
  std::tm t{};
  t.tm_year = v.date().year() - 1900;
  t.tm_mon = v.date().month() - 1;
  t.tm_mday = v.date().day();
  t.tm_hour = v.time().hour();
  t.tm_min = v.time().minute();
  t.tm_sec = v.time().second();
  t.tm_isdst = -1;
  return t;
}

void TDateTimePicker::SetDateTime(const std::tm &local) {
  if (!CheckGuiThread("TDateTimePicker::SetDateTime"))
    return;
  setting_ = true;
  edit_->setDateTime(QDateTime(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                               QTime(local.tm_hour, local.tm_min, local.tm_sec)));
  setting_ = false;
}

void TDateTimePicker::Resize() {
  edit_->setGeometry(0, 0, Width(), Height());
  TWinControl::Resize();
}
