// A client for benchmarked windows that sends nowhere: every block is dropped.
#pragma once
#include "core/DataBlock.h"
#include "net/CommunicationInterface.h"

class NullClient : public SCommunicationInterface {
public:
  void Send(SDataBlock *block) override { delete block; }
  void PushIncoming(SDataBlock *block) override { delete block; }
};
