// A pattern of a pulse command: a named group of virtual channels switched together, with its
// movable timing, shape kind and parameters, user pattern data and run-time shape states; its
// ".cfp" section, transfer items and text commands.
#pragma once
#include "console/FunctionArgument.h"
#include "console/RValue.h"
#include "core/SerialBlock.h"
#include "model/PropImage.h"
#include "ppl/PulseShape.h"
#include "ppl/VirtChannel.h"

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

class SParameterFileLoader;

// Pattern types: what a state number means for the pattern's channels.
enum : int32_t {
  ptStateTable = 0,
  ptBitwise = 1, // "Bitwise channel selection"
  ptShape = 2,   // "Shape"
  ptDisabled = 3, // "Disabled"
};

class SPattern {
public:
  static constexpr int kItemCount = 21;
  // The most states a pattern's table may hold (file "selnumber", item 9).
  static constexpr uint32_t kMaxStates = 65536;

  std::string Name;
  std::vector<SVirtChannel> Channels; // numbers in names and addresses count from 1
  int32_t DefaultState = 0;
  uint32_t StateCount = 0; // "selnumber"
  bool Movable = false;
  int32_t PatternType = ptStateTable;
  double TailMin = 0, TailMax = 0;
  double Tail = 0;           // current
  double ConfiguredTail = 0; // as stored in the file
  double OffsetMin = 0, OffsetMax = 0;
  double Offset = 0;
  double ConfiguredOffset = 0;
  int32_t ShapeKind = psSquare;
  std::string Source; // user pattern file, inside the pattern folder
  std::vector<SPatternColumn> UserData;
  uint32_t ShapeStateCount = 1; // "nshape": states that belong to the configuration
  int32_t ShapeStateCounter = 0;
  // A deque, so that the records events point at stay where they are while run-time states
  // are appended.
  std::deque<SPulseEventShape> ShapeStates;
  std::vector<SPropImage> ShapeParameters;
  int32_t ChangedMask = cmChanged;
  int32_t ChangeFlags[kItemCount] = {};

  SPattern();
  explicit SPattern(const std::string &name);
  virtual ~SPattern() = default;
  SPattern(const SPattern &) = default;
  SPattern(SPattern &&) = default;
  SPattern &operator=(const SPattern &) = default;
  SPattern &operator=(SPattern &&) = default;

  const std::string &GetName() const { return Name; }
  // A shaped pattern whose records refer to user data columns.
  bool IsShapedType() const {
    return PatternType == ptShape && ShapeKind >= psArbitrary && ShapeKind <= psResampledModulated;
  }

  // Reads the section "command/pattern" of the ".cfp" file.
  void Read(const std::string &filePath, const std::string &patternFolder,
            const std::string &section);
  // The same on an open store.
  void Read(SParameterFileLoader &store, const std::string &patternFolder,
            const std::string &section);
  void Write(SParameterFileLoader &store, const std::string &commandName, int digit) const;
  // Reads the user pattern file (source) of a user-data pattern; empties the data otherwise.
  void LoadUserPattern(const std::string &patternFolder);

  void SetupShapeParameters();
  SPropImage *GetShapeParameter(int index);
  SPropImage *FindShapeParameter(const std::string &name);
  int ShapeParameterIndex(const std::string &name) const;
  void GetShapeParameterNames(std::vector<std::string> &names) const;
  // The channel with that 1-based number, or none (logged).
  SVirtChannel *FindChannel(const std::string &number);
  bool HasNoStates() const;

  void ResetShapeStates() { ShapeStateCounter = static_cast<int32_t>(ShapeStateCount); }
  int32_t AllocateShapeState();
  // The record of state `state` (record 0 when outside the list; none when there are no
  // records); for a user-data pattern it first points at the data pair `pair`.
  SPulseEventShape *GetShape(int32_t state, int32_t pair);
  void SetShapeValue(int parameter, int32_t state, double value);
  void FillShape(SPulseEventShape &record) const;
  SPulseEventShape MakeShape() const;
  void RefreshShapes();

  void WriteSerialBlock(SSerialBlock &block, bool onlyChanged) const;
  int32_t ReadSerialBlock(SSerialBlock &block);
  void ClearChanged();

  virtual consoleparserspc::SRValue DoCommand(std::string path,
                                              consoleparserspc::CNFunctionArguments &args,
                                              std::ostream &out);

private:
  void RunMatlab(const std::string &script);
  void ApplyStateCount(uint32_t n);
};
