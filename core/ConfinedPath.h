// Confinement of file names that arrive from outside (clients, messages, console lines, stored
// files) to the folder they belong to.
#pragma once
#include <string>

// Resolves `name` under `root`: a drive prefix ("C:") is dropped, then one leading '\' means
// "relative to the root" (names written on Windows), '\' counts as '/', "." and empty parts
// drop out and ".." goes up one level. Refused (false, `why` set) when the name is absolute
// (a leading '/', or "\\" of a network share), when a ".." would leave the root, or when it
// holds a NUL. On success `path` is root + "/" + the cleaned name (the root alone for an empty
// name; the cleaned name alone for an empty root, which stands for the working folder). Links are not followed: a link the
// administrator placed inside the root keeps working.
bool ConfinePath(const std::string &root, const std::string &name, std::string &path,
                 std::string *why = nullptr);

// ConfinePath that logs a refusal through the engine's mailbox (level 2) under `sender`.
bool ResolveConfinedPath(const std::string &root, const std::string &name, std::string &path,
                         const char *sender);
