// The pulse configuration: the pulse commands with their patterns and channels, and the
// sequence-wide settings (dwell time, repetition-time limits, placement of the fixed commands,
// synchronisation); its ".cfp" file, lookups, transfer items and text commands.
#pragma once
#include "console/FunctionArgument.h"
#include "console/RValue.h"
#include "core/SerialBlock.h"
#include "ppl/PulseCommand.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class SPulseConfig {
public:
  static constexpr int kFirstItem = 64;
  static constexpr int kItemCount = 22; // items 64..85

  std::vector<SPulseCommand> Commands; // a command's position is its index
  int32_t EosPosition = 0;      // 0 Begin, 1 End
  int32_t EorPosition = 0;      // 0 Begin, 1 End
  int32_t RepTimePosition = 0;  // 0 Begin, 1 End, 2 None
  long double RepTimeMin = 0;
  long double RepTimeMax = 1000;
  long double RepTimeIncrement = 1e-6L;
  int32_t RepType = 0; // 0 Exact, 1 Fixed
  bool SoftSync = false;
  int32_t SyncType = 0; // 0..4
  long double DwellTime = 1e-9L;
  bool KeepDwellTime = false;
  int32_t SignificantDigit = -10; // exponent of the smallest time step written
  int32_t SeqOnHardwareReps = 0;  // 0 None, 1 First, 2 Last
  std::string Name;
  std::string FileName; // the ".cfp" name given to the last load
  int32_t ChangedMask = 0;
  int32_t ChangeFlags[kItemCount] = {};

  SPulseConfig();
  virtual ~SPulseConfig() = default;
  SPulseConfig(const SPulseConfig &) = default;
  SPulseConfig &operator=(const SPulseConfig &) = default;

  // Reads folder/fileName; user pattern files are found in patternFolder. Never fails: a
  // missing file or key gives the defaults.
  virtual void Load(const std::string &folder, const std::string &patternFolder,
                    const std::string &fileName);
  // Writes folder/fileName (confined to the folder); false (logged) when the name leaves it
  // or the file cannot be written.
  virtual bool Save(const std::string &folder, const std::string &fileName);
  virtual consoleparserspc::SRValue DoCommand(std::string path,
                                              consoleparserspc::CNFunctionArguments &args,
                                              std::ostream &out);

  const std::string &GetName() const { return Name; }
  const std::string &GetFileName() const { return FileName; }
  SPulseCommand *FindCommand(const std::string &name);
  // The position as an 8-bit number; 255 when absent (only the first 255 can be found).
  uint8_t CommandIndex(const std::string &name) const;
  SPulseCommand *GetCommand(int index);
  long double CommandDuration(int index) const;
  // None (logged) when the name exists.
  SPulseCommand *AddCommand(const std::string &name);
  bool DeleteCommand(const std::string &name);
  // "number@pattern@command".
  SVirtChannel *ResolveChannelAddress(const std::string &address);
  // "state@parameter@pattern@command"; the outputs are filled up to the first missing part.
  SPropImage *ResolveShapeAddress(const std::string &address, int &command, int &pattern,
                                  int &parameter, int &state);
  SPropImage *GetShapeParameter(int command, int pattern, int parameter);
  // Whether setting `shadow` as the shadow of command `name` would make the shadows of the
  // configuration lead back to a command.
  bool ShadowMakesCycle(const std::string &name, const std::string &shadow) const;
  // The chain of shadows expanded before `name` (innermost first), cut at a cycle.
  std::vector<const SPulseCommand *> ShadowChain(const std::string &name) const;

  void ResetShapeStates();
  int32_t AllocateShapeState(int command, int pattern);
  SPulseEventShape *GetShape(int command, int pattern, int32_t state, int32_t pair);
  void SetShapeValue(int command, int pattern, int parameter, int32_t state, double value);

  void WriteSerialBlock(SSerialBlock &block, bool onlyChanged) const;
  int32_t ReadSerialBlock(SSerialBlock &block);
  void ClearChanged();

private:
  int32_t &Flag(int id) { return ChangeFlags[id - kFirstItem]; }
  int32_t FlagOf(int id) const { return ChangeFlags[id - kFirstItem]; }
  void Propagate(int32_t word, bool withSource);
  consoleparserspc::SRValue ToCommand(SPulseCommand &c, std::string path,
                                      consoleparserspc::CNFunctionArguments &args,
                                      std::ostream &out);
};
