// Conversions between the layer's values and Qt's, for the layer's own sources and its users
// that already include Qt.
#pragma once
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Types.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

#include <string>

QColor ToQColor(TColor c);
TColor FromQColor(const QColor &c);
inline QString ToQString(const std::string &s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string FromQString(const QString &s) { return s.toUtf8().toStdString(); }
QFont ToQFont(const TFont &f);
TShiftState ShiftFromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons);
// A file dialog's filter "A (*.a)|*.a|B|*.b;*.c" as Qt writes it.
QString QtFileFilter(const std::string &filter);
// The desktop's file dialog, modal: open (an existing file when mustExist) or save; the default
// extension ("txt" or "*.txt") goes to a typed name without one. True with the chosen name in
// fileName (which also proposes the first name).
bool RunFileDialog(bool save, bool mustExist, const std::string &title, const std::string &filter,
                   const std::string &defaultExt, std::string &fileName);
inline QRect ToQRect(const TRect &r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }
