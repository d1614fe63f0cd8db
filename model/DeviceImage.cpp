/*
 * Mirrors one device with its outputs, properties and keys, and exchanges it as tagged items,
 * either in full or as changes only. A read walks the items in order and keeps one cursor for
 * properties and one for outputs; count and position items set them and element items advance
 * them, so item order carries meaning. Applied items can raise status bits and per-item marks, and
 * those marks choose what a changed-only write sends until they are cleared. Property creation,
 * key parsing, info texts and extra items go through methods of their own with plain default
 * bodies.
 */
#include "model/DeviceImage.h"

#include "model/SpecImage.h"

namespace {
// A count may not ask for more elements than the items that follow it in the block.
bool CountFits(int32_t n, std::size_t following) {
  // The negative test comes first, since the cast would turn -1 into a huge number. With four
  // items following, 4 fits and 5 does not.
  return n >= 0 && static_cast<std::size_t>(n) <= following;
}
} // namespace

SDeviceImage::SDeviceImage() { SDeviceImage::ClearChanged(); }

SDeviceImage::~SDeviceImage() = default;

// Ends a read: ReadFromBlock returns its result at once, so items before the bad one stay applied
// and those after it are not looked at.
int32_t SDeviceImage::Fail(int32_t code) {
  Changed[code] = 2;
  Status |= stFailed;
  return Status;
}

void SDeviceImage::WriteToBlock(SSerialBlock &block, bool changedOnly) {
  SSerialWriter writer(block.Data, block.Tag);
  WriteItems(writer, changedOnly);
  writer.Finish();
}

void SDeviceImage::WriteItems(SSerialWriter &items, bool changedOnly) {
  auto want = [&](int32_t code) { return !changedOnly || Changed[code] != 0; };

  std::vector<SSerialBlock> desc;
  AppendDescriptionItems(desc);
  for (auto &d : desc)
    if (!changedOnly || DescChanged[d.Tag])
      items.Add(d);
  if (want(diName))
    items.Add(diName, Name);
  if (want(diDescription))
    items.Add(diDescription, Description);
  if (want(diIndex))
    items.Add(diIndex, Index);
  if (want(diState))
    items.Add(diState, State.load(std::memory_order_relaxed));

  // A set count mark sends the whole list, since the reader resizes its list on a count. Without
  // it, only outputs with a nonzero status go out, each behind its position: if output 2 alone
  // changed, the block gets position 2 and then that output.
  if (want(diOutputCount)) {
    items.Add(diOutputCount, static_cast<int32_t>(Outputs.size()));
    for (const auto &o : Outputs) {
      SSerialBlock item(diOutput);
      o.WriteItems(item);
      items.Add(item);
    }
  } else {
    for (std::size_t i = 0; i < Outputs.size(); ++i) {
      if (Outputs[i].Status == 0)
        continue;
      items.Add(diOutputPosition, static_cast<int32_t>(i));
      SSerialBlock item(diOutput);
      Outputs[i].WriteItems(item);
      items.Add(item);
    }
  }

  // Same scheme as the outputs, but each property writes straight into the opened item; a full
  // list asks it for everything, a partial one for its changes only.
  if (want(diPropCount)) {
    items.Add(diPropCount, static_cast<int32_t>(Properties.size()));
    for (auto &p : Properties) {
      items.Open(diProperty);
      p->WriteItems(items, false);
      items.Close();
    }
  } else {
    for (std::size_t i = 0; i < Properties.size(); ++i) {
      if (Properties[i]->Status == 0)
        continue;
      items.Add(diPropPosition, static_cast<int32_t>(i));
      items.Open(diProperty);
      Properties[i]->WriteItems(items, true);
      items.Close();
    }
  }

  if (want(diKeyCount)) {
    items.Add(diKeyCount, static_cast<int32_t>(Keys.size()));
    for (const auto &[name, key] : Keys) {
      SSerialBlock item(diKey);
      key.WriteItems(item);
      items.Add(item);
    }
  } else {
    for (const auto &[name, key] : Keys) {
      // No position goes before a key: it carries its own name, by which the reader finds the
      // place in its map.
      if (key.Changed != 1)
        continue;
      SSerialBlock item(diKey);
      key.WriteItems(item);
      items.Add(item);
    }
  }

  if (want(diDirectControl))
    items.Add(diDirectControl, DirectControl);
  if (want(diDirectControl2))
    items.Add(diDirectControl2, DirectControl2);
  if (want(diTextList)) {
    SSerialBlock item(diTextList);
    SerializeStringList(item, TextList);
    items.Add(item);
  }
}

