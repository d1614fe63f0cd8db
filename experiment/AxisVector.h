// The axes of one experiment in nesting order, fastest first: the sweep list (signal axis
// first, parameter axis last) or the set-up list.
#pragma once
#include "experiment/Axis.h"
#include "platform/rtl/CriticalSection.h"

#include <cstdint>
#include <string>
#include <vector>

class SDataHeader;

// Status bit of a list: its structure changed.
constexpr int32_t kAxisListStructure = 0x10;

class SAxisVector : public std::vector<SAxis *> {
public:
  static constexpr int kItems = 8;

  std::vector<std::string> streamNames; // streams of the signal axis, from the loader
  bool live = false;
  int32_t pointFactor = 1;
  int32_t triggers = 1;
  int32_t status = 0;
  int32_t itemFlags[kItems] = {}; // the flag of item 4 holds the status of the last axis read

  SAxisVector() = default;
  SAxisVector(const SAxisVector &) = delete;
  SAxisVector &operator=(const SAxisVector &) = delete;
  ~SAxisVector() { DeleteAll(); }

  int32_t GetCount() const { return static_cast<int32_t>(size()); }
  SAxis *GetAxis(int32_t i) const { return i >= 0 && i < GetCount() ? (*this)[static_cast<std::size_t>(i)] : nullptr; }
  // For a signal code any signal axis matches; any other code must be equal.
  iterator FindFrom(iterator start, int32_t type);
  SAxis *FindAxis(int32_t type, bool create);
  // Mode 0 front, 1 end, 2 before `reference`, 3 after it.
  SAxis *CreateAxis(int mode, SAxis *reference, int32_t type);
  void EnsureStandardAxes();
  void MakeNamesUnique();
  bool MoveAxisUp(int32_t type);
  bool MoveAxisDown(int32_t type);
  void SetLengths(int32_t newTriggers);
  void SetSignalUnits(const std::string &valueText, const std::string &units);
  SVariable *FindVariable(const std::string &name) const;
  bool GetVariableText(const std::string &name, int32_t &type, std::string &text) const;
  void SetLive(bool isLive);
  void ResetOrders();
  void UnbindVariables();
  int32_t CountSumAxes() const;
  static int DimensionOfType(int32_t type) { return SAxis::DimensionOfType(type); }
  void DeleteAll();
  // One data header per acquisition variable: the layout of the experiment's streams.
  void BuildDataHeaders(std::vector<SDataHeader> &headers, bool setStreamIndex);

  void Write(SSerialBlock &block, bool changedOnly);
  int32_t Read(SSerialBlock &block);
  // Whether reading `block` would leave the axes a run points to in place: it only chooses
  // axes by index (1), type (2) or a variable's name (3) and gives them bodies (4) that keep
  // their structure (SAxis::ReadKeepsStructure). A new axis count, a new axis or a move (0, 5,
  // 6, 7), and any item not known here, are structural.
  bool ReadKeepsStructure(SSerialBlock block) const;
  // Bytes the axes hold, and at most what they would hold after reading `block`.
  uint64_t HeldBytes() const;
  uint64_t BytesAfterRead(const SSerialBlock &block) const;
  void ClearChanged();
  // An axis of the list carries a change: a run's move (or a change of one of its variables)
  // marks only the axis, and the list is written for it all the same.
  bool HoldsChangedAxis() const;
  std::string GetErrorItems() const;

  // A view that reads only this list (drawing it, loading an editor) holds its lock alone, and
  // takes no other experiment lock while it does. Re-entrant.
  void EnterRead() { lock.Enter(); }
  void LeaveRead() { lock.Leave(); }

private:
  // Taken only through the owning experiment's lock (experiment, sweep list, set-up list):
  // a list lock taken alone, then the experiment's, would deadlock against that order.
  friend class SExperiment;
  TCriticalSection lock;

  int32_t IndexOf(const SAxis *axis) const;
  // Whether an axis type matches a type code (for a signal code any signal axis does); the
  // index of the first axis that matches, and of the first holding a variable of that name, -1
  // when none does.
  static bool TypeMatches(int32_t axisType, int32_t type);
  int32_t IndexOfType(int32_t type) const;
  int32_t IndexOfVariable(const std::string &name) const;
  uint64_t BytesAfterItems(const std::vector<SSerialBlock> &items) const;
  void NumberSumAxes();
  bool SwapWithNeighbour(int32_t type, int step);
};
