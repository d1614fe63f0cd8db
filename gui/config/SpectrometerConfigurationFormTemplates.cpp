// The configuration window's information-template and plug-in pages: the fields an operator
// fills in for each sample and experiment (name, type, required, type settings), and the
// plug-ins the configuration loads. Each change sends the whole template or plug-in list; the
// pages show what the engine's copy brings back.
#include "gui/config/ConfigPageControls.h"
#include "gui/config/SpectrometerConfigurationForm.h"

#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "model/SpecImage.h"

#include <utility>

using namespace cfgpage;

namespace {

// The type combo's entries and the kind bit each stands for.
constexpr int32_t kTypeBits[] = {ifText, ifChoice, ifChoiceIndex, ifNumber, ifMemo};
// The position in this array is the index of the type combo on the plug-in page, and the text
// serves both as the stored plug-in value and as the prefix of its key. A third entry also needs
// the combo's item list in BuildPluginPage and the bound of 2 in PluginChangeClick extended.
constexpr const char *kPluginTypes[] = {"sweep_plugin", "varonull_plugin"};

constexpr const char *kPluginHelp =
    "Only \"sweep_plugin\" is available now. It records up to three traces as a function of a device "
    "property swept linearly in a given range, for instance to show the dip of a cavity while it is tuned.";

} // namespace

// The four list buttons and Apply share one handler, Info_ButtonClick, which tells them apart by
// comparing the sender with these member pointers. A new button therefore needs its own member and
// its own branch there.
void TSpectrometerConfiguration::BuildInfoFieldPage() {
  TTabSheet *page = Pages[pgInfoField];
  Info_ListFields = MakeList(this, page, "Info_ListFields", 4, 4, 200, 176, [this](TObject *s) { Info_ListFieldsClick(s); });
  auto button = [this, page](const char *name, const char *caption, const char *hint, int left, int width) {
    return MakeSpeed(this, page, name, caption, hint, left, 184, width, [this](TObject *s) { Info_ButtonClick(s); });
  };
  Info_MoveUp = button("Info_MoveUp", "Up", "Move selected field up in the list", 4, 44);
  Info_MoveDn = button("Info_MoveDn", "Down", "Move selected field down in the list", 50, 44);
  Info_AddFieldButton = button("Info_AddFieldButton", "Add", "Add new field", 104, 48);
  Info_RemoveFieldButton = button("Info_RemoveFieldButton", "Remove", "Remove field", 154, 50);

  TGroupBox *field = MakeGroup(this, page, "Field:", 4, 212, 200, 198);
  MakeLabel(this, field, "Name", 8, 22);
  Info_EditName = MakeEdit(this, field, "Info_EditName", 8, 38, 184);
  Info_CheckRequired = MakeCheck(this, field, "Info_CheckRequired", "Required", 8, 64, 120);
  MakeLabel(this, field, "Type", 8, 86);
  // The order of these texts must match kTypeBits, because ShowInfoField and the Apply branch use
  // the combo index directly as an index into that array.
  Info_ComboType = MakeChoices(this, field, "Info_ComboType",
                           {"Text string", "Multiple choices", "Index of the choice", "Floating point number", "Memo"},
                           8, 102, 184);
  Info_ComboType->SetItemIndex(0);
  MakeLabel(this, field, "Additional options:", 8, 128, 150);
  Info_EditSettings = MakeEdit(this, field, "Info_EditSettings", 8, 144, 184);
  Info_ApplyButton = MakeButton(this, field, "Info_ApplyButton", "Apply", "Apply changes", 112, 170, 80,
                            [this](TObject *s) { Info_ButtonClick(s); });
}

void TSpectrometerConfiguration::BuildPluginPage() {
  TTabSheet *page = Pages[pgPlugins];
  // The list has no click handler: its selection is only read when Remove is pressed or the list
  // is refilled.
  lbPlugins = MakeList(this, page, "lbPlugins", 4, 4, 200, 176, nullptr);
  auto button = [this, page](const char *name, const char *caption, const char *hint, int left, int width) {
    return MakeSpeed(this, page, name, caption, hint, left, 184, width, [this](TObject *s) { PluginChangeClick(s); });
  };
  btnPluginRemove = button("btnPluginRemove", "Remove", "Remove plugin", 4, 64);
  btnPluginRemoveAll = button("btnPluginRemoveAll", "Remove all", "Remove all", 70, 74);
  btnPluginAdd = button("btnPluginAdd", "Add", "Add new plugin", 146, 58);
  MakeLabel(this, page, "Name", 4, 214);
  ePluginName = MakeEdit(this, page, "ePluginName", 4, 230, 98);
  MakeLabel(this, page, "Type", 106, 214);
  cbPlugins = MakeChoices(this, page, "cbPlugins", {kPluginTypes[0], kPluginTypes[1]}, 106, 230, 98);
  // No type is chosen at the start, so the operator has to pick one before Add puts a plug-in into
  // the list.
  cbPlugins->SetItemIndex(-1);
  TGroupBox *help = MakeGroup(this, page, "Help", 4, 262, 200, 148);
  memPluginHelp = Place<TMemo>(this, help, "memPluginHelp", 6, 18, 188, 122);
  memPluginHelp->SetReadOnly(true);
  memPluginHelp->SetText(kPluginHelp);
}

