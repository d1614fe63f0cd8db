// The scope frame on a shown host with its sent messages decoded, the engine's acquisition
// engine messages it mirrors, and channel traces handed over as the pump does.
#pragma once
#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "gui/views/FormScope.h"
#include "options/OptionsStore.h"
#include "tests/components/SmallFixture.h"
#include "tests/gui/shell/FrameDecoder.h"
#include "tests/gui/views/LiveFeeder.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace scopetest {

// tcpInfoAcqEngine as the engine sends it: active flag, the channels, the averaging.
inline std::unique_ptr<STCPIPSerialBlock> EngineMessage(const std::vector<std::string> &channels, bool active,
                                                        int32_t accumulations = 1) {
  SVirtualAcquisitionEngine e;
  for (std::size_t i = 0; i < channels.size(); ++i)
    e.AddChannel(SDataChannel(channels[i], int32_t(i)));
  e.enabled = active ? 1 : 0;
  e.accumulations = accumulations;
  auto m = std::make_unique<STCPIPSerialBlock>(tcpInfoAcqEngine);
  e.Serialize(*m, false);
  m->Finalize();
  return m;
}

// A trace for request id `id` (x from x0 by dx), its parameters as given.
inline std::string Trace(int32_t id, const std::vector<double> &y, double x0 = 0, double dx = 1e-9,
                         SCompressionParameters params = SCompressionParameters()) {
  return livefeed::Update(id, 0, 1, livefeed::Ramp(y.size(), x0, dx), y, params);
}

class Scope : public ::testing::Test {
protected:
  void SetUp() override {
    host = std::make_unique<SmallHost>(760, 420);
    scope = std::make_unique<TFormScope>(host->Host(), &options);
    scope->SetParent(host->Host());
    scope->Sender = [this](STCPIPSerialBlock *m) {
      std::unique_ptr<STCPIPSerialBlock> owned(m);
      frames.push_back(std::string(m->Header, sizeof m->Header) + m->Payload);
    };
    QApplication::processEvents();
  }
  void TearDown() override {
    scope.reset();
    host.reset();
  }
  // Active, with the engine's answer of these channels.
  void Connect(const std::vector<std::string> &channels = {"Re", "Im"}, bool active = true) {
    scope->SetActive(true);
    auto m = EngineMessage(channels, active);
    scope->ProcessEngineBlock(*m);
    frames.clear();
  }
  bool Feed(const std::string &payload) { return livefeed::FeedTo(*scope, &TFormScope::ProcessTrace, payload); }
  std::vector<SDecodedFrame> Sent(int32_t type) const {
    std::vector<SDecodedFrame> out;
    for (const std::string &f : frames)
      if (auto d = DecodeFrame(f); d && d->Type == type)
        out.push_back(*d);
    return out;
  }
  // The nested items of item `tag` of a decoded frame.
  static std::vector<SDecodedItem> Nested(const SDecodedFrame &f, int32_t tag) {
    const SDecodedItem *i = f.Find(tag);
    if (!i)
      return {};
    auto items = DecodeItemList(i->Bytes);
    return items ? *items : std::vector<SDecodedItem>{};
  }

  SOptionsStore options;
  std::unique_ptr<SmallHost> host;
  std::unique_ptr<TFormScope> scope;
  std::vector<std::string> frames;
};

} // namespace scopetest
