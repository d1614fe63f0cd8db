// Pulse configurations built in code for the sequence and interpreter tests, a poster that
// records what the spectrometer shows the clients, and a device that records its outputs.
#pragma once
#include "core/DataBlock.h"
#include "devices/SequencePoster.h"
#include "devices/Spectrometer.h"
#include "tests/devices/DeviceFixtures.h"

#include <mutex>
#include <string>
#include <vector>

// A channel of the given kind switched on by state 0 (and `states` states in all).
inline SVirtChannel MakeChannel(int32_t kind, long double length = 0, int32_t flags = 0,
                                int states = 1) {
  SVirtChannel c;
  c.Kind = kind;
  c.Length = length;
  c.Flags = flags;
  c.MaxLength = 1; // s
  c.SetStateCount(states);
  if (states > 0)
    c.States[0] = true;
  return c;
}

inline SPattern MakePattern(const std::string &name, int32_t type,
                            std::vector<SVirtChannel> channels, uint32_t states = 1) {
  SPattern p(name);
  p.PatternType = type;
  p.StateCount = states;
  p.Channels = std::move(channels);
  return p;
}

// Appends a command whose channels are named "k@pattern@command"; returns its index.
inline int AddCommand(SPulseConfig &config, const std::string &name,
                      std::vector<SPattern> patterns, const std::string &shadow = "") {
  SPulseCommand c(name);
  c.Shadow = shadow;
  c.Patterns = std::move(patterns);
  for (auto &p : c.Patterns)
    for (std::size_t k = 0; k < p.Channels.size(); ++k)
      p.Channels[k].Name = std::to_string(k + 1) + "@" + p.Name + "@" + name;
  config.Commands.push_back(std::move(c));
  return static_cast<int>(config.Commands.size()) - 1;
}

// One exact channel, on in its only state.
inline int AddPlainCommand(SPulseConfig &config, const std::string &name, int32_t kind = ckExact,
                           long double length = 0) {
  return AddCommand(config, name, {MakePattern("p", ptStateTable, {MakeChannel(kind, length)})});
}

inline SVirtChannel &ChannelOf(SPulseConfig &config, int command, int pattern = 0, int k = 0) {
  return config.Commands[static_cast<std::size_t>(command)]
      .Patterns[static_cast<std::size_t>(pattern)]
      .Channels[static_cast<std::size_t>(k)];
}

struct SPostedSequence {
  int32_t type = 0;
  int32_t mask = 0;
  std::vector<SVirtChannel> channels;
  std::string text;
};

class RecordingPoster : public SSequencePoster {
public:
  void Post(SDataBlock *message, int32_t mask) override {
    STCPIPSerialBlock block(*message);
    delete message;
    SPostedSequence p;
    p.type = block.MessageType;
    p.mask = mask;
    ReadSequenceBlock(block, p.channels, p.text);
    std::lock_guard<std::mutex> g(m_);
    posted_.push_back(std::move(p));
  }
  std::vector<SPostedSequence> Posted() const {
    std::lock_guard<std::mutex> g(m_);
    return posted_;
  }

private:
  mutable std::mutex m_; // guards posted_
  std::vector<SPostedSequence> posted_;
};

struct SProgrammedEdge {
  int32_t code;
  int32_t output;
  long double time;
  int32_t edge;
};

// Takes part in sequences; records every edge it is given and answers with `answer`.
class OutputDevice : public RecordingDevice {
public:
  explicit OutputDevice(const std::string &name, int outputs = 2) : RecordingDevice(name) {
    for (int i = 0; i < outputs; ++i)
      AddOutput("o" + std::to_string(i), 100);
    SetCapability(cpPulseOutputs | cpSendProgram);
    State = 4;
  }
  int32_t answer = 1;
  std::vector<SProgrammedEdge> edges;
  int sendPrograms = 0;
  int32_t ProgramOutputs(int32_t code, int32_t output, long double time, int32_t edge,
                         const SPulseEventShape *) override {
    edges.push_back({code, output, time, edge});
    return answer;
  }
  void SendProgram(int32_t sequence, int32_t index, SCounterEvent *counter, bool send) override {
    ++sendPrograms;
    SDevice::SendProgram(sequence, index, counter, send);
  }
};
