// The image copies the engine keeps the main window's windows in step with: a whole
// configuration, its spectrometer and pulse-configuration updates and the movable patterns they
// offer, the queue shown line by line, the plug-in images and their windows, and a folder
// listing written to the log.
#include "gui/shell/CorvaneForm.h"

#include "components/SpinEdit.h"
#include "core/FTPDir.h"
#include "core/MailBox.h"
#include "engine/SweepPlugin.h"
#include "engine/VaroNullPlugin.h"
#include "experiment/Experiment.h"
#include "gui/config/CalibrationForm.h"
#include "gui/shell/ConfigWindows.h"
#include "gui/shell/GUIClient.h"
#include "platform/vcl/ListBox.h"
#include "ppl/Pattern.h"
#include "ppl/PulseCommand.h"
#include "ppl/VirtChannel.h"

#include <cstdio>
#include <ctime>

namespace {

// A movable side must leave more room than this to be offered.
constexpr double kMovableRange = 1e-9;

// The change flags of a pattern's trail and offset: minimum, maximum, value.
enum : int { kFlagTailMin = 11, kFlagTailMax = 12, kFlagTail = 13, kFlagOffsetMin = 15, kFlagOffsetMax = 16, kFlagOffset = 17 };

} // namespace

// The result is null both for an empty slot and for a child of another class, so callers test the
// pointer and nothing else.
TCVNetForm *TFormCorvane::ChildNetForm(SChild which) const { return dynamic_cast<TCVNetForm *>(Children[which]); }

void TFormCorvane::RefreshPulseConfigWindow(int32_t mask) {
  if (!(mask & cmChanged))
    return;
  if (auto *window = dynamic_cast<SPulseConfigView *>(Children[chPulseConfig]))
    window->UpdateFromConfig(&SpecImage, 1);
}

// A partial update reaches the calibration window only when one of the two calibration flags is
// set. The call therefore has to come before ClearChanged, which the callers run last.
void TFormCorvane::RefreshCalibrationWindow(bool whole) {
  const bool changed = whole || SpecImage.Changed[SSpecImage::siCalibrationTables] ||
                       SpecImage.Changed[SSpecImage::siCalibrationClasses];
  if (changed)
    if (auto *window = dynamic_cast<TFormCalibrations *>(Children[chCalibrations]))
      window->SetSpecImage(&SpecImage, true);
}

void TFormCorvane::ApplySpecImage(STCPIPSerialBlock &message) {
  // The same message is read twice, first into the spectrometer copy and then into the pulse
  // configuration. Both must be up to date before the menus, pattern list and windows below are
  // rebuilt from them.
  SpecImage.ApplyParameters(message);
  const int32_t mask = PulseConfig.ReadSerialBlock(message);
  RefreshPulseConfigWindow(mask);
  UpdateCaption(SpecImage.ConfigName);
  // This also deletes the open DDI windows, so a field window does not survive the loading of a
  // whole configuration.
  RebuildDirectControls(); // a whole configuration: its direct controls make the DDI menu
  RebuildMovablePatterns();
  RefreshOperationalModes(true);
  DeviceFramesFollow(message, true);
  // A configuration loaded while the configuration window is open: its tree follows.
  if (TCVNetForm *window = ChildNetForm(chSpectrometerConfig))
    window->SetSpecImage(&SpecImage, 0);
  RefreshCalibrationWindow(true);
  // The change flags are dropped only after the last window has been refreshed. Flags left
  // standing would make the next partial update refresh windows whose data did not change.
  SpecImage.ClearChanged();
  PulseConfig.ClearChanged();
}

void TFormCorvane::ApplySpecUpdate(STCPIPSerialBlock &message) {
  const int32_t mask = SpecImage.ApplyParameters(message);
  if (mask & SSpecImage::smConfiguration)
    if (TCVNetForm *window = ChildNetForm(chSpectrometerConfig))
      window->SetSpecImage(&SpecImage, 0);
  // Plug-in windows show spectrometer data too, so each open one gets the copy again, whatever the
  // mask says. Images without an open window are passed over.
  for (const std::unique_ptr<SDaemon> &image : PluginImages)
    if (TCVNetForm *window = FindPluginWindow(image->name, image->typeName))
      window->SetSpecImage(&SpecImage, 0);
  RefreshOperationalModes(false);
  DeviceFramesFollow(message, false);
  RefreshCalibrationWindow(false);
  SpecImage.ClearChanged();
}

