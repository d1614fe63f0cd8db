// TDMS 2.0 byte encoders: each returns the bytes of one piece of a TDMS segment (little-endian),
// the object-path helpers, and the assembly of one segment in a seekable output.
//
// Pieces:
//   lead-in           "TDSm", u32 table of contents, u32 version 4713, u64 next-segment offset,
//                     u64 raw-data offset (both counted from the end of the 28-byte lead-in)
//   string            u32 byte length, the bytes (no terminator)
//   object            string path, raw-data index, u32 property count, the properties
//   raw-data index    FF FF FF FF (no raw data in this segment), or u32 20, u32 data type,
//                     u32 dimension 1, u64 value count
//   property          string name, u32 data type, the value
#pragma once
#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <string>

namespace tdms {
constexpr int32_t kVersion = 4713;
constexpr int32_t kLeadInSize = 28;
// Table-of-contents masks.
constexpr int32_t kTocMetaNewList = 6; // meta data, new object list
constexpr int32_t kTocMetaRaw = 10;    // meta data, raw data
constexpr int32_t kTocAll = 14;        // meta data, new object list, raw data
// Data types.
constexpr uint32_t kTypeI32 = 0x03;
constexpr uint32_t kTypeU32 = 0x07;
constexpr uint32_t kTypeSingle = 0x09;
constexpr uint32_t kTypeDouble = 0x0A;
constexpr uint32_t kTypeString = 0x20;
constexpr uint32_t kTypeTimeStamp = 0x44;
// Seconds from 1904-01-01 (the time-stamp epoch) to 1970-01-01.
constexpr int64_t kEpochOffset = 2082844800;
} // namespace tdms

std::string TdmsLeadIn(int32_t toc, int32_t version, int64_t nextSegment, int64_t rawData);
// Index length -1 gives the 4 bytes FF FF FF FF, whatever the other arguments.
std::string TdmsRawDataIndex(int32_t indexLength, int32_t type, int32_t dimension, int64_t count);
std::string TdmsString(const std::string &text);
std::string TdmsUInt32(uint32_t value);
std::string TdmsInt32(int32_t value);
std::string TdmsUInt64(uint64_t value);
std::string TdmsDouble(double value);

// Path, FF FF FF FF, property count: an object without raw data in its segment.
std::string TdmsObjectHeader(const std::string &path, uint32_t propertyCount);
// String name, uint32 0x20, string value (strings are a uint32 length and the bytes).
std::string TdmsStringProperty(const std::string &name, const std::string &value);
// String name, uint32 0x03, the 4 value bytes.
std::string TdmsInt32Property(const std::string &name, int32_t value);
std::string TdmsUInt32Property(const std::string &name, uint32_t value);
std::string TdmsDoubleProperty(const std::string &name, double value);
// The broken-down local time through mktime (which normalises it in place), whole seconds,
// fraction 0. A time mktime refuses gives its -1, one second before 1970.
std::string TdmsTimeProperty(const std::string &name, std::tm &localTime);
// A time stamp given as whole seconds since 1904-01-01 00:00:00 UTC, fraction 0.
std::string TdmsTimeStampProperty(const std::string &name, int64_t secondsSince1904);

// Object paths. A name goes between apostrophes, an apostrophe inside it doubled; every TDMS
// writer builds its paths here.
std::string TdmsQuotedName(const std::string &name);
// "/'group'"
std::string TdmsGroupPath(const std::string &group);
// "/'group'/'channel'"
std::string TdmsChannelPath(const std::string &group, const std::string &channel);

// One segment written in place: the lead-in goes out with placeholder offsets when the segment
// starts, and is patched when it is finished. Positions are 64-bit, so files beyond 4 GiB keep
// valid offsets. An output that reports no position (-1) counts from 0 and cannot be patched.
class STdmsSegment {
public:
  STdmsSegment(std::ostream &out, int32_t toc);
  STdmsSegment(const STdmsSegment &) = delete;
  STdmsSegment &operator=(const STdmsSegment &) = delete;
  // The meta data ends here (before the raw data); without a call the segment has no raw data.
  void EndMetaData();
  // Patches both offsets and returns to the end; false when the output failed.
  bool Finish();

private:
  std::ostream &out_;
  int64_t start_ = 0;
  int64_t metaEnd_ = -1;
};
