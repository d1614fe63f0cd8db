// A client's message of items, sent through its in-process interface.
#pragma once
#include "core/DataBlock.h"
#include "net/CommunicationInterface.h"

#include <cstdint>
#include <vector>

inline void SendItems(SCommunicationInterface &from, int32_t type, const std::vector<SSerialBlock> &items,
                      int32_t requestTag = 0) {
  auto *b = new STCPIPSerialBlock(type);
  b->Pack(items);
  b->RequestTag = requestTag;
  b->Finalize();
  from.Send(b);
}