void TFormCorvane::ApplyPulseUpdate(STCPIPSerialBlock &message) {
  const int32_t mask = PulseConfig.ReadSerialBlock(message);
  RefreshPulseConfigWindow(mask);
  // A change in what is movable rebuilds the whole list, which also reloads the panel, so the
  // timing branch is needed only when the list itself stays valid.
  if (mask & cmMovable) {
    RebuildMovablePatterns();
  } else if ((mask & cmMovableTiming) && ComboVarPatterns->ItemIndex() >= 0) {
    // The former value of the guard is kept and put back instead of being set to false, so that a
    // caller that had already raised it still finds it raised.
    const bool guard = ControlUpdateGuard;
    ControlUpdateGuard = true;
    bool isTrail = false;
    if (const SPattern *p = FindMovablePattern(isTrail)) {
      const int *f = p->ChangeFlags;
      const bool limits = isTrail ? (f[kFlagTailMin] || f[kFlagTailMax]) : (f[kFlagOffsetMin] || f[kFlagOffsetMax]);
      // New limits need the whole selection handler, which loads the entry again. When only the
      // value moved, writing the edit field is enough and the limits stay as they are.
      if (limits)
        ComboVarPatternsChange(ComboVarPatterns);
      else if (f[isTrail ? kFlagTail : kFlagOffset])
        eMovablePatternTime->SetValue(isTrail ? p->Tail : p->Offset);
    }
    ControlUpdateGuard = guard;
  }
  PulseConfig.ClearChanged();
}

// One pattern can give two entries, one entry or none. With an offset range of 10 to 20 and a
// trail fixed at 5 to 5, only "command:pattern:Offset" is offered, because the trail's room of 0
// is not above kMovableRange.
void TFormCorvane::RebuildMovablePatterns() {
  auto &entries = ComboVarPatterns->Items();
  entries.Clear();
  for (const SPulseCommand &command : PulseConfig.Commands)
    for (const SPattern &pattern : command.Patterns) {
      if (!pattern.Movable)
        continue;
      const std::string entry = command.GetName() + ":" + pattern.GetName();
      if (pattern.OffsetMax - pattern.OffsetMin > kMovableRange)
        entries.Add(entry + ":Offset");
      if (pattern.TailMax - pattern.TailMin > kMovableRange)
        entries.Add(entry + ":Trail");
    }
  // After a rebuild the first entry is selected, whatever the operator had chosen before. With an
  // empty list the handler is not run, and only the panel update below takes place.
  if (entries.Count() > 0) {
    ComboVarPatterns->SetItemIndex(0);
    ComboVarPatternsChange(ComboVarPatterns);
  }
  UpdateMovablePatternPanel(DaemonImage.GetState());
}

// Makes one line of the queue list. Job 2 named "T1" with a repeat count of 3 and no special start
// rule gives "2. T1 (3 time(s))", and a count of 0 or less reads "continuous".
std::string TFormCorvane::QueueJobLine(const SJob &job, int32_t number) {
  std::string line = std::to_string(number) + ". " + job.GetExperimentName() + " (";
  line += job.repeatCount < 1 ? std::string("continuous") : std::to_string(job.repeatCount) + " time(s)";
  switch (job.startRule) {
  case SJob::kStartAfterStart:
    line += " delay from start " + std::to_string(job.startTime) + "sec";
    break;
  case SJob::kStartAfterFinish:
    line += " delay from end " + std::to_string(job.startTime) + "sec";
    break;
  case SJob::kStartAtTime: {
    static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t when = time_t(job.startTime);
    struct tm local = {};
    // A time that cannot be converted adds no waiting text to the line. The range tests keep the
    // day and month numbers inside the two name tables.
    if (localtime_r(&when, &local) && local.tm_wday >= 0 && local.tm_wday < 7 && local.tm_mon >= 0 &&
        local.tm_mon < 12) {
      char text[64];
      std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[local.tm_wday],
                    kMonths[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                    1900 + local.tm_year);
      line += std::string(" wait for ") + text;
    }
    break;
  }
  default:
    break;
  }
  return line + ")";
}

void TFormCorvane::ApplyQueueUpdate(STCPIPSerialBlock &message) {
  Queue.Read(message);
  ListBoxQueue->Items().Clear();
  // Numbers follow the position in the queue, starting at 1. A position without a job is skipped
  // but keeps its number, so the lines could run 1, 3.
  for (int32_t i = 0; i < Queue.GetCount(); ++i)
    if (const SJob *job = Queue.GetJob(i))
      ListBoxQueue->Items().Add(QueueJobLine(*job, i + 1));
  UpdateQueueAction(DaemonImage.GetState(), AccessLevel);
}

