// Tick spacing of plot axes.
#pragma once

// A step of 1, 2 or 5 times a power of ten giving about 5 to 10 ticks over [from, to], and the
// first tick at or above `from` (one step further when it lies on `from`). On any arithmetic
// failure first = 0 and step = 1.
void NiceAxisStep(double from, double to, double &first, double &step);
