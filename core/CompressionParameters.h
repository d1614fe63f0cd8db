// The header record of one plot-trace stream: the writer takes its format word, texts and extra
// values from it, the reader fills it back.
#pragma once
#include <cstdint>
#include <string>

struct SCompressionParameters {
  int64_t Step = 1;     // thinning factor in use, at least 1 (filled by the reader)
  int64_t Count = 0;    // point count the writer was given (filled by the reader)
  double ExtraValue = 0; // carried with format bit 0x100
  double Minimum = 0;   // range of scaled samples; 0 and 0 for unscaled ones
  double Maximum = 0;
  bool Scaled = false;  // the samples were 8-bit, 16-bit or float (format bits 0x2, 0x4, 0x8)
  uint32_t Format = 0;  // the plot-trace stream flags; bits 16-31 the thinning factor
  std::string FirstText;  // carried when not empty (format bit 0x20)
  std::string SecondText; // carried when not empty (format bit 0x40)
  double FurtherValues[2] = {0, 0}; // carried with format bit 0x80

  SCompressionParameters() = default;
  explicit SCompressionParameters(uint32_t format) : Format(format) {}
};
