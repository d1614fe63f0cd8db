#include "core/DataBlock.h"

#include "core/ByteCoding.h"
#include "core/HexText.h"

#include <cstdio>
#include <cstring>

using namespace corvane;

SDataBlock::SDataBlock(int32_t messageType) : MessageType(messageType) {
  Header[0] = 'B';
  Header[1] = 'E';
}

void SDataBlock::BuildHeader() {
  Header[0] = 'B';
  Header[1] = 'E';
  PutI32(Header + 2, MessageType);
  PutI32(Header + 6, ErrorCode);
  PutI32(Header + 10, static_cast<int32_t>(Payload.size()));
  PutI32(Header + 14, Handle);
  PutI32(Header + 18, RequestTag);
}

bool SDataBlock::ParseHeader(const char *bytes, int count, uint32_t maxPayload) {
  if (!bytes || count < DATABLOCK_HEADER_SIZE)
    return false;
  if (bytes[0] != 'B' || bytes[1] != 'E')
    return false;
  int32_t length = GetI32(bytes + 10);
  if (length < 0 || static_cast<uint32_t>(length) > maxPayload)
    return false;
  MessageType = GetI32(bytes + 2);
  ErrorCode = GetI32(bytes + 6);
  Handle = GetI32(bytes + 14);
  RequestTag = GetI32(bytes + 18);
  std::memcpy(Header, bytes, DATABLOCK_HEADER_SIZE);
  Payload.assign(static_cast<std::size_t>(length), '\0');
  return MessageType >= tcpUndefined && MessageType <= tcpLastMessage;
}

std::string SDataBlock::ParseHeaderReport(const char *bytes, int count, uint32_t maxPayload) {
  if (!bytes || count < DATABLOCK_HEADER_SIZE)
    return "_n < DATABLOCK_HEADER_SIZE";
  if (bytes[0] != 'B' || bytes[1] != 'E')
    return "HEADER ID IS MISSING";
  int32_t length = GetI32(bytes + 10);
  if (length < 0 || static_cast<uint32_t>(length) > maxPayload) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "PAYLOAD LENGTH %d OUT OF RANGE 0..%u", length, maxPayload);
    return buf;
  }
  bool ok = ParseHeader(bytes, count, maxPayload);
  std::string text = Describe();
  if (!ok)
    text += " ID < tcpUndefined || ID >tcpLastMessage";
  return text;
}

void SDataBlock::CopyReplyFields(SDataBlock &to, const SDataBlock &from) {
  to.MessageType = from.MessageType;
  to.Handle = from.Handle;
  to.RequestTag = from.RequestTag;
}

void SDataBlock::SetRequestTag(int32_t tag) {
  RequestTag = tag;
  PutI32(Header + 18, tag);
}

std::string SDataBlock::Describe() const {
  char tail[160];
  std::string s = "ID = ";
  s += MessageTypeName(MessageType);
  s += '(';
  s += std::to_string(MessageType);
  s += ')';
  s += " Buffer ";
  s += BytesToHex(Payload);
  s += '(';
  s += std::to_string(Payload.size());
  s += ')';
  std::snprintf(tail, sizeof tail, " Handle = 0x%x Thread = 0x%x ErrorCode = 0x%x",
                static_cast<unsigned>(Handle), static_cast<unsigned>(TargetClientId),
                static_cast<unsigned>(ErrorCode));
  s += tail;
  return s;
}

// ---- STCPIPSerialBlock ----

STCPIPSerialBlock::STCPIPSerialBlock(int32_t messageType)
    : SSerialBlock(0), SDataBlock(messageType) {
  BuildHeader();
}

STCPIPSerialBlock::STCPIPSerialBlock(const SDataBlock &received)
    : SSerialBlock(0), SDataBlock(tcpUndefined) {
  CopyReplyFields(*this, received);
  Data = received.Payload;
  Payload = received.Payload;
  BuildHeader();
}

STCPIPSerialBlock::STCPIPSerialBlock(int32_t messageType, int32_t tag, const std::string &text)
    : SSerialBlock(0), SDataBlock(messageType) {
  PackOne(SSerialBlock(tag, text));
  Finalize();
}

STCPIPSerialBlock::STCPIPSerialBlock(int32_t messageType, int32_t tag, const char *text)
    : STCPIPSerialBlock(messageType, tag, std::string(text ? text : "")) {}

STCPIPSerialBlock::STCPIPSerialBlock(int32_t messageType, int32_t tag, int32_t value)
    : SSerialBlock(0), SDataBlock(messageType) {
  PackOne(SSerialBlock(tag, value));
  Finalize();
}

STCPIPSerialBlock::STCPIPSerialBlock(int32_t messageType, int32_t tag, double value)
    : SSerialBlock(0), SDataBlock(messageType) {
  PackOne(SSerialBlock(tag, value));
  Finalize();
}

STCPIPSerialBlock::STCPIPSerialBlock(int32_t messageType, int32_t tag, long double value)
    : SSerialBlock(0), SDataBlock(messageType) {
  PackOne(SSerialBlock(tag, value));
  Finalize();
}

STCPIPSerialBlock::STCPIPSerialBlock(int32_t messageType, int32_t tag1, int32_t value,
                                     int32_t tag2, const std::string &text)
    : SSerialBlock(0), SDataBlock(messageType) {
  Pack({SSerialBlock(tag1, value), SSerialBlock(tag2, text)});
  Finalize();
}

STCPIPSerialBlock::STCPIPSerialBlock(int32_t messageType, int32_t tag1, const std::string &text1,
                                     int32_t tag2, const std::string &text2)
    : SSerialBlock(0), SDataBlock(messageType) {
  Pack({SSerialBlock(tag1, text1), SSerialBlock(tag2, text2)});
  Finalize();
}

STCPIPSerialBlock::STCPIPSerialBlock(int32_t messageType, int32_t rawValue)
    : SSerialBlock(0), SDataBlock(messageType) {
  std::string raw(4, '\0');
  PutI32(raw.data(), rawValue);
  SetRawPayload(std::move(raw));
}

void STCPIPSerialBlock::Finalize() {
  Payload = Data;
  BuildHeader();
}

void STCPIPSerialBlock::SetTarget(int32_t connectionId) {
  TargetClientId = connectionId;
  Finalize();
}

void STCPIPSerialBlock::SetRawPayload(std::string &&bytes) {
  Payload = std::move(bytes);
  BuildHeader();
}
