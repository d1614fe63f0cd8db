// The configuration window's device and configuration pages: the access levels and what each
// enables, a device's state and name, its configuration keys, the configuration title, and a
// new device from the catalogue of device types.
#include "gui/config/SpectrometerConfigurationForm.h"

#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "core/TextHelpers.h"
#include "gui/shell/CustomDialogForm.h"
#include "model/DeviceName.h"
#include "model/SpecImage.h"
#include "platform/vcl/Dialogs.h"

namespace {

// EditNewDeviceName starts out with this text, and ButtonCreateDeviceClick compares against it to
// treat an untouched edit like an empty one. Both uses must share the constant, or the prompt
// itself would be taken for a device name.
constexpr const char *kNamePlaceholder = "- enter the name -";

// The owner destroys the button and the parent decides where it is shown, so callers keep a plain
// pointer and need not delete it. OnClick is left for the caller to set.
TButton *PageButton(TComponent *owner, TWinControl *parent, const char *name, const char *caption, int left, int top,
                    int width) {
  auto *b = new TButton(owner);
  b->SetName(name);
  b->SetParent(parent);
  b->SetCaption(caption);
  b->SetBounds(left, top, width, 23);
  return b;
}

// The size is fixed at 44 by 22, so callers place a row in steps of 46 to leave a gap of 2: 6, 52,
// 98, 144. A wider caption or another size means moving every button after it.
TSpeedButton *KeyButton(TComponent *owner, TWinControl *parent, const char *name, const char *hint, const char *caption,
                        int left, int top) {
  auto *b = new TSpeedButton(owner);
  b->SetName(name);
  b->SetParent(parent);
  b->SetCaption(caption);
  b->SetHint(hint);
  b->SetShowHint(true);
  b->SetBounds(left, top, 44, 22);
  return b;
}

} // namespace

// Only builds and wires the controls. The two combos and the device list stay empty until
// FillCatalogue runs with an image, so their handlers must cope with having no item chosen.
void TSpectrometerConfiguration::BuildConfigPage() {
  TTabSheet *page = Pages[pgConfig];
  auto *title = new TGroupBox(this);
  title->SetParent(page);
  title->SetCaption("Configuration title");
  title->SetBounds(4, 4, 200, 50);
  EditName = new TEdit(this);
  EditName->SetName("EditName");
  EditName->SetParent(title);
  EditName->SetBounds(6, 20, 160, 22);
  SpeedButtonApplyName = new TSpeedButton(this);
  SpeedButtonApplyName->SetName("SpeedButtonApplyName");
  SpeedButtonApplyName->SetParent(title);
  SpeedButtonApplyName->SetCaption("OK");
  SpeedButtonApplyName->SetBounds(168, 20, 26, 22);
  SpeedButtonApplyName->OnClick = [this](TObject *s) { SpeedButtonApplyNameClick(s); };

  auto *drivers = new TGroupBox(this);
  drivers->SetParent(page);
  drivers->SetCaption("List of device drivers");
  drivers->SetBounds(4, 58, 200, 260);
  Button4 = PageButton(this, drivers, "Button4", "Reload the list of drivers", 6, 18, 188);
  Button4->SetEnabled(false);
  dev_VendorCombo = new TComboBox(this);
  dev_VendorCombo->SetName("dev_VendorCombo");
  dev_VendorCombo->SetParent(drivers);
  // The user can pick a line but not type one, so GetVendorFilter and GetClassFilter can work from
  // the item index alone.
  dev_VendorCombo->SetStyle(csDropDownList);
  dev_VendorCombo->SetBounds(6, 46, 92, 21);
  dev_VendorCombo->OnChange = [this](TObject *s) { dev_VendorComboChange(s); };
  dev_ClassCombo = new TComboBox(this);
  dev_ClassCombo->SetName("dev_ClassCombo");
  dev_ClassCombo->SetParent(drivers);
  dev_ClassCombo->SetStyle(csDropDownList);
  dev_ClassCombo->SetBounds(102, 46, 92, 21);
  dev_ClassCombo->OnChange = [this](TObject *s) { dev_ClassComboChange(s); };
  ListBoxDevice = new TListBox(this);
  ListBoxDevice->SetName("ListBoxDevice");
  ListBoxDevice->SetParent(drivers);
  ListBoxDevice->SetBounds(6, 72, 188, 150);
  ListBoxDevice->OnClick = [this](TObject *s) { ListBoxDeviceClick(s); };
  dev_EditDLL = new TEdit(this);
  dev_EditDLL->SetName("dev_EditDLL");
  dev_EditDLL->SetParent(drivers);
  dev_EditDLL->SetReadOnly(true);
  dev_EditDLL->SetBounds(6, 228, 188, 22);

  auto *alias = new TLabel(this);
  alias->SetParent(page);
  alias->SetCaption("Device alias");
  alias->SetHint("The name that program will use to address this device");
  alias->SetShowHint(true);
  alias->SetBounds(8, 324, 100, 15);
  EditNewDeviceName = new TEdit(this);
  EditNewDeviceName->SetName("EditNewDeviceName");
  EditNewDeviceName->SetParent(page);
  EditNewDeviceName->SetText(kNamePlaceholder);
  EditNewDeviceName->SetHint("Name without spaces and special characters");
  EditNewDeviceName->SetShowHint(true);
  EditNewDeviceName->SetBounds(8, 340, 100, 22);
  ButtonCreateDevice = PageButton(this, page, "ButtonCreateDevice", "Add new device", 112, 340, 92);
  ButtonCreateDevice->OnClick = [this](TObject *s) { ButtonCreateDeviceClick(s); };
}

