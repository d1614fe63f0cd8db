// links: corvane_storage
// A client's file-save ticket as the engine's file-save service acts on it: the ticket's item
// list (file name, handle, id, format, script) is queued to the service, which renders the
// example experiment in the asked format and either writes the file itself (the in-process
// client, first byte odd; its file name is confined by the harness to a private folder, its
// handle is one the harness opened) or sends the file in blocks. Every ticket ends with exactly
// one final block, whatever it holds.
#include "core/CVException.h"
#include "core/SerialBlock.h"
#include "experiment/Experiment.h"
#include "fuzz/FuzzSupport.h"
#include "storage/FileSaveService.h"
#include "storage/SaveFormat.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

// The engine as the service sees it: the example experiment, and the final blocks counted.
class Host : public SFileSaveHost {
public:
  Host() {
    try {
      experiment_.Load(CORVANE_SOURCE_DIR "/examples/fieldsweep.exp", false);
    } catch (const CVException &) {
    }
    format_.demon = "1.0";
  }
  bool WithExperiment(const std::function<void(SExperiment &, const SSaveFormat &)> &work) override {
    work(experiment_, format_);
    return true;
  }
  void SendTransferBlock(int32_t, int32_t, const std::string &payload, int32_t) override {
    std::lock_guard<std::mutex> g(m_);
    // State 1: more blocks follow; anything else ends the ticket.
    if (payload.size() < 8 || payload[4] != 1)
      ++finals_;
    changed_.notify_all();
  }
  int Finals() {
    std::lock_guard<std::mutex> g(m_);
    return finals_;
  }
  bool WaitFinals(int n) {
    std::unique_lock<std::mutex> lk(m_);
    return changed_.wait_for(lk, std::chrono::seconds(20), [&] { return finals_ >= n; });
  }

private:
  SExperiment experiment_;
  SSaveFormat format_;
  std::mutex m_; // guards finals_
  std::condition_variable changed_;
  int finals_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  static Host host;
  // Started once; no pause between blocks.
  static SFileSaveServerThread *service = [] {
    auto *t = new SFileSaveServerThread(host);
    t->SetPacing(4096, 0);
    return t;
  }();
  SSerialBlock block(22, std::string(reinterpret_cast<const char *>(data) + 1, size - 1));
  SFileSaveTicket ticket;
  ticket.Read(block);
  ticket.clientId = 1;
  ticket.requestTag = 7;
  ticket.direct = data[0] & 1;
  if (ticket.direct) {
    // The in-process client names a file of its own machine: here it stays in the folder.
    std::string name = ticket.fileName;
    for (char &c : name)
      if (c == '/' || c == '\\' || c == '\0')
        c = '_';
    ticket.fileName = fuzz_support::Folder() + "/saved-" + name.substr(0, 64);
    ticket.handle = ::open((fuzz_support::Folder() + "/handle").c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  } else {
    ticket.handle = -1;
  }
  const int before = host.Finals();
  service->Queue(ticket);
  if (!host.WaitFinals(before + 1))
    __builtin_trap(); // a ticket without its final block
  if (ticket.direct)
    ::unlink(ticket.fileName.c_str());
  return 0;
}
