// Checks on a received 22-byte frame header that allocate nothing, the header's log report, the
// handshake's answer and the cleaning of client-chosen text for log lines.
#pragma once
#include "core/DataBlock.h"

#include <cstdint>
#include <string>

// What a received header announces, read without touching a payload buffer.
struct SFrameHead {
  bool Marker = false; // "BE"
  int32_t Type = 0;
  int32_t Length = 0;

  explicit SFrameHead(const char *head);
  bool TypeKnown() const { return Type >= tcpUndefined && Type <= tcpLastMessage; }
  bool LengthFits(uint32_t maxPayload) const { return Length >= 0 && uint32_t(Length) <= maxPayload; }
  bool Acceptable(uint32_t maxPayload) const { return Marker && TypeKnown() && LengthFits(maxPayload); }
};

// The header's report for the log: the parse text of the header alone (no payload bytes, so a
// long announced payload costs nothing), then the announced length.
std::string HeaderReport(const char *head, uint32_t maxPayload = kMaxPayloadLength);

// The answer to the engine's challenge. It only shows that the peer speaks this protocol: the
// function is public (README) and is no secret, so the handshake is not authentication.
//   x = challenge XOR 0x5A3C96E1; x = x rotated left by 7 bits; answer = x * 0x9E3779B1
// all on unsigned 32 bits, the result taken as a signed 32-bit integer.
int32_t ValidationAnswer(int32_t challenge);

// Text a client chose, fit for one log line: every control character becomes '?'.
std::string LogSafeText(const std::string &text);
