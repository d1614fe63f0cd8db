/*
 * Keeps the FFT work memory, the scope traces and the stream positions of the acquisition engine
 * consistent between threads. Clients get copies of scope traces taken under engineLock, not
 * pointers, because a channel rebuild can free the originals. A trace goes from collecting to
 * ready elsewhere, and taking it here sets it collecting again. Private helpers that touch shared
 * data take no lock themselves and rely on their caller holding it.
 */
#include "engine/AcquisitionManager.h"

#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "engine/ServerPost.h"

void InitScopeWindows(SScopeIntegration &record) {
  record.value[sidIFirstPoint] = 0;
  record.value[sidIWidth] = 100;
  record.value[sidBFirstPoint] = -1;
  record.value[sidBFirstPoint1] = -1;
  record.value[sidBOption] = -1;
  record.ClearChanged();
}

SAcquisitionManager::SAcquisitionManager() {
  GrowWorkBuffers(kInitialWorkSize);
  InitScopeWindows(scopeIntegration);
}

SAcquisitionManager::~SAcquisitionManager() = default;

// Buffers only grow, and growing drops their contents and makes earlier work_ pointers invalid, so
// it must come before a transform fills them. A failed allocation throws before any member is
// changed.
bool SAcquisitionManager::GrowWorkBuffers(int64_t size) {
  if (size <= workSize_)
    return true;
  if (size > INT32_MAX)
    return false;
  constexpr std::size_t kStagger = 40; // doubles: 320 bytes, five cache lines
  // For 65536 doubles the stride is 65576, so the buffers start at 0, 65576 and 131152. Without
  // the stagger their starts would lie exactly 512 KiB apart.
  const std::size_t stride = static_cast<std::size_t>(size) + kStagger;
  workBlock_ = std::make_unique_for_overwrite<double[]>(3 * stride);
  for (std::size_t k = 0; k < 3; ++k)
    work_[k] = workBlock_.get() + k * stride;
  workSize_ = static_cast<int32_t>(size);
  return true;
}

int32_t SAcquisitionManager::WorkSize() const {
  std::lock_guard guard(engineLock);
  return workSize_;
}

void SAcquisitionManager::SetScopeIntegration(const SScopeIntegration &record) {
  std::lock_guard guard(engineLock);
  scopeIntegration = record;
}

void SAcquisitionManager::PostFullState() {
  auto message = std::make_unique<STCPIPSerialBlock>(tcpInfoAcqEngine);
  Serialize(*message, false);
  message->Finalize();
  PostToAllClients(std::move(message));
}

void SAcquisitionManager::Enable() {
  {
    // This lock ends with the inner block, so it is not held while the full state is written and
    // posted.
    std::lock_guard guard(engineLock);
    SVirtualAcquisitionEngine::Enable();
    warnedEmptyWindow_ = false;
  }
  PostFullState();
}

void SAcquisitionManager::Disable() {
  SVirtualAcquisitionEngine::Disable();
  PostFullState();
}

void SAcquisitionManager::AddChannel(const SDataChannel &channel) {
  std::lock_guard guard(engineLock);
  channels.push_back(std::make_unique<SScopeTrace>(channel.name, channel.number));
}

void SAcquisitionManager::AddChannel() {
  std::lock_guard guard(engineLock);
  channels.push_back(std::make_unique<SScopeTrace>());
}

// Call with engineLock held and drop the pointer before releasing it. Null means an index out of
// range or a channel that is not a scope trace.
SScopeTrace *SAcquisitionManager::ScopeTraceAt(int32_t index) const {
  if (index < 0 || index >= ChannelCount())
    return nullptr;
  return dynamic_cast<SScopeTrace *>(channels[static_cast<std::size_t>(index)].get());
}

void SAcquisitionManager::SelectChannel(int32_t index) {
  // A ready trace also goes back to collecting, so an average not yet taken is no longer handed
  // out.
  std::lock_guard guard(engineLock);
  if (SScopeTrace *trace = ScopeTraceAt(index))
    trace->state = SScopeTrace::kCollecting;
}

void SAcquisitionManager::DeselectChannel(int32_t index) {
  std::lock_guard guard(engineLock);
  if (SScopeTrace *trace = ScopeTraceAt(index))
    trace->state = SScopeTrace::kIdle;
}

namespace {
void CopyOut(const SScopeTrace &trace, SScopeTraceCopy &out) {
  out.name = trace.name;
  out.number = trace.number;
  out.state = trace.state;
  out.count = trace.count;
  out.selectedSlot = trace.selectedSlot;
  out.acquisition = trace.acquisition;
  // A length of 5000 with a capacity of 4096 copies 4096 values; a negative length copies none.
  const int32_t n = std::min(trace.length, trace.capacity);
  out.values.assign(trace.buffer.get(), trace.buffer.get() + (n > 0 ? n : 0));
}
} // namespace

int32_t SAcquisitionManager::LockedChannelCount() const {
  std::lock_guard guard(engineLock);
  return ChannelCount();
}

bool SAcquisitionManager::CopyScopeTrace(int32_t index, SScopeTraceCopy &out) const {
  std::lock_guard guard(engineLock);
  const SScopeTrace *trace = ScopeTraceAt(index);
  if (!trace)
    return false;
  CopyOut(*trace, out);
  return true;
}

bool SAcquisitionManager::TakeReadyScopeTrace(int32_t index, SScopeTraceCopy &out) {
  // Test, copy and state change share one lock, so two callers can not take the same average.
  std::lock_guard guard(engineLock);
  SScopeTrace *trace = ScopeTraceAt(index);
  if (!trace || trace->state != SScopeTrace::kReady)
    return false;
  CopyOut(*trace, out);
  trace->state = SScopeTrace::kCollecting;
  return true;
}

void SAcquisitionManager::UpdateDestination(SStreamDest &dest, const SAxisIndexes &indexes) const {
  std::lock_guard guard(engineLock);
  if (!streams || dest.target < 0 || static_cast<std::size_t>(dest.target) >= streams->size())
    return;
  const SDataStream *stream = (*streams)[static_cast<std::size_t>(dest.target)].get();
  if (!stream)
    return;
  const int64_t offset = stream->Offset(indexes);
  // A position outside the int32_t range, such as 3000000000, becomes -1 instead of wrapping. The
  // early returns above leave the destination as it was.
  dest.offset = offset >= 0 && offset <= INT32_MAX ? static_cast<int32_t>(offset) : -1;
  // The trace offset is the index of the axis slot behind the stream's first dimension, or 0 when
  // no such slot exists.
  const uint32_t slot = stream->dimAxis[0];
  dest.traceOffset = slot < 4 ? indexes[slot] : 0;
}

void SAcquisitionManager::EndScan(bool accumulate) {
  std::lock_guard guard(engineLock);
  if (!streams)
    return;
  for (auto &stream : *streams)
    if (stream)
      stream->EndScan(accumulate);
}
