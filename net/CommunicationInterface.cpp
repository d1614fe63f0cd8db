#include "net/CommunicationInterface.h"

#include <mutex>

SCommunicationInterface::~SCommunicationInterface() {
  for (SDataBlock *b : Outgoing)
    delete b;
  Outgoing.clear();
  for (SDataBlock *b : Incoming)
    delete b;
  Incoming.clear();
}

void SCommunicationInterface::SetAddress(const std::string &host, int32_t port) {
  if (host == Host && port == Port)
    return;
  Disconnect();
  Host = host;
  Port = port;
}

SDataBlock *SCommunicationInterface::PopIncoming() {
  std::lock_guard<TCriticalSection> guard(IncomingLock);
  if (Incoming.empty())
    return nullptr;
  SDataBlock *b = Incoming.front();
  Incoming.pop_front();
  return b;
}

SDataBlock *SCommunicationInterface::PopOutgoing() {
  std::lock_guard<TCriticalSection> guard(OutgoingLock);
  if (Outgoing.empty())
    return nullptr;
  SDataBlock *b = Outgoing.front();
  Outgoing.pop_front();
  return b;
}

void SCommunicationInterface::PushIncoming(SDataBlock *block) {
  if (!block)
    return;
  std::lock_guard<TCriticalSection> guard(IncomingLock);
  Incoming.push_back(block);
}

void SCommunicationInterface::PushOutgoing(SDataBlock *block) {
  if (!block)
    return;
  std::lock_guard<TCriticalSection> guard(OutgoingLock);
  Outgoing.push_back(block);
}

void SCommunicationInterface::Dispatch(SDataBlock *block) {
  if (!block)
    return;
  if (Peer) {
    SCommunicationInterface *to = block->TargetInterface ? block->TargetInterface : Peer;
    to->PushIncoming(block);
    return;
  }
  PushOutgoing(block);
}

std::size_t SCommunicationInterface::IncomingCount() {
  std::lock_guard<TCriticalSection> guard(IncomingLock);
  return Incoming.size();
}

std::size_t SCommunicationInterface::OutgoingCount() {
  std::lock_guard<TCriticalSection> guard(OutgoingLock);
  return Outgoing.size();
}
