// links: corvane_net
// The engine's dispatcher with client-chosen messages: the input is a series of frames, each
// "type (1 byte), request tag (1 byte), payload length (2 bytes, little-endian), payload", all
// handed to one engine on the bundled spectrometer as requests of a TCP client at the Expert
// level. The engine's folders lie in the private folder, which is also the working folder, and
// the console's sleep() returns at once. Daemon state requests are left out: a start runs the
// whole acquisition, which the run-loop targets cover.
#include "core/DataBlock.h"
#include "devices/Spectrometer.h"
#include "fuzz/EngineBench.h"
#include "net/Server.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

struct SDispatchBench {
  std::string folder = fuzz_support::Folder() + "/engine";
  std::unique_ptr<SServer> server;
  SServerContext client;

  SDispatchBench() {
    namespace fs = std::filesystem;
    for (const char *sub : {"cfg", "tpl", "data", "ptn"})
      fs::create_directories(folder + "/" + sub);
    const std::string examples = std::string(CORVANE_SOURCE_DIR) + "/examples/";
    for (const char *f : {"xband.cfg", "xband.cfp"})
      fs::copy_file(examples + f, folder + "/cfg/" + f, fs::copy_options::overwrite_existing);
    for (const char *f : {"fieldsweep.exp", "echo.exp"})
      fs::copy_file(examples + f, folder + "/tpl/" + f, fs::copy_options::overwrite_existing);
    // Whatever a handler would write relative to the working folder stays inside too.
    if (chdir(folder.c_str()) != 0)
      std::abort();
    server = std::make_unique<SServer>(nullptr, folder + "/data", 1);
    server->ConfigFolder = folder + "/cfg";
    server->TemplateFolder = folder + "/tpl";
    server->DataFolder = folder + "/data";
    server->PatternFolder = folder + "/ptn";
    server->Console.SleepFunction = [](uint32_t) {};
    client.ClientId = 1;
    client.AccessLevel = 3;
    STCPIPSerialBlock load(tcpLoadCFGCFPfile);
    load.Pack({SSerialBlock(0, int32_t(0)), SSerialBlock(1, "xband.cfg")});
    load.Finalize();
    server->ProcessBlock(load, &client);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16)
    return 0;
  static SDispatchBench bench;
  std::size_t pos = 0;
  for (int frames = 0; frames < 16 && pos + 4 <= size; ++frames) {
    const int32_t type = data[pos];
    const int32_t tag = data[pos + 1];
    std::size_t length = std::size_t(data[pos + 2]) | std::size_t(data[pos + 3]) << 8;
    pos += 4;
    if (length > size - pos)
      length = size - pos;
    SDataBlock block(type);
    block.Payload.assign(reinterpret_cast<const char *>(data + pos), length);
    block.RequestTag = tag;
    block.BuildHeader();
    pos += length;
    if (type == tcpDaemonState)
      continue;
    try {
      bench.server->ProcessBlock(block, &bench.client);
    } catch (const std::exception &) {
      // The connection reader logs these and goes on; so does the engine here.
    }
  }
  if (bench.server->Spectrometer->SSpecImage::GetDeviceCount() < 1)
    __builtin_trap();
  return 0;
}