int32_t SDeviceImage::ReadFromBlock(SSerialBlock &block) {
  // The failure bit tells about this read only; the other bits gather until ClearChanged.
  Status &= ~stFailed;
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  int32_t prop = -1, output = -1;
  bool propCount = false, outputCount = false;

  for (std::size_t n = 0; n < items.size(); ++n) {
    SSerialBlock &it = items[n];
    const std::size_t following = items.size() - n - 1;
    int32_t v = 0;
    switch (it.Tag) {
    case 0:
    case 1:
    case 2:
    case 3:
      ReadDescriptionItem(it);
      break;
    case diName:
      if (SpecImage && SpecImage->RefusesDeviceName(it.Data)) {
        Changed[diName] = 2; // the device keeps its name; the other items still apply
        break;
      }
      Name = std::move(it.Data);
      Changed[diName] = 1;
      Status |= stDescriptive | stRenamed;
      break;
    case diDescription:
    case diDriverVersion:
      (it.Tag == diDescription ? Description : DriverVersion) = std::move(it.Data);
      Changed[it.Tag] = 1;
      Status |= stDescriptive;
      break;
    case diDirectControl:
      DirectControl = std::move(it.Data);
      break;
    case diDirectControl2:
      DirectControl2 = std::move(it.Data);
      break;
    case diIndex:
      if (!it.GetValue(v))
        return Fail(diIndex);
      Index = v;
      Changed[diIndex] = 1;
      Status |= stDescriptive;
      break;
    case diState:
      if (!it.GetValue(v))
        return Fail(diState);
      // A state request is decided by the spectrometer; an unbound image has nobody to ask.
      if (SpecImage)
        SpecImage->RequestDeviceStatus(this, v);
      break;
    case diPropCount:
      if (!it.GetValue(v) || !CountFits(v, following))
        return Fail(diPropCount);
      // Destroys the old property objects, so pointers handed out by FindPropImage or GetPropImage
      // end here. The new ones come from NewPropImage and are filled in order by the property
      // items that follow.
      ClearProperties();
      Properties.reserve(static_cast<std::size_t>(v));
      for (int32_t i = 0; i < v; ++i)
        Properties.push_back(NewPropImage());
      prop = 0;
      propCount = true;
      Changed[diPropCount] = 1;
      Status |= stRebuilt;
      break;
    case diPropPosition:
      if (!it.GetValue(v))
        return Fail(diPropPosition);
      // After a count the list is filled in order, so positions and names are ignored for the rest
      // of the read.
      if (!propCount)
        prop = v;
      break;
    case diPropName:
      if (!propCount)
        prop = FindPropIndex(it.Data);
      break;
    case diProperty: {
      if (prop < 0 || prop >= GetPropCount())
        break;
      // Any failed item counts, also after other items of the same property were applied
      // (0x10002 is a failure).
      const int32_t r = Properties[static_cast<std::size_t>(prop)]->ReadFromBlock(it);
      if (r & SPropImage::stFailed)
        return Fail(diProperty);
      // Only a chosen part of the property's status is passed up: a rename as it is, a received
      // value or description as descriptive, a received type as a rebuild.
      LastPropStatus = r;
      Status |= r & stRenamed;
      if (r & (SPropImage::stValueReceived | SPropImage::stDescriptive))
        Status |= stDescriptive;
      if (r & SPropImage::stTypeReceived)
        Status |= stRebuilt;
      ++prop;
      break;
    }
    case diOutputCount:
      if (!it.GetValue(v) || !CountFits(v, following))
        return Fail(diOutputCount);
      Outputs.resize(static_cast<std::size_t>(v));
      output = 0;
      outputCount = true;
      Changed[diOutputCount] = 1;
      Status |= stRebuilt;
      break;
    case diOutputPosition:
      if (!it.GetValue(v))
        return Fail(diOutputPosition);
      if (!outputCount)
        output = v;
      break;
    case diOutput: {
      if (output < 0 || output >= static_cast<int32_t>(Outputs.size()))
        break;
      const int32_t r = Outputs[static_cast<std::size_t>(output)].ReadItems(it);
      if (r & stFailed)
        return Fail(diOutput);
      LastOutputStatus = r;
      if (r & 0x10000)
        Status |= stDescriptive;
      ++output;
      break;
    }
    // Stores the key as received, replacing one of the same name, without asking ParseConfigKey;
    // the add and update items do ask it.
    case diKey: {
      SConfigKey key;
      key.ReadItems(it);
      std::string name = key.Key;
      Keys.insert_or_assign(std::move(name), std::move(key));
      Changed[diKey] = 1;
      Status |= stDescriptive;
      break;
    }
    case diKeyAdd: {
      SConfigKey key;
      key.ReadItems(it);
      if (Keys.count(key.Key))
        break;
      bool handled = false;
      // ParseConfigKey decides whether the key is accepted and gets the value by reference, so it
      // may rewrite the value before it is stored. The default version here accepts none.
      ParseConfigKey(key.Key, key.Value, handled);
      if (!handled)
        break;
      key.Changed = 1;
      std::string name = key.Key;
      Keys.emplace(std::move(name), std::move(key));
      Changed[diKeyCount] = Changed[diKey] = 1;
      Status |= stDescriptive;
      break;
    }
    case diKeyRemove:
      if (Keys.erase(it.Data)) {
        // The writer sends no remove item, so a removal travels as the complete list: the count
        // item empties the reader's map and the remaining keys refill it.
        Changed[diKeyCount] = Changed[diKey] = 1;
        Status |= stDescriptive;
      }
      break;
    case diKeyUpdate: {
      SConfigKey key;
      key.ReadItems(it);
      // For a known key the stored description outlasts the update, whatever the item carried; an
      // unknown name is added if ParseConfigKey accepts it.
      auto old = Keys.find(key.Key);
      if (old != Keys.end())
        key.Description = old->second.Description;
      bool handled = false;
      ParseConfigKey(key.Key, key.Value, handled);
      if (handled) {
        key.Changed = 1;
        std::string name = key.Key;
        Keys.insert_or_assign(std::move(name), std::move(key));
        Status |= stDescriptive;
      }
      break;
    }
    case diKeyCount:
      // The number itself is not used: the item empties the map, and so has to come before the
      // keys it announces.
      Keys.clear();
      Changed[diKeyCount] = 1;
      Status |= stDescriptive;
      break;
    case diInfoRequest:
      if (!it.GetValue(v))
        return Fail(diInfoRequest);
      // The value tells what kind of thing is asked about and the cursor which one. Position 2
      // followed by a property request asks GetInfo(1, 2); right after a property item the cursor
      // already stands one further.
      if (v == diProperty)
        InfoText = prop >= 0 && prop < GetPropCount() ? GetInfo(1, prop) : std::string();
      else if (v == diOutput)
        InfoText = output >= 0 && output < static_cast<int32_t>(Outputs.size())
                       ? GetInfo(2, output)
                       : std::string();
      else if (v == diInfoRequest)
        InfoText = GetInfo(0, 0);
      else
        InfoText.clear();
      Status |= stInfoReady;
      break;
    case diDeviceItem:
      ReadExtraBlock(it);
      break;
    case diTextList:
      if (!DeserializeStringList(it, TextList))
        return Fail(diTextList);
      Changed[diTextList] = 1;
      Status |= stDescriptive;
      break;
    default:
      break;
    }
  }
  return Status;
}