// Values come later from ShowDevicePage, and the enabled states from UpdateAccessControls and
// UpdateDeviceButtons. A button added here needs a place in one of those two if the access level
// or device state should limit it.
void TSpectrometerConfiguration::BuildDevicePage() {
  TTabSheet *page = Pages[pgDevice];
  auto *state = new TGroupBox(this);
  state->SetParent(page);
  state->SetCaption("Device state and name");
  state->SetBounds(4, 4, 200, 104);
  btnDeviceDisable = PageButton(this, state, "btnDeviceDisable", "Off", 6, 18, 44);
  btnDeviceDisable->SetHint("Switch off device and release the program control");
  btnDeviceSuspend = PageButton(this, state, "btnDeviceSuspend", "Susp.", 52, 18, 44);
  btnDeviceSuspend->SetHint("Suspend device");
  ButtonDeviceActivate = PageButton(this, state, "ButtonDeviceActivate", "On", 98, 18, 44);
  ButtonDeviceActivate->SetHint("Activate device");
  ButtonDeviceCFGDelete = PageButton(this, state, "ButtonDeviceCFGDelete", "Del.", 150, 18, 44);
  ButtonDeviceCFGDelete->SetHint("Delete device from the configuration");
  for (TButton *b : {btnDeviceDisable, btnDeviceSuspend, ButtonDeviceActivate, ButtonDeviceCFGDelete})
    b->SetShowHint(true);
  EditDeviceName = new TEdit(this);
  EditDeviceName->SetName("EditDeviceName");
  EditDeviceName->SetParent(state);
  EditDeviceName->SetBounds(6, 48, 136, 22);
  ButonDeviceName = PageButton(this, state, "ButonDeviceName", "Rename", 144, 48, 50);
  ButonDeviceName->SetHint("Rename device (change alias)");
  ButonDeviceName->SetShowHint(true);
  MemoInterface = new TMemo(this);
  MemoInterface->SetName("MemoInterface");
  MemoInterface->SetParent(state);
  MemoInterface->SetReadOnly(true);
  MemoInterface->SetHint("Used interfaces and their status");
  MemoInterface->SetShowHint(true);
  MemoInterface->SetBounds(6, 74, 188, 24);
  btnDeviceDisable->OnClick = [this](TObject *s) { btnDeviceDisableClick(s); };
  btnDeviceSuspend->OnClick = [this](TObject *s) { btnDeviceSuspendClick(s); };
  ButtonDeviceActivate->OnClick = [this](TObject *s) { ButtonDeviceActivateClick(s); };
  ButtonDeviceCFGDelete->OnClick = [this](TObject *s) { ButtonDeviceCFGDeleteClick(s); };
  ButonDeviceName->OnClick = [this](TObject *s) { ButonDeviceNameClick(s); };

  auto *keys = new TGroupBox(this);
  keys->SetParent(page);
  keys->SetCaption("Device initialization parameters");
  keys->SetBounds(4, 112, 200, 196);
  ButtonUpdateConfigKeys = KeyButton(this, keys, "ButtonUpdateConfigKeys", "Update modified entries immediatelly",
                                     "Auto", 6, 18);
  // A group of its own together with AllowAllUp turns the speed button into a toggle that stays
  // down until it is clicked again. Without the group index Down would not hold, and
  // ValueListEditorValidate reads it.
  ButtonUpdateConfigKeys->SetGroupIndex(1);
  ButtonUpdateConfigKeys->SetAllowAllUp(true);
  // Starts pressed, so edits are sent as they are made. This matters at level 2, where the key
  // list can be edited but neither this toggle nor "Send" is enabled.
  ButtonUpdateConfigKeys->SetDown(true);
  ButtonSendAllKeys = KeyButton(this, keys, "ButtonSendAllKeys", "Send all entries to device at once", "Send", 52, 18);
  ButtonAddKeys = KeyButton(this, keys, "ButtonAddKeys", "Add entry", "Add", 98, 18);
  ButtonRemoveKeys = KeyButton(this, keys, "ButtonRemoveKeys", "Delete entry", "Del", 144, 18);
  ButtonSendAllKeys->OnClick = [this](TObject *s) { ButtonSendAllKeysClick(s); };
  ButtonAddKeys->OnClick = [this](TObject *s) { ButtonAddKeysClick(s); };
  ButtonRemoveKeys->OnClick = [this](TObject *s) { ButtonRemoveKeysClick(s); };
  ValueListEditor = new TValueListEditor(this);
  ValueListEditor->SetName("ValueListEditor");
  ValueListEditor->SetParent(keys);
  ValueListEditor->SetBounds(6, 44, 188, 146);
  ValueListEditor->SetDefaultRowHeight(18);
  ValueListEditor->SetColWidths(0, 80);
  ValueListEditor->SetColWidths(1, 104);
  ValueListEditor->OnValidate = [this](TObject *s, int c, int r, const std::string &k, const std::string &v) {
    ValueListEditorValidate(s, c, r, k, v);
  };
  ValueListEditor->OnMouseDown = [this](TObject *s, TMouseButton b, TShiftState sh, int x, int y) {
    ValueListEditorMouseDown(s, b, sh, x, y);
  };

  auto *help = new TGroupBox(this);
  help->SetParent(page);
  help->SetCaption("Help");
  help->SetBounds(4, 312, 200, 70);
  memoHelp = new TMemo(this);
  memoHelp->SetName("memoHelp");
  memoHelp->SetParent(help);
  memoHelp->SetReadOnly(true);
  memoHelp->SetBounds(6, 18, 188, 46);
}

