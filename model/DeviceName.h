// The rule every device name follows. A name is joined into "name@@@type" requests,
// "Property@Device" addresses, console paths and the configuration's blank-separated device
// list, so it may hold nothing those use as separators.
#pragma once
#include <string>

// True for a name of ASCII letters, digits and "_" only, not empty.
bool IsValidDeviceName(const std::string &name);

// The text a refusal shows the user.
inline constexpr const char *kDeviceNameRuleText = "The device name may hold letters, digits and '_' only.";
