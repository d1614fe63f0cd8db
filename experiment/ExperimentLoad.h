// Reading an experiment's binary ".d01" data into the streams rebuilt from its header.
//
// Layout (little-endian):
//   0        int32 N, the number of streams
//   4        int32 float flag: 1 values are 4-byte floats, 0 8-byte doubles
//   8        N shape records of 24 bytes: rank, dims[4], total (int32 each)
//   8 + 24N  the values of stream 0, then stream 1, ...
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class SDataStream;

namespace expload {

enum class SD01Status {
  Loaded,
  Missing,   // the file cannot be opened
  Mismatch,  // stream count, float flag or a shape record differs from the streams
  Truncated, // the file holds fewer values than its shape records announce
  ReadError, // a stream could not take its values (no memory allocated, read failure)
};

constexpr int32_t kD01ShapeRecordSize = 24;

// Checks count, float flag, every shape record and the file length before any sample is read,
// then reads each stream's values. `in` is positioned at the start of the file.
SD01Status LoadD01(std::istream &in, const std::vector<SDataStream *> &streams);
SD01Status LoadD01File(const std::string &path, const std::vector<SDataStream *> &streams);

// The load warning for a status other than Loaded.
const char *D01Warning(SD01Status status);

} // namespace expload
