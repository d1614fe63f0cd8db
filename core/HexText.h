// Hex dump of a byte string in groups of four, as block descriptions and the log show it.
#pragma once
#include <string>

// "01 02 03 04|05 |": two lower-case digits a byte, a blank after each byte but the fourth
// of a group, "|" after every group of four and after a last shorter group.
std::string BytesToHex(const std::string &bytes);
std::string BytesToHex(const char *bytes, std::size_t count);
