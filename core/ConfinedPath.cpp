/*
 * Turns a name from outside into a path below a given root, or refuses it with a reason.
 * ConfinePath first normalises the prefix and separators, then resolves the parts on a stack and
 * joins what is left to the root. ResolveConfinedPath wraps it and posts the reason to the
 * mailbox.
 */
#include "core/ConfinedPath.h"

#include "core/MailBox.h"
#include "core/PathHelpers.h"

#include <vector>

bool ConfinePath(const std::string &root, const std::string &name, std::string &path,
                 std::string *why) {
  auto refuse = [&](const std::string &reason) {
    if (why)
      *why = reason;
    return false;
  };
  // C file functions stop at a NUL, so the name opened would differ from the one checked.
  if (name.find('\0') != std::string::npos)
    return refuse("Path refused: the name holds a NUL character.");
  std::string n = name;
  if (n.size() >= 2 && n[1] == ':' &&
      ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z')))
    n.erase(0, 2);
  // Names written on Windows begin with one "\" for "inside the folder"; a second one (a
  // network share) or a "/" is an absolute path.
  if (!n.empty() && n[0] == '\\')
    n.erase(0, 1);
  for (char &c : n)
    if (c == '\\')
      c = '/';
  if (!n.empty() && n[0] == '/')
    return refuse("Path '" + name + "' refused: absolute paths are not allowed.");
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= n.size()) {
    std::size_t slash = n.find('/', pos);
    std::size_t end = slash == std::string::npos ? n.size() : slash;
    std::string part = n.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      // Checked at every "..", not on the final result: "a/../../b" is refused at the second one,
      // when the stack is empty.
      if (parts.empty())
        return refuse("Path '" + name + "' refused: it leaves the folder '" + root + "'.");
      parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  std::string rel;
  for (const auto &p : parts)
    rel += (rel.empty() ? "" : "/") + p;
  path = JoinPath(root, rel);
  if (path.empty())
    path = root.empty() ? std::string() : root;
  return true;
}

bool ResolveConfinedPath(const std::string &root, const std::string &name, std::string &path,
                         const char *sender) {
  std::string why;
  if (ConfinePath(root, name, path, &why))
    return true;
  GetMailBox()->Post(sender, 2, "%s", why.c_str());
  return false;
}
