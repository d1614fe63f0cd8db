// The headless engine: the engine without a window, listening for TCP clients, for tests,
// benchmarks and remote use. Every log line is also printed on standard output.
//
//   corvane-engine --folders <folder> --port <n> [--interval <ms>] [--password-file <file>]
//   corvane-engine --set-access-password -I<options file>
//
// --folders sets the configuration, template, data and pattern folders; --port listens on
// 127.0.0.1 (0: a free port); --interval sets the service tick's interval (500 ms by default);
// --password-file names the access password's hash file (without it levels 2 and 3 are
// refused). It prints "listening on 127.0.0.1:<port>" once it listens and ends cleanly on
// SIGTERM or SIGINT. The service ticks run on the main loop. --set-access-password asks for the
// access password twice and writes its hash beside the options file (its name with ".access"),
// then ends.
#include "core/DataBlock.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "net/AccessPassword.h"
#include "net/Server.h"
#include "platform/win/Windows.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <random>
#include <string>

namespace {

// The engine whose log lines are printed as well as sent to the clients.
class SHeadlessEngine : public SServer {
public:
  using SServer::SServer;

protected:
  void Deliver(const SMessage &message) override {
    {
      std::lock_guard<std::mutex> l(printLock_);
      std::printf("%s\n", FormatMessage(message).c_str());
      std::fflush(stdout);
    }
    SServer::Deliver(message);
  }

private:
  std::mutex printLock_; // one line at a time
};

// The connection handlers' log: printed and sent to the clients like the engine's own lines,
// but outside the engine log, so a dropped client is no error of the run (stop-on-error).
class SConnectionLog : public SMailBox {
public:
  explicit SConnectionLog(SServer &engine) : engine_(engine) { SetPriority(mlWarning); }

protected:
  void Deliver(const SMessage &message) override {
    {
      std::lock_guard<std::mutex> l(printLock_);
      std::printf("%s\n", FormatMessage(message).c_str());
      std::fflush(stdout);
    }
    auto *block = new STCPIPSerialBlock(tcpLogMessage);
    SerializeMessage(message, *block);
    block->Finalize();
    engine_.Post(block, 1);
  }

private:
  SServer &engine_;
  std::mutex printLock_; // one line at a time
};

// The service timer of the main loop: the loop asks it when the next tick is due.
class SLoopServiceTimer : public SServiceTimer {
public:
  void SetInterval(int32_t ms) override { interval_.store(ms < 1 ? 1 : ms); }
  void Stop() override { stopped_.store(true); }
  int32_t Interval() const { return interval_.load(); }
  bool Stopped() const { return stopped_.load(); }

private:
  std::atomic<int32_t> interval_{500};
  std::atomic<bool> stopped_{false};
};

int Usage() {
  std::fprintf(stderr, "usage: corvane-engine --folders <folder> --port <n> [--interval <ms>] [--password-file <file>]\n"
                       "       corvane-engine --set-access-password -I<options file>\n");
  return 2;
}

bool ParseNumber(const char *text, long low, long high, int32_t &value) {
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < low || v > high)
    return false;
  value = int32_t(v);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  std::string folders, passwordFile, optionsFile;
  bool setPassword = false;
  int32_t port = -1;
  int32_t interval = 500;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--folders" && i + 1 < argc) {
      folders = argv[++i];
    } else if (arg == "--password-file" && i + 1 < argc) {
      passwordFile = argv[++i];
    } else if (arg == "--set-access-password") {
      setPassword = true;
    } else if (arg.rfind("-I", 0) == 0) {
      optionsFile = arg.substr(2); // the last one counts
    } else if (arg == "--port" && i + 1 < argc) {
      if (!ParseNumber(argv[++i], 0, 65535, port)) {
        std::fprintf(stderr, "corvane-engine: the port '%s' is not a number in 0..65535.\n", argv[i]);
        return 2;
      }
    } else if (arg == "--interval" && i + 1 < argc) {
      if (!ParseNumber(argv[++i], 1, 60000, interval)) {
        std::fprintf(stderr, "corvane-engine: the interval '%s' is not a number of ms in 1..60000.\n", argv[i]);
        return 2;
      }
    } else {
      return Usage();
    }
  }
  if (setPassword)
    return optionsFile.empty() ? Usage() : SetAccessPassword(optionsFile, stdin, stderr);
  if (port < 0)
    return Usage();

  // Every thread the engine starts inherits the blocked signals; the main loop takes them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::mt19937 rng{std::random_device{}()};
  int status = 0;
  {
    SHeadlessEngine engine(nullptr, GetPrivateTempFolder(), int32_t(rng() & 0x7fffffff));
    engine.SetPriority(mlWarning);
    SConnectionLog connections(engine);
    SetGUIMailBox(&connections);
    if (!folders.empty()) {
      engine.ConfigFolder = folders;
      engine.TemplateFolder = folders;
      engine.DataFolder = folders;
      engine.PatternFolder = folders;
    }
    auto timer = std::make_unique<SLoopServiceTimer>();
    SLoopServiceTimer *ticks = timer.get();
    engine.SetServiceTimer(std::move(timer));
    engine.SetServiceInterval(interval);
    engine.BindAddress = "127.0.0.1";
    engine.Port = port;
    if (!passwordFile.empty() && !engine.SetAccessPasswordFile(passwordFile)) {
      std::fprintf(stderr, "corvane-engine: the access password file '%s' cannot be used.\n", passwordFile.c_str());
      status = 1;
    }
    try {
      if (status == 0)
        engine.Activate();
    } catch (const std::exception &x) {
      std::fprintf(stderr, "corvane-engine: %s\n", x.what());
      status = 1;
    }
    if (status == 0) {
      std::printf("listening on 127.0.0.1:%d\n", int(engine.ListeningPort()));
      std::fflush(stdout);
      using Clock = std::chrono::steady_clock;
      auto due = Clock::now() + std::chrono::milliseconds(ticks->Interval());
      Clock::duration longest{};
      for (;;) {
        const auto now = Clock::now();
        if (now >= due) {
          if (!ticks->Stopped()) {
            const auto t0 = Clock::now();
            engine.OnServiceTimer();
            longest = std::max(longest, Clock::now() - t0);
          }
          // The next tick one interval after this one was due; a late one does not bunch up.
          due += std::chrono::milliseconds(ticks->Interval());
          if (due < Clock::now())
            due = Clock::now() + std::chrono::milliseconds(ticks->Interval());
          continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(due - now).count();
        timespec wait{time_t(left / 1000000000), long(left % 1000000000)};
        const int sig = sigtimedwait(&stop, nullptr, &wait);
        if (sig == SIGTERM || sig == SIGINT)
          break;
      }
      std::printf("service ticks: %llu, skipped: %llu, longest: %.1f ms\n",
                  static_cast<unsigned long long>(engine.ServiceTicks()),
                  static_cast<unsigned long long>(engine.SkippedServiceTicks()),
                  std::chrono::duration<double, std::milli>(longest).count());
      std::fflush(stdout);
    }
    // The connections end while this engine's own parts and the connection log still stand:
    // a connection thread may be posting a line right now.
    engine.Deactivate();
    SetGUIMailBox(nullptr);
  }
  return status;
}
