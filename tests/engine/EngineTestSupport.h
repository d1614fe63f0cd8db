// Fixtures of the engine tests: a recording save stream, a recorder of the server posts, and a
// manager with streams of its own.
#pragma once
#include "engine/AcquisitionManager.h"
#include "engine/ServerPost.h"
#include "experiment/ExperimentStreaming.h"
#include "tests/streams/StreamTestSupport.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace enginetest {

// A chunk as the save stream received it, its data block copied and freed.
struct SPushed {
  std::string name;
  int32_t serialIndex = 0;
  double dwellTime = 0;
  uint32_t flags = 0;
  int32_t format = 0;
  int32_t tag = 0;
  std::vector<float> values;
};

class RecordingSaveStream : public expstream::SSaveStreamTarget {
public:
  int32_t duringScanTag = 41;
  int32_t streamFormat = 4;

  void Push(SStreamBuffer &buffer) override {
    SPushed p{buffer.name, buffer.serialIndex, buffer.dwellTime, buffer.flags, buffer.format,
              buffer.tag, {}};
    for (int32_t i = 0; i + 4 <= buffer.size; i += 4) {
      float f;
      std::memcpy(&f, buffer.data + i, 4);
      p.values.push_back(f);
    }
    buffer.Release();
    std::lock_guard guard(lock_);
    pushed_.push_back(std::move(p));
  }
  int32_t GetStageTag(uint32_t level) override {
    return level == SStreamBuffer::kDuringScan ? duringScanTag : -7;
  }
  int32_t GetStreamFormat() override { return streamFormat; }
  std::vector<SPushed> Pushed() {
    std::lock_guard guard(lock_);
    return pushed_;
  }

private:
  std::mutex lock_; // guards pushed_
  std::vector<SPushed> pushed_;
};

// Installs itself as the server's post for its lifetime and keeps what was posted.
class PostRecorder {
public:
  PostRecorder() {
    SetPostAllHook([this](std::unique_ptr<SDataBlock> message) {
      std::lock_guard guard(lock_);
      messages_.push_back(std::move(message));
    });
  }
  ~PostRecorder() { SetPostAllHook(nullptr); }
  std::size_t Count() {
    std::lock_guard guard(lock_);
    return messages_.size();
  }
  // The items of the i-th message.
  std::vector<SSerialBlock> Items(std::size_t i, int32_t &type) {
    std::lock_guard guard(lock_);
    type = messages_.at(i)->MessageType;
    SSerialBlock block;
    block.Data = messages_[i]->Payload;
    std::vector<SSerialBlock> items;
    block.Unpack(items);
    return items;
  }

private:
  std::mutex lock_; // guards messages_
  std::vector<std::unique_ptr<SDataBlock>> messages_;
};

// A manager whose stream list holds the given streams.
struct ManagerWithStreams {
  std::vector<std::unique_ptr<SDataStream>> streams;
  std::vector<SDecisionStream> decisions;
  SAcquisitionManager manager;

  ManagerWithStreams() {
    manager.streams = &streams;
    manager.decisionStreams = &decisions;
  }
};

inline SDataIndex Index(int32_t kind, int32_t weight) {
  SDataIndex index;
  index.traceKind = kind;
  index.traceWeightCount = weight;
  return index;
}

} // namespace enginetest
