// The colour value carried by the plot's records: 0x00BBGGRR, 0 is black.
#pragma once
#include <cstdint>

using TColor = int32_t;
