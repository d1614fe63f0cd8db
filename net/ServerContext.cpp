/*
 * Builds a client record's challenge and serves its name, window items and lookups. Each Find
 * method turns its IndexOf counterpart's position into an iterator or pointer, so -1 becomes end()
 * or null. The lookups take no lock themselves; only the name is locked here.
 */
#include "net/ServerContext.h"

#include "core/SerialBlock.h"
#include "net/Frame.h"

#include <random>

namespace {

int32_t DrawChallenge() {
  // One generator per thread, seeded at its first draw, so concurrent constructions need no lock.
  static thread_local std::mt19937 rng{std::random_device{}()};
  return int32_t(rng());
}

} // namespace

void SAssociatedForm::Write(std::vector<SSerialBlock> &items) const {
  items.emplace_back(0, FormKind);
  items.emplace_back(1, WindowHandle);
  items.emplace_back(2, DeviceIndex);
}

int32_t SAssociatedForm::Read(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  for (const SSerialBlock &it : items) {
    int32_t *field = it.Tag == 0 ? &FormKind : it.Tag == 1 ? &WindowHandle
                                             : it.Tag == 2 ? &DeviceIndex : nullptr;
    // Other tags are passed over; fields set before a short item keep their new values.
    if (field && !it.GetValue(*field))
      return 2;
  }
  return 0;
}

SServerContext::SServerContext() : Challenge(DrawChallenge()) {}

void SServerContext::SetClientName(const std::string &name) {
  // Cleaned before locking, so the lock covers only the move.
  std::string clean = LogSafeText(name);
  std::lock_guard<std::mutex> l(nameLock_);
  ClientName = std::move(clean);
}

std::string SServerContext::ClientNameText() const {
  std::lock_guard<std::mutex> l(nameLock_);
  return ClientName;
}

std::string SServerContext::Label() const {
  return "'" + ClientNameText() + "' (" + (PeerIP().empty() ? std::string("in-process") : PeerIP()) + ")";
}

std::vector<std::shared_ptr<SDataTransfer>>::iterator SServerContext::FindDataTransfer(int32_t id) {
  const int32_t i = IndexOfDataTransfer(id);
  return i < 0 ? DataTransfers.end() : DataTransfers.begin() + i;
}

int32_t SServerContext::IndexOfDataTransfer(int32_t id) const {
  // Null slots are skipped but keep their place: a match after one null gives 1.
  for (std::size_t i = 0; i < DataTransfers.size(); ++i)
    if (DataTransfers[i] && DataTransfers[i]->RequestId == id)
      return int32_t(i);
  return -1;
}

// The pointer is into the vector and goes stale when AssociatedForms reallocates.
SAssociatedForm *SServerContext::FindAssociatedForm(int32_t handle) {
  const int32_t i = IndexOfAssociatedForm(handle);
  return i < 0 ? nullptr : &AssociatedForms[std::size_t(i)];
}

int32_t SServerContext::IndexOfAssociatedForm(int32_t handle) const {
  for (std::size_t i = 0; i < AssociatedForms.size(); ++i)
    if (AssociatedForms[i].WindowHandle == handle)
      return int32_t(i);
  return -1;
}
