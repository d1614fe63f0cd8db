// The engine of the message tests: an in-process engine on the bundled configuration folder,
// a window's interface as its peer, and readers of what the window received. Shared by every
// test file of the ServerMessages suite (one fixture class for the whole suite).
#pragma once
#include "net/Server.h"

#include "core/DataBlock.h"
#include "tests/core/TempDir.h"
#include "tests/net/SendItems.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace servermessages {

// One message the window received: its type, header fields, raw payload and items.
struct Got {
  int32_t type;
  std::vector<SSerialBlock> items;
  int32_t requestTag = 0;
  int32_t errorCode = 0;
  int32_t targetClientId = -1;
  std::string payload;
};

class ServerMessages : public ::testing::Test {
protected:
  void SetUp() override {
    server = std::make_unique<SServer>(nullptr, dir.Path(), 1);
    server->ConfigFolder = std::string(CORVANE_SOURCE_DIR) + "/examples";
    server->TemplateFolder = dir.Path();
    server->PatternFolder = server->ConfigFolder;
    server->SetPeer(&gui);
    gui.SetPeer(server.get());
    // The window at the level that may send every message (the check itself has its tests).
    server->LocalContext->AccessLevel = 3;
  }
  void TearDown() override { server.reset(); }

  void Send(int32_t type, std::vector<SSerialBlock> items, int32_t requestTag = 0) {
    SendItems(gui, type, items, requestTag);
  }
  // The bundled configuration, loaded as the window loads it.
  void LoadExample() {
    Send(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, "xband.cfg")});
  }
  std::vector<Got> Drain() {
    std::vector<Got> out;
    while (SDataBlock *raw = gui.PopIncoming()) {
      std::unique_ptr<SDataBlock> b(raw);
      STCPIPSerialBlock m(*b);
      Got g{b->MessageType, {}, b->RequestTag, b->ErrorCode, b->TargetClientId, b->Payload};
      m.Unpack(g.items);
      out.push_back(std::move(g));
    }
    return out;
  }
  static std::vector<int32_t> Types(const std::vector<Got> &got) {
    std::vector<int32_t> t;
    for (const auto &g : got)
      if (g.type != tcpLogMessage)
        t.push_back(g.type);
    return t;
  }
  static std::string Logs(const std::vector<Got> &got) {
    std::string all;
    for (const auto &g : got)
      if (g.type == tcpLogMessage)
        for (const auto &it : g.items)
          if (it.Tag == 1)
            all += it.Data + "\n";
    return all;
  }

  TempDir dir;
  SCommunicationInterface gui;
  std::unique_ptr<SServer> server;
};

} // namespace servermessages
