// Where the options file is and where its directory options point.
#pragma once
#include <string>
#include <vector>

// The options file named on the command line: the rest of the last argument that begins with
// "-I" (case-sensitive; a bare "-I" names nothing and is skipped), else `exePath` with the
// extension ".ini". `args` are the arguments after the program name.
std::string OptionsFileName(const std::vector<std::string> &args, const std::string &exePath);
// The same for main's arguments, with the running executable's path.
std::string OptionsFileName(int argc, const char *const *argv);
// The folder a directory option's text names: a text beginning with "/" as it stands; any other
// (a Windows-era "\cfg", one with a drive prefix, which is dropped, or a relative name) under
// the folder of `optionsFile`, with "\" read as "/". An empty text stays empty.
std::string ResolveOptionsDirectory(const std::string &value, const std::string &optionsFile);
