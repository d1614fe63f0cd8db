// links: corvane_streams corvane_core
// A ".mat" experiment header as a user hands it to the loader: the harness writes the input as
// the file and reads it through the MAT-file store the way the header loader does (each section
// a structure, each key one of its fields, the program a character variable): texts, numbers,
// token lists, section lines and key tests, for the sections and keys the loader knows and for
// names that are not there.
#include "fuzz/FuzzSupport.h"
#include "streams/MatioWrapper.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536)
    return 0;
  const std::string path = fuzz_support::Folder() + "/h.mat";
  fuzz_support::WriteFile(path, data, size);
  SMatioWrapper store(path, SMatioWrapper::Mode::ReadOnly);
  if (!store.IsOpen())
    return 0;
  static const struct {
    const char *section, *key;
  } reads[] = {{"general", "version"}, {"general", "name"},      {"general", "normalized"},
               {"sweep", "transient"}, {"sweep", "sweep0"},      {"sweep", "schemes"},
               {"acquisition", "a"},   {"parameters", "B0"},     {"streams", "names"},
               {"streams", "dwelltime"}, {"pack", "PackAxis"},   {"warmup", "WarmUpTime"},
               {"sample_info", "f0"},  {"missing", "key"},       {"general", "missing"}};
  for (const auto &r : reads) {
    (void)store.ReadString(r.section, r.key, "+");
    (void)store.ReadInteger(r.section, r.key, 7);
    (void)store.ReadFloat(r.section, r.key, "s", 0.5);
    (void)store.ReadBool(r.section, r.key, true);
    (void)store.ValueExists(r.section, r.key);
    std::vector<std::string> tokens;
    store.ReadTokens(r.section, r.key, "", 4, ",", "", tokens);
  }
  std::vector<std::string> lines;
  store.ReadSectionLines("program", lines);
  store.ReadSectionLines("general", lines);
  return 0;
}
