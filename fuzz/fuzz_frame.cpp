// links: corvane_core
// Received bytes: a frame header, then its payload unpacked as nested item lists.
#include "core/DataBlock.h"
#include "core/MailBox.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

static void Walk(SSerialBlock &b, int depth) {
  if (depth > 4)
    return;
  std::vector<SSerialBlock> items;
  b.Unpack(items);
  for (auto &it : items)
    Walk(it, depth + 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The header sizes the payload it announces: a limit of the fuzzer's longest input keeps a
  // run from zeroing a megabyte for each input while every length check is still taken.
  constexpr uint32_t kMaxPayload = 1 << 16;
  const char *p = reinterpret_cast<const char *>(data);
  SDataBlock block;
  // The report writes the payload it sized in hex: a small limit keeps that text short and still
  // takes the out-of-range branch.
  (void)block.ParseHeaderReport(p, static_cast<int>(size), 256);
  if (size >= DATABLOCK_HEADER_SIZE && block.ParseHeader(p, DATABLOCK_HEADER_SIZE, kMaxPayload)) {
    std::size_t n = std::min(block.Payload.size(), size - DATABLOCK_HEADER_SIZE);
    block.Payload.assign(p + DATABLOCK_HEADER_SIZE, n);
    STCPIPSerialBlock msg(block);
    Walk(msg, 0);
    std::vector<std::string> strings;
    DeserializeStringList(msg, strings);
    std::vector<double> doubles;
    DeserializeDoubleVector(msg, doubles, true);
    SMessage m;
    DeserializeMessage(m, msg);
  }
  return 0;
}
