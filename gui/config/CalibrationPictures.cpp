/*
 * Fills an image with a small calibration sample and photographs both calibration windows on it.
 * Each window is driven through its own controls and handlers into the wanted state, shown,
 * grabbed and handed to the caller's callback under a fixed name.
 */
#include "gui/config/CalibrationPictures.h"

#include "gui/config/CalibrationForm.h"
#include "gui/config/CalibrationSetupForm.h"
#include "model/SpecImage.h"

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

namespace {

QImage Picture(TForm &window) {
  window.Show();
  // Lets the pending layout and paint events run, so that the grab shows the finished window.
  QApplication::processEvents();
  return window.Widget()->grab().toImage();
}

} // namespace

void FillCalibrationSample(SSpecImage &image) {
  SCalibrationClass power("Bridge power", "Source settings per cavity");
  for (const auto &[name, target] : {std::pair<const char *, const char *>{"Attenuation", "Attenuation@Source"},
                                     {"Frequency", "Frequency@Source"},
                                     {"Phase", ".spec.Bridge.Phase = arg * 2;"}}) {
    SCalibrationEntry field;
    field.Name = name;
    field.Target = target;
    power.Fields.push_back(field);
  }
  power.ActiveTable = "Cavity A";
  SCalibrationTable a("Cavity A", power.Name, "Rectangular cavity");
  a.SetClass(power);
  // Row 1, for example, becomes "15,9.45,15"; the cut to four characters drops the trailing zeros
  // of to_string.
  for (uint32_t r = 0; r < 4; ++r)
    a.SetRowText(std::to_string(10 + 5 * r) + "," + std::to_string(9.40 + 0.05 * r).substr(0, 4) + "," +
                     std::to_string(15 * r),
                 r);
  a.ActiveRow = 2;
  SCalibrationTable b("Cavity B", power.Name, "Dielectric resonator");
  b.SetClass(power);
  b.SetRowText("20,9.62,0", 0);
  image.CalibrationClasses[power.Name] = power;
  image.CalibrationClasses["Field offsets"] = SCalibrationClass("Field offsets", "Offsets of the field");
  image.CalibrationTables[a.Name] = a;
  image.CalibrationTables[b.Name] = b;
}

void TakeCalibrationPictures(const std::function<void(const std::string &name, const QImage &picture)> &take) {
  SSpecImage image;
  FillCalibrationSample(image);
  {
    // The window keeps a pointer to the image, so the image is declared first and outlives it.
    TFormCalibrations window(nullptr, nullptr);
    window.SetSpecImage(&image, true);
    window.SettingsGrid->SetRow(2);
    take("calibrations-view", Picture(window));
    window.ActionEditTable->Execute();
    window.SettingsGrid->FocusCell(2, 3);
    window.SettingsGrid->SetFocus();
    take("calibrations-edit", Picture(window));
    window.Hide();
  }
  TFormCalibrationSetup setup(nullptr);
  setup.SetClasses(image.CalibrationClasses);
  // Item 1 is Frequency, as "Bridge power" sorts first and is the selected class. The refill on
  // showing keeps list positions, so the choice survives into the picture.
  setup.TableListBox->SetItemIndex(1);
  setup.TableListBoxClick(nullptr);
  take("calibration-setup", Picture(setup));
  setup.Hide();
}
