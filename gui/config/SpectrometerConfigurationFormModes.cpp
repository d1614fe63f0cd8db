// The configuration window's operational-mode, alias and monitoring pages, the sending of one
// part of the image, and the property picker of the "..." buttons. Additions and removals are
// made in the image at once and the list goes out whole; an applied mode goes out alone. An
// "Add" of a name the list holds already sends nothing and chooses that line.
#include "gui/config/ConfigPageControls.h"
#include "gui/config/SpectrometerConfigurationForm.h"

#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "core/TextHelpers.h"
#include "gui/editing/FormNewVariable.h"
#include "gui/editing/NewVariableItems.h"
#include "model/SpecImage.h"

using namespace cfgpage;

namespace {

// A list of the map's names, the first chosen.
template <class Map> void FillNames(TListBox *list, const Map &map) {
  // The lines follow the map's order, and the first is chosen whatever was chosen before. An empty
  // map leaves the list with no choice, and ChosenEntry then gives null.
  list->Items().Clear();
  for (const auto &entry : map)
    list->Items().Add(entry.first);
  if (list->Items().Count() > 0)
    list->SetItemIndex(0);
}

// True when the map holds the name already; its line (exactly that text) is then chosen.
template <class Map> bool ChooseExisting(TListBox *list, const Map &map, const std::string &name) {
  // A name the map lacks leaves the choice alone. Setting the item index only moves the choice, so
  // callers run the list's click handler themselves to refresh the fields.
  if (!map.count(name))
    return false;
  for (int i = 0; i < list->Items().Count(); ++i)
    if (list->Items()[i] == name)
      list->SetItemIndex(i);
  return true;
}

// The map's entry the chosen line names, or null.
template <class Map> const typename Map::mapped_type *ChosenEntry(const TListBox *list, const Map &map) {
  // Looks the entry up by the line's text, not its position, so a list that lags behind the map
  // gives null instead of a wrong entry. The pointer refers into the map and must not be kept once
  // the entry may be erased.
  const int i = list->ItemIndex();
  if (i < 0)
    return nullptr;
  const auto entry = map.find(list->Items()[i]);
  return entry == map.end() ? nullptr : &entry->second;
}

// The add row under a list: the new name's edit, "Add", then a row of "Remove" and "Remove all".
template <class Handler>
void AddRow(TComponent *owner, TWinControl *page, int top, const char *edit, TEdit *&editControl, const char *add,
            const char *addHint, TSpeedButton *&addButton, const char *remove, TSpeedButton *&removeButton,
            const char *removeAll, TSpeedButton *&removeAllButton, Handler handler) {
  editControl = MakeEdit(owner, page, edit, 4, top, 130);
  addButton = MakeSpeed(owner, page, add, "Add", addHint, 138, top, 66, handler);
  removeButton = MakeSpeed(owner, page, remove, "Remove", "", 4, top + 26, 98, handler);
  removeAllButton = MakeSpeed(owner, page, removeAll, "Remove all", "Remove all", 106, top + 26, 98, handler);
}

} // namespace

void TSpectrometerConfiguration::BuildModePage() {
  TTabSheet *page = Pages[pgModes];
  lbOpModes = MakeList(this, page, "lbOpModes", 4, 4, 200, 124, [this](TObject *s) { lbOpModesClick(s); });
  AddRow(this, page, 132, "eNewOpMode", eNewOpMode, "btnModeAdd", "Add new mode", btnModeAdd, "btnModeRemove",
         btnModeRemove, "btnModeRemoveAll", btnModeRemoveAll, [this](TObject *s) { OpModeStateModify(s); });
  TGroupBox *group = MakeGroup(this, page, "Mode parameters", 4, 188, 200, 222);
  cbOpModeDefault = MakeCheck(this, group, "cbOpModeDefault", "Default mode", 8, 20, 184);
  MakeLabel(this, group, "Name", 8, 42);
  eOpModeName = MakeEdit(this, group, "eOpModeName", 8, 58, 184);
  cbOpModeExecute = MakeCheck(this, group, "cbOpModeExecute", "Can execute experiment", 8, 84, 184);
  MakeLabel(this, group, "Script", 8, 106);
  mScript = Place<TMemo>(this, group, "mScript", 8, 122, 184, 64);
  mScript->SetScrollBars(ssBoth);
  btnOpModeChange = MakeButton(this, group, "btnOpModeChange", "Apply", "Apply changes", 112, 192, 80,
                           [this](TObject *s) { btnOpModeChangeClick(s); });
}

