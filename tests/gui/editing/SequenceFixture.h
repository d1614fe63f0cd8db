// Sequence blocks as the engine posts them, built from a few channels and their events.
#pragma once
#include "core/SerialBlock.h"
#include "ppl/VirtChannel.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace seqtest {

struct SEdge {
  int channel;
  long double time;
  int32_t state;
};

// Channels named "n@pattern@cmd" with hard channels "chN@DUMMY"; the events in time order.
class SequenceBuilder {
public:
  SVirtChannel &Channel(const std::string &name, const std::string &hard, int32_t flags = 0,
                        int32_t checkFlags = 0) {
    auto c = std::make_unique<SVirtChannel>();
    c->Name = name;
    c->HardChannelText = hard;
    c->Flags = flags;
    c->CheckFlags = checkFlags;
    channels_.push_back(std::move(c));
    return *channels_.back();
  }
  void Pulse(int channel, long double start, long double end, int32_t bits = 0) {
    Event(channel, start, sbUp | static_cast<int32_t>(bits));
    Event(channel, end, sbDown);
  }
  void Event(int channel, long double time, int32_t state) {
    events_.emplace_back(time, state, 0, channels_[static_cast<std::size_t>(channel)].get());
  }
  SSerialBlock Block(const std::string &text = "") const {
    SSerialBlock b(0);
    WriteSequenceBlock(b, events_, text);
    return b;
  }

private:
  std::vector<std::unique_ptr<SVirtChannel>> channels_;
  std::vector<SChannelEvent> events_;
};

} // namespace seqtest
