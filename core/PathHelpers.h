// Path helpers: parts of a path, joining, numbered and dated file names.
//
// Paths are built with '/'. Text from files written on Windows may carry '\' and a drive prefix
// ("C:"): every helper accepts '\' as a separator, and the Extract* helpers also cut at ':'.
#pragma once
#include "platform/rtl/SysUtils.h" // FileExists, DirectoryExists, ForceDirectories

#include <ctime>
#include <string>

// The part before the last ':', '\' or '/'; empty for a bare name, "/" for "/name".
std::string ExtractDirectory(const std::string &path);
// The part after the last ':', '\' or '/'; the whole text for a bare name.
std::string ExtractFileName(const std::string &path);
// The file name without the part from its last '.' on.
std::string ExtractBaseName(const std::string &path);
// The text after the last '.' of the file name (a '.' in a folder name does not count).
std::string ExtractExtension(const std::string &path);
// Replaces the file name's extension, or appends one when it has none.
std::string ChangeExtension(const std::string &path, const std::string &extension);

// '\' becomes '/', then one trailing and one leading separator are removed.
std::string TrimPathSeparators(const std::string &path);
// '\' becomes '/', then one trailing separator is removed.
std::string NormalizeDirectory(const std::string &path);
// NormalizeDirectory, then one leading separator removed.
std::string StripLeadingBackslash(const std::string &path);
// a + '/' + b without doubled separators; an empty part adds nothing (so an absolute `a` stays
// absolute and an empty `a` does not make `b` absolute).
std::string JoinPath(const std::string &a, const std::string &b);
std::string JoinPath3(const std::string &a, const std::string &b, const std::string &c);
// directory/name.extension; with an empty name the directory alone.
std::string MakeFileName(const std::string &directory, const std::string &name,
                         const std::string &extension);
// "007text012.ext": number and (unless -1) index as three digits at least.
std::string MakeNumberedFileName(const std::string &directory, const std::string &text,
                                 const std::string &extension, int number, int index);
// The first free numbered name from `counter` on, assuming numbered files have no gaps
// (steps of 10, then back and one by one); `counter` follows the number taken.
std::string MakeUniqueFileName(const std::string &directory, const std::string &text,
                               const std::string &extension, int index, int &counter);

// Folder names from the local date: 1 YYMMDD, 2 YYYY/YYMMDD, 3 YY/YYMMDD, 4 YYYYMMDD,
// 5 YYYY/MM/YYMMDD, 6 YY/MM/YYMMDD; any other type gives "".
std::string MakeDatePath(int type);
std::string MakeDatePath(int type, const std::tm &date);
