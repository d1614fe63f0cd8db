// File-system helpers of the run-time library stand-in.
#pragma once
#include <cstdint>
#include <string>

// Text without the white space (blank, tab, CR, LF, VT, FF) at both ends.
std::string Trim(const std::string &s);

bool DirectoryExists(const std::string &path);
bool FileExists(const std::string &path);
// Creates the folder and its missing parents ('\\' also separates); true when it exists afterwards.
bool ForceDirectories(const std::string &path);

// The machine's physical memory in bytes; the largest uint64_t when the system does not say.
uint64_t PhysicalMemoryBytes();
