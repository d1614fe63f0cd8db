// The box computations of a plot trace, apart from the plot so that tests drive them directly.
#pragma once
#include "core/FloatRect.h"
#include "core/PlotTrace.h"

// Grid positions, a two-bit set: bit 0 the x axis, bit 1 the y axis.
enum SGridPos { gpNone = 0, gpX = 1, gpY = 2, gpBoth = 3 };

// Recomputes the trace's data box and xIsIndex from its values and autoRange bits; a flat y
// range hides the trace. Non-finite values stay out of the box.
void FindDataBoundBox(SPlotTrace &trace);
// The screen box automatic scaling gives the trace, before any margin; showGridZero adds 0 to
// the axes it names.
SFloatRect FindScreenBoundBox(const SPlotTrace &trace, int showGridZero);
