/*
 * Keeps the image of a whole configuration (devices, built-in properties, aliases, calibrations,
 * monitors), finds its parts by name and moves them as tagged items. WriteItems emits everything
 * or what Changed and the parts' own flags mark; ApplyParameters unpacks a message and feeds its
 * items in order to ApplyItem, which sets those flags and the Status bits until ClearChanged
 * resets them. CS guards this state during transfer. Device state requests and deleted devices are
 * put off while items are applied, and FlushDeferred handles them after the lock is released.
 */
#include "model/SpecImage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <mutex>

#include "core/TextHelpers.h"
#include "experiment/ExperimentStreaming.h"

using consoleparserspc::CNFunctionArguments;
using consoleparserspc::SRValue;

namespace {

// Gives -1 for an unknown code. GetPropImage tests for that, but WriteItems and ApplyItem index
// with the result directly, so each entry of kBuiltInItemCodes must also be in kBuiltInCodes.
int BuiltInSlot(int32_t code) {
  for (int i = 0; i < 6; ++i)
    if (SSpecImage::kBuiltInCodes[i] == code)
      return i;
  return -1;
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the step through unsigned char
  // for characters above 127.
  for (auto &c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A count may not ask for more elements than the items that came with it.
bool CountFits(int32_t n, std::size_t items) {
  // The sign is tested first, as a negative count would turn into a huge size_t. A count of 3
  // among 4 items fits; 5 among 4 does not.
  return n >= 0 && static_cast<std::size_t>(n) <= items;
}

// A nested list of ready items, as an item packed from them would hold it.
void AddList(SSerialWriter &writer, int32_t tag, const std::vector<SSerialBlock> &items) {
  writer.Open(tag);
  for (const auto &item : items)
    writer.Add(item);
  writer.Close();
}

} // namespace

SSpecImage::SSpecImage() { SSpecImage::ClearChanged(); }

// Each pass takes the front entry out of Devices, which is what ends the loop; a DeleteDevice that
// could refuse would keep it running.
SSpecImage::~SSpecImage() {
  // Through the image's own slot: a derived image is gone by now.
  while (!Devices.empty())
    SSpecImage::DeleteDevice(0);
}

bool SSpecImage::CheckDevicesReady() { return false; }

// The base image accepts each name. ApplyItem asks this before it creates an added device, and a
// refusal there does not stop the message.
bool SSpecImage::RefusesDeviceName(const std::string &) { return false; }

// The base version ignores its arguments and ties the plain device to this image. An override may
// return null; both callers in ApplyItem check for it.
std::unique_ptr<SDeviceImage> SSpecImage::NewDevice(const std::string &, const std::string &,
                                                    int32_t) {
  auto device = std::make_unique<SDeviceImage>();
  device->SetSpecImage(this);
  return device;
}

// Takes the device out of the list under the lock but leaves its destruction for later. A position
// outside the list is ignored. The call may come from ApplyItem with CS already held, so the lock
// has to allow nested entry by one thread.
void SSpecImage::DeleteDevice(int32_t position) {
  // Declared outside the locked scope, so the device outlives the guard and is destroyed after CS
  // is released.
  std::unique_ptr<SDeviceImage> gone;
  {
    std::lock_guard<TCriticalSection> guard(CS);
    if (position < 0 || position >= GetDeviceCount())
      return;
    gone = std::move(Devices[static_cast<std::size_t>(position)]);
    Devices.erase(Devices.begin() + position);
    // Queued status requests hold plain device pointers. While a message is being applied or its
    // requests are being carried out, the device is parked in retired_ so that those pointers stay
    // valid; FlushDeferred frees it.
    if (applying_ > 0 || flushing_ > 0) {
      retired_.push_back(std::move(gone));
      return;
    }
  }
  // Destroyed here, outside the lock: an engine device joins its thread on the way out.
}

// ApplyItem asks this for each device before it replaces the list; the base image never objects.
bool SSpecImage::RefusesDelete(int32_t) { return false; }

void SSpecImage::ReportThreads() {}

void SSpecImage::SetDeviceStatus(SDeviceImage *device, int32_t status) {
  if (device)
    device->SetState(status);
}

// Carries the request out at once, outside the lock, unless a message is being applied. Then it is
// queued in pending_, and ApplyParameters passes the queue to FlushDeferred once the items are
// done.
void SSpecImage::RequestDeviceStatus(SDeviceImage *device, int32_t status) {
  {
    std::lock_guard<TCriticalSection> guard(CS);
    if (applying_ > 0) {
      pending_.push_back({device, status});
      return;
    }
  }
  SetDeviceStatus(device, status);
}

// ---- device list ----

SDeviceImage *SSpecImage::GetDevice(int32_t index) const {
  if (index < 0 || index >= GetDeviceCount())
    return nullptr;
  return Devices[static_cast<std::size_t>(index)].get();
}

// An unknown name gives index -1, which GetDevice turns into null, so callers need one check.
SDeviceImage *SSpecImage::FindDevice(const std::string &name) const {
  return GetDevice(IndexOfDevice(name));
}

// The comparison is exact, including case. If two devices share a name, the first one is found.
int32_t SSpecImage::IndexOfDevice(const std::string &name) const {
  for (std::size_t i = 0; i < Devices.size(); ++i)
    if (Devices[i]->Name == name)
      return static_cast<int32_t>(i);
  return -1;
}

std::string SSpecImage::GetDeviceName(int32_t index) const {
  const SDeviceImage *d = GetDevice(index);
  return d ? d->Name : std::string();
}

// Appends to names without clearing it, unlike the other list methods here.
void SSpecImage::GetDeviceNames(std::vector<std::string> &names) const {
  for (const auto &d : Devices)
    names.push_back(d->Name);
}

// The position stays where it is while deletes succeed, since the next device moves into the gap.
// With three devices of which the first is refused, it moves to 1, the other two go, and the
// result is false.
bool SSpecImage::DeleteAllDevices() {
  int32_t at = 0;
  while (at < GetDeviceCount()) {
    const int32_t before = GetDeviceCount();
    DeleteDevice(at);
    if (GetDeviceCount() == before)
      ++at; // refused: it stays, and the next one is tried
  }
  return Devices.empty();
}

void SSpecImage::ReportDeviceStates() {
  for (auto &d : Devices)
    d->ReportState();
}

void SSpecImage::StopRunningDevices() {
  // States of 5 and below are left alone, so a device is never raised to 5 by this call.
  for (auto &d : Devices)
    if (d->GetStatus() > 5)
      d->SetState(5);
}

void SSpecImage::GetDirectControls(std::vector<SDirectControl> &list) const {
  list.clear();
  for (const auto &d : Devices)
    if (!d->DirectControl.empty())
      list.push_back({std::string(), d->Index, d->DirectControl, d->DirectControl2});
}

// ---- property access and names ----

SPropImage *SSpecImage::GetPropImage(int32_t device, int32_t code) const {
  // The built-in images live in this object and not in Devices, so their device number has to be
  // caught before the range check in GetDevice would reject or misread it.
  if (device == kBuiltInDevice) {
    const int slot = BuiltInSlot(code);
    return slot < 0 ? nullptr : const_cast<SPropImage *>(&BuiltIn[slot]);
  }
  const SDeviceImage *d = GetDevice(device);
  return d ? d->GetPropImage(code) : nullptr;
}

// A property that is not found also gives 0, so the result alone cannot tell a missing property
// from index 0.
int SSpecImage::GetPropListIndex(int32_t device, int32_t code) const {
  const SPropImage *p = GetPropImage(device, code);
  return p ? p->GetListIndex() : 0;
}

SPropImage *SSpecImage::FindPropImage(const std::string &deviceName,
                                      const std::string &propertyName) const {
  const SDeviceImage *d = FindDevice(deviceName);
  return d ? d->FindPropImage(propertyName) : nullptr;
}

// Splits "Gain@ADC" into property "Gain" and device "ADC" at the first '@'; further ones stay in
// the device name. A name without '@' is looked up as an alias, one level deep. Both outputs are
// cleared first and stay empty when no split is possible.
void SSpecImage::SplitPropertyName(const std::string &name, std::string &deviceName,
                                   std::string &propertyName) const {
  deviceName.clear();
  propertyName.clear();
  const std::string *text = &name;
  if (name.find('@') == std::string::npos) {
    auto alias = Aliases.find(name);
    if (alias == Aliases.end())
      return;
    text = &alias->second.Value;
  }
  const std::size_t at = text->find('@');
  if (at == std::string::npos)
    return;
  propertyName = text->substr(0, at);
  deviceName = text->substr(at + 1);
}

SPropImage *SSpecImage::FindPropImageByName(const std::string &name) const {
  std::string deviceName, propertyName;
  SplitPropertyName(name, deviceName, propertyName);
  return FindPropImage(deviceName, propertyName);
}

// Gives the display value when conversion is on and the device value otherwise; an unknown name
// gives 0.
double SSpecImage::GetValueByName(const std::string &name) const {
  const SPropImage *p = FindPropImageByName(name);
  if (!p)
    return 0.0;
  return p->IsConversionOn() ? p->DisplayValue : p->Value;
}

int32_t SSpecImage::GetIntValue(const std::string &name) const {
  const double v = GetValueByName(name);
  // Rejecting NaN, infinities and magnitudes above 2147483647 keeps lround and the cast in range.
  // 2.5 becomes 3, while 2147483648 becomes 0.
  if (!std::isfinite(v) || std::fabs(v) > 2147483647.0)
    return 0;
  return static_cast<int32_t>(std::lround(v));
}

// Takes the full "key@device" form; aliases are not resolved here.
SDeviceSettings SSpecImage::GetDeviceSettings(const std::string &name) const {
  SDeviceSettings s;
  const std::size_t at = name.find('@');
  if (at != std::string::npos) {
    s.key = name.substr(0, at);
    s.deviceName = name.substr(at + 1);
  }
  s.deviceIndex = IndexOfDevice(s.deviceName);
  if (const SDeviceImage *d = GetDevice(s.deviceIndex)) {
    s.propertyIndex = d->FindPropIndex(s.key);
    // The device index is withdrawn when the device lacks the property, so a valid deviceIndex
    // means that both were found. The names in the result are kept.
    if (s.propertyIndex < 0)
      s.deviceIndex = -1;
  }
  return s;
}

// Texts inserted for placeholders use the raw form, in the property's own unit and not the display
// unit.
std::string SSpecImage::PropertyFieldValue(const std::string &reference) {
  const SPropImage *p = FindPropImageByName(reference);
  return p ? p->GetRawValueText() : std::string();
}

std::string SSpecImage::ExpandPropertyText(const std::string &text, bool fileName) {
  // Every name is known (an unknown one gives nothing), so the whole text is expanded.
  return expstream::ExpandPlaceholders(
      text,
      [this](const std::string &name, std::string &value) {
        value = PropertyFieldValue(name);
        return true;
      },
      fileName);
}

std::string SSpecImage::ExpandProperties(const std::string &text) {
  return ExpandPropertyText(text, false);
}

std::string SSpecImage::ExpandPropertyFields(const std::string &text) {
  return ExpandPropertyText(text, true);
}

// ---- device type table ----

void SSpecImage::ListDeviceVendors(std::vector<std::string> &list) const {
  list.clear();
  for (const auto &row : DeviceTypes)
    list.push_back(row.Vendor);
  // unique drops only neighbouring duplicates, so the list must be sorted first.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

void SSpecImage::ListDeviceClasses(std::vector<std::string> &list) const {
  list.clear();
  for (const auto &row : DeviceTypes)
    list.push_back(row.Class);
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

// "*" for vendor or class matches any row. The wildcard column is then added to the text, as in
// "M1  -- Scope", and the class is the one shown when both are "*". GetDeviceTypeName cuts at the
// same separator, so the two must be changed together.
void SSpecImage::ListDeviceModels(const std::string &vendor, const std::string &cls,
                                  std::vector<std::string> &list) const {
  list.clear();
  const bool anyVendor = vendor == "*", anyClass = cls == "*";
  for (const auto &row : DeviceTypes) {
    if (!anyVendor && row.Vendor != vendor)
      continue;
    if (!anyClass && row.Class != cls)
      continue;
    if (anyClass)
      list.push_back(row.Model + "  -- " + row.Class);
    else if (anyVendor)
      list.push_back(row.Model + "  -- " + row.Vendor);
    else
      list.push_back(row.Model);
  }
  std::sort(list.begin(), list.end());
}

std::string SSpecImage::GetDeviceTypeName(const std::string &vendor,
                                          const std::string &model) const {
  // Without a separator find gives npos and the whole text is kept, so plain model names work too.
  const std::string bare = model.substr(0, model.find("  -- "));
  // The first matching row wins, which matters for "*" when two vendors share a model name. No
  // match gives "?".
  for (const auto &row : DeviceTypes)
    if (row.Model == bare && (vendor == "*" || row.Vendor == vendor))
      return row.TypeName;
  return "?";
}

// ---- transfer ----

void SSpecImage::WriteItems(SSerialWriter &items, bool changedOnly) {
  std::lock_guard<TCriticalSection> guard(CS);
  // Any nonzero flag counts as changed, including the 2 that ApplyItem sets for an item that
  // failed.
  auto want = [&](int32_t code) { return !changedOnly || Changed[code] != 0; };

  if (want(siConfigName))
    items.Add(siConfigName, ConfigName);
  if (want(siConfigFileName))
    items.Add(siConfigFileName, ConfigFileName);
  if (want(siDeviceTypes)) {
    std::vector<SSerialBlock> rows;
    rows.reserve(DeviceTypes.size() + 1);
    // The row tagged -1 carries the count and must come first: the receiver resizes its table by
    // it and then skips rows whose index lies outside. Three types travel as four rows, which
    // passes CountFits.
    rows.emplace_back(-1, static_cast<int32_t>(DeviceTypes.size()));
    for (std::size_t k = 0; k < DeviceTypes.size(); ++k) {
      SSerialBlock row(static_cast<int32_t>(k));
      DeviceTypes[k].WriteToBlock(row);
      rows.push_back(std::move(row));
    }
    AddList(items, siDeviceTypes, rows);
  }
  for (int k = 0; k < 6; ++k) {
    SPropImage &image = BuiltIn[BuiltInSlot(kBuiltInItemCodes[k])];
    const int32_t tag = siBuiltInFirst + k;
    // The image's own Status is tested as well, so a change recorded in the property but not in
    // Changed is still sent.
    if (!changedOnly || Changed[tag] || image.Status != 0) {
      SSerialBlock item(tag);
      image.WriteToBlock(item, changedOnly);
      items.Add(item);
    }
  }
  // A removed alias or monitor is only seen by the receiver in a whole list, so a changed
  // list travels whole.
  if (!changedOnly || Changed[siAlias]) {
    // The receiver adds aliases to those it has, so the clearing item has to come before the list.
    items.Add(siAliasesClear, std::string_view());
    for (const auto &[name, key] : Aliases) {
      SSerialBlock item(siAlias);
      key.WriteItems(item);
      items.Add(item);
    }
  } else {
    // No removal is flagged here, so changed entries are enough; the receiver replaces or adds
    // them by name.
    for (const auto &[name, key] : Aliases) {
      if (!key.Changed)
        continue;
      SSerialBlock item(siAlias);
      key.WriteItems(item);
      items.Add(item);
    }
  }
  if (want(siCalibrationClasses)) {
    std::vector<SSerialBlock> list;
    int32_t k = 0;
    for (const auto &[name, cls] : CalibrationClasses) {
      // The tag is just a running number. The receiver clears its map and files the entries by
      // their names, so no count is sent.
      SSerialBlock item(k++);
      cls.Write(item, false);
      list.push_back(std::move(item));
    }
    AddList(items, siCalibrationClasses, list);
  }
  if (want(siCalibrationTables)) {
    std::vector<SSerialBlock> list;
    int32_t k = 0;
    for (const auto &[name, table] : CalibrationTables) {
      SSerialBlock item(k++);
      table.Write(item, false);
      list.push_back(std::move(item));
    }
    AddList(items, siCalibrationTables, list);
  }
  if (want(siOperationalModes)) {
    std::vector<SSerialBlock> list;
    list.emplace_back(-1, static_cast<int32_t>(OperationalModes.size()));
    for (std::size_t k = 0; k < OperationalModes.size(); ++k) {
      SSerialBlock item(static_cast<int32_t>(k));
      OperationalModes[k].WriteToBlock(item, false);
      list.push_back(std::move(item));
    }
    AddList(items, siOperationalModes, list);
  }
  // The clear flag decides between two forms: a clear followed by each monitor, or just the
  // monitors with their own flag set.
  const bool allMonitors = !changedOnly || Changed[siMonitoringClear];
  if (allMonitors)
    items.Add(siMonitoringClear, std::string_view());
  for (const auto &[name, m] : Monitoring) {
    if (!allMonitors && !m.Changed)
      continue;
    SSerialBlock item(siMonitor);
    m.WriteToBlock(item, false);
    items.Add(item);
  }
  if (want(siScopeControls)) {
    SSerialBlock item(siScopeControls);
    ScopeControls.WriteToBlock(item, changedOnly);
    items.Add(item);
  }
  if (want(siUserControls)) {
    SSerialBlock item(siUserControls);
    UserControls.WriteToBlock(item, changedOnly);
    items.Add(item);
  }
  if (want(siPlugins)) {
    SSerialBlock item(siPlugins);
    SerializeKeyValueList(item, Plugins);
    items.Add(item);
  }
  if (want(siSampleInfoOptions)) {
    SSerialBlock item(siSampleInfoOptions);
    SampleInfoOptions.Write(item, changedOnly);
    items.Add(item);
  }
  if (want(siExperimentInfoOptions)) {
    SSerialBlock item(siExperimentInfoOptions);
    ExperimentInfoOptions.Write(item, changedOnly);
    items.Add(item);
  }
  if (want(siAcquisitionSchemes)) {
    SSerialBlock item(siAcquisitionSchemes);
    AcquisitionSchemes.WriteToBlock(item, changedOnly);
    items.Add(item);
  }

  if (want(siDeviceCount)) {
    // The receiver answers the count with that many blank devices, so it must come before the
    // devices, and each device has to be written in full and in list order.
    items.Add(siDeviceCount, GetDeviceCount());
    for (auto &d : Devices) {
      items.Open(siDevice);
      d->WriteItems(items, false);
      items.Close();
    }
  } else {
    for (std::size_t i = 0; i < Devices.size(); ++i) {
      SDeviceImage &d = *Devices[i];
      if (d.Status == 0)
        continue;
      // Each changed device is preceded by an item that addresses it. After a rename the receiver
      // still knows the old name, so the position is sent instead.
      if (d.Changed[SDeviceImage::diName])
        items.Add(siDevicePosition, static_cast<int32_t>(i));
      else
        items.Add(siDeviceName, d.Name);
      items.Open(siDevice);
      d.WriteItems(items, true);
      items.Close();
    }
  }
}

void SSpecImage::WriteToBlock(STCPIPSerialBlock &message, bool changedOnly) {
  {
    // WriteItems takes CS again inside this scope, which relies on nested locking. Holding it here
    // covers the whole message; Finalize needs no image state and runs after the release.
    std::lock_guard<TCriticalSection> guard(CS);
    WriteMessageItems(message, changedOnly,
                      [&](SSerialWriter &items) { WriteItems(items, changedOnly); });
  }
  message.Finalize();
}

// Applies items in order until one fails; those before it stay applied. The returned Status also
// holds bits from earlier calls, because nothing here clears it.
int32_t SSpecImage::ApplyParameters(STCPIPSerialBlock &message) {
  std::vector<SSerialBlock> items;
  message.Unpack(items);
  std::vector<SPendingStatus> requests;
  std::exception_ptr error;
  {
    std::lock_guard<TCriticalSection> guard(CS);
    // From here RequestDeviceStatus queues its requests and DeleteDevice parks its devices. It is
    // a counter, so in a nested call the outermost one takes the queue.
    ++applying_;
    try {
      int32_t position = -1;
      bool fullList = false;
      for (std::size_t n = 0; n < items.size(); ++n)
        if (!ApplyItem(items[n], items.size() - n - 1, position, fullList))
          break;
    } catch (...) {
      // The put-off work below still has to run; the error goes on after it.
      error = std::current_exception();
    }
    if (--applying_ == 0)
      requests.swap(pending_);
    // Raised under the same lock that lowers applying_. Otherwise another thread could destroy a
    // device between the two steps while requests still points to it.
    ++flushing_;
  }
  FlushDeferred(requests);
  if (error)
    std::rethrow_exception(error);
  std::lock_guard<TCriticalSection> guard(CS);
  return Status;
}

// Runs without CS held, so setting a device state does not block other users of the image. An
// exception ends the remaining requests but is held back until the counter is lowered and the
// parked devices are freed.
void SSpecImage::FlushDeferred(std::vector<SPendingStatus> &requests) {
  std::exception_ptr error;
  try {
    for (const auto &r : requests)
      SetDeviceStatus(r.Device, r.Status);
  } catch (...) {
    error = std::current_exception();
  }
  std::vector<std::unique_ptr<SDeviceImage>> gone;
  {
    std::lock_guard<TCriticalSection> guard(CS);
    if (!requests.empty())
      Status |= smConfiguration; // a device state may have changed
    // Devices are freed by the last flush, and only when no message is being applied, since other
    // requests could still point to them.
    if (--flushing_ == 0 && applying_ == 0)
      gone.swap(retired_);
  }
  gone.clear(); // outside the lock, as in DeleteDevice
  if (error)
    std::rethrow_exception(error);
}

// Returns false to stop the message. position names the device that the next siDevice item fills.
// fullList is set once a device count has been applied; from then on addressing, add and remove
// items are ignored, and devices are filled strictly in order. following is the number of items
// left after this one.
bool SSpecImage::ApplyItem(SSerialBlock &item, std::size_t following, int32_t &position,
                           bool &fullList) {
  auto fail = [&](int32_t code) {
    Changed[code] = 2;
    Status |= smFailed;
    return false;
  };
  int32_t v = 0;
  const int32_t tag = item.Tag;
  switch (tag) {
  case siConfigName:
    ConfigName = std::move(item.Data);
    Changed[tag] = 1;
    Status |= smConfiguration;
    break;
  case siConfigFileName:
    ConfigFileName = std::move(item.Data);
    Changed[tag] = 1;
    break;
  case siDeviceTypes: {
    std::vector<SSerialBlock> rows;
    item.Unpack(rows);
    for (auto &row : rows) {
      if (row.Tag == -1) {
        // A count larger than the rows received is ignored, so a bad number cannot force a huge
        // allocation. Rows then update entries in place, and rows without a count update the
        // existing table.
        if (row.GetValue(v) && CountFits(v, rows.size()))
          DeviceTypes.resize(static_cast<std::size_t>(v));
      } else if (row.Tag >= 0 && static_cast<std::size_t>(row.Tag) < DeviceTypes.size()) {
        DeviceTypes[static_cast<std::size_t>(row.Tag)].ReadFromBlock(row);
      }
    }
    Changed[tag] = 1;
    break;
  }
  // These cases must cover the tags WriteItems builds as siBuiltInFirst + 0 to 5, since the
  // difference is used as an index into the six item codes.
  case 3: case 4: case 5: case 6: case 7: case 8:
    BuiltIn[BuiltInSlot(kBuiltInItemCodes[tag - siBuiltInFirst])].ReadFromBlock(item);
    Changed[tag] = 1;
    break;
  case siDeviceCount: {
    if (!item.GetValue(v))
      return fail(tag);
    // Build the new list before the old one goes: a count the message cannot back (every
    // device comes as an item 13 of its own), or a device the factory cannot make (the
    // engine's factory makes nothing for an empty type), leaves the devices as they are.
    std::vector<std::unique_ptr<SDeviceImage>> fresh;
    bool ok = CountFits(v, following);
    for (int32_t i = 0; ok && i < v; ++i) {
      fresh.push_back(NewDevice("", "", 0));
      ok = fresh.back() != nullptr;
    }
    // Nor does a list with a device the image may not delete (the engine's System device):
    // the first refusal is logged and nothing goes.
    for (int32_t i = 0; ok && i < GetDeviceCount(); ++i)
      ok = !RefusesDelete(i);
    if (!ok)
      return fail(tag);
    fullList = true;
    // A delete refused even so (a device whose command does not end) keeps what is left.
    if (!DeleteAllDevices())
      return fail(tag);
    // The old devices are not destroyed yet: applying_ is above zero, so DeleteDevice has parked
    // them in retired_ and queued requests keep valid pointers.
    Devices = std::move(fresh);
    position = 0;
    Changed[tag] = 1;
    Status |= smDevicesRebuilt | smDeviceList;
    break;
  }
  case siDevicePosition:
    if (!item.GetValue(v))
      return fail(tag);
    if (!fullList)
      position = v;
    break;
  case siDeviceName:
    if (!fullList)
      position = IndexOfDevice(item.Data);
    break;
  case siDeviceIndex:
    if (!item.GetValue(v))
      return fail(tag);
    if (!fullList) {
      // An index that no device has leaves -1, so the device item that follows is skipped. The
      // loop runs to the end, so the last match counts.
      position = -1;
      for (std::size_t i = 0; i < Devices.size(); ++i)
        if (Devices[i]->Index == v)
          position = static_cast<int32_t>(i);
    }
    break;
  case siDevice: {
    // A device item without a valid target is passed over without an error, and the rest of the
    // message still applies.
    if (position < 0 || position >= GetDeviceCount())
      break;
    SDeviceImage &d = *Devices[static_cast<std::size_t>(position)];
    const int32_t r = d.ReadFromBlock(item);
    // This entry gathers the status bits of devices instead of the usual 0, 1 or 2, and keeps them
    // until ClearChanged. A result of 0x10200, for instance, leads to smConfiguration and
    // smDeviceValue below.
    Changed[siDevice] |= r;
    if (r & SDeviceImage::stFailed) {
      Status |= smFailed;
      return false;
    }
    const int32_t acc = Changed[siDevice];
    if (acc & 0x200)
      Status |= smConfiguration | smDeviceValue;
    if (acc & 0x10000)
      Status |= smConfiguration;
    if (acc & 0x20000)
      Status |= smDevicesRebuilt;
    if (acc & 0x100)
      Status |= smDeviceList;
    if (acc & 0x4) {
      LastDeviceInfo = d.InfoText;
      Status |= smDeviceInfo;
    }
    // Moving on by one lets a run of device items fill a new list without addressing items between
    // them.
    ++position;
    break;
  }
  case siAddDevice: {
    if (fullList)
      break;
    std::string name = item.Data, type;
    // The data is the name, optionally followed by "@@@" and the type: "ADC1@@@Fast" gives "ADC1"
    // and "Fast". Without the marker the type stays empty.
    const std::size_t cut = name.find("@@@");
    if (cut != std::string::npos) {
      type = name.substr(cut + 3);
      name.erase(cut);
    }
    // Adding a name that already exists does nothing and is not a failure.
    if (FindDevice(name))
      break;
    if (RefusesDeviceName(name)) {
      Changed[tag] = 2;
      Status |= smFailed;
      break; // the rest of the message still applies
    }
    if (auto d = NewDevice(name, type, 0)) {
      Devices.push_back(std::move(d));
      Devices.back()->Index = GetDeviceCount() - 1;
    }
    // The flag goes on the device count and not on this tag, because the count is what makes the
    // next changed-only WriteItems send the whole list.
    Changed[siDeviceCount] = 1;
    Status |= smConfiguration | smDeviceList;
    break;
  }
  case siRemoveDevice: {
    if (fullList)
      break;
    const int32_t at = IndexOfDevice(item.Data);
    if (at >= 0)
      DeleteDevice(at);
    // Later devices have moved down by one, so an older position could hit the wrong device; the
    // next device item must be addressed anew.
    position = -1;
    Changed[siDeviceCount] = 1;
    Status |= smConfiguration | smDeviceList;
    break;
  }
  case siCalibrationTables:
  case siCalibrationClasses: {
    std::vector<SSerialBlock> list;
    item.Unpack(list);
    if (tag == siCalibrationTables)
      CalibrationTables.clear();
    else
      CalibrationClasses.clear();
    for (auto &entry : list) {
      // Negative tags are passed over, so a count row would not become an entry.
      if (entry.Tag < 0)
        continue;
      if (tag == siCalibrationTables) {
        SCalibrationTable t;
        t.Read(entry);
        // The name is copied out first, so the map key does not refer into the object being moved.
        // Of two entries with one name, the later replaces the earlier.
        std::string name = t.Name;
        CalibrationTables.insert_or_assign(std::move(name), std::move(t));
      } else {
        SCalibrationClass c;
        c.Read(entry);
        std::string name = c.Name;
        CalibrationClasses.insert_or_assign(std::move(name), std::move(c));
      }
    }
    Changed[tag] = 1;
    break;
  }
  case siActiveCalibration:
    return SetActiveCalibration(item);
  case siOperationalModes: {
    std::vector<SSerialBlock> list;
    item.Unpack(list);
    for (auto &entry : list) {
      if (entry.Tag == -1) {
        if (entry.GetValue(v) && CountFits(v, list.size()))
          OperationalModes.resize(static_cast<std::size_t>(v));
      } else if (entry.Tag >= 0 && static_cast<std::size_t>(entry.Tag) < OperationalModes.size()) {
        OperationalModes[static_cast<std::size_t>(entry.Tag)].ReadFromBlock(entry);
      }
    }
    Changed[tag] = 1;
    Status |= smConfiguration;
    break;
  }
  case siMonitoringClear:
    Monitoring.clear();
    Changed[tag] = 1;
    Status |= smConfiguration;
    break;
  case siMonitor: {
    SMonitoringSettings m;
    m.ReadFromBlock(item);
    std::string name = m.Name;
    Monitoring.insert_or_assign(std::move(name), std::move(m));
    Changed[tag] = 1;
    Status |= smConfiguration;
    break;
  }
  case siScopeControls:
    ScopeControls.ReadFromBlock(item);
    Changed[tag] = 1;
    break;
  case siUserControls:
    UserControls.ReadFromBlock(item);
    Changed[tag] = 1;
    break;
  case siPlugins:
    Plugins.clear();
    DeserializeKeyValueList(item, Plugins);
    Changed[tag] = 1;
    Status |= smConfiguration;
    break;
  case siSampleInfoOptions:
    // Read's own result becomes the flag here, in place of a fixed 1.
    Changed[tag] = SampleInfoOptions.Read(item);
    Status |= smConfiguration;
    break;
  case siExperimentInfoOptions:
    Changed[tag] = ExperimentInfoOptions.Read(item);
    Status |= smConfiguration;
    break;
  case siAliasesClear:
    Aliases.clear();
    // WriteItems looks at the siAlias flag alone, so clearing, adding and removing all set that
    // one.
    Changed[siAlias] = 1;
    Status |= smConfiguration;
    break;
  case siAlias: {
    SConfigKey key;
    key.ReadItems(item);
    std::string name = key.Key;
    Aliases.insert_or_assign(std::move(name), std::move(key));
    Changed[siAlias] = 1;
    Status |= smConfiguration;
    break;
  }
  case siAliasRemove:
    // Removing an unknown alias leaves the flags alone. A real removal flags the list, which then
    // travels whole so that the receiver loses the entry too.
    if (Aliases.erase(item.Data)) {
      Changed[siAlias] = 1;
      Status |= smConfiguration;
    }
    break;
  case siAcquisitionSchemes:
    Changed[tag] = AcquisitionSchemes.ReadFromBlock(item);
    Status |= smConfiguration;
    break;
  case siSequenceReportMode:
    if (!item.GetValue(v))
      return fail(tag);
    SequenceReportMode = v;
    Changed[tag] = 1;
    break;
  // Unknown tags are skipped without failing, so the remaining items still apply.
  default:
    break;
  }
  return true;
}

// Needs the row under tag 1 and the table name under tag 0. Table and class are both looked up
// before anything is changed, so a failure leaves the former selection as it was.
bool SSpecImage::SetActiveCalibration(SSerialBlock &item) {
  std::string tableName;
  int32_t row = -1;
  if (!FindIntAndStringItems(item, 1, row, 0, tableName)) {
    Changed[siActiveCalibration] = 2;
    Status |= smFailed;
    return false;
  }
  auto table = CalibrationTables.find(tableName);
  // A missing table is mapped to the end of the class map, so the single test below covers both a
  // missing table and a missing class.
  auto cls = table == CalibrationTables.end() ? CalibrationClasses.end()
                                              : CalibrationClasses.find(table->second.ClassName);
  if (cls == CalibrationClasses.end()) {
    // The rest of the edit is not applied: say so.
    Changed[siActiveCalibration] = 2;
    Status |= smFailed;
    return false;
  }
  // Every table is reset before the chosen one gets its row; in the other order the reset would
  // wipe out the new selection.
  for (auto &[name, t] : CalibrationTables)
    t.SetActiveRow(-1);
  cls->second.SetActiveTable(tableName);
  table->second.SetActiveRow(row);
  // WriteItems does not emit the active calibration as an item of its own, so both lists are
  // flagged to carry the selection.
  Changed[siCalibrationTables] = Changed[siCalibrationClasses] = 1;
  Status |= smCalibration;
  return true;
}

// Makes the next changed-only write as complete as a full one. Monitors need no flag of their own
// here, because the set siMonitoringClear flag already sends each of them.
void SSpecImage::MarkAllChanged() {
  std::lock_guard<TCriticalSection> guard(CS);
  Status = 0;
  for (auto &f : Changed)
    f = 1;
  for (auto &d : Devices)
    d->MarkAllChanged();
  for (auto &image : BuiltIn)
    image.MarkAllChanged();
  for (auto &[name, key] : Aliases)
    key.Changed = 1;
}

// Ends the collecting of changes: Status and flags build up over ApplyParameters calls until this
// runs. The flags inside devices, properties, aliases and monitors must go too, or WriteItems
// would send those parts again.
void SSpecImage::ClearChanged() {
  std::lock_guard<TCriticalSection> guard(CS);
  Status = 0;
  for (auto &f : Changed)
    f = 0;
  for (auto &d : Devices)
    d->ClearChanged();
  for (auto &image : BuiltIn)
    image.ClearChanged();
  SampleInfoOptions.ClearChanged();
  ExperimentInfoOptions.ClearChanged();
  for (auto &[name, key] : Aliases)
    key.Changed = 0;
  for (auto &[name, m] : Monitoring)
    m.Changed = 0;
}

// ---- root text commands ----

SRValue SSpecImage::DoTextCommand(std::string path, CNFunctionArguments &args, std::ostream &out) {
  // The first field is tried as a device name before any keyword, so a device named "LIST" hides
  // that command. Device names must match in case, keywords need not.
  std::string field = ExtractDotField(path);
  if (SDeviceImage *d = FindDevice(field))
    return d->DoTextCommand(path, args, out);
  const std::string key = Upper(field);
  if (key == "LIST" || key == "HELP") {
    out << "LIST" << std::endl << "DEVice" << std::endl << "INTerFace" << std::endl
        << "PULSe" << std::endl;
    return SRValue(consoleparserspc::vtNoValue);
  }
  if (key == "DEV" || key == "DEVICE") {
    // The longer form "DEV.name" takes the next field as the device and passes the rest of the
    // path on. Here too a device name comes before LIST, and anything unmatched ends in vtError.
    field = ExtractDotField(path);
    if (SDeviceImage *d = FindDevice(field))
      return d->DoTextCommand(path, args, out);
    if (Upper(field) == "LIST") {
      out << "Devices:" << std::endl;
      for (const auto &d : Devices)
        out << " " << d->Name << std::endl;
      return SRValue(consoleparserspc::vtNoValue);
    }
  }
  return SRValue(consoleparserspc::vtError);
}