// ---- information templates ----

SInfoFieldOptions *TSpectrometerConfiguration::SelectedTemplate(int32_t *item) const {
  // Node data 0 stands for the sample template and 1 for the experiment template. The result
  // points into the image itself, so callers edit the image's own copy. It is null when there is
  // no image or another kind of node is selected.
  const TTreeNode *node = DeviceTreeView->Selected();
  if (!image_ || NodeKind(node) != nkInfoTemplate || (node->Data() != 0 && node->Data() != 1))
    return nullptr;
  // The item number is the one the template is sent under. It is left untouched when the result is
  // null, so callers test the pointer first.
  if (item)
    *item = node->Data() == 0 ? SSpecImage::siSampleInfoOptions : SSpecImage::siExperimentInfoOptions;
  return node->Data() == 0 ? &image_->SampleInfoOptions : &image_->ExperimentInfoOptions;
}

void TSpectrometerConfiguration::FillInfoFieldList(const SInfoFieldOptions &options) {
  // The index is read before the list is cleared, since clearing drops the selection. It is
  // restored by position, not by field name, and only if the new list is long enough.
  const int i = Info_ListFields->ItemIndex();
  Info_ListFields->Items().Clear();
  for (const SInfoFieldOption &field : options)
    Info_ListFields->Items().Add(field.name);
  if (i >= 0 && i < Info_ListFields->Items().Count())
    Info_ListFields->SetItemIndex(i);
}

void TSpectrometerConfiguration::ShowInfoField(const SInfoFieldOption *field) {
  if (!field) {
    // The settings edit keeps its text.
    Info_EditName->SetText("");
    Info_ComboType->SetItemIndex(0);
    Info_CheckRequired->SetChecked(false);
    return;
  }
  Info_EditName->SetText(field->name);
  // The first matching bit in kTypeBits order decides. A kind with only ifNumber set gives index
  // 3, and a kind with none of the five bits falls back to index 0, the text string.
  int type = 0;
  for (int k = 0; k < 5; ++k)
    if (field->kind & kTypeBits[k]) {
      type = k;
      break;
    }
  Info_ComboType->SetItemIndex(type);
  Info_CheckRequired->SetChecked(field->kind & ifRequired);
  Info_EditSettings->SetText(field->GetValueText());
}

void TSpectrometerConfiguration::Info_ListFieldsClick(TObject *) {
  const SInfoFieldOptions *options = SelectedTemplate();
  if (!options)
    return;
  // The list box and the template are filled at different times, so the index is checked against
  // the template's present size. Without a valid line the name, type and required controls are
  // reset.
  const int i = Info_ListFields->ItemIndex();
  ShowInfoField(i >= 0 && std::size_t(i) < options->size() ? &(*options)[std::size_t(i)] : nullptr);
}

