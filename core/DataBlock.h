// The protocol message frame: the 22-byte header, the payload and the in-memory routing fields,
// and STCPIPSerialBlock, the message whose payload is an item list.
//
// Header (integers little-endian int32):
//   0 'B'  1 'E'  2 message type  6 error code  10 payload length  14 window handle  18 request tag
#pragma once
#include "core/MessageIds.h"
#include "core/SerialBlock.h"

#include <cstdint>
#include <string>

class SCommunicationInterface;

constexpr int DATABLOCK_HEADER_SIZE = 22;
// Largest payload a received header may announce; a longer one is refused before anything is
// allocated and the connection is to be closed.
constexpr uint32_t kMaxPayloadLength = 256u * 1024u * 1024u;

class SDataBlock {
public:
  explicit SDataBlock(int32_t messageType = tcpUndefined);
  virtual ~SDataBlock() = default;
  SDataBlock(const SDataBlock &) = default;
  SDataBlock &operator=(const SDataBlock &) = default;

  int32_t MessageType = tcpUndefined;
  char Header[DATABLOCK_HEADER_SIZE] = {};
  std::string Payload;
  int32_t RequestTag = 0;
  int32_t ErrorCode = 0;
  int32_t TargetClientId = -1; // engine-side connection the message is for; -1 routes by mask
  int32_t Handle = 0;          // GUI window a request came from; replies carry it back
  SCommunicationInterface *TargetInterface = nullptr; // in-process receiver
  SCommunicationInterface *SenderInterface = nullptr; // in-process sender
  int32_t SubscriptionMask = -1;

  std::size_t GetDataSize() const { return Payload.size(); }
  void BuildHeader();
  // False when fewer than 22 bytes came, the marker is not "BE", or the payload length is
  // negative or above maxPayload (then nothing is allocated). Otherwise stores type, error code,
  // handle and request tag, sizes the payload to the length field and returns whether the
  // type is 0..42.
  bool ParseHeader(const char *bytes, int count, uint32_t maxPayload = kMaxPayloadLength);
  // The same parse as text for the log.
  std::string ParseHeaderReport(const char *bytes, int count,
                                uint32_t maxPayload = kMaxPayloadLength);
  static void CopyReplyFields(SDataBlock &to, const SDataBlock &from);
  void SetRequestTag(int32_t tag);
  std::string Describe() const;
};

class STCPIPSerialBlock : public SSerialBlock, public SDataBlock {
public:
  explicit STCPIPSerialBlock(int32_t messageType);
  // A received block: reply fields copied, the received payload becomes the item payload.
  explicit STCPIPSerialBlock(const SDataBlock &received);
  STCPIPSerialBlock(int32_t messageType, int32_t tag, const std::string &text);
  STCPIPSerialBlock(int32_t messageType, int32_t tag, const char *text);
  STCPIPSerialBlock(int32_t messageType, int32_t tag, int32_t value);
  STCPIPSerialBlock(int32_t messageType, int32_t tag, double value);
  STCPIPSerialBlock(int32_t messageType, int32_t tag, long double value);
  STCPIPSerialBlock(int32_t messageType, int32_t tag1, int32_t value, int32_t tag2,
                    const std::string &text);
  STCPIPSerialBlock(int32_t messageType, int32_t tag1, const std::string &text1, int32_t tag2,
                    const std::string &text2);
  // The bare 4 bytes of one integer, no item list.
  STCPIPSerialBlock(int32_t messageType, int32_t rawValue);
  ~STCPIPSerialBlock() override = default;

  // Copy the item payload into the frame payload and rebuild the header.
  void Finalize();
  void SetTarget(int32_t connectionId);
  // Move raw bytes (a file, a plot-trace stream) into the frame payload and rebuild the header.
  void SetRawPayload(std::string &&bytes);
  void SetRawPayload(const std::string &bytes) { SetRawPayload(std::string(bytes)); }
};
