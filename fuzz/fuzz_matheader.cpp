// links: corvane_streams corvane_core
// A ".mat" experiment header as a user hands it to the loader: the harness writes the input as
// the file and reads it through the MAT-file store the way the header loader does (each section
// a structure, each key one of its fields, the program a character variable): texts, token
// lists, section lines and key tests, for the sections and keys the loader knows and for names
// that are not there. The library sizes a structure's field table from the file's
// dimensions before it reads a field, so a small file can ask for gigabytes: here an allocation
// beyond 64 MB fails (as a large one does on a machine without that much memory) instead of
// ending the run or zeroing gigabytes, and the store must cope with what the library returns.
#include "fuzz/FuzzSupport.h"
#include "streams/MatioWrapper.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>


extern "C" const char *__asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=64";
}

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
  // Every call reads the section's variable again: the typed reads parse the same text that
  // ReadString gives (fuzz_unitvalue and fuzz_ini cover those parsers), so one text read and
  // one key test per name, and the token list of one key, reach everything the store does.
  for (const auto &r : reads) {
    (void)store.ReadString(r.section, r.key, "+");
    (void)store.ValueExists(r.section, r.key);
  }
  std::vector<std::string> tokens;
  store.ReadTokens("sweep", "transient", "", 4, ",", "", tokens);
  std::vector<std::string> lines;
  store.ReadSectionLines("program", lines);
  store.ReadSectionLines("general", lines);
  return 0;
}
