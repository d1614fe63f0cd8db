// The instrument windows of the main window: the operational-mode panel on the "modes" tab, the
// control windows of the tuning and null-bridge plug-ins and the field window of a field
// controller, each made by the plug-in or DDI menu and told the access level the engine granted.
#include "gui/shell/CorvaneForm.h"

#include "gui/shell/OptionsForm.h"
#include "gui/shell/Screenshots.h"
#include "gui/views/DipForm.h"
#include "gui/views/FieldForm.h"
#include "gui/views/FrameOperMode.h"
#include "gui/views/VaroForm.h"
#include "engine/SweepPlugin.h"
#include "engine/VaroNullPlugin.h"
#include "platform/vcl/Classes.h"

#include <QPixmap>
#include <QWidget>

#include <memory>

namespace {

// One maker serves all plug-in windows. Each instantiation has the same signature and so fits the
// PluginWindows table. A window is made even when no image of its plug-in exists yet;
// ApplyPluginUpdate hands the image over when it arrives.
template <class Window>
TCVNetForm *NewPluginWindow(TFormCorvane &owner, const TFormCorvane::SGUIDirectControl &entry, int32_t id) {
  auto *w = new Window(&owner, owner.Options, id, entry.Caption, entry.Name);
  w->SetSpecImage(&owner.SpecImage, 1);
  w->SetAccessLevel(owner.AccessLevel);
  if (SDaemon *image = owner.FindPluginImage(entry.Name, entry.TypeName, false))
    w->SetPlugin(image, true);
  return w;
}

} // namespace

// Fills the two tables in which the menu handlers look up a window maker by type name. A new kind
// of instrument window needs an entry here, or its menu item opens nothing. Each call also makes a
// new mode panel, so it is meant to run once.
void TFormCorvane::BuildInstrumentWindows() {
  OpModeFrame = new TframeOpMode(this);
  OpModeFrame->SetParent(tabMode);
  OpModeFrame->SetAlign(alClient);
  PluginWindows[SSweepPlugin::kTypeName] = &NewPluginWindow<TFormDip>;
  PluginWindows[SVaroNullPlugin::kTypeName] = &NewPluginWindow<TFormVaroNull>;
  DirectControlWindows["FIELDFSWEEP"] = [](TFormCorvane &owner, const SGUIDirectControl &entry, int32_t id) {
    auto *w = new TFormField(&owner, id, entry.DeviceIndex, entry.Name);
    w->SetSpecImage(&owner.SpecImage, 1);
    w->SetAccessLevel(owner.AccessLevel);
    return static_cast<TCVNetForm *>(w);
  };
}

// Passes a changed level on to windows that already exist. Entries without a window fail the cast
// and are skipped, and they get the current level from their maker when they are opened.
void TFormCorvane::ApplyInstrumentAccess() {
  if (OpModeFrame)
    OpModeFrame->SetAccessLevel(AccessLevel);
  for (SGUIDirectControl &c : PluginControls)
    if (auto *w = dynamic_cast<TPluginForm *>(c.Window))
      w->SetAccessLevel(AccessLevel);
  for (SGUIDirectControl &c : DirectControls)
    if (auto *w = dynamic_cast<TFormField *>(c.Window))
      w->SetAccessLevel(AccessLevel);
}

// Without the whole flag the panel is refreshed only while the change flag is set, so callers
// clear the flags afterwards.
void TFormCorvane::RefreshOperationalModes(bool whole) {
  if (OpModeFrame && (whole || SpecImage.Changed[SSpecImage::siOperationalModes]))
    OpModeFrame->SetModes(SpecImage.OperationalModes);
}

// Saves three pictures and stops at the first that cannot be written. The error text must come in
// empty, because each save judges its success by it.
bool WriteInstrumentScreenshots(TFormCorvane &form, const std::string &folder, std::vector<std::string> &written,
                                std::string &error) {
  auto save = [&](TForm &window, const std::string &name) {
    window.Show();
    // Pending events are handled before the picture is taken, so that the window has been laid out
    // and painted.
    ProcessMessages();
    const std::string file = folder + "/" + name + ".png";
    window.Widget()->grab().save(QString::fromStdString(file), "PNG") ? written.push_back(file)
                                                                       : void(error = "cannot write " + file);
    window.Hide();
    return error.empty();
  };
  // Windows that look at copies and send nothing: the pictures change nothing in the engine.
  auto quiet = [](STCPIPSerialBlock *m) { delete m; };
  // Declared before its window and therefore destroyed after it, so the window does not outlive
  // the plug-in it points to.
  SSweepPlugin sweep(nullptr, nullptr, "tuning");
  sweep.sweepDevice = "Frequency@Source";
  sweep.centerSweep = 9.75;
  sweep.sweepWidth = 0.02;
  TFormDip dip(&form, form.Options, 1000, "Tuning", "tuning");
  // Set before the image and plug-in are handed over, so a message sent during those calls is
  // deleted as well.
  dip.Sender = quiet;
  dip.SetSpecImage(&form.SpecImage, 1);
  dip.SetPlugin(&sweep, true);
  SVaroNullPlugin bridge(nullptr, nullptr, "bridge");
  bridge.sweepDevice = "Frequency@Source";
  TFormVaroNull null(&form, form.Options, 1010, "Null bridge", "bridge");
  null.Sender = quiet;
  null.SetSpecImage(&form.SpecImage, 1);
  null.SetPlugin(&bridge, true);
  TFormField field(&form, 1020, 1, "Field");
  field.Sender = quiet;
  return save(dip, "window-tuning") && save(null, "window-null-bridge") && save(field, "window-field");
}
