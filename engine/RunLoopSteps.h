// Small helpers the steps of the run loop share (RunLoop.cpp, RunSetUp.cpp).
#pragma once
#include "experiment/Axis.h"
#include "experiment/Condition.h"

#include <cstdint>
#include <ctime>

namespace runloop {

inline bool IsDecisionVariable(const SVariable *v) { return dynamic_cast<const SDecision *>(v) != nullptr; }
inline bool IsParameter(SVariable *v) { return SAxis::AsParameter(v) != nullptr; }

// The calendar time in seconds.
inline int32_t Now() { return static_cast<int32_t>(std::time(nullptr)); }

} // namespace runloop
