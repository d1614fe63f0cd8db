// The headless engine: the engine without a window, listening for TCP clients, for tests,
// benchmarks and remote use. Every log line is also printed on standard output.
//
//   corvane-engine --folders <folder> --port <n>
//
// --folders sets the configuration, template, data and pattern folders; --port listens on
// 127.0.0.1 (0: a free port). It prints "listening on 127.0.0.1:<port>" once it listens and
// ends cleanly on SIGTERM or SIGINT.
#include "core/MailBox.h"
#include "net/Server.h"
#include "platform/win/Windows.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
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

int Usage() {
  std::fprintf(stderr, "usage: corvane-engine --folders <folder> --port <n>\n");
  return 2;
}

bool ParsePort(const char *text, int32_t &port) {
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 65535)
    return false;
  port = int32_t(v);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  std::string folders;
  int32_t port = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--folders" && i + 1 < argc) {
      folders = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      if (!ParsePort(argv[++i], port)) {
        std::fprintf(stderr, "corvane-engine: the port '%s' is not a number in 0..65535.\n", argv[i]);
        return 2;
      }
    } else {
      return Usage();
    }
  }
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
    SetGUIMailBox(&engine); // the connection lines go to the engine's log
    if (!folders.empty()) {
      engine.ConfigFolder = folders;
      engine.TemplateFolder = folders;
      engine.DataFolder = folders;
      engine.PatternFolder = folders;
    }
    engine.BindAddress = "127.0.0.1";
    engine.Port = port;
    try {
      engine.Activate();
    } catch (const std::exception &x) {
      std::fprintf(stderr, "corvane-engine: %s\n", x.what());
      status = 1;
    }
    if (status == 0) {
      std::printf("listening on 127.0.0.1:%d\n", int(engine.ListeningPort()));
      std::fflush(stdout);
      for (;;) {
        timespec wait{0, 100 * 1000 * 1000};
        const int sig = sigtimedwait(&stop, nullptr, &wait);
        if (sig == SIGTERM || sig == SIGINT)
          break;
      }
    }
    SetGUIMailBox(nullptr);
  }
  return status;
}