// Changes the selected template in place, then sends all of it. The branches that return early,
// for a move past either end, an Apply without a valid line or an unknown sender, send nothing.
void TSpectrometerConfiguration::Info_ButtonClick(TObject *sender) {
  int32_t item = 0;
  SInfoFieldOptions *options = SelectedTemplate(&item);
  if (!options)
    return;
  const int i = Info_ListFields->ItemIndex();
  const int count = int(options->size());
  if (sender == Info_AddFieldButton) {
    SInfoFieldOption field("new_field");
    field.kind = ifText;
    field.maximum = 1.0;
    field.minimum = 0.0;
    options->push_back(std::move(field));
  } else if (sender == Info_RemoveFieldButton) {
    // With no line chosen the unchanged template still goes out.
    if (i >= 0 && i < count)
      options->erase(options->begin() + i);
  } else if (sender == Info_MoveUp) {
    if (i < 1 || i > count - 1)
      return;
    std::swap((*options)[std::size_t(i)], (*options)[std::size_t(i - 1)]);
    // The selection follows the moved field. FillInfoFieldList later keeps the selected position,
    // so repeated clicks go on moving the same field.
    Info_ListFields->SetItemIndex(i - 1);
  } else if (sender == Info_MoveDn) {
    if (i < 0 || i >= count - 1)
      return;
    std::swap((*options)[std::size_t(i)], (*options)[std::size_t(i + 1)]);
    Info_ListFields->SetItemIndex(i + 1);
  } else if (sender == Info_ApplyButton) {
    if (i < 0 || i >= Info_ListFields->Items().Count() || i >= count)
      return;
    SInfoFieldOption &field = (*options)[std::size_t(i)];
    field.name = Info_EditName->Text();
    const int type = Info_ComboType->ItemIndex();
    // Only the type bits are replaced; other bits of the kind survive. Index 0 and the -1 of an
    // empty selection both give ifText, so the array is never indexed with -1.
    field.kind = (field.kind & ~ifTypeMask) | (type >= 1 && type <= 4 ? kTypeBits[type] : ifText);
    field.kind = Info_CheckRequired->Checked() ? field.kind | ifRequired : field.kind & ~ifRequired;
    field.ParseValueText(Info_EditSettings->Text());
  } else {
    return;
  }
  SSerialBlock list(item);
  options->Write(list, false);
  SendItems(tcpSetParsCFG, {list});
}

// ---- plug-ins ----

std::string TSpectrometerConfiguration::NewPluginKey(const std::vector<keyvalue> &plugins, const std::string &type) {
  // Says whether type plus number is already a key in the list. Keys are compared whole, so
  // plug-ins of different types may carry the same number.
  auto taken = [&](std::size_t n) {
    const std::string key = type + std::to_string(n);
    for (const keyvalue &p : plugins)
      if (p.Key == key)
        return true;
    return false;
  };
  // Tries the list size plus one first, then the lowest free number from 1. With sweep_plugin1 and
  // sweep_plugin2 the next is sweep_plugin3; with sweep_plugin2 and sweep_plugin3, number 3 is
  // taken and the search gives sweep_plugin1. It ends because a finite list can't hold every
  // number.
  std::size_t n = plugins.size() + 1;
  if (taken(n))
    for (n = 1; taken(n); ++n) {
    }
  return type + std::to_string(n);
}

void TSpectrometerConfiguration::FillPluginList() {
  const int i = lbPlugins->ItemIndex();
  lbPlugins->Items().Clear();
  // The list was cleared just before, so without an image the page shows no plug-ins rather than
  // old ones.
  if (!image_)
    return;
  for (const keyvalue &p : image_->Plugins)
    lbPlugins->Items().Add(p.Description + " (" + p.Value + ")");
  if (i >= 0 && i < lbPlugins->Items().Count())
    lbPlugins->SetItemIndex(i);
}

void TSpectrometerConfiguration::SendPlugins(const std::vector<keyvalue> &plugins) {
  SSerialBlock list(SSpecImage::siPlugins);
  SerializeKeyValueList(list, plugins);
  SendItems(tcpSetParsCFG, {list});
}

void TSpectrometerConfiguration::PluginChangeClick(TObject *sender) {
  // Works on a copy of the plug-in list, unlike the template page, which edits the image directly.
  if (!image_ || NodeKind(DeviceTreeView->Selected()) != nkPlugins)
    return;
  // The image's own list changes when the engine's copy comes back.
  std::vector<keyvalue> plugins = image_->Plugins;
  if (sender == btnPluginAdd) {
    // With no type chosen the list stays as it was but is still sent.
    const int type = cbPlugins->ItemIndex();
    if (type >= 0 && type < 2)
      plugins.emplace_back(NewPluginKey(plugins, kPluginTypes[type]), kPluginTypes[type], ePluginName->Text());
  } else if (sender == btnPluginRemoveAll) {
    // An empty list is sent like any other.
    plugins.clear();
  } else if (sender == btnPluginRemove) {
    // Only a chosen line is removed; without one nothing goes out.
    const int i = lbPlugins->ItemIndex();
    if (i < 0 || std::size_t(i) >= plugins.size())
      return;
    // The line number serves as the plug-in's index because FillPluginList adds one line per
    // plug-in in the list's order. Sorting or filtering the lines would remove the wrong one.
    plugins.erase(plugins.begin() + i);
  } else {
    return;
  }
  SendPlugins(plugins);
}
