#include "engine/ScopeTrace.h"

void SScopeTrace::Write(SSerialBlock &block, bool changedOnly) const {
  SDataChannel::Write(block, changedOnly);
}

int32_t SScopeTrace::ReadItem(const SSerialBlock &item) {
  if (item.Tag != 1)
    return SDataChannel::ReadItem(item);
  if (!item.GetValue(selectedSlot)) {
    changed[1] = 2;
    status |= kStatusError;
  }
  return status;
}

void SScopeTrace::Complete(int32_t n) {
  if (count >= 2) {
    const double c = count;
    for (int32_t i = 0; i < n && i < capacity; ++i)
      buffer[static_cast<std::size_t>(i)] /= c;
  }
  count = 0;
  state = kReady;
}
