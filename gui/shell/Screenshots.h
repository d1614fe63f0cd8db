// Pictures of the main window for a real display check: the window, then each visible page of
// its experiment tabs, the window at the Observer level, the pulse and spectrometer
// configuration windows, the calibration windows, the saving windows, the sequence display and
// the phase-cycle generator, the file windows (remote browser, data list, start-up chooser,
// input dialog) and the window in a run of the example field sweep, as PNG files in a folder.
#pragma once
#include <string>
#include <vector>

class TFormCorvane;

// Writes "main.png", "page-<caption>.png" for each visible page, "main-observer.png",
// "pulse-config-<page>.png", "spec-config-<page>.png", the instrument, saving and editing
// windows' pictures, "remote-file-browser.png", "data-list.png", "startup-chooser.png",
// "generic-dialog.png" and "main-run.png"; returns the files written. False, with the reason,
// when the folder cannot be made or a picture cannot be written.
bool WriteScreenshots(TFormCorvane &form, const std::string &folder, std::vector<std::string> &written,
                      std::string &error);
// The instrument windows as they open beside the main window: the tuning and null-bridge windows
// on copies of their plug-ins and the field window, each written as "<name>.png" into `folder`.
bool WriteInstrumentScreenshots(TFormCorvane &form, const std::string &folder, std::vector<std::string> &written,
                                std::string &error);
