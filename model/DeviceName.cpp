#include "model/DeviceName.h"

bool IsValidDeviceName(const std::string &name) {
  if (name.empty())
    return false;
  for (const char c : name) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '_')
      return false;
  }
  return true;
}
