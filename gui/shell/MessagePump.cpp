#include "gui/shell/MessagePump.h"

#include "core/MessageIds.h"
#include "platform/win/Windows.h"
#include "streams/DataTransfer.h"

#include <cstring>
#include <exception>

namespace {

// Request id and kind of a data update: the first words of its record.
bool UpdateIdentity(const SDataBlock &b, int32_t &id, int32_t &kind) {
  if (b.MessageType != tcpDataUpdate || b.Payload.size() < SDataTransferRequest::kRecordSize)
    return false;
  SDataTransferRequest r;
  if (!r.ReadRecord(b.Payload.data(), b.Payload.size()))
    return false;
  id = r.RequestId;
  kind = r.Kind;
  return true;
}

} // namespace

SMessagePump::~SMessagePump() = default;

bool SMessagePump::Superseded(std::size_t index) const {
  int32_t id = 0, kind = 0;
  if (!UpdateIdentity(*taken_[index], id, kind) || kind == SDataTransferRequest::kindStream)
    return false;
  for (std::size_t i = index + 1; i < taken_.size(); ++i) {
    int32_t laterId = 0, laterKind = 0;
    if (UpdateIdentity(*taken_[i], laterId, laterKind) && laterId == id)
      return true;
  }
  return false;
}

int SMessagePump::Tick() {
  if (running_)
    return 0;
  running_ = true;
  if (countdown_ >= 0)
    --countdown_;
  const uint32_t start = Clock ? Clock() : GetTickCount();
  int handled = 0;
  try {
    while (SDataBlock *b = queue_.PopIncoming())
      taken_.emplace_back(b);
  } catch (const std::exception &e) {
    if (Log)
      Log(std::string("Error '") + e.what() + "' during message withdrawing.");
  }
  while (!taken_.empty()) {
    // More than 20 still waiting after this one: an update with a newer one behind it is stale.
    const bool stale = taken_.size() - 1 > 20;
    const bool skip = stale && Superseded(0);
    std::unique_ptr<SDataBlock> b = std::move(taken_.front());
    taken_.pop_front();
    if (b->MessageType == tcpLogMessage)
      countdown_ = 60;
    if (!skip) {
      try {
        if (Process)
          Process(*b);
        ++handled;
      } catch (const std::exception &e) {
        if (Log)
          Log(std::string("Error '") + e.what() + "' during '" + MessageTypeName(b->MessageType) +
              "' command processing.");
      } catch (...) {
        if (Log)
          Log(std::string("Error 'unknown exception' during '") + MessageTypeName(b->MessageType) +
              "' command processing.");
      }
    }
    const uint32_t now = Clock ? Clock() : GetTickCount();
    if (now - start >= BudgetMs)
      break;
  }
  running_ = false;
  return handled;
}