// ---- Access levels ----

void TSpectrometerConfiguration::SetAccessLevel(int32_t level) {
  // Levels start at 1, so 0 or a negative value becomes 1. The controls are refreshed even when
  // the level is unchanged, because a refused request must still move the pressed button back.
  accessLevel_ = level < 1 ? 1 : level;
  UpdateAccessControls();
}

// Reads the pressed button, not accessLevel_, so it gives the level being asked for. With neither
// Expert nor Advanced down the answer is 1.
int32_t TSpectrometerConfiguration::GetSelectedAccessLevel() const {
  if (ToolButtonExpert->Down())
    return 3;
  return ToolButtonAdvanced->Down() ? 2 : 1;
}

// Applies accessLevel_ in two steps: loading, saving and editing key values open at level 2, while
// creating, deleting, renaming and changing the set of keys need level 3. The device buttons also
// depend on the device's state and are left to UpdateDeviceButtons.
void TSpectrometerConfiguration::UpdateAccessControls() {
  const int32_t level = accessLevel_;
  ToolButtonExpert->SetDown(level == 3);
  ToolButtonAdvanced->SetDown(level == 2);
  ToolButtonBasic->SetDown(level == 1);
  for (TControl *c : std::initializer_list<TControl *>{ButtonLoadConfig, ButtonSaveConfig, ButtonSaveAsConfig, ValueListEditor})
    c->SetEnabled(level != 1);
  for (TControl *c : std::initializer_list<TControl *>{EditNewDeviceName, ButtonCreateDevice, EditDeviceName,
                                                       ButtonDeviceCFGDelete, ButtonUpdateConfigKeys,
                                                       ButtonSendAllKeys, ButtonAddKeys, ButtonRemoveKeys})
    c->SetEnabled(level == 3);
  UpdateDeviceButtons(GetSelectedDevice());
}

