// Pictures of the two calibration windows for a real display check and for the tests, on a
// small sample of their own: the calibrations window in view mode and in edit mode, and the
// class editor. The windows are made, shown, pictured and destroyed; nothing is sent.
#pragma once
#include <QImage>

#include <functional>
#include <string>

class SSpecImage;

// The sample: class "Bridge power" with the fields Attenuation (Attenuation@Source), Frequency
// (Frequency@Source) and Phase (a console statement), its tables "Cavity A" (four rows, row 2
// active) and "Cavity B", and an empty class "Field offsets".
void FillCalibrationSample(SSpecImage &image);

// Each picture with its name: "calibrations-view", "calibrations-edit", "calibration-setup".
void TakeCalibrationPictures(const std::function<void(const std::string &name, const QImage &picture)> &take);
