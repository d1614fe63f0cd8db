// The example client of the README's main job: runs an experiment on the bundled simulated
// spectrometer through the engine's own messages, in process, as the main window would: it
// loads the configuration and the experiment, starts the run, prints the log and the progress,
// waits for the end and saves the data in every format.
//
//   corvane-run-example <examples folder> <configuration .cfg> <experiment .exp> <output folder>
//                       [time limit in seconds]
//
// Every run writes new files: the experiment's name with the next free run number
// ("fieldsweep-003.exp" ...), so an earlier run is never overwritten. The output folder is made
// and tried before anything is measured.
#include "core/DataBlock.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "core/SerialBlock.h"
#include "engine/Demon.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "net/CommunicationInterface.h"
#include "net/Server.h"
#include "options/OptionsStore.h"
#include "options/SaveFormatOptions.h"
#include "platform/win/Windows.h"
#include "storage/SafeFile.h"
#include "storage/SaveFormat.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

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

  // Handles everything the engine sent.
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
        if ((m.Level & 7) == mlError)
          ++errors;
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
      case tcpInfoTPLEXPfile:
        ++experimentReplies;
        break;
      case tcpInfoExpDaemon:
        for (const auto &it : items) {
          if (it.Tag == 2)
            it.GetValue(info.state);
          else if (it.Tag == 8)
            it.GetValue(info.pointsDone);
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
  int errors = 0;            // error lines of the log so far
  int experimentReplies = 0; // experiments the engine sent back
  DaemonInfo info;

private:
  SServer &engine_;
  SCommunicationInterface gui_;
};

int Usage(const char *why) {
  if (why)
    std::fprintf(stderr, "%s\n", why);
  std::fprintf(stderr, "usage: corvane-run-example <examples folder> <configuration.cfg> "
                       "<experiment.exp> <output folder> [time limit s]\n");
  return 2;
}

// A positive, finite number of seconds, the whole text read ("." as the decimal mark).
bool ReadTimeLimit(const char *text, double &seconds) {
  const char *end = text + std::strlen(text);
  const auto r = std::from_chars(text, end, seconds);
  return r.ec == std::errc() && r.ptr == end && std::isfinite(seconds) && seconds > 0;
}

// Makes the folder with every missing level and proves that a file can be made in it.
bool PrepareOutputFolder(const std::string &folder, std::string &why) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    why = ec.message();
    return false;
  }
  if (!fs::is_directory(folder, ec)) {
    why = "it is not a folder";
    return false;
  }
  std::string probe = folder + "/.corvane-probe-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

// The next run's base name in the folder: "<name>-NNN", NNN one above the highest number of
// any file "<name>-NNN.<extension>" there, so no earlier run is overwritten.
std::string NextRunBase(const std::string &folder, const std::string &name) {
  int highest = 0;
  std::error_code ec;
  const std::string prefix = name + "-";
  for (const auto &entry : fs::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    if (file.compare(0, prefix.size(), prefix) != 0)
      continue;
    const std::size_t dot = file.find('.', prefix.size());
    if (dot == std::string::npos)
      continue;
    int n = 0;
    const char *first = file.data() + prefix.size(), *last = file.data() + dot;
    const auto r = std::from_chars(first, last, n);
    if (r.ec == std::errc() && r.ptr == last)
      highest = std::max(highest, n);
  }
  char number[16];
  std::snprintf(number, sizeof number, "%03d", highest + 1);
  return folder + "/" + name + "-" + number;
}

// Points of one scan and the number of scans, as the run loop counts them: the sweep axes
// between the signal axis and the parameter axis make a scan, the parameter axis repeats it.
void ScanShape(SExperiment &e, int64_t &perScan, int64_t &scans) {
  SExperimentLock lock(e);
  perScan = 1;
  scans = 1;
  for (std::size_t i = 0; i < e.sweepAxes.size(); ++i) {
    SAxis *a = e.sweepAxes[i];
    if (!a)
      continue;
    if (a->type == atParameter)
      scans *= std::max<int64_t>(a->GetSize(), 1) * std::max<int64_t>(a->repetitions, 1);
    else if (i != 0)
      perScan *= std::max<int64_t>(a->GetSize(), 1);
  }
}