// Combines the access level with the device's state, so it has to run after either changes. With
// no device chosen the buttons keep the state they had.
void TSpectrometerConfiguration::UpdateDeviceButtons(SDeviceImage *device) {
  if (!device)
    return;
  // The device at index 0 can be neither switched nor renamed, whatever the access level.
  if (device->Index == 0) {
    for (TButton *b : {btnDeviceDisable, btnDeviceSuspend, ButtonDeviceActivate, ButonDeviceName})
      b->SetEnabled(false);
    return;
  }
  const int32_t s = device->GetStatus();
  const bool expert = accessLevel_ == 3;
  // At level 3, state 0 leaves only "On" enabled, state 3 enables "Off" and "On", and state 4
  // enables "Off" and "Susp.". The limits match the values 0, 3 and 4 which the three click
  // handlers send.
  btnDeviceDisable->SetEnabled(expert && s > 0);
  btnDeviceSuspend->SetEnabled(expert && s > 3);
  ButtonDeviceActivate->SetEnabled(expert && s < 4);
  ButonDeviceName->SetEnabled(expert);
}

// The click has already moved the pressed button when this runs, so GetSelectedAccessLevel gives
// the requested level while accessLevel_ still holds the granted one.
void TSpectrometerConfiguration::RadioGroupAccessClick(TObject *) {
  // The main window's interpreter grants it (2 and 3 after the password) and calls
  // SetAccessLevel, which puts the buttons back to the level granted.
  if (client_)
    client_->PushIncoming(new STCPIPSerialBlock(tcpClientState, 1, GetSelectedAccessLevel()));
}

// ---- The device page ----

void TSpectrometerConfiguration::FillKeyList(const SDeviceImage &device) {
  // Rebuilds the list from the image, so values typed while "Auto" was up and not yet sent are
  // lost here.
  ValueListEditor->Clear();
  for (const auto &[name, key] : device.Keys)
    ValueListEditor->AddLine(name + "=" + key.Value);
}

void TSpectrometerConfiguration::ShowDevicePage(SDeviceImage &device) {
  UpdateDeviceButtons(&device);
  EditDeviceName->SetText(device.Name);
  FillKeyList(device);
  // The help text belongs to the key last clicked, perhaps on another device, so it is emptied
  // until a key of this one is clicked.
  memoHelp->Lines().Clear();
  // The image carries no interface list yet: the device names none.
  MemoInterface->SetText("-");
}

// Like the other two state buttons, this sends the wanted state and leaves the image's device
// alone, so the buttons do not change until the page is updated again.
void TSpectrometerConfiguration::btnDeviceDisableClick(TObject *) {
  if (SDeviceImage *d = GetSelectedDevice())
    SendDeviceItems(*d, {SSerialBlock(SDeviceImage::diState, int32_t(0))});
}

void TSpectrometerConfiguration::btnDeviceSuspendClick(TObject *) {
  if (SDeviceImage *d = GetSelectedDevice())
    SendDeviceItems(*d, {SSerialBlock(SDeviceImage::diState, int32_t(3))});
}

void TSpectrometerConfiguration::ButtonDeviceActivateClick(TObject *) {
  if (SDeviceImage *d = GetSelectedDevice())
    SendDeviceItems(*d, {SSerialBlock(SDeviceImage::diState, int32_t(4))});
}

