// Pictures of the device page and the device-control panels for a real display check and for
// the tests: the property grid with a collapsed device and "Exp Info", its spin and choice
// editors, a panel with the three kinds of control in one and in two columns, and the control
// options dialog, each drawn over a spectrometer image.
#pragma once
#include <QImage>

#include <functional>
#include <string>

class SSpecImage;

// Each picture with its name ("devices-grid", "devices-grid-spin", "devices-grid-choice",
// "devices-panel", "devices-panel-columns", "devices-control-options"). A picture that needs a
// property the image lacks (a choice list) is left out.
void TakeDevicePictures(SSpecImage &spec, const std::function<void(const std::string &name, const QImage &picture)> &take);
