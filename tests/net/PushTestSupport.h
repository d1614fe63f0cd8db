// An in-process engine for the live-data tests: a peer that takes what the engine posts, data
// streams filled with known values, scope channels with a ready trace, and the outside decoder
// of the data updates (tests/net/push_decoder.py).
#pragma once
#include "core/DataBlock.h"
#include "core/SerialBlock.h"
#include "core/MessageIds.h"
#include "engine/AcquisitionManager.h"
#include "engine/Demon.h"
#include "experiment/Experiment.h"
#include "net/Server.h"
#include "streams/DataStream.h"
#include "tests/net/ScannedStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace pushtest {

// One message the peer received.
struct SReceived {
  int32_t type = 0;
  int32_t target = -1;
  std::string payload;
};

inline std::vector<SReceived> Drain(SCommunicationInterface &peer) {
  std::vector<SReceived> out;
  while (SDataBlock *b = peer.PopIncoming()) {
    std::unique_ptr<SDataBlock> owned(b);
    out.push_back({owned->MessageType, owned->TargetClientId, owned->Payload});
  }
  return out;
}

inline std::vector<SReceived> OfType(const std::vector<SReceived> &all, int32_t type) {
  std::vector<SReceived> out;
  for (const auto &r : all)
    if (r.type == type)
      out.push_back(r);
  return out;
}

// The items of a received item-list payload.
inline std::vector<SSerialBlock> Items(const std::string &payload) {
  SSerialBlock b;
  b.Data = payload;
  std::vector<SSerialBlock> items;
  b.Unpack(items);
  return items;
}

// The texts of the log lines among the received messages.
inline std::vector<std::string> LogLines(const std::vector<SReceived> &got) {
  std::vector<std::string> out;
  for (const auto &r : OfType(got, tcpLogMessage))
    for (const auto &it : Items(r.payload))
      if (it.Tag == 1)
        out.push_back(it.Data);
  return out;
}

// A private folder removed at the end.
class SFolder {
public:
  SFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-push-XXXXXX").string();
    if (mkdtemp(pattern.data()))
      path_ = pattern;
  }
  ~SFolder() {
    std::error_code ec;
    if (!path_.empty())
      std::filesystem::remove_all(path_, ec);
  }
  const std::string &Path() const { return path_; }

private:
  std::string path_;
};

// The decoded fields of one data update, as the outside decoder prints them.
using SDecoded = std::map<std::string, std::string>;

// Runs the decoder over the records; `given[i]`, when not empty, are the doubles the engine was
// given for record i (the decoder reports the largest sample error against them as "maxerr").
inline std::vector<SDecoded> Decode(const std::vector<std::string> &records,
                                    const std::vector<std::vector<double>> &given = {}) {
  SFolder folder;
  std::string command = std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR + "/tests/net/push_decoder.py --decode";
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string path = folder.Path() + "/record-" + std::to_string(i);
    std::ofstream(path, std::ios::binary) << records[i];
    if (i < given.size() && !given[i].empty()) {
      std::ofstream y(path + ".y", std::ios::binary);
      y.write(reinterpret_cast<const char *>(given[i].data()), std::streamsize(given[i].size() * sizeof(double)));
    }
    command += " " + path;
  }
  command += " > " + folder.Path() + "/decoded.txt 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(folder.Path() + "/decoded.txt");
  std::vector<SDecoded> out;
  std::string line;
  while (std::getline(in, line)) {
    SDecoded d;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      const auto eq = word.find('=');
      if (eq != std::string::npos)
        d[word.substr(0, eq)] = word.substr(eq + 1);
    }
    out.push_back(std::move(d));
  }
  EXPECT_EQ(status, 0) << "the decoder failed";
  return out;
}

inline uint32_t Flags(const SDecoded &d) { return uint32_t(std::stoul(d.at("flags"), nullptr, 16)); }
inline double Number(const SDecoded &d, const char *key) { return std::stod(d.at(key)); }

// An in-process engine whose current experiment is its own, with a peer that keeps every post.
class SPushRig {
public:
  SPushRig() {
    server = std::make_unique<SServer>(nullptr, folder.Path(), 1);
    server->SetPeer(&gui);
    gui.SetPeer(server.get());
    server->Daemon->currentExperiment.store(server->Experiment.get());
  }
  ~SPushRig() { server.reset(); }

  // A one-dimensional stream of n points holding f(i) in its accumulated array and its trace
  // buffer, one scan done.
  SDataStream &AddStream(uint32_t n, const std::function<double(uint32_t)> &f, const std::string &unit = "V",
                         uint32_t storageMode = SDataStream::kStoreAccumulate) {
    auto s = MakeScannedStream("stream" + std::to_string(server->Experiment->streams.size()), n, f, unit,
                               folder.Path());
    s->SetStorageMode(storageMode);
    SDataStream &ref = *s;
    server->Experiment->streams.push_back(std::move(s));
    return ref;
  }

  // A request of the in-process client.
  SDataTransfer &AddRequest(int32_t id, int32_t kind, int32_t index) {
    auto t = std::make_shared<SDataTransfer>();
    t->RequestId = id;
    t->Kind = kind;
    t->Index = index;
    server->LocalContext->DataTransfers.push_back(t);
    return *t;
  }

  // A scope channel holding a ready trace of the values.
  SScopeTrace &AddReadyChannel(const std::vector<double> &values, double xStep = 1e-9,
                               const std::string &unit = "mV") {
    SAcquisitionManager &a = *server->Daemon->GetAcquisitionManager();
    a.AddChannel(SDataChannel("channel", a.ChannelCount()));
    auto *trace = dynamic_cast<SScopeTrace *>(a.GetChannel(a.ChannelCount() - 1));
    trace->buffer = std::make_unique<double[]>(values.size());
    std::copy(values.begin(), values.end(), trace->buffer.get());
    trace->capacity = trace->length = int32_t(values.size());
    trace->count = 1;
    trace->acquisition.xStep = xStep;
    trace->acquisition.unitText = unit;
    trace->state = SScopeTrace::kReady;
    return *trace;
  }

  // The payloads of the data updates posted since the last call.
  std::vector<std::string> Updates() {
    std::vector<std::string> out;
    for (const auto &r : OfType(Drain(gui), tcpDataUpdate))
      out.push_back(r.payload);
    return out;
  }
  void Push() {
    std::vector<int32_t> use(std::size_t(server->Daemon->GetAcquisitionManager()->ChannelCount()), 0);
    server->PushDataTransfers(-1, *server->LocalContext, use);
    channelUse = use;
  }

  SFolder folder;
  SCommunicationInterface gui;
  std::unique_ptr<SServer> server;
  std::vector<int32_t> channelUse;
};

} // namespace pushtest
