// The SI prefix an axis of a plot is labelled with: the one of its largest magnitude.
#pragma once

struct AxisPrefix {
  double factor = 1;
  char letter = ' ';
};

// No prefix when none fits; 1e20 and above (which has no letter of its own) show none either.
AxisPrefix PrefixOf(double from, double to);
