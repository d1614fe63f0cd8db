// TDMS 2.0 byte encoders and the in-place assembly of a segment.
#include "storage/TdmsWriter.h"

#include "core/ByteCoding.h"

#include <ostream>

std::string TdmsLeadIn(int32_t toc, int32_t version, int64_t nextSegment, int64_t rawData) {
  std::string b = "TDSm";
  b += TdmsInt32(toc);
  b += TdmsInt32(version);
  b += TdmsUInt64(static_cast<uint64_t>(nextSegment));
  b += TdmsUInt64(static_cast<uint64_t>(rawData));
  return b;
}

std::string TdmsRawDataIndex(int32_t indexLength, int32_t type, int32_t dimension, int64_t count) {
  if (indexLength == -1)
    return std::string(4, '\xFF');
  std::string b = TdmsInt32(indexLength);
  b += TdmsInt32(type);
  b += TdmsInt32(dimension);
  b += TdmsUInt64(static_cast<uint64_t>(count));
  return b;
}

std::string TdmsString(const std::string &text) {
  std::string b = TdmsUInt32(static_cast<uint32_t>(text.size()));
  b += text;
  return b;
}

std::string TdmsUInt32(uint32_t value) {
  char b[4];
  corvane::PutU32(b, value);
  return std::string(b, 4);
}

std::string TdmsInt32(int32_t value) { return TdmsUInt32(static_cast<uint32_t>(value)); }

std::string TdmsUInt64(uint64_t value) {
  char b[8];
  corvane::PutU64(b, value);
  return std::string(b, 8);
}

std::string TdmsDouble(double value) {
  char b[8];
  corvane::PutDouble(b, value);
  return std::string(b, 8);
}

std::string TdmsObjectHeader(const std::string &path, uint32_t propertyCount) {
  return TdmsString(path) + TdmsRawDataIndex(-1, 0, 0, 0) + TdmsUInt32(propertyCount);
}

std::string TdmsStringProperty(const std::string &name, const std::string &value) {
  return TdmsString(name) + TdmsUInt32(tdms::kTypeString) + TdmsString(value);
}

std::string TdmsInt32Property(const std::string &name, int32_t value) {
  return TdmsString(name) + TdmsUInt32(tdms::kTypeI32) + TdmsInt32(value);
}

std::string TdmsUInt32Property(const std::string &name, uint32_t value) {
  return TdmsString(name) + TdmsUInt32(tdms::kTypeU32) + TdmsUInt32(value);
}

std::string TdmsDoubleProperty(const std::string &name, double value) {
  return TdmsString(name) + TdmsUInt32(tdms::kTypeDouble) + TdmsDouble(value);
}

std::string TdmsTimeProperty(const std::string &name, std::tm &localTime) {
  const std::time_t t = std::mktime(&localTime);
  return TdmsTimeStampProperty(name, static_cast<int64_t>(t) + tdms::kEpochOffset);
}

std::string TdmsTimeStampProperty(const std::string &name, int64_t secondsSince1904) {
  return TdmsString(name) + TdmsUInt32(tdms::kTypeTimeStamp) + TdmsUInt64(0) +
         TdmsUInt64(static_cast<uint64_t>(secondsSince1904));
}

std::string TdmsQuotedName(const std::string &name) {
  std::string q = "'";
  for (char c : name) {
    q += c;
    if (c == '\'')
      q += '\'';
  }
  q += '\'';
  return q;
}

std::string TdmsGroupPath(const std::string &group) {
  std::string path = "/";
  path += TdmsQuotedName(group);
  return path;
}

std::string TdmsChannelPath(const std::string &group, const std::string &channel) {
  return TdmsGroupPath(group) + "/" + TdmsQuotedName(channel);
}

// ---- STdmsSegment ----

namespace {
int64_t Position(std::ostream &out) {
  const auto p = out.tellp();
  return p == std::ostream::pos_type(-1) ? -1 : static_cast<int64_t>(p);
}
} // namespace

STdmsSegment::STdmsSegment(std::ostream &out, int32_t toc) : out_(out) {
  start_ = Position(out_);
  const std::string lead = TdmsLeadIn(toc, tdms::kVersion, 0, 0);
  out_.write(lead.data(), std::streamsize(lead.size()));
}

void STdmsSegment::EndMetaData() { metaEnd_ = Position(out_); }

bool STdmsSegment::Finish() {
  const int64_t end = Position(out_);
  if (!out_ || end < 0 || start_ < 0)
    return false;
  const int64_t meta = metaEnd_ >= 0 ? metaEnd_ : end;
  const std::string offsets = TdmsUInt64(uint64_t(end - start_ - tdms::kLeadInSize)) +
                              TdmsUInt64(uint64_t(meta - start_ - tdms::kLeadInSize));
  out_.seekp(start_ + 12);
  out_.write(offsets.data(), std::streamsize(offsets.size()));
  out_.seekp(end);
  return static_cast<bool>(out_);
}
