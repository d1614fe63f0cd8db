// The example client of the README's main job: runs an experiment on the bundled simulated
// spectrometer through the engine's own messages, in process, as the main window would: it
// loads the configuration and the experiment, starts the run, prints the log and the progress,
// waits for the end and saves the data in every format.
//
//   corvane-run-example <examples folder> <configuration .cfg> <experiment .exp> <output folder>
//                       [time limit in seconds]
#include "core/DataBlock.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "core/SerialBlock.h"
#include "experiment/Experiment.h"
#include "net/CommunicationInterface.h"
#include "net/Server.h"
#include "platform/win/Windows.h"
#include "storage/SaveFormat.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char *LevelLetter(int32_t level) {
  switch (level & 7) {
  case mlEcho:
    return "C";
  case mlWarning:
    return "W";
  case mlError:
    return "E";
  default:
    return "N";
  }
}

struct DaemonInfo {
  int32_t state = -1;
  int32_t pointsDone = -1;
  int32_t pointsAtScanEnd = -1;
  double elapsed = -1;
};

class ExampleClient {
public:
  explicit ExampleClient(SServer &engine) : engine_(engine) {
    gui_.SetName("Corvane example client");
    gui_.SetPeer(&engine);
    engine.SetPeer(&gui_);
  }
  ~ExampleClient() { engine_.SetPeer(nullptr); }

  void Send(int32_t type, std::vector<SSerialBlock> items) {
    auto *b = new STCPIPSerialBlock(type);
    b->Pack(items);
    b->Finalize();
    gui_.Send(b); // in-process: the engine handles it before Send returns
  }

  // Handles everything the engine sent; returns false once the run has ended.
  void Pump() {
    while (SDataBlock *raw = gui_.PopIncoming()) {
      std::unique_ptr<SDataBlock> block(raw);
      STCPIPSerialBlock msg(*block);
      std::vector<SSerialBlock> items;
      msg.Unpack(items);
      switch (block->MessageType) {
      case tcpLogMessage: {
        SMessage m;
        DeserializeMessage(m, msg);
        std::printf("%s %s%s%s\n", LevelLetter(m.Level), m.Sender.c_str(),
                    m.Sender.empty() ? "" : ": ", m.Text.c_str());
        if (m.Text == "Experiment execution is finished.")
          finished = true;
        if (m.Text == "Experiment execution failed.")
          failed = true;
        break;
      }
      case tcpGeneralInfo: {
        for (const auto &it : items)
          if (it.Tag == 1) {
            if (it.Data == "Experiment execution is finished.")
              finished = true;
            if (it.Data == "Experiment execution failed.")
              failed = true;
          }
        break;
      }
      case tcpInfoExpDaemon:
        for (const auto &it : items) {
          if (it.Tag == 2)
            it.GetValue(info.state);
          else if (it.Tag == 8)
            it.GetValue(info.pointsDone);
          else if (it.Tag == 9)
            it.GetValue(info.pointsAtScanEnd);
          else if (it.Tag == 6)
            it.GetValue(info.elapsed);
        }
        break;
      default:
        break;
      }
    }
    std::fflush(stdout);
  }

  bool finished = false;
  bool failed = false;
  DaemonInfo info;

private:
  SServer &engine_;
  SCommunicationInterface gui_;
};

int Usage() {
  std::fprintf(stderr, "usage: corvane-run-example <examples folder> <configuration.cfg> "
                       "<experiment.exp> <output folder> [time limit s]\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 5)
    return Usage();
  const std::string folder = argv[1], cfg = argv[2], exp = argv[3], out = argv[4];
  const double limit = argc > 5 ? std::atof(argv[5]) : 600.0;

  std::mt19937 rng{std::random_device{}()};
  SServer engine(nullptr, GetPrivateTempFolder(), int32_t(rng() & 0x7fffffff));
  engine.SetPriority(mlWarning); // warnings, errors and notices reach the log
  // The folders the main window takes from its options.
  engine.ConfigFolder = folder;
  engine.TemplateFolder = folder;
  engine.PatternFolder = folder;
  ExampleClient client(engine);

  client.Send(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, cfg)});
  client.Pump();
  client.Send(tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, exp)});
  client.Pump();
  client.Send(tcpDaemonState, {SSerialBlock(0, int32_t(6)), SSerialBlock(1, "experiment")});
  client.Pump();

  const auto start = Clock::now();
  int32_t lastScanEnd = -1;
  while (!client.finished && !client.failed) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    client.Send(tcpInfoExpDaemon, {});
    client.Pump();
    const DaemonInfo &i = client.info;
    if (i.pointsAtScanEnd > 0 && i.pointsDone >= 0 && i.pointsDone != lastScanEnd &&
        (i.pointsDone >= i.pointsAtScanEnd || i.pointsDone - lastScanEnd >= i.pointsAtScanEnd / 10)) {
      lastScanEnd = i.pointsDone;
      std::printf("progress: %d points done (this scan ends at %d), %.1f s\n", i.pointsDone,
                  i.pointsAtScanEnd, std::chrono::duration<double>(Clock::now() - start).count());
      std::fflush(stdout);
    }
    if (std::chrono::duration<double>(Clock::now() - start).count() > limit) {
      std::fprintf(stderr, "The experiment did not finish within %.0f s.\n", limit);
      return 1;
    }
    if (client.info.state == 1 || client.info.state == 0) {
      // The daemon left the run without the finished text: a failure.
      client.Pump();
      if (!client.finished)
        client.failed = true;
    }
  }
  if (client.failed) {
    std::fprintf(stderr, "The experiment failed.\n");
    return 1;
  }
  // The last count of the run.
  client.Send(tcpInfoExpDaemon, {});
  client.Pump();
  std::printf("progress: %d points done, %.1f s\n", client.info.pointsDone,
              std::chrono::duration<double>(Clock::now() - start).count());

  // Save as the main window's save dialog does: header, ".d01", ASCII and MAT on the engine,
  // TDMS through the stream export into a file of the same base name.
  const std::string base = out + "/" + exp.substr(0, exp.rfind('.'));
  client.Send(tcpLocalDataSave, {SSerialBlock(0, int32_t(sfHeader | sfBinary | sfAscii | sfMat)),
                                 SSerialBlock(1, base)});
  client.Pump();
  {
    std::ofstream tdms(base + ".tdms", std::ios::binary | std::ios::trunc);
    SSaveFormat format;
    if (!tdms || !engine.Experiment->SaveFormatToStream(sfTdms, tdms, format, true, 0)) {
      std::fprintf(stderr, "The TDMS file %s.tdms could not be written.\n", base.c_str());
      return 1;
    }
  }
  std::printf("Saved: %s.exp, %s.d01, %s.dat, %s.mat, %s.tdms\n", base.c_str(), base.c_str(),
              base.c_str(), base.c_str(), base.c_str());
  return 0;
}
