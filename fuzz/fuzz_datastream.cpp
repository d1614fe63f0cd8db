// links: corvane_engine
// A stream's transfer items as a client sends them, and the values of a ".d01" payload.
#include "core/MailBox.h"
#include "engine/DataStream.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  static SDataStream stream;
  SSerialBlock block(0, bytes);
  stream.ClearChanged();
  (void)stream.Read(block);

  SDataStream target;
  target.total = 64;
  target.SetElementType(size % 2 ? SDataStream::kInt32 : SDataStream::kFloat);
  target.AllocateMemory(false);
  std::istringstream in(bytes);
  (void)target.ReadData(in, size % 3 == 0);
  return 0;
}
