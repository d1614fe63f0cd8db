// Pictures of two editing windows as a new operator first meets them, for the real display check
// and the tests: the sequence display on a two-pulse echo with a clash and an error text, and the
// phase-cycle generator showing the HYSCORE full script.
#pragma once
#include <QImage>

#include <functional>
#include <string>

// Each picture with its name ("sequence-echo-clash", "phase-cycle-hyscore").
void TakeEditingPictures(const std::function<void(const std::string &name, const QImage &picture)> &take);
