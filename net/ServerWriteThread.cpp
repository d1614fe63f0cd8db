#include "net/ServerWriteThread.h"

#include "net/Server.h"

#include <memory>

SServerWriteThread::~SServerWriteThread() {
  Terminate();
  WaitFor();
}

void SServerWriteThread::Execute() {
  while (!Terminated()) {
    std::shared_ptr<const SDataBlock> block(Server.WaitOutgoing(200));
    if (block)
      Server.FanOut(block);
  }
}
