// The access password of levels 2 and 3, kept only as a salted yescrypt hash in a file of its own
// beside the options file ("corvane.ini" has "corvane.access"), mode 0600. The engine is the one
// place it is checked; both programs set it with the same routine.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

// The hash file of an options file: its name with ".access" for the extension.
std::string AccessPasswordPath(const std::string &optionsFile);

// A yescrypt hash of the text with a fresh random salt; empty, with the reason in error, when
// the system's crypt library cannot make one.
std::string HashAccessPassword(const std::string &text, std::string &error);

// True when the text hashed with the stored setting gives the stored hash. The two hashes are
// compared in constant time; a hash that is not a crypt result never matches.
bool VerifyAccessPassword(const std::string &text, const std::string &hash);

// Equal bytes and length, in a time that depends only on the lengths.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

// Reads the hash from its file (the first line). False, with the reason, when the file cannot be
// read or holds no yescrypt hash.
bool ReadAccessPasswordFile(const std::string &path, std::string &hash, std::string &error);

// Writes the hash to its file, mode 0600, through a temporary file in the same folder renamed
// over it, so a reader sees the old hash or the new one, never a part.
bool WriteAccessPasswordFile(const std::string &path, const std::string &hash, std::string &error);

// The programs' --set-access-password: asks for the password twice (on a terminal without echo;
// from a pipe the first two lines), then writes the hash file of the options file. Prompts and
// messages go to `out`. Returns the exit status (0 written, 1 refused or failed).
int SetAccessPassword(const std::string &optionsFile, std::FILE *in, std::FILE *out);
