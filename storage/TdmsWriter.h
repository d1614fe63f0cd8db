// TDMS byte encoders: each returns the bytes of one piece of a TDMS segment (little-endian).
#pragma once
#include <cstdint>
#include <string>

// String name, uint32 0x20, string value (strings are a uint32 length and the bytes).
std::string TdmsStringProperty(const std::string &name, const std::string &value);
// String name, uint32 0x03, the 4 value bytes.
std::string TdmsInt32Property(const std::string &name, int32_t value);
