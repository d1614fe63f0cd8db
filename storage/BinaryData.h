// The binary data file (".d01"): the values of every data stream, described by the header.
//
//   offset    size     field
//   0         4        int32 N, the number of streams
//   4         4        int32 float flag: 1 values are 4-byte floats, 0 8-byte doubles
//   8         24 N     per stream: uint32 rank, uint32 dims[4] (1 where unused), uint32 total
//   8 + 24 N  rest     the values of stream 0, then stream 1, ... (little-endian IEEE 754)
#pragma once
#include <cstdint>
#include <iosfwd>

class SExperiment;
class SSaveFormat;

constexpr uint32_t kD01ShapeRecordBytes = 24;

// Writes the whole file. False when the output failed or a stream's values could not be
// written (no data, or over the size limit with sizeLimit set): the file would not match its
// shape records, and every later stream would be read shifted.
bool WriteBinaryData(SExperiment &e, std::ostream &out, const SSaveFormat &format, bool sizeLimit);
