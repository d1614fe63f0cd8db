#include "streams/RunRecords.h"

SStreamDest &SDataIndex::AddDestination(int32_t target, double scale, int32_t code0, int32_t code1) {
  SStreamDest d;
  d.target = target;
  d.scale = scale;
  d.code0 = code0;
  d.code1 = code1;
  destinations.push_back(d);
  return destinations.back();
}

void SSingleAcquisition::Assign(const SSingleAcquisition &other) {
  changeMask = 0;
  if (xStep != other.xStep) {
    xStep = other.xStep;
    changeMask |= kChangedStep;
  }
  if (unitText != other.unitText) {
    unitText = other.unitText;
    changeMask |= kChangedUnit;
  }
  if (mode != other.mode) {
    mode = other.mode;
    changeMask |= kChangedMode;
  }
  if (lowerBound != other.lowerBound || upperBound != other.upperBound) {
    lowerBound = other.lowerBound;
    upperBound = other.upperBound;
    changeMask |= kChangedBounds;
  }
  traceCount = other.traceCount;
}