void PrintProgress(int64_t done, int64_t perScan, int64_t scans, double seconds) {
  int64_t scan = done / perScan + 1, point = done % perScan;
  if (done > 0 && point == 0) {
    scan -= 1;
    point = perScan;
  }
  std::printf("progress: scan %lld of %lld, point %lld of %lld, %.1f s\n", (long long)std::min(scan, scans),
              (long long)scans, (long long)point, (long long)perScan, seconds);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 5)
    return Usage(nullptr);
  if (argc > 6)
    return Usage(("Unknown argument '" + std::string(argv[6]) + "'.").c_str());
  const std::string folder = argv[1], cfg = argv[2], exp = argv[3], out = argv[4];
  double limit = 600.0;
  if (argc > 5 && !ReadTimeLimit(argv[5], limit)) {
    std::fprintf(stderr, "The time limit '%s' is not a positive number of seconds.\n", argv[5]);
    return 2;
  }
  std::string why;
  if (!PrepareOutputFolder(out, why)) {
    std::fprintf(stderr, "The output folder '%s' can not be written: %s. Nothing was run.\n", out.c_str(),
                 why.c_str());
    return 1;
  }

  std::mt19937 rng{std::random_device{}()};
  SServer engine(nullptr, GetPrivateTempFolder(), int32_t(rng() & 0x7fffffff));
  engine.SetPriority(mlWarning); // warnings, errors and notices reach the log
  // The folders the main window takes from its options.
  engine.ConfigFolder = folder;
  engine.TemplateFolder = folder;
  engine.PatternFolder = folder;
  // The save settings the main window hands the engine: those of a new installation's options.
  const SOptionsStore options;
  const SSaveFormat format = SaveFormatFromOptions(options);
  engine.Daemon->LockImage();
  engine.Daemon->saveFormat = format;
  engine.Daemon->versionText = format.demon;
  engine.Daemon->UnlockImage();
  ExampleClient client(engine);

  client.Send(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, cfg)});
  client.Pump();
  if (client.errors) {
    std::fprintf(stderr, "The configuration %s could not be loaded; nothing was run.\n", cfg.c_str());
    return 1;
  }
  const int repliesBefore = client.experimentReplies;
  client.Send(tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, exp)});
  client.Pump();
  // A load that fails sends no experiment back (errors in its values do not fail it: the run
  // then says what is not ready).
  if (client.experimentReplies == repliesBefore) {
    std::fprintf(stderr, "The experiment %s could not be loaded; nothing was run.\n", exp.c_str());
    return 1;
  }
  int64_t perScan = 1, scans = 1;
  ScanShape(*engine.Experiment, perScan, scans);
  client.Send(tcpDaemonState, {SSerialBlock(0, int32_t(6)), SSerialBlock(1, "experiment")});
  client.Pump();

  const auto start = Clock::now();
  const auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  int64_t lastShown = -1;
  while (!client.finished && !client.failed) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    client.Send(tcpInfoExpDaemon, {});
    client.Pump();
    const int64_t done = client.info.pointsDone;
    // About ten lines a scan, and one at the end of each.
    if (done > 0 && done != lastShown &&
        (done % perScan == 0 || done - lastShown >= std::max<int64_t>(perScan / 10, 1) ||
         done / perScan != lastShown / perScan)) {
      lastShown = done;
      PrintProgress(done, perScan, scans, seconds());
    }
    if (seconds() > limit) {
      std::fprintf(stderr, "The experiment did not finish within %g s.\n", limit);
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
  if (client.info.pointsDone != lastShown)
    PrintProgress(client.info.pointsDone, perScan, scans, seconds());

  // Save as the main window's save dialog does: header, ".d01", ASCII and MAT on the engine,
  // TDMS through the stream export into a file of the same base name, each written under a
  // temporary name and renamed into place.
  const std::string name = fs::path(exp).stem().string();
  const std::string base = NextRunBase(out, name);
  client.Send(tcpLocalDataSave, {SSerialBlock(0, int32_t(sfHeader | sfBinary | sfAscii | sfMat)),
                                 SSerialBlock(1, base)});
  client.Pump();
  {
    SSafeFile tdms(base + "." + format.tdmsExtension);
    SSaveFormat tdmsFormat = format;
    tdmsFormat.flags = sfTdms;
    if (!tdms.IsOpen() || !engine.Experiment->SaveFormatToStream(sfTdms, tdms.Stream(), tdmsFormat, true, 0) ||
        !tdms.Commit())
      std::fprintf(stderr, "The TDMS file %s could not be written.\n", tdms.Target().c_str());
  }
  // The names are new, so a file that is there was written by this save.
  std::vector<std::string> saved, missing;
  for (const std::string &ext : {format.headerExtension, format.binaryExtension, format.asciiExtension,
                                 std::string("mat"), format.tdmsExtension}) {
    const std::string file = base + "." + ext;
    std::error_code ec;
    (fs::exists(file, ec) ? saved : missing).push_back(file);
  }
  const auto joined = [](const std::vector<std::string> &names) {
    std::string s;
    for (const std::string &n : names)
      s += (s.empty() ? "" : ", ") + n;
    return s;
  };
  if (!saved.empty())
    std::printf("Saved: %s\n", joined(saved).c_str());
  std::fflush(stdout);
  if (!missing.empty()) {
    std::fprintf(stderr, "Not saved: %s\n", joined(missing).c_str());
    return 1;
  }
  return 0;
}
