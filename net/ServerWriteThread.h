// The engine's writer thread: takes every block posted while the TCP server listens and hands a
// shared reference of it to the outgoing queue of each connection it is for (a connection's
// thread does the same for the replies it has just posted, when the writer is not at it). It
// never writes to a socket itself, so a slow client holds up nobody.
#pragma once
#include "platform/rtl/Thread.h"

class SServer;

class SServerWriteThread : public TThread {
public:
  explicit SServerWriteThread(SServer &server) : TThread(true), Server(server) {}
  ~SServerWriteThread() override;

  SServer &Server;

protected:
  void Execute() override;
};
