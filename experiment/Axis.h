// One axis of an experiment: its points and their visiting order, repetitions, flags and the
// variables that change or are recorded along it.
#pragma once
#include "experiment/Object.h"
#include "experiment/Parameter.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

class SParameterFileLoader;
class SVariable;

// Axis type codes.
constexpr int32_t atParameter = 0x100;
constexpr int32_t atSum = 0x200;
constexpr int32_t atSum1 = 0x201;
constexpr int32_t atSum2 = 0x202;
constexpr int32_t atX = 0x800;
constexpr int32_t atY = 0x1000;
constexpr int32_t atZ = 0x2000;
constexpr int32_t atSignal = 0x10000;
constexpr int32_t atTransient = 0x10001;
constexpr int32_t atFFT = 0x10002;
constexpr int32_t atIntegrate = 0x10010;
constexpr int32_t atPeakToPeak = 0x10011;
constexpr int32_t atRMS = 0x10012;
constexpr int32_t atSetup = 0x100000;

// Trace kinds: how the traces of a signal axis are reduced to the data of a point.
constexpr int32_t tkTrace = 0;            // the trace as delivered
constexpr int32_t tkFFT = 1;              // its Fourier magnitude
constexpr int32_t tkIntegrating = 0x1000; // bit shared by the kinds that reduce it to one value
constexpr int32_t tkMean = 0x1001;
constexpr int32_t tkPeakToPeak = 0x1002;
constexpr int32_t tkRMS = 0x1003;

// The trace kind of a signal axis type; the mean for any type without a kind of its own.
constexpr int32_t TraceKindOfAxis(int32_t axisType) {
  switch (axisType) {
  case atTransient: return tkTrace;
  case atFFT: return tkFFT;
  case atPeakToPeak: return tkPeakToPeak;
  case atRMS: return tkRMS;
  default: return tkMean;
  }
}

// Axis flags.
constexpr int32_t afRandom = 1;
constexpr int32_t afFlyBack = 2;
constexpr int32_t afPause = 4;
constexpr int32_t afRunning = 8;

// Status bits of an axis.
constexpr int32_t kAxisAllChanged = 0x1;
constexpr int32_t kAxisStructure = 0x10;
constexpr int32_t kAxisBinding = 0x20;
constexpr int32_t kAxisValueText = 0x40;
constexpr int32_t kAxisFlags = 0x80;
constexpr int32_t kAxisPosition = 0x100;
constexpr int32_t kAxisDecision = 0x200;

// Largest number of points (and of points times triggers) an axis accepts; a received size
// beyond it is refused as malformed rather than allocated.
constexpr int32_t kMaxAxisPoints = 1 << 24;

// The most bytes the axes of one experiment may hold after a received item list: a list asking
// for more is refused whole, before anything changes. The machine's memory unless set lower.
uint64_t ReceivedAxesBudget();
void SetReceivedAxesBudget(uint64_t bytes);

class SAxis : public std::vector<SVariable *>, public SObject {
public:
  int32_t type = atParameter;  // item 27
  int32_t flags = 0;           // item 26
  int32_t size = 1;            // item 28
  int32_t position = 0;        // item 29
  int32_t index = 0;           // item 30
  int32_t repetitions = 1;     // item 31
  int32_t currentRepetition = 0; // item 32
  int32_t triggers = 1;        // item 25
  int32_t pointFactor = 1;
  int32_t ownLength = 1;
  SParameter ownParameter;
  std::vector<int32_t> order{0};
  bool shuffled = false;
  bool expanded = true;
  bool moved = false;

  SAxis();
  explicit SAxis(int32_t axisType);
  ~SAxis() override;

  void Write(SSerialBlock &block, bool changedOnly) override;
  int32_t Read(SSerialBlock &block) override;
  // Whether reading `body` would leave in place what a run points to: it only selects variables
  // (17 by index, 18 by name), reads bodies that keep their variable's kind (22), and sets the
  // position, index, repetitions or current repetition (29 to 32). Any other item frees
  // variables, resizes the axis or changes its type, triggers or flags, and so is structural.
  bool ReadKeepsStructure(SSerialBlock body) const;
  std::string GetErrorItems() override;
  void ClearChanged() override;
  void SetAllChanged() override;

  void SetDefaults();
  void SetType(int32_t axisType);
  int32_t GetType() const { return type; }
  char GetTypeLetter() const { return TypeLetter(type); }
  static char TypeLetter(int32_t axisType);
  static const char *DefaultName(int32_t axisType);
  // 1, 2, 3 for X, Y, Z, 0 for the five signal types, -1 otherwise.
  static int DimensionOfType(int32_t axisType);
  bool IsSignal() const { return (type & atSignal) != 0; }
  bool IsRandomOrder() const { return (flags & afRandom) != 0; }

  void SetSize(int32_t n);
  int32_t GetSize() const { return size; }
  int32_t GetVariableCount() const { return static_cast<int32_t>(std::vector<SVariable *>::size()); }
  SVariable *GetVariable(int32_t i) const;
  SVariable *GetLastVariable() const { return empty() ? nullptr : back(); }
  void SetLengths(int32_t newPointFactor, int32_t newTriggers);
  void SetPosition(int32_t p);
  void SetIndex(int32_t i);
  int32_t PositionToIndex(int32_t p);
  void SetRepetitions(int32_t n);
  void SetCurrentRepetition(int32_t n);
  void BuildOrder(bool shuffle);
  // The generator behind random orders; seeded from the clock when first needed, tests seed it
  // themselves.
  void Seed(uint32_t seed) { random_.emplace(seed); }
  void SetLive(bool isLive);

  SVariable *CreateVariable(const std::string &variableName, int32_t variableKind);
  SVariable *FindVariable(const std::string &variableName) const;
  static SParameter *AsParameter(SVariable *variable);
  SVariable *AddVariableCopy(SVariable *variable);
  void AddVariablesFrom(const SAxis &other);
  void RemoveVariable(SVariable *variable);
  void RemoveVariableByName(const std::string &variableName);
  bool MoveVariableUp(const std::string &variableName);
  bool MoveVariableDown(const std::string &variableName);
  void DeleteVariables();
  void UnbindVariables();
  bool AllVariablesValid();
  void SetSignalUnits(const std::string &valueText, const std::string &units);
  std::string GetFlagsText() const;

  // Bytes the axis holds (its order and the values of its variables), and at most what it would
  // hold after reading `items`.
  uint64_t HeldBytes() const;
  uint64_t BytesAfterRead(const std::vector<SSerialBlock> &items) const;

  // Header-file reading: one axis line split into fields, and one variable entry.
  void LoadFromText(const std::vector<std::string> &fields, SParameterFileLoader &store,
                    const std::vector<std::pair<int32_t, std::string>> &sections);
  SVariable *LoadVariable(const std::string &variableName, SParameterFileLoader &store,
                          const std::vector<std::pair<int32_t, std::string>> &sections);

private:
  SVariable *NewVariable(const std::string &variableName, int32_t variableKind);
  int32_t SlotOf(const std::string &variableName) const;
  void WriteScalar(std::vector<SSerialBlock> &items, int id, bool changedOnly);
  // Made on the first shuffle or seed: an axis is made for every experiment read (a queue of a
  // thousand jobs reads thousands), and seeding the generator costs more than the rest of it.
  std::optional<std::mt19937> random_;
};
