/*
 * Drives the property grid, the control panel and the option dialog through a fixed sequence of
 * states and hands an image of each to the callback. The grid is filled through a configuration
 * message written from the spectrometer image, so it works on its own copy, while panel and dialog
 * use the image directly. The order matters: rows are collapsed before row numbers are looked up,
 * and the grid is hidden before the panel takes its place on the same host. Without a writable
 * property that is not a list, the function ends after the grid pictures.
 */
#include "gui/config/DevicePictures.h"

#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "gui/config/DeviceControlFrame.h"
#include "gui/config/DeviceControlOptionForm.h"
#include "gui/config/DeviceProperty.h"
#include "model/SpecImage.h"
#include "platform/vcl/Classes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <memory>

namespace {

// Pending messages run first, so layout and repaint requests made just before are done when the
// widget is drawn.
QImage Grab(QWidget *w) {
  ProcessMessages();
  return w->grab().toImage();
}

// The events go straight to the given widget, whichever one has the focus. The text "\r" is
// character 13, which the grid's KeyPress treats like a double click.
void PressEnter(QWidget *w) {
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::sendEvent(w, &down);
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::sendEvent(w, &up);
  ProcessMessages();
}

// The first writable property with or without a choice list, as "property@device" parts.
bool FindProperty(const SSpecImage &spec, bool list, std::string &device, std::string &property) {
  // Devices and properties are tried in stored order. Without a match both output strings stay as
  // they were, so the caller must test the result.
  for (const auto &d : spec.Devices)
    for (const auto &p : d->Properties)
      if (p->IsWritable() && !(p->TypeFlags & 0x2) && p->IsList() == list) {
        device = d->Name;
        property = p->Name;
        return true;
      }
  return false;
}

SCustomControl Control(int kind, const std::string &device, const std::string &property, const std::string &label,
                       const SPropImage &p) {
  SCustomControl c;
  c.Kind = kind;
  c.Device = device;
  c.Property = property;
  c.Label = label;
  c.Value = p.GetMinLimit();
  c.Minimum = p.GetMinLimit();
  c.Maximum = p.GetMaxLimit();
  c.Steps = 10;
  return c;
}

} // namespace

void TakeDevicePictures(SSpecImage &spec, const std::function<void(const std::string &, const QImage &)> &take) {
  STCPIPSerialBlock whole(tcpSetParsCFG);
  spec.WriteToBlock(whole, false);
  TWinControl host(nullptr);
  host.SetBounds(0, 0, 600, 300);
  host.Widget()->show();

  auto *grid = new SFrameDevProperty(&host);
  grid->SetParent(&host);
  grid->SetBounds(0, 0, 300, 240);
  grid->DeviceColor = 0x77EEFF;
  grid->PropertyColor = 0xDDF0FF;
  grid->PropertyChanged(whole);
  grid->SetShowExpInfo(true);
  // The values as an experiment recorded them, one of them different.
  const SFrameDevProperty::SIndex *last = nullptr;
  // Recorded text equal to the current text is drawn black. The last property row then gets "?",
  // which differs and shows the other colour.
  for (const auto &r : grid->Rows())
    if (r.Property) {
      r.Property->ExpInfo = r.Property->FormatValue();
      last = &r;
    }
  if (last)
    last->Property->ExpInfo = "?";
  // Only with a second device, so that collapsing the first does not leave the grid without
  // property rows. Setting the field changes nothing by itself; Rebuild drops the rows.
  if (grid->Copy().GetDeviceCount() > 1) {
    static_cast<SFrameDevProperty::SDeviceNodeInfo *>(grid->Copy().GetDevice(0))->Collapsed = 1;
    grid->Rebuild();
  }
  // Grid row numbers, one above the list index because of the header: a property at index 1 is
  // grid row 2. -1 means no such row.
  int numeric = -1, choice = -1;
  for (std::size_t k = 0; k < grid->Rows().size(); ++k)
    if (const auto *p = grid->Rows()[k].Property) {
      if (p->IsList() && choice < 0)
        choice = static_cast<int>(k) + 1;
      if (!p->IsList() && numeric < 0)
        numeric = static_cast<int>(k) + 1;
    }
  if (numeric > 0)
    grid->SetRow(numeric);
  take("devices-grid", Grab(grid->Widget()));
  for (auto [row, name] : {std::pair{numeric, "devices-grid-spin"}, std::pair{choice, "devices-grid-choice"}}) {
    if (row < 0)
      continue;
    grid->SetFocus();
    grid->SetRow(row);
    // Enter runs KeyPress, DblClick and ShowEditor in the grid, which opens the editor for the row
    // just made current.
    PressEnter(grid->Widget());
    take(name, Grab(grid->Widget()));
  }
  grid->Hide();

  std::string device, property, listDevice, listProperty;
  if (!FindProperty(spec, false, device, property))
    return;
  const SPropImage &p = *spec.FindPropImage(device, property);
  SCustomControls list;
  list.Controls.push_back(Control(0, device, property, property, p));
  SCustomControl button = Control(1, device, property, "Set minimum", p);
  list.Controls.push_back(button);
  list.Controls.push_back(Control(2, device, property, "Slide", p));
  if (FindProperty(spec, true, listDevice, listProperty))
    list.Controls.push_back(Control(0, listDevice, listProperty, listProperty, *spec.FindPropImage(listDevice, listProperty)));
  auto *panel = new TFrameDeviceControl(&host, &spec);
  panel->SetParent(&host);
  // The height grows with the number of controls: four of them give 24 + 96 = 120.
  panel->SetBounds(0, 0, 300, 2 * 12 + 24 * static_cast<int>(list.Size()));
  panel->LoadControls(list);
  take("devices-panel", Grab(panel->Widget()));
  panel->SetBounds(0, 0, 560, 2 * 12 + 24 * 2);
  take("devices-panel-columns", Grab(panel->Widget()));

  SCustomControl record = Control(0, device, property, property, p);
  TFormDeviceControlOptions dialog(nullptr, &p, record);
  dialog.ComboControlOptions->SetItemIndex(2);
  // Called by hand so the scroll bar edits are enabled whether or not setting the index in code
  // raises OnChange.
  dialog.ComboControlOptionsChange(nullptr);
  dialog.Show();
  take("devices-control-options", Grab(dialog.Widget()));
  dialog.Hide();
}
