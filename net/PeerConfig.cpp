// A client's peer configuration applied to its context: identity, subscription, transfer
// settings, data-transfer requests and windows bound to devices. Counts and indexes a client
// sends are checked against the caps and against what its list can hold before anything grows.
#include "net/ServerContext.h"

#include "core/DataBlock.h"
#include "devices/Device.h"
#include "devices/Spectrometer.h"
#include "net/Server.h"

#include <algorithm>
#include <mutex>

namespace {

void GrowTransfers(std::vector<std::shared_ptr<SDataTransfer>> &list, std::size_t n) {
  if (n < list.size()) {
    list.resize(n);
    return;
  }
  while (list.size() < n)
    list.push_back(std::make_shared<SDataTransfer>());
}

int32_t ChangeBit(const SDataTransfer &t) { return t.Kind == 1 ? 0x20 : 0x10; }

} // namespace

int32_t SServerContext::ApplyPeerConfig(STCPIPSerialBlock &message, SServer &engine, int32_t clientId) {
  constexpr int32_t kShort = 0x02;
  std::vector<SSerialBlock> items;
  message.Unpack(items);
  int32_t result = 0, current = -1, window = -1;
  bool requestList = false, windowList = false;
  const std::size_t maxTransfers = engine.MaxDataTransfers, maxForms = engine.MaxAssociatedForms;
  // A refused count or index: one line naming the client, and nothing after it is applied.
  auto refuse = [&](int32_t tag, int64_t value, std::size_t cap) {
    engine.Post("Server", mlWarning,
                "Peer configuration of client %s: item %d asks for %lld entries (at most %zu); the rest is not applied.",
                Label().c_str(), int(tag), static_cast<long long>(value), cap);
    return result | kShort;
  };
  auto device = [&](int32_t index) -> SDevice * {
    return engine.Spectrometer ? engine.Spectrometer->GetDevice(index) : nullptr;
  };
  std::lock_guard<TCriticalSection> lock(Lock);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const SSerialBlock &it = items[i];
    // Entries the rest of the list could still fill, one item each.
    const std::size_t left = items.size() - i - 1;
    if (it.Tag < 0 || it.Tag > 23)
      continue;
    if (it.Tag == 2) {
      SetClientName(it.Data);
      continue;
    }
    if (it.Tag == 9 || it.Tag == 14 || it.Tag == 15) {
      // Items without a 4-byte value of their own.
    } else {
      int32_t v = 0;
      if (!it.GetValue(v))
        return result | kShort;
      switch (it.Tag) {
      case 0: SubscriptionMask = uint32_t(v); break;
      case 1: ClientTag = v; break;
      case 3:
        if (v < 0 || std::size_t(v) > maxTransfers || std::size_t(v) > left)
          return refuse(it.Tag, v, std::min(maxTransfers, left));
        requestList = true;
        GrowTransfers(DataTransfers, std::size_t(v));
        current = 0;
        break;
      case 4:
        if (!requestList)
          current = v;
        break;
      case 5:
        if (!requestList)
          current = IndexOfDataTransfer(v);
        break;
      case 6:
        if (requestList)
          break;
        current = IndexOfDataTransfer(v);
        if (current < 0) {
          if (DataTransfers.size() >= maxTransfers)
            return refuse(it.Tag, int64_t(DataTransfers.size()) + 1, maxTransfers);
          DataTransfers.push_back(std::make_shared<SDataTransfer>());
          current = int32_t(DataTransfers.size()) - 1;
        }
        result |= 0x10;
        break;
      case 7:
        if (requestList)
          break;
        if (auto found = FindDataTransfer(v); found != DataTransfers.end()) {
          result |= *found ? ChangeBit(**found) : 0x10;
          DataTransfers.erase(found);
        }
        current = -1;
        break;
      case 8: {
        if (requestList)
          break;
        const int32_t low = v & 0xffff, high = v >> 16;
        DataTransfers.erase(std::remove_if(DataTransfers.begin(), DataTransfers.end(),
                                           [&](const std::shared_ptr<SDataTransfer> &t) {
                                             return t && t->RequestId >= low && t->RequestId <= high;
                                           }),
                            DataTransfers.end());
        current = -1;
        break;
      }
      case 10:
        if (v < 0 || std::size_t(v) > maxForms || std::size_t(v) > left)
          return refuse(it.Tag, v, std::min(maxForms, left));
        windowList = true;
        AssociatedForms.resize(std::size_t(v));
        window = 0;
        break;
      case 11:
        if (!windowList)
          window = v;
        break;
      case 12:
        if (!windowList)
          window = IndexOfAssociatedForm(v);
        break;
      case 13:
        if (SAssociatedForm *form = FindAssociatedForm(v))
          if (SDevice *d = device(form->DeviceIndex))
            d->DetachWindow();
        break;
      case 16: ScopeCompression = uint32_t(v); break;
      case 17: VisualBufferCompression = uint32_t(v); break;
      case 18: ScanBufferCompression = uint32_t(v); break;
      case 19: ArrayCompression = uint32_t(v); break;
      case 20: ScopeMaxPoints = v; break;
      case 21: VisualBufferMaxPoints = v; break;
      case 22: ScanBufferMaxPoints = v; break;
      case 23: ArrayMaxPoints = v; break;
      default: break;
      }
      continue;
    }
    if (it.Tag == 9) {
      if (current < 0)
        continue;
      if (DataTransfers.size() <= std::size_t(current)) {
        if (requestList)
          continue;
        if (std::size_t(current) >= maxTransfers)
          return refuse(it.Tag, int64_t(current) + 1, maxTransfers);
        GrowTransfers(DataTransfers, std::size_t(current) + 1);
      }
      SDataTransfer &t = *DataTransfers[std::size_t(current)];
      if (t.ReadFromBlock(it) & SDataTransferRequest::kChangedIdentity)
        result |= ChangeBit(t);
      ++current;
    } else if (it.Tag == 14) {
      if (windowList)
        continue;
      if (AssociatedForms.size() >= maxForms)
        return refuse(it.Tag, int64_t(AssociatedForms.size()) + 1, maxForms);
      AssociatedForms.emplace_back();
      window = int32_t(AssociatedForms.size()) - 1;
    } else { // 15
      if (window < 0)
        continue;
      if (AssociatedForms.size() <= std::size_t(window)) {
        if (windowList)
          continue;
        if (std::size_t(window) >= maxForms)
          return refuse(it.Tag, int64_t(window) + 1, maxForms);
        AssociatedForms.resize(std::size_t(window) + 1);
      }
      SAssociatedForm &form = AssociatedForms[std::size_t(window)];
      SSerialBlock nested = it;
      form.Read(nested);
      if (SDevice *d = device(form.DeviceIndex))
        d->AttachWindow(clientId, form.WindowHandle);
      ++window;
    }
  }
  return result;
}
