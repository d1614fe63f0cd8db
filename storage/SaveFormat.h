// The save-format record: which files a save writes (format codes), the writers' options and
// the file extensions.
#pragma once
#include <cstdint>
#include <string>

// Format codes (bits of `flags` and `queueFormats`).
constexpr uint32_t sfHeader = 1;
constexpr uint32_t sfBinary = 2;
constexpr uint32_t sfStreamed = 4;
constexpr uint32_t sfTdms = 8;
constexpr uint32_t sfAscii = 16;
constexpr uint32_t sfMat = 32;
constexpr uint32_t sfFormatMask = 0x3F;
// Option bits of `flags`.
constexpr uint32_t sfStreamOptions = 0x00F00000; // streaming during a scan, set by the run loop
constexpr uint32_t sfDoubles = 0x01000000;       // binary values as 8-byte doubles
constexpr uint32_t sfNormalized = 0x10000000;    // values divided by the accumulated scans

class SSaveFormat {
public:
  uint32_t flags = 0;
  // Files handed to the buffered save stream for an automatic save (bits as in `flags`).
  int32_t queueFormats = 0;
  std::string demon;
  int32_t asciiOptions = 0;
  std::string asciiExtension = "dat";
  char separator = ' ';
  std::string headerExtension = "exp";
  std::string binaryExtension = "d01";
  std::string templateExtension = "tpl";
  std::string tdmsExtension = "tdms";

  SSaveFormat() { SetDefaults(); }
  void SetDefaults() {
    asciiExtension = "dat";
    headerExtension = "exp";
    binaryExtension = "d01";
    templateExtension = "tpl";
    tdmsExtension = "tdms";
    flags = 0;
    queueFormats = 0;
  }
};
