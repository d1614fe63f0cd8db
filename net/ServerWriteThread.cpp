#include "net/ServerWriteThread.h"

#include "net/Server.h"


SServerWriteThread::~SServerWriteThread() {
  Terminate();
  WaitFor();
}

void SServerWriteThread::Execute() {
  while (!Terminated()) {
    if (Server.WaitOutgoing(200))
      Server.DrainOutgoing(true);
  }
}
