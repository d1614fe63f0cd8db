#include "streams/StreamBuffer.h"

#include "core/CVException.h"

#include <cstdlib>

SStreamBuffer::SStreamBuffer(const SFileID &file, const std::string &streamName, int32_t serial,
                             double dwell, uint32_t flagWord)
    : SFileID(file), name(streamName), serialIndex(serial), dwellTime(dwell), flags(flagWord) {}

SStreamBuffer::SStreamBuffer(int32_t stageTag, int32_t serial, double dwell, uint32_t flagWord)
    : serialIndex(serial), dwellTime(dwell), flags(flagWord), tag(stageTag) {}

SStreamBuffer::SStreamBuffer(int32_t byteCount) { Allocate(byteCount); }

void SStreamBuffer::Allocate(int32_t byteCount) {
  Release();
  if (byteCount < 0)
    throw CVException("SStreamBuffer: negative block size.");
  // malloc(0) may return null; keep one byte so a zero-length block still counts as present.
  data = static_cast<char *>(std::malloc(byteCount > 0 ? static_cast<std::size_t>(byteCount) : 1));
  if (!data)
    throw CVException("SStreamBuffer: Memory allocation failure.");
  size = byteCount;
}

void SStreamBuffer::Release() {
  std::free(data);
  data = nullptr;
  size = 0;
}
