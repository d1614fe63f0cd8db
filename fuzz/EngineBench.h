// The engine's spectrometer of the fuzz targets: the bench configuration with its pulse
// configuration, loaded from copies in the private folder, its changes cleared.
#pragma once
#include "devices/Spectrometer.h"
#include "fuzz/FuzzSupport.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fuzz_support {

inline std::string ReadSourceFile(const std::string &relative) {
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The private folder, holding bench.cfg and bench.cfp.
inline const std::string &BenchFolder() {
  static const std::string folder = [] {
    const std::string &f = Folder();
    const std::string cfg = ReadSourceFile("fuzz/corpus/fuzz_spectrometer/bench.cfg");
    const std::string cfp = ReadSourceFile("tests/ppl/fixtures/bench.cfp");
    WriteFile(f + "/bench.cfg", cfg.data(), cfg.size());
    WriteFile(f + "/bench.cfp", cfp.data(), cfp.size());
    return f;
  }();
  return folder;
}

inline void LoadBench(SSpectrometer &s) {
  s.LoadConfiguration(BenchFolder(), std::string(CORVANE_SOURCE_DIR) + "/tests/ppl/fixtures/patterns",
                      "bench.cfg");
  s.ClearChanged();
}

inline std::unique_ptr<SSpectrometer> LoadBench() {
  auto s = std::make_unique<SSpectrometer>();
  LoadBench(*s);
  return s;
}

// The changed items the spectrometer would send a client now.
inline std::string ChangedItems(SSpectrometer &s) {
  STCPIPSerialBlock m(tcpSetParsCFG);
  s.WriteToBlock(m, true);
  return m.Data;
}

} // namespace fuzz_support