// Shows the warning itself, so a caller only has to stop on false. The rule for the characters is
// checked first, then, for a new device, whether the name is taken.
bool TSpectrometerConfiguration::CheckNewDeviceName(const std::string &name, bool mustBeNew) {
  if (!IsValidDeviceName(name)) {
    MessageBox(kDeviceNameRuleText, "Warning", mtWarning, mbOK);
    return false;
  }
  // A rename passes false and skips this test, so applying a device's present name again is not
  // refused here.
  if (mustBeNew && image_ && image_->FindDevice(name)) {
    MessageBox("Device with this name is already in the configuration.", "Warning", mtWarning, mbOK);
    return false;
  }
  return true;
}

void TSpectrometerConfiguration::ButonDeviceNameClick(TObject *) {
  SDeviceImage *d = GetSelectedDevice();
  if (!d)
    return;
  const std::string name = EditDeviceName->Text();
  // The engine holds a client's rename to the same rule.
  if (!CheckNewDeviceName(name, false))
    return;
  SendDeviceItems(*d, {SSerialBlock(SDeviceImage::diName, name)});
}

// Called for an edited key and value. The pair goes out on its own only while "Auto" is down and a
// device is chosen.
void TSpectrometerConfiguration::ValueListEditorValidate(TObject *, int, int, const std::string &key,
                                                         const std::string &value) {
  SDeviceImage *d = GetSelectedDevice();
  if (!d || !ButtonUpdateConfigKeys->Down())
    return; // kept in the list until "Send all"
  // Inside the update block, tag 0 is the key and tag 1 the value. ButtonSendAllKeysClick uses the
  // same tags, and the two must stay in step.
  SSerialBlock pair(SDeviceImage::diKeyUpdate);
  pair.Pack({SSerialBlock(0, key), SSerialBlock(1, value)});
  SendDeviceItems(*d, {pair});
}

void TSpectrometerConfiguration::ValueListEditorMouseDown(TObject *, TMouseButton, TShiftState, int x, int y) {
  const int row = ValueListEditor->RowAt(x, y);
  SDeviceImage *d = GetSelectedDevice();
  if (row < 0 || !d)
    return;
  // The description is looked up in the image by the row's key text. A key that the device does
  // not have, such as one just typed, leaves the present help text standing.
  const auto key = d->Keys.find(ValueListEditor->Keys(row));
  if (key == d->Keys.end())
    return;
  memoHelp->Lines().Clear();
  std::vector<std::string> lines;
  SplitLines(key->second.Description, lines, true);
  for (const std::string &line : lines)
    memoHelp->Lines().Add(line);
}

// Gathers one update block for each row and sends them in a single call, including the edits held
// back while "Auto" was up.
void TSpectrometerConfiguration::ButtonSendAllKeysClick(TObject *) {
  SDeviceImage *d = GetSelectedDevice();
  if (!d)
    return;
  std::vector<SSerialBlock> items;
  // Row 0 holds the column titles, so with three keys the loop visits rows 1, 2 and 3. The upper
  // bound is therefore inclusive.
  for (int row = 1; row <= ValueListEditor->KeyCount(); ++row) {
    const std::string key = ValueListEditor->Keys(row);
    SSerialBlock pair(SDeviceImage::diKeyUpdate);
    pair.Pack({SSerialBlock(1, ValueListEditor->Values(key)), SSerialBlock(0, key)});
    items.push_back(std::move(pair));
  }
  SendDeviceItems(*d, std::move(items));
}

void TSpectrometerConfiguration::ButtonAddKeysClick(TObject *) {
  TCustomDialogForm dialog(this);
  dialog.Fields.emplace_back("New key", "Key");
  dialog.SetCaptions("Create new configuration key", "Create", "Cancel");
  if (dialog.ShowModal() != mrOk)
    return;
  // The device is fetched after the dialog closes, so the key goes to the device chosen at that
  // moment and no pointer is held while the dialog is open.
  SDeviceImage *d = GetSelectedDevice();
  if (!d)
    return;
  // The new key starts with an empty value and description. It is not put into the list here, only
  // sent.
  const SConfigKey key(dialog.Fields.front().Value, "", "");
  SSerialBlock item(SDeviceImage::diKeyAdd);
  key.WriteItems(item);
  SendDeviceItems(*d, {item});
}

