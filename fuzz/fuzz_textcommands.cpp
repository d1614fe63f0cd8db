// links: corvane_model corvane_console corvane_core corvane_platform
// Console text commands with random paths and arguments: every line of the input is a command,
// "path|argument|argument...", sent to a populated spectrometer image (its devices and their
// properties) and to the bench pulse configuration (its commands, patterns and virtual
// channels). Arguments as fuzz/TextCommandLine.h reads them.
#include "fuzz/TextCommandLine.h"
#include "model/SpecImage.h"
#include "ppl/PulseConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using consoleparserspc::CNFunctionArguments;

// Loaded once; every input works on a copy.
const SPulseConfig &Bench() {
  static const SPulseConfig config = [] {
    SPulseConfig c;
    const std::string fixtures = CORVANE_SOURCE_DIR "/tests/ppl/fixtures";
    c.Load(fixtures, fixtures + "/patterns", "bench.cfp");
    return c;
  }();
  return config;
}

std::unique_ptr<SPropImage> Property(const char *name, int kind) {
  auto p = std::make_unique<SPropImage>();
  p->Name = name;
  p->AccessFlags = SPropImage::afRead | SPropImage::afWrite;
  if (kind == 0) {
    p->Unit = "G";
    p->SetRange(0, 10, true);
    p->SetCurrentLimits(1, 9);
    p->SetValue(2);
  } else if (kind == 1) {
    for (const char *t : {"off", "low", "high"})
      p->AddListItem(t, "");
  } else {
    p->TypeFlags = SPropImage::tfConversion | SPropImage::tfLinear;
    p->SetLinearConversion(1000, 2);
  }
  return p;
}

void FillImage(SSpecImage &spec) {
  const char *devices[] = {"Magnet", "Bridge"};
  for (const char *name : devices) {
    auto d = spec.NewDevice("", "", 0);
    d->Name = name;
    d->Properties.push_back(Property("Field", 0));
    d->Properties.push_back(Property("Mode", 1));
    d->Properties.push_back(Property("Scaled", 2));
    spec.Devices.push_back(std::move(d));
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096)
    return 0;
  SSpecImage spec;
  FillImage(spec);
  SPulseConfig config = Bench();
  std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
  std::string line;
  for (int n = 0; n < 32 && std::getline(in, line); ++n) {
    CNFunctionArguments args;
    const std::string path = fuzz_support::SplitCommand(line, args);
    std::ostringstream out;
    CNFunctionArguments copy = args;
    (void)spec.DoTextCommand(path, copy, out);
    copy = args;
    (void)config.DoCommand(path, copy, out);
  }
  STCPIPSerialBlock msg(tcpSetParsCFG);
  spec.WriteToBlock(msg, true);
  SSerialBlock block(0);
  config.WriteSerialBlock(block, true);
  return 0;
}