void TSpectrometerConfiguration::BuildAliasPage() {
  TTabSheet *page = Pages[pgAliases];
  page->SetCaption("Aliases");
  lbAliases = MakeList(this, page, "lbAliases", 4, 4, 200, 150, [this](TObject *s) { lbAliasesClick(s); });
  AddRow(this, page, 158, "eNewAliasName", eNewAliasName, "btnAliasNew", "Add new alias", btnAliasNew,
         "btnAliasDelete", btnAliasDelete, "btnAliasDeleteAll", btnAliasDeleteAll,
         [this](TObject *s) { AliasStateModify(s); });
  TGroupBox *group = MakeGroup(this, page, "Alias definition", 4, 214, 200, 196);
  MakeLabel(this, group, "Alias", 8, 20);
  eAliasName = MakeEdit(this, group, "eAliasName", 8, 36, 184);
  // The alias name is the map's key and is shown only. A different name needs a new alias through
  // the add row.
  eAliasName->SetReadOnly(true);
  MakeLabel(this, group, "Definition", 8, 62);
  eAliasDefinition = MakeEdit(this, group, "eAliasDefinition", 8, 78, 156);
  btnAliasDefinition = MakeButton(this, group, "btnAliasDefinition", "...", "Choose the property", 166, 77, 26,
                              [this](TObject *s) { btnAcqSchemePhysChannel1Click(s); });
  MakeLabel(this, group, "Description", 8, 104, 100);
  eAliasHelp = MakeEdit(this, group, "eAliasHelp", 8, 120, 184);
  btnAliasApply = MakeButton(this, group, "btnAliasApply", "Apply", "Apply changes", 112, 154, 80,
                         [this](TObject *s) { AliasStateModify(s); });
}

void TSpectrometerConfiguration::BuildMonitoringPage() {
  TTabSheet *page = Pages[pgMonitoring];
  lbMonitors = MakeList(this, page, "lbMonitors", 4, 4, 200, 150, [this](TObject *s) { lbMonitorsClick(s); });
  AddRow(this, page, 158, "eNewMonitorName", eNewMonitorName, "btnAddNewMonitor", "Add new monitoring channel",
         btnAddNewMonitor, "btnMonitorDelete", btnMonitorDelete, "btnMonitorDeleteAll", btnMonitorDeleteAll,
         [this](TObject *s) { MonitoringStateModify(s); });
  TGroupBox *group = MakeGroup(this, page, "Monitoring channel description", 4, 214, 200, 196);
  MakeLabel(this, group, "Channel", 8, 20);
  eMonitoringID = MakeEdit(this, group, "eMonitoringID", 8, 36, 184);
  eMonitoringID->SetReadOnly(true);
  MakeLabel(this, group, "Description", 8, 62, 100);
  eMonitoringDevice = MakeEdit(this, group, "eMonitoringDevice", 8, 78, 184);
  // Mode and period are shown only: a channel holds a name and a device.
  MakeLabel(this, group, "Mode", 8, 106);
  cbMonitoringMode = MakeChoices(this, group, "cbMonitoringMode", {"Disabled", "Idle state", "Always"}, 60, 102, 132);
  cbMonitoringMode->SetItemIndex(0);
  MakeLabel(this, group, "Period", 8, 132);
  btnMonitorApply = MakeButton(this, group, "btnMonitorApply", "Apply", "Apply changes", 112, 160, 80,
                           [this](TObject *s) { MonitoringStateModify(s); });
}

// ---- one part of the image ----

void TSpectrometerConfiguration::SendImagePart(int32_t tag) {
  // Does nothing without an image or a connection. Callers have changed the image by then, so
  // without a client the change stays local.
  if (!image_ || !client_)
    return;
  // Only the flagged part goes out, whatever another change left flagged.
  image_->ClearChanged();
  image_->Changed[tag] = 1;
  if (tag == SSpecImage::siMonitor)
    image_->Changed[SSpecImage::siMonitoringClear] = 1; // the channels travel as a whole list
  if (tag == SSpecImage::siAcquisitionSchemes)
    image_->AcquisitionSchemes.MarkAllChanged(); // every scheme with every field
  // WriteToBlock is told to write changed parts only, so the flags must be set before it and
  // cleared after it. Left standing, they would mark this part as changed for the next writer.
  auto *m = new STCPIPSerialBlock(tcpSetParsCFG);
  image_->WriteToBlock(*m, true);
  client_->Send(m);
  image_->ClearChanged();
  image_->AcquisitionSchemes.ClearChanged();
}

// ---- operational modes ----

void TSpectrometerConfiguration::FillOpModeList(bool keep) {
  // The position must be read before the list is cleared, since clearing drops the choice.
  const int chosen = keep ? lbOpModes->ItemIndex() : -1;
  lbOpModes->Items().Clear();
  if (!image_)
    return;
  for (const SOperationalMode &mode : image_->OperationalModes)
    lbOpModes->Items().Add(mode.Key);
  const int count = lbOpModes->Items().Count();
  if (count > 0)
    lbOpModes->SetItemIndex(chosen < 0 || chosen >= count ? 0 : chosen);
  // Filling the list does not refresh the fields below it, so the click handler is called
  // directly.
  lbOpModesClick(lbOpModes);
}

