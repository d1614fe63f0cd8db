// A walk over the element tags of a MAT v5 file before the MAT library reads it. The library
// sizes the table of a structure (elements x fields) and of a cell array from the dimensions a
// file claims, allocates and clears it before it reads a single field: a few hundred damaged
// bytes can ask for gigabytes and keep the reader busy for minutes; it sizes character and
// number arrays from the dimensions as well. The walk refuses a file whose structures or cells
// claim more entries than their bytes can hold (every entry is at least one 8-byte tag), whose
// character or number arrays claim more elements than they have bytes, or that nests
// structures deeper than any header does.
#pragma once
#include <string>

// True when the file may be handed to the MAT library. False with the reason in `problem`
// when a structure or cell claims more than it holds; a file the walk cannot make sense of
// otherwise (not MAT v5, truncated) passes, the library gives its own error for it.
bool CheckMatFileLayout(const std::string &path, std::string &problem);
