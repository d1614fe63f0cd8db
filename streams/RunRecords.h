// The small records of a run: shot-group settings, the routing of delivered traces into data
// streams, the detections a pulse program declares, and the description sent with every trace.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class SVariable;

// Run settings of one shot group; also a property's read request and a digitizer's capacity.
struct SRunSettings {
  int32_t traceKind = 0;        // a trace kind (tkTrace, tkFFT, tkMean, ... beside SAxis)
  int32_t hwRepPlacement = 0;   // "SeqOnHardwareReps": 0 None, 1 First, 2 Last
  int32_t acquisition = 0;      // 1: settings of a run / a read that wants acquired data
  int32_t dataFormat = 2;       // 2 when the experiment's time format is not 0, else 0
  int32_t points = 1;           // points per trace
  int32_t multiplier = 1;       // triggers per point of the signal axis
  int32_t sequencesPerShot = 1; // product of the packed axes' sizes
  int32_t shots = 1;            // repetitions of the signal axis

  bool operator==(const SRunSettings &) const = default;
};

// One destination of a data index: where a delivered trace lands in one stream.
struct SStreamDest {
  int32_t target = 0;      // stream number; 1000 and up address decision streams
  int32_t offset = 0;      // point offset into the stream
  double scale = 1.0;      // the detection's weight
  int32_t code0 = 0;       // the two codes of the detection record (0 for decisions, reads)
  int32_t code1 = 0;
  int32_t traceOffset = 0; // offset into the stream's trace buffer

  bool operator==(const SStreamDest &) const = default;
};

// Routing of one property's deliveries for one slot of the shot group.
struct SDataIndex {
  std::vector<SStreamDest> destinations;
  int32_t traceWeightCount = 0; // points written to the streams per trace
  int32_t reserved = 1;         // kept at 1; nothing reads it
  int32_t traceKind = 0;        // as SRunSettings::traceKind
  int32_t dataChannel = 0;      // the variable's data channel in the acquisition engine
  int32_t slot = 0;             // trace offset + trigger within the shot group
  int32_t subCount = 0;         // traces delivered to this index in the current point

  // Appends a destination and returns it (valid until the list changes again).
  SStreamDest &AddDestination(int32_t target, double scale, int32_t code0 = 0, int32_t code1 = 0);
  void ClearDestinations() { destinations.clear(); }
};

// One detection of a sequence, filled by the pulse program interpreter; the j-th record of
// a sequence feeds the j-th data stream. The experiment thread refers to it as
// SDemonThread::SDetect.
struct SDetect {
  double weight = 0.0;
  int32_t code0 = 0;
  int32_t code1 = 0;
  int32_t variableIndex = -1;     // signal-axis variable that takes the data; negative: none
  SVariable *variable = nullptr; // set by the run loop from variableIndex
  double timeSinceZero = 0.0;    // seconds from the program's time zero to the detection
  double phase = 0.0;            // radians: that time x reference frequency x 2 pi
};

// The description that travels with every trace from a device to the acquisition engine.
struct SSingleAcquisition {
  static constexpr uint32_t kChangedStep = 1;
  static constexpr uint32_t kChangedUnit = 2;
  static constexpr uint32_t kChangedMode = 4;
  static constexpr uint32_t kChangedBounds = 8;

  double xStep = 1.0;
  std::string unitText;
  int32_t mode = 1;
  double lowerBound = -1.0;
  double upperBound = 1.0;
  int32_t traceCount = 1; // low byte not 0: the trace is accumulated into the streams
  uint32_t changeMask = 0;

  // Copies what differs and records it in changeMask; traceCount is copied, never compared.
  void Assign(const SSingleAcquisition &other);
};