void TSpectrometerConfiguration::OpModeStateModify(TObject *sender) {
  // The add and remove buttons act only while the modes node is selected in the device tree.
  if (!image_ || NodeKind(DeviceTreeView->Selected()) != nkModes)
    return;
  std::vector<SOperationalMode> &modes = image_->OperationalModes;
  if (sender == btnModeAdd) {
    const std::string id = eNewOpMode->Text();
    if (id.empty())
      return;
    // The modes are a plain vector that would accept a second entry with the same id, so the
    // search is done by hand.
    for (std::size_t k = 0; k < modes.size(); ++k)
      if (modes[k].Key == id) {
        // A mode of that id stays as it is and is shown.
        lbOpModes->SetItemIndex(int(k));
        lbOpModesClick(lbOpModes);
        return;
      }
    modes.emplace_back(id, "", false, true);
  } else if (sender == btnModeRemoveAll) {
    modes.clear();
  } else if (sender == btnModeRemove) {
    const int i = lbOpModes->ItemIndex();
    // The list's line number is used as the index into the modes, so both must be in the same
    // order. The upper check covers a list not yet refilled after the modes became fewer.
    if (i < 0 || std::size_t(i) >= modes.size())
      return;
    modes.erase(modes.begin() + i);
  } else {
    return;
  }
  // Reached only after a real change, as the other branches return. The list box itself is not
  // refilled here; FillOpModeList does that.
  SendImagePart(SSpecImage::siOperationalModes);
}

void TSpectrometerConfiguration::lbOpModesClick(TObject *) {
  const int i = lbOpModes->ItemIndex();
  // With no valid line the fields keep what they showed.
  if (!image_ || i < 0 || std::size_t(i) >= image_->OperationalModes.size())
    return;
  const SOperationalMode &mode = image_->OperationalModes[std::size_t(i)];
  cbOpModeDefault->SetChecked(mode.DefaultMode);
  cbOpModeExecute->SetChecked(mode.DemonExecuteAllowed);
  eOpModeName->SetText(mode.Name);
  std::vector<std::string> lines;
  // The stored script is split and joined again with plain line feeds for the memo.
  // btnOpModeChangeClick takes the reverse way with JoinLines.
  SplitLines(mode.StartScript, lines, true);
  mScript->SetText(JoinStrings(lines, "\n"));
}

void TSpectrometerConfiguration::btnOpModeChangeClick(TObject *) {
  const int i = lbOpModes->ItemIndex();
  if (!image_ || i < 0 || std::size_t(i) >= image_->OperationalModes.size())
    return;
  // A copy: the image's mode changes when the engine's copy comes back.
  SOperationalMode mode = image_->OperationalModes[std::size_t(i)];
  // Only the fields on the page are replaced. The id comes along unchanged in the copy, as it
  // cannot be edited here.
  mode.DefaultMode = cbOpModeDefault->Checked();
  mode.DemonExecuteAllowed = cbOpModeExecute->Checked();
  mode.Name = eOpModeName->Text();
  std::vector<std::string> lines;
  SplitLines(mScript->Text(), lines, true);
  mode.StartScript = JoinLines(lines);
  // The entry's tag is the mode's position, which tells the receiver which mode is meant: the
  // third line is sent as entry 2 inside the list block. The other modes are not sent.
  SSerialBlock entry(i);
  mode.WriteToBlock(entry, false);
  SSerialBlock list(SSpecImage::siOperationalModes);
  list.PackOne(entry);
  SendItems(tcpSetParsCFG, {list});
}

// ---- aliases ----

void TSpectrometerConfiguration::FillAliasList() {
  if (!image_)
    return;
  // The choice returns to the first alias after each refill, unlike the modes, where the position
  // can be kept.
  FillNames(lbAliases, image_->Aliases);
  lbAliasesClick(lbAliases);
}

