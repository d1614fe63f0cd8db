// Pictures of the saving windows for a real display check and for the tests: the save dialog
// with its information pane, the information dialog, the three pages of the data-information
// window and the open dialog's preview pane, each drawn on the main window's current state.
#pragma once
#include <QImage>

#include <functional>
#include <string>
#include <vector>

class TFormCorvane;

// Each picture with its name ("save-dialog", "info-dialog", "data-info-summary", ...).
void TakeSavePictures(TFormCorvane &form, const std::string &exampleHeader, const std::string &folder,
                      const std::function<void(const std::string &name, const QImage &picture)> &take);
