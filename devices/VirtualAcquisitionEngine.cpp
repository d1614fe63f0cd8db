/*
 * Keeps the channel list and the engine's settings behind one lock and converts them to and from
 * tagged items. Change flags choose what Serialize sends, and Deserialize applies incoming items
 * with a cursor that decides which channel the next channel block fills. The lock must be
 * recursive, because serialising with clearing and rebuilding the list call other methods that
 * take it again. Trace processing and channel selection are empty here and left to derived
 * engines.
 */
#include "devices/VirtualAcquisitionEngine.h"

#include "core/MailBox.h"

void SVirtualAcquisitionEngine::ProcessIntTrace(const SDataIndex &, int32_t *, int32_t,
                                                SSingleAcquisition &) {}

void SVirtualAcquisitionEngine::ProcessDoubleTrace(const SDataIndex &, double *, int32_t,
                                                   SSingleAcquisition &) {}

void SVirtualAcquisitionEngine::AddChannel(const SDataChannel &channel) {
  std::lock_guard guard(engineLock);
  // Only name, number and status are taken over; anything else the given channel holds is not
  // copied.
  channels.push_back(std::make_unique<SDataChannel>(channel.name, channel.number, channel.status));
}

void SVirtualAcquisitionEngine::AddChannel() {
  std::lock_guard guard(engineLock);
  channels.push_back(std::make_unique<SDataChannel>());
}

void SVirtualAcquisitionEngine::SelectChannel(int32_t) {}
void SVirtualAcquisitionEngine::DeselectChannel(int32_t) {}

SDataChannel *SVirtualAcquisitionEngine::GetChannel(int32_t index) const {
  std::lock_guard guard(engineLock);
  if (index < 0 || index >= ChannelCount())
    return nullptr;
  // The lock ends with this call, but the pointer stays usable while channels are added, since
  // each is allocated separately. ClearChannels or a client's rebuild destroys the channel.
  return channels[static_cast<std::size_t>(index)].get();
}

void SVirtualAcquisitionEngine::ClearChannels() {
  std::lock_guard guard(engineLock);
  channels.clear();
}

void SVirtualAcquisitionEngine::MarkAll(int32_t value) {
  std::lock_guard guard(engineLock);
  status = value;
  // Overwrites the read-failed mark 2 as well.
  for (auto &flag : changed)
    flag = value;
  for (auto &channel : channels)
    channel->status = value;
}

void SVirtualAcquisitionEngine::Serialize(SSerialBlock &block, bool changedOnly) {
  std::lock_guard guard(engineLock);
  std::vector<SSerialBlock> items;
  if (!changedOnly || changed[kItemEnabled])
    items.emplace_back(kItemEnabled, static_cast<int32_t>(enabled.load()));
  if (!changedOnly || changed[kItemChannelCount]) {
    // The count goes first so that a reader can build the list before the channel blocks arrive;
    // two channels give items 1, 4, 4. With changedOnly, these blocks depend on the count's flag.
    items.emplace_back(kItemChannelCount, ChannelCount());
    for (const auto &channel : channels) {
      SSerialBlock item(kItemChannel);
      channel->Write(item, changedOnly);
      items.push_back(std::move(item));
    }
  }
  if (!changedOnly || changed[kItemAccumulations])
    items.emplace_back(kItemAccumulations, accumulations);
  block.Pack(items);
}

void SVirtualAcquisitionEngine::SerializeAndClear(SSerialBlock &block, bool changedOnly) {
  std::lock_guard guard(engineLock);
  Serialize(block, changedOnly);
  MarkAll(0);
}

void SVirtualAcquisitionEngine::Deserialize(SSerialBlock &block) {
  bool refused = false;
  {
    std::lock_guard guard(engineLock);
    DeserializeItems(block, refused);
  }
  // Logged outside the engine lock, which device threads wait on.
  if (refused)
    GetMailBox()->Post("Acquisition", mlWarning,
                       "Channel list not rebuilt: the acquisition engine is running.");
}

void SVirtualAcquisitionEngine::DeserializeItems(SSerialBlock &block, bool &refused) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  // No channel is chosen yet, so channel blocks are skipped until a count, index or name item sets
  // the cursor.
  int32_t current = -1;
  bool rebuilt = false;
  for (auto &item : items) {
    int32_t value = 0;
    switch (item.Tag) {
    case kItemEnabled:
      if (!item.GetValue(value)) {
        changed[kItemEnabled] = 2;
        return;
      }
      enabled = value != 0 ? 1 : 0;
      changed[kItemEnabled] = 1;
      break;
    case kItemChannelCount:
      // Each announced channel should have its own item, so a count of 6 in a block of 5 items is
      // refused. The cast keeps the comparison signed.
      if (!item.GetValue(value) || value > static_cast<int64_t>(items.size())) {
        changed[kItemChannelCount] = 2;
        return;
      }
      if (!MayRebuildChannels()) {
        // Leaves only the switch: later items are still applied, and the cursor stays where it
        // was.
        refused = true;
        break;
      }
      ClearChannels();
      for (int32_t i = 0; i < value; ++i)
        AddChannel();
      // The new channels are filled from the first onwards. Index and name items no longer move
      // the cursor after a rebuild.
      current = 0;
      rebuilt = true;
      changed[kItemChannelCount] = 1;
      break;
    case kItemChannelIndex:
      if (!item.GetValue(value)) {
        changed[kItemChannelIndex] = 2;
        return;
      }
      if (!rebuilt)
        current = value;
      break;
    case kItemChannelName:
      if (!rebuilt) {
        // The first channel with the name wins; without a match the cursor stays -1 and the
        // following channel blocks are skipped.
        current = -1;
        for (int32_t i = 0; i < ChannelCount(); ++i)
          if (channels[static_cast<std::size_t>(i)]->name == item.Data) {
            current = i;
            break;
          }
      }
      break;
    case kItemChannel:
      // Catches both -1 and a client's index outside the list. The cursor then advances, so index
      // 2 followed by two blocks fills channels 2 and 3.
      if (current >= 0 && current < ChannelCount()) {
        channels[static_cast<std::size_t>(current)]->ReadItems(item);
        ++current;
      }
      break;
    case kItemAccumulations:
      if (!item.GetValue(value)) {
        changed[kItemAccumulations] = 2;
        return;
      }
      accumulations = value;
      changed[kItemAccumulations] = 1;
      break;
    default:
      break;
    }
  }
}