void TSpectrometerConfiguration::AliasStateModify(TObject *sender) {
  // One handler serves the add row and "Apply". Each branch either changes the map or returns, so
  // the whole list is sent only when an action was carried out.
  if (!image_ || NodeKind(DeviceTreeView->Selected()) != nkAliases)
    return;
  SConfigKeyMap &aliases = image_->Aliases;
  const int i = lbAliases->ItemIndex();
  if (sender == btnAliasNew) {
    const std::string name = eNewAliasName->Text();
    if (name.empty())
      return;
    if (ChooseExisting(lbAliases, aliases, name)) {
      // An existing alias keeps its definition; its line is shown instead.
      lbAliasesClick(lbAliases);
      return;
    }
    aliases[name] = SConfigKey(name, "", "");
  } else if (sender == btnAliasDelete) {
    if (i < 0)
      return;
    aliases.erase(lbAliases->Items()[i]);
  } else if (sender == btnAliasDeleteAll) {
    aliases.clear();
  } else if (sender == btnAliasApply) {
    if (i < 0)
      return;
    // The key comes from the chosen line, so "Apply" replaces that alias's definition and
    // description and cannot rename it.
    const std::string name = lbAliases->Items()[i];
    if (name.empty())
      return;
    aliases[name] = SConfigKey(name, eAliasDefinition->Text(), eAliasHelp->Text());
  } else {
    return;
  }
  SendImagePart(SSpecImage::siAlias);
}

void TSpectrometerConfiguration::lbAliasesClick(TObject *) {
  // A missing image and a missing choice both end up as null here, and the fields then stay as
  // they are.
  if (const SConfigKey *alias = image_ ? ChosenEntry(lbAliases, image_->Aliases) : nullptr) {
    eAliasName->SetText(alias->Key);
    eAliasDefinition->SetText(alias->Value);
    eAliasHelp->SetText(alias->Description);
  }
}

// ---- monitoring ----

void TSpectrometerConfiguration::FillMonitorList() {
  if (!image_)
    return;
  // As with the aliases, the first channel is chosen and then shown through the click handler.
  FillNames(lbMonitors, image_->Monitoring);
  lbMonitorsClick(lbMonitors);
}

void TSpectrometerConfiguration::MonitoringStateModify(TObject *sender) {
  if (!image_ || NodeKind(DeviceTreeView->Selected()) != nkMonitoring)
    return;
  SMonitoringMap &monitors = image_->Monitoring;
  const int i = lbMonitors->ItemIndex();
  // Builds a fresh channel from name and device, leaving the other settings at their defaults.
  // "Apply" therefore replaces the entry as a whole instead of editing it in place.
  auto channel = [](const std::string &name, const std::string &device) {
    SMonitoringSettings m;
    m.Name = name;
    m.Device = device;
    return m;
  };
  if (sender == btnAddNewMonitor) {
    const std::string name = eNewMonitorName->Text();
    if (name.empty())
      return;
    if (ChooseExisting(lbMonitors, monitors, name)) {
      // An existing channel keeps its device; its line is shown instead.
      lbMonitorsClick(lbMonitors);
      return;
    }
    monitors[name] = channel(name, "");
  } else if (sender == btnMonitorDelete) {
    if (i < 0)
      return;
    monitors.erase(lbMonitors->Items()[i]);
  } else if (sender == btnMonitorDeleteAll) {
    monitors.clear();
  } else if (sender == btnMonitorApply) {
    if (i < 0)
      return;
    const std::string name = lbMonitors->Items()[i];
    if (name.empty())
      return;
    // The device is the text of the edit labelled "Description". The name again comes from the
    // chosen line, so the key and the stored name agree.
    monitors[name] = channel(name, eMonitoringDevice->Text());
  } else {
    return;
  }
  SendImagePart(SSpecImage::siMonitor);
}

void TSpectrometerConfiguration::lbMonitorsClick(TObject *) {
  if (const SMonitoringSettings *monitor = image_ ? ChosenEntry(lbMonitors, image_->Monitoring) : nullptr) {
    eMonitoringID->SetText(monitor->Name);
    eMonitoringDevice->SetText(monitor->Device);
  }
}

// ---- the property picker ----

void TSpectrometerConfiguration::btnAcqSchemePhysChannel1Click(TObject *sender) {
  // Serves the alias button and four acquisition scheme buttons, and the sender decides which edit
  // gets the result. A button from neither set leaves the target null, and the picker is not
  // opened.
  TEdit *target = sender == btnAliasDefinition ? eAliasDefinition : nullptr;
  for (int k = 0; k < 4; ++k)
    if (sender == btnAcqSchemePhysChannel[k])
      target = eAcqSchChannel[k];
  if (!target)
    return;
  TNewVariable picker(this);
  picker.SetVariableName(false, "");
  // Starts the picker without a property, so an earlier choice is not carried over.
  picker.PropertyName.clear();
  picker.FilterMask = newvar::kShowRead | newvar::kStartInDeviceView; // readable device properties, device view
  picker.FillItems(image_, nullptr);
  // Only the edit's text changes, and only on OK. For an alias, nothing reaches the image until
  // "Apply" is pressed.
  if (picker.Execute() == mrOk)
    target->SetText(picker.PropertyName);
}