// Looks up an image by name alone. The type name matters only when a new one is made, and an
// unknown type then gives null and adds nothing. PluginImages owns the image, and the returned
// pointer holds until that list is cleared.
SDaemon *TFormCorvane::FindPluginImage(const std::string &name, const std::string &typeName, bool create) {
  for (const std::unique_ptr<SDaemon> &image : PluginImages)
    if (image->GetName() == name)
      return image.get();
  if (!create)
    return nullptr;
  // The window's copies talk to no devices: no spectrometer, no settings.
  std::unique_ptr<SDaemon> image;
  if (typeName == SSweepPlugin::kTypeName)
    image = std::make_unique<SSweepPlugin>(nullptr, nullptr, name);
  else if (typeName == SVaroNullPlugin::kTypeName)
    image = std::make_unique<SVaroNullPlugin>(nullptr, nullptr, name);
  else
    return nullptr;
  PluginImages.push_back(std::move(image));
  return PluginImages.back().get();
}

TCVNetForm *TFormCorvane::FindPluginWindow(const std::string &name, const std::string &typeName) {
  for (const SGUIDirectControl &c : PluginControls)
    if (c.Window && c.Name == name && c.TypeName == typeName)
      return c.Window;
  return nullptr;
}

// Finds the open plug-in window that a request id belongs to by asking each window in turn. Menu
// entries whose window has not been made are passed over.
TCVNetForm *TFormCorvane::FindAttachedWindowById(int32_t id) {
  for (const SGUIDirectControl &c : PluginControls)
    if (c.Window && c.Window->OwnsRequest(id))
      return c.Window;
  return nullptr;
}

void TFormCorvane::ApplyPluginUpdate(STCPIPSerialBlock &message) {
  std::vector<SSerialBlock> items;
  message.Unpack(items);
  bool rebuilt = false;
  for (SSerialBlock &item : items) {
    // A negative tag starts a new set. It discards all images, including those that earlier items
    // of this message had filled, and the items after it build the list afresh.
    if (item.Tag < 0) {
      PluginImages.clear();
      rebuilt = true;
      continue;
    }
    SDaemon names; // reads the item only for its name and type name
    // The names are read from a copy, so the item itself is still unread when the real image takes
    // it below.
    SSerialBlock copy = item;
    names.Deserialize(copy);
    if (SDaemon *image = FindPluginImage(names.GetName(), names.typeName, true)) {
      image->Deserialize(item);
      // The copies are built as engine daemons, which take no state from an item: the state
      // the engine reports is the one the windows start and stop by.
      if (names.ItemStatus(2) == SDaemon::isChanged)
        image->state.store(names.GetState());
    }
  }
  // The menu is rebuilt only for a new set, since the rebuild deletes every open plug-in window.
  // The loop that follows then finds no windows and just clears the flags; for an ordinary update
  // it refreshes the open ones.
  if (rebuilt) {
    std::vector<SPluginEntry> entries;
    for (const std::unique_ptr<SDaemon> &image : PluginImages)
      entries.push_back({image->GetName(), image->typeName, image->caption});
    RebuildPluginControls(entries);
  }
  for (const std::unique_ptr<SDaemon> &image : PluginImages) {
    if (TCVNetForm *window = FindPluginWindow(image->GetName(), image->typeName))
      window->SetPlugin(image.get(), true);
    image->ClearChanged();
  }
}

void TFormCorvane::ShowFolderListing(STCPIPSerialBlock &message) {
  SFTPDir listing;
  if (!DeserializeDirListing(listing, message)) {
    Log(mlWarning, "A folder listing that cannot be read is dropped.");
    return;
  }
  // The name is passed as an argument and not as the format, so a percent sign in a file name is
  // printed as it stands. A folder "run1" is logged as "[run1]".
  for (const SFTPData &entry : listing)
    if (Client)
      Client->Post("LIST", mlNotice, (entry.Attributes & faDirectory) ? "[%s]" : "%s", entry.Name.c_str());
}

// The text is not stored, so it is lost when the configuration window is not open.
void TFormCorvane::ShowDeviceInfoText(const std::string &text) {
  if (auto *window = dynamic_cast<SSpectrometerConfigView *>(Children[chSpectrometerConfig]))
    window->SetInfoText(text);
}
