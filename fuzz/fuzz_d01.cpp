// links: corvane_model corvane_streams corvane_core
// A ".d01" file loaded into three streams of fixed shapes: any bytes either load completely or
// are refused with a status, and a refused file leaves every stream without loaded data.
#include "streams/DataStream.h"
#include "experiment/ExperimentLoad.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const uint32_t shapes[3][5] = {{1, 16, 1, 1, 1}, {2, 4, 3, 1, 1}, {3, 2, 2, 2, 1}};
  std::vector<std::unique_ptr<SDataStream>> own;
  std::vector<SDataStream *> streams;
  for (const auto &sh : shapes) {
    SDataHeader h;
    h.rank = sh[0];
    h.dims = {sh[1], sh[2], sh[3], sh[4]};
    h.total = sh[1] * sh[2] * sh[3] * sh[4];
    own.push_back(std::make_unique<SDataStream>());
    own.back()->AssignHeader(h);
    own.back()->SetLayout(h.total, SDataStream::kFloat);
    own.back()->AllocateMemory(true);
    streams.push_back(own.back().get());
  }
  std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
  const expload::SD01Status status = expload::LoadD01(in, streams);
  if (status == expload::SD01Status::Loaded) {
    // A loaded file must have held every announced value.
    if (size < 8 + 3 * 24 + 4 * (16 + 12 + 8))
      std::abort();
  } else {
    for (const auto *s : streams)
      if (s->dataValid)
        std::abort();
  }
  return 0;
}