void TSpectrometerConfiguration::ButtonRemoveKeysClick(TObject *) {
  const int row = ValueListEditor->Row();
  TCustomDialogForm dialog(this);
  // The dialog starts with the current row's key, but the field's text on closing decides what is
  // removed, not the row.
  dialog.Fields.emplace_back("Key", ValueListEditor->Keys(row));
  dialog.SetCaptions("Delete configuration key", "Delete", "Cancel");
  if (dialog.ShowModal() != mrOk)
    return;
  if (SDeviceImage *d = GetSelectedDevice())
    SendDeviceItems(*d, {SSerialBlock(SDeviceImage::diKeyRemove, dialog.Fields.front().Value)});
}

// ---- The configuration page ----

void TSpectrometerConfiguration::SpeedButtonApplyNameClick(TObject *) {
  // Only the title is sent; the image's own copy is not touched here.
  SendItems(tcpSetParsCFG, {SSerialBlock(SSpecImage::siConfigName, EditName->Text())});
}

// Index 0 is the "*" line and -1 means nothing chosen, and both give "*". With the lines "*", "A",
// "B", index 2 gives "B".
std::string TSpectrometerConfiguration::GetVendorFilter() const {
  const int i = dev_VendorCombo->ItemIndex();
  return i > 0 ? dev_VendorCombo->Items().Strings(i) : std::string("*");
}

std::string TSpectrometerConfiguration::GetClassFilter() const {
  const int i = dev_ClassCombo->ItemIndex();
  return i > 0 ? dev_ClassCombo->Items().Strings(i) : std::string("*");
}

// Pass true when the image's catalogue may have changed, which rebuilds both filters and sets them
// back to "*". The combo handlers pass false, since a rebuild would undo the choice just made.
void TSpectrometerConfiguration::FillCatalogue(bool refillFilters) {
  if (!image_)
    return;
  if (refillFilters) {
    std::vector<std::string> names;
    for (TComboBox *combo : {dev_VendorCombo, dev_ClassCombo}) {
      names.clear();
      if (combo == dev_VendorCombo)
        image_->ListDeviceVendors(names);
      else
        image_->ListDeviceClasses(names);
      combo->Items().Clear();
      combo->Items().Add("*");
      for (const std::string &n : names)
        combo->Items().Add(n);
      combo->SetItemIndex(0);
    }
  }
  std::vector<std::string> lines;
  // Runs after the filters are rebuilt, so the models listed match what the combos show.
  image_->ListDeviceModels(GetVendorFilter(), GetClassFilter(), lines);
  ListBoxDevice->Items().Clear();
  for (const std::string &line : lines)
    ListBoxDevice->Items().Add(line);
}

void TSpectrometerConfiguration::dev_VendorComboChange(TObject *) { FillCatalogue(false); }

void TSpectrometerConfiguration::dev_ClassComboChange(TObject *) { FillCatalogue(false); }

void TSpectrometerConfiguration::ListBoxDeviceClick(TObject *) {
  const int i = ListBoxDevice->ItemIndex();
  if (i < 0 || !image_)
    return;
  // A line names only the model, so the vendor filter is passed along to find the type.
  // ButtonCreateDeviceClick makes the same lookup, so the driver shown is the type that would be
  // added.
  dev_EditDLL->SetText("Driver: " + image_->GetDeviceTypeName(GetVendorFilter(), ListBoxDevice->Items().Strings(i)));
}

// An empty name, the untouched prompt or no chosen model ends the call silently; a badly formed or
// taken name gets a warning from CheckNewDeviceName.
void TSpectrometerConfiguration::ButtonCreateDeviceClick(TObject *) {
  const std::string name = EditNewDeviceName->Text();
  const int line = ListBoxDevice->ItemIndex();
  if (name.empty() || name == kNamePlaceholder || line < 0 || !image_)
    return;
  const std::string type = image_->GetDeviceTypeName(GetVendorFilter(), ListBoxDevice->Items().Strings(line));
  if (!CheckNewDeviceName(name, true))
    return;
  // Name and type travel as one string parted by "@@@": the name "lamp" with type "T1" is sent as
  // "lamp@@@T1". The device is not added to the image here.
  SendItems(tcpSetParsCFG, {SSerialBlock(SSpecImage::siAddDevice, name + "@@@" + type)});
}