// Cascades to properties, outputs and keys, because a changed-only write looks at their own marks
// too; one left set would be sent again.
void SDeviceImage::ClearChanged() {
  Status = 0;
  ClearDescriptionChanged();
  for (auto &f : Changed)
    f = 0;
  for (auto &p : Properties)
    p->ClearChanged();
  for (auto &o : Outputs)
    o.Clear();
  for (auto &[name, key] : Keys)
    key.Changed = 0;
}

void SDeviceImage::SetState(int32_t state) {
  State = state;
  Status |= stDescriptive;
  Changed[diState] = 1;
}

void SDeviceImage::ReportState() {}

std::unique_ptr<SPropImage> SDeviceImage::NewPropImage() { return std::make_unique<SPropImage>(); }

void SDeviceImage::ClearProperties() {
  Properties.clear();
  Changed[diPropCount] = 1;
  Status = 0x1;
}

void SDeviceImage::ParseConfigKey(const std::string &, std::string &, bool &handled) {
  handled = false;
}

std::string SDeviceImage::GetInfo(int32_t, int32_t) { return std::string(); }

void SDeviceImage::ReadExtraBlock(SSerialBlock &) {}

// Sets the marks at each level, so the next changed-only write carries as much as a full one.
void SDeviceImage::MarkAllChanged() {
  Status = 0x1;
  for (auto &f : DescChanged)
    f = 1;
  for (auto &f : Changed)
    f = 1;
  for (auto &p : Properties)
    p->MarkAllChanged();
  for (auto &o : Outputs) {
    o.Status = 0x10000;
    for (auto &f : o.Changed)
      f = 1;
  }
  for (auto &[name, key] : Keys)
    key.Changed = 1;
}

SPropImage *SDeviceImage::FindPropImage(const std::string &name) const {
  for (const auto &p : Properties)
    if (p->Name == name)
      return p.get();
  return nullptr;
}

SPropImage *SDeviceImage::GetPropImage(int32_t index) const {
  if (index < 0 || index >= GetPropCount())
    return nullptr;
  return Properties[static_cast<std::size_t>(index)].get();
}

int32_t SDeviceImage::FindPropIndex(const std::string &name) const {
  for (std::size_t i = 0; i < Properties.size(); ++i)
    if (Properties[i]->Name == name)
      return static_cast<int32_t>(i);
  return -1;
}

int32_t SDeviceImage::FindOutputIndex(const std::string &name) const {
  for (std::size_t i = 0; i < Outputs.size(); ++i)
    if (Outputs[i].Name == name)
      return static_cast<int32_t>(i);
  return -1;
}

// Points into the list, so the result must not be kept across a read that replaces the texts.
const std::string *SDeviceImage::GetListText(int32_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= TextList.size())
    return nullptr;
  return &TextList[static_cast<std::size_t>(index)];
}

const char *SDeviceImage::StateName(int32_t state) {
  static const char *const names[] = {"disabled",  "communication error", "device error",
                                      "suspended", "idle mode",           "idle requested",
                                      "tune mode", "run mode"};
  // The table has eight names, so 7 gives "run mode", while 8 and -1 give "wrong mode".
  if (state < 0 || state > 7)
    return "wrong mode";
  return names[state];
}
