#include "net/Frame.h"

#include "core/ByteCoding.h"

#include <cstring>

SFrameHead::SFrameHead(const char *head)
    : Marker(head[0] == 'B' && head[1] == 'E'), Type(corvane::GetI32(head + 2)),
      Length(corvane::GetI32(head + 10)) {}

std::string HeaderReport(const char *head, uint32_t maxPayload) {
  const SFrameHead h(head);
  SDataBlock scratch;
  if (!h.Marker || !h.LengthFits(maxPayload))
    return scratch.ParseHeaderReport(head, DATABLOCK_HEADER_SIZE, maxPayload);
  char copy[DATABLOCK_HEADER_SIZE];
  std::memcpy(copy, head, sizeof copy);
  corvane::PutI32(copy + 10, 0);
  return scratch.ParseHeaderReport(copy, DATABLOCK_HEADER_SIZE, maxPayload) + " Length = " +
         std::to_string(h.Length);
}

int32_t ValidationAnswer(int32_t challenge) {
  uint32_t x = uint32_t(challenge) ^ 0x5A3C96E1u;
  x = (x << 7) | (x >> 25);
  x *= 0x9E3779B1u;
  return int32_t(x);
}

std::string LogSafeText(const std::string &text) {
  std::string out = text;
  for (char &c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      c = '?';
  return out;
}
