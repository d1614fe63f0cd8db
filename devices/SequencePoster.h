// The way the spectrometer shows a built sequence to the clients: the engine server implements
// this one posting operation and registers it when the engine is put together.
#pragma once
#include <cstdint>

class SDataBlock;

class SSequencePoster {
public:
  virtual ~SSequencePoster() = default;
  // Takes the message over and posts it to the clients whose masks meet `mask`.
  virtual void Post(SDataBlock *message, int32_t mask) = 0;
};
