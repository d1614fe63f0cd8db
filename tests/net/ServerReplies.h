// What the engine sent to the in-process window in a test: each message with its routing and
// items, the log lines gathered; and a request handed to the dispatcher as a TCP client's.
#pragma once
#include "core/DataBlock.h"
#include "core/MailBox.h"
#include "net/CommunicationInterface.h"
#include "net/Server.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SReply {
  int32_t type = 0;
  int32_t mask = 0;
  int32_t target = 0;
  std::vector<SSerialBlock> items;
};

// Everything queued for the window since the last call; log texts are appended to logs.
inline std::vector<SReply> DrainReplies(SCommunicationInterface &window, std::string &logs) {
  std::vector<SReply> out;
  while (SDataBlock *raw = window.PopIncoming()) {
    std::unique_ptr<SDataBlock> b(raw);
    STCPIPSerialBlock m(*b);
    SReply g{b->MessageType, b->SubscriptionMask, b->TargetClientId, {}};
    m.Unpack(g.items);
    if (g.type == tcpLogMessage)
      for (const auto &it : g.items)
        if (it.Tag == 1)
          logs += it.Data + "\n";
    out.push_back(std::move(g));
  }
  return out;
}

inline std::vector<SReply> RepliesOfType(const std::vector<SReply> &got, int32_t type) {
  std::vector<SReply> out;
  for (const auto &g : got)
    if (g.type == type)
      out.push_back(g);
  return out;
}

// The request as it arrives from the TCP client of that context, logged in at Expert: these
// tests are about the handlers, the access table has its own.
inline void ProcessAsClient(SServer &server, int32_t type, const std::vector<SSerialBlock> &items,
                            SServerContext *context) {
  if (context)
    context->AccessLevel = 3;
  STCPIPSerialBlock m(type);
  m.Pack(items);
  m.Finalize();
  server.ProcessBlock(m, context);
}

// The texts of the log lines queued for the window since the last call; other messages go.
inline std::vector<std::string> LogLines(SCommunicationInterface &window) {
  std::vector<std::string> out;
  while (SDataBlock *raw = window.PopIncoming()) {
    std::unique_ptr<SDataBlock> b(raw);
    if (b->MessageType != tcpLogMessage)
      continue;
    STCPIPSerialBlock items(*b);
    SMessage m;
    DeserializeMessage(m, items);
    out.push_back(m.Text);
  }
  return out;
}
