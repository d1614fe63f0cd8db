/*
 * Holds the whole pulse configuration: timing settings plus a list of commands, each with its
 * patterns. Load and Save move it between memory and a settings file, transfer blocks and text
 * commands edit it piecewise, and indexed calls for shapes and durations are passed down to the
 * command concerned. Edits made below are gathered upward into ChangedMask and the item flags, so
 * a changed-only block can be built until ClearChanged is called. Commands may name a shadow, and
 * both loading and transfer refuse links that would form a loop. Pointers from the lookups go
 * stale when the command list changes.
 */
#include "ppl/PulseConfig.h"

#include "core/ConfinedPath.h"

#include "core/IniFileEx.h"
#include "core/MailBox.h"
#include "core/PathHelpers.h"
#include "core/TextHelpers.h"
#include "ppl/TransferItems.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

using consoleparserspc::CNFunctionArguments;
using consoleparserspc::SRValue;
using namespace ppltransfer;

namespace {

std::string Upper(std::string s) {
  for (auto &c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Reads a keyword of the general section without surrounding blanks and in upper case, so " begin
// " compares equal to "BEGIN". A value of blanks alone gives an empty word, which then takes the
// last branch of the comparisons in Load.
std::string Word(SParameterFileLoader &store, const char *key, const char *def) {
  std::string s = store.ReadString("general", key, def);
  const auto b = s.find_first_not_of(" \t");
  const auto e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : Upper(s.substr(b, e - b + 1));
}

} // namespace

// Nothing is marked at the start, unlike a new command, which marks its own name and pattern list.
SPulseConfig::SPulseConfig() { ClearChanged(); }

// ---- ".cfp" file ----

void SPulseConfig::Load(const std::string &folder, const std::string &patternFolder,
                        const std::string &fileName) {
  FileName = fileName;
  const std::string path = JoinPath(folder, fileName);
  SIniFileEx store(path);
  const char *g = "general";
  // Values below -12 are raised to it, so -15 becomes -12; a missing key gives -10.
  SignificantDigit = std::max(store.ReadInteger(g, "SignificantDigit", -10), -12);
  std::vector<std::string> names;
  store.ReadList(g, "commands", "", names);
  names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
  Name = store.ReadString(g, "name", "");
  DwellTime = store.ReadFloat(g, "DwellTime", "s", 1e-9);
  // Written as a negated test so that a NaN is replaced as well as zero and negative values.
  if (!(DwellTime > 0))
    DwellTime = 1e-9L;
  KeepDwellTime = store.ReadBool(g, "KeepDwellTime", false);
  // The default is 1000 dwell times, so DwellTime has to be read and corrected first; with 1e-9 s
  // it comes to 1e-6 s. Zero is accepted here, unlike for the dwell time and the other repetition
  // times.
  RepTimeMin = store.ReadFloat(g, "RepTimeMin", "s", static_cast<double>(DwellTime * 1000));
  if (RepTimeMin < 0)
    RepTimeMin = 0;
  RepTimeMax = store.ReadFloat(g, "RepTimeMax", "s", 10);
  if (!(RepTimeMax > 0))
    RepTimeMax = 10;
  RepTimeIncrement = store.ReadFloat(g, "RepTimeIncrement", "s", 1e-6);
  if (!(RepTimeIncrement > 0))
    RepTimeIncrement = 1e-6L;
  SoftSync = store.ReadBool(g, "SoftSyncRepTime", false);
  SyncType = store.ReadInteger(g, "SoftRepTimeSync", 0);
  // Only BEGIN gives 0; every other word counts as the end. Save writes words that map back to the
  // same codes.
  EosPosition = Word(store, "eos", "begin") == "BEGIN" ? 0 : 1;
  EorPosition = Word(store, "eor", "begin") == "BEGIN" ? 0 : 1;
  const std::string rt = Word(store, "RepTime", "begin");
  // This position has a third choice, 2 for NONE, which the two above lack.
  RepTimePosition = rt == "BEGIN" ? 0 : rt == "NONE" ? 2 : 1;
  RepType = Word(store, "reptype", "exact") == "EXACT" ? 0 : 1;
  const std::string hw = Word(store, "SeqOnHardwareReps", "none");
  // Any word other than FIRST and NONE is taken as the last repetition, code 2.
  SeqOnHardwareReps = hw == "FIRST" ? 1 : hw == "NONE" ? 0 : 2;

  // The commands read from the store already opened above, each from the section bearing its name.
  // The check for loops has to wait until all are in, because it follows links from one command to
  // another.
  Commands.assign(names.size(), SPulseCommand());
  for (std::size_t i = 0; i < names.size(); ++i)
    Commands[i].Read(store, patternFolder, names[i]);
  // A file may hold shadows that lead back to a command: such a shadow is dropped.
  for (auto &c : Commands) {
    // Clearing one link is enough for a pair: with A shadowing B and B shadowing A, A loses its
    // shadow, and B may then keep A.
    if (!c.Shadow.empty() && ShadowMakesCycle(c.Name, c.Shadow)) {
      GetMailBox()->Post("SPulseConfig", mlError,
                         "Shadow %s of the command %s leads back to it and is ignored.",
                         c.Shadow.c_str(), c.Name.c_str());
      c.Shadow.clear();
    }
  }
}

bool SPulseConfig::Save(const std::string &folder, const std::string &fileName) {
  // The configuration's rule: the name stays inside the folder.
  std::string path;
  // A refused name returns before the store is opened, so nothing is written.
  if (!ResolveConfinedPath(folder, fileName, path, "SPulseConfig"))
    return false;
  try {
    SIniFileEx store(path);
    const char *g = "general";
    store.WriteString(g, "name", Name);
    std::string names;
    for (const auto &c : Commands) {
      // This leaves a space after the last name; Load removes the empty name that may come of it.
      names += c.Name + " ";
      c.Write(store, SignificantDigit);
    }
    store.WriteString(g, "commands", names);
    store.WriteString(g, "eos", EosPosition == 0 ? "Begin" : "End");
    store.WriteString(g, "eor", EorPosition == 0 ? "Begin" : "End");
    store.WriteString(g, "RepTime",
                      RepTimePosition == 0 ? "Begin" : RepTimePosition == 2 ? "None" : "End");
    store.WriteString(g, "reptype", RepType == 0 ? "Exact" : "Fixed");
    store.WriteString(g, "SeqOnHardwareReps",
                      SeqOnHardwareReps == 1 ? "First" : SeqOnHardwareReps == 2 ? "Last" : "None");
    store.WriteFloat(g, "DwellTime", "s", static_cast<double>(DwellTime), SignificantDigit);
    store.WriteBool(g, "KeepDwellTime", KeepDwellTime);
    store.WriteInteger(g, "SignificantDigit", SignificantDigit);
    store.WriteFloat(g, "RepTimeMin", "s", static_cast<double>(RepTimeMin), SignificantDigit);
    store.WriteFloat(g, "RepTimeMax", "s", static_cast<double>(RepTimeMax), SignificantDigit);
    store.WriteFloat(g, "RepTimeIncrement", "s", static_cast<double>(RepTimeIncrement),
                     SignificantDigit);
    store.WriteBool(g, "SoftSyncRepTime", SoftSync);
    store.WriteInteger(g, "SoftRepTimeSync", SyncType);
    // The update stays inside the try block, so that an exception from writing ends in a message
    // and false instead of reaching the caller.
    store.UpdateFile();
  } catch (const std::exception &e) {
    GetMailBox()->Post("SPulseConfig", mlError, "Pulse configuration file '%s' is not saved: %s",
                       path.c_str(), e.what());
    return false;
  }
  GetMailBox()->Post("SPulseConfig", mlNotice, "Pulse configuration file '%s' is saved.",
                     path.c_str());
  return true;
}

// ---- lookups ----

SPulseCommand *SPulseConfig::FindCommand(const std::string &name) {
  for (auto &c : Commands)
    if (c.Name == name)
      return &c;
  return nullptr;
}

// The result has to fit in a byte and 255 means not found, so only indexes 0 to 254 are searched.
// A command further back is reported as missing even though FindCommand finds it.
uint8_t SPulseConfig::CommandIndex(const std::string &name) const {
  const std::size_t n = std::min<std::size_t>(Commands.size(), 255);
  for (std::size_t i = 0; i < n; ++i)
    if (Commands[i].Name == name)
      return static_cast<uint8_t>(i);
  return 255;
}

SPulseCommand *SPulseConfig::GetCommand(int index) {
  // The sign is tested before the cast, which would turn -1 into a huge index. With more than 255
  // commands 255 is a valid index here, so a caller has to test the result of CommandIndex for
  // "not found" before passing it on.
  if (index < 0 || static_cast<std::size_t>(index) >= Commands.size())
    return nullptr;
  return &Commands[static_cast<std::size_t>(index)];
}

long double SPulseConfig::CommandDuration(int index) const {
  // An index outside the list gives the same 0 as a command without channels.
  if (index < 0 || static_cast<std::size_t>(index) >= Commands.size())
    return 0;
  return Commands[static_cast<std::size_t>(index)].Duration();
}

SPulseCommand *SPulseConfig::AddCommand(const std::string &name) {
  if (FindCommand(name)) {
    GetMailBox()->Post("SPulseConfig", mlError, "Command with the name %s already exist.",
                       name.c_str());
    return nullptr;
  }
  // The insertion may move all commands, so pointers obtained earlier must be looked up again.
  Commands.emplace_back(name);
  return &Commands.back();
}

bool SPulseConfig::DeleteCommand(const std::string &name) {
  // Shadows that name the deleted command are left in place; ShadowChain treats an unknown name as
  // the end of the chain. Later commands move down by one index.
  Commands.erase(std::remove_if(Commands.begin(), Commands.end(),
                                [&](const SPulseCommand &c) { return c.Name == name; }),
                 Commands.end());
  return true;
}

SVirtChannel *SPulseConfig::ResolveChannelAddress(const std::string &address) {
  std::vector<std::string> pieces;
  // The pieces are channel number, pattern and command, so "2@A@P" means channel 2 of pattern A in
  // command P. An unknown command or pattern gives null before the channel is looked up.
  SplitString(address, pieces, 3, "@", "");
  SPulseCommand *c = FindCommand(pieces[2]);
  SPattern *p = c ? c->FindPattern(pieces[1]) : nullptr;
  return p ? p->FindChannel(pieces[0]) : nullptr;
}

// The indexes are filled one after another, and a failed step returns null with the later ones
// untouched. A caller should therefore use pattern, parameter and state only when the result is
// not null.
SPropImage *SPulseConfig::ResolveShapeAddress(const std::string &address, int &command,
                                              int &pattern, int &parameter, int &state) {
  std::string cmd, pat, par, st;
  SplitFourAtSign(address, cmd, pat, par, st);
  command = CommandIndex(cmd);
  if (command == 255)
    return nullptr;
  SPulseCommand &c = Commands[static_cast<std::size_t>(command)];
  pattern = c.PatternIndex(pat);
  if (pattern < 0)
    return nullptr;
  SPattern &p = c.Patterns[static_cast<std::size_t>(pattern)];
  parameter = p.ShapeParameterIndex(par);
  if (parameter < 0)
    return nullptr;
  // States count from 1 in the address and from 0 in the code: "3" gives 2. Text that is not a
  // number gives -1, and no upper limit is checked here.
  state = std::atoi(st.c_str()) - 1;
  return p.FindShapeParameter(par);
}

SPropImage *SPulseConfig::GetShapeParameter(int command, int pattern, int parameter) {
  SPulseCommand *c = GetCommand(command);
  return c ? c->GetShapeParameter(pattern, parameter) : nullptr;
}

// Tells whether following the links from shadow leads back to name. With B shadowing A, the call
// for A and B visits B, then meets A and returns true. An unknown command or an empty shadow ends
// the walk with false.
bool SPulseConfig::ShadowMakesCycle(const std::string &name, const std::string &shadow) const {
  std::string next = shadow;
  // Every step moves to another command; more steps than commands means a loop.
  for (std::size_t steps = 0; steps <= Commands.size() && !next.empty(); ++steps) {
    if (next == name)
      return true;
    auto it = std::find_if(Commands.begin(), Commands.end(),
                           [&](const SPulseCommand &c) { return c.Name == next; });
    if (it == Commands.end())
      return false;
    next = it->Shadow;
  }
  // A name still left after that many steps means the walk is circling among other commands
  // without meeting name, and that counts as a loop too.
  return !next.empty();
}

// Lists the shadows in the order they are expanded, without the command itself. If A shadows B and
// B shadows C, the walk collects B, C and the reversal returns C, B. The pointers hold only as
// long as Commands is not changed.
std::vector<const SPulseCommand *> SPulseConfig::ShadowChain(const std::string &name) const {
  std::vector<const SPulseCommand *> chain;
  auto find = [&](const std::string &n) -> const SPulseCommand * {
    for (const auto &c : Commands)
      if (c.Name == n)
        return &c;
    return nullptr;
  };
  const SPulseCommand *c = find(name);
  while (c && !c->Shadow.empty()) {
    const SPulseCommand *s = find(c->Shadow);
    // The walk ends at an unknown name, at the starting command or at one already collected, so it
    // finishes even if the links form a loop.
    if (!s || s->Name == name || std::find(chain.begin(), chain.end(), s) != chain.end())
      break;
    chain.push_back(s);
    c = s;
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// ---- run-time shape states ----

void SPulseConfig::ResetShapeStates() {
  // Each pattern's counter returns to its number of configured states, so run-time states follow
  // those; with 4 configured states it becomes 4.
  for (auto &c : Commands)
    c.ResetShapeStates();
}

int32_t SPulseConfig::AllocateShapeState(int command, int pattern) {
  SPulseCommand *c = GetCommand(command);
  // -1 reports a bad command index, and the command returns the same for a bad pattern index.
  return c ? c->AllocateShapeState(pattern) : -1;
}

SPulseEventShape *SPulseConfig::GetShape(int command, int pattern, int32_t state, int32_t pair) {
  SPulseCommand *c = GetCommand(command);
  return c ? c->GetShape(pattern, state, pair) : nullptr;
}

void SPulseConfig::SetShapeValue(int command, int pattern, int parameter, int32_t state,
                                 double value) {
  if (SPulseCommand *c = GetCommand(command))
    c->SetShapeValue(pattern, parameter, state, value);
}

// ---- transfer ----

void SPulseConfig::WriteSerialBlock(SSerialBlock &block, bool onlyChanged) const {
  std::vector<SSerialBlock> items;
  // A full block takes every item; a changed-only one takes those whose flag is not 0, which
  // includes items marked 2 after a failed read.
  auto want = [&](int id) { return !onlyChanged || FlagOf(id) != 0; };
  if (want(64))
    items.emplace_back(64, Name);
  if (want(65))
    items.emplace_back(65, FileName);
  if (want(66))
    items.emplace_back(66, DwellTime);
  if (want(67))
    items.emplace_back(67, int32_t(KeepDwellTime ? 1 : 0));
  if (want(77))
    items.emplace_back(77, SignificantDigit);
  if (want(68))
    items.emplace_back(68, RepTimeMin);
  if (want(69))
    items.emplace_back(69, RepTimeMax);
  if (want(70))
    items.emplace_back(70, RepTimeIncrement);
  if (want(71))
    items.emplace_back(71, RepType);
  if (want(72))
    items.emplace_back(72, int32_t(SoftSync ? 1 : 0));
  if (want(73))
    items.emplace_back(73, SyncType);
  if (want(74))
    items.emplace_back(74, EosPosition);
  if (want(75))
    items.emplace_back(75, EorPosition);
  if (want(76))
    items.emplace_back(76, RepTimePosition);
  if (want(78))
    items.emplace_back(78, SeqOnHardwareReps);
  // Items 79 to 82 carry count, index, name and nested command, the same scheme a command uses for
  // its patterns with items 2 to 5.
  WriteNamedList(items, Commands, !onlyChanged || FlagOf(79), 79, 80, 81, 82);
  block.Pack(items);
}

// A command's failed read stays in its own mask and in the flag of item 82; the configuration
// takes only what changed.
void SPulseConfig::Propagate(int32_t word, bool withSource) {
  // The read error bit is left out of this set, so a nested failure does not look like a failure
  // of the configuration itself. The source bit is taken from transfers but not from text
  // commands.
  int32_t copy = cmMovable | cmMovableTiming | cmStructure | cmTiming;
  if (withSource)
    copy |= cmSource;
  ChangedMask |= word & copy;
  if (word != 0)
    ChangedMask |= cmChanged;
}

int32_t SPulseConfig::ReadSerialBlock(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  // Items are applied in order, and the cursor says which command the next item 82 fills. Items
  // 79, 80, 81 and 83 can set it, and each item 82 that finds a command moves it on by one.
  int32_t cursor = -1;
  for (auto &it : items) {
    const int id = it.Tag;
    bool ok = true;
    int32_t v = 0;
    // The dwell time, its keep setting and the digits raise the time base bit, the repetition
    // type, synchronization and positions raise the timing bit, and the repetition time limits
    // raise both.
    const int32_t timeBase = cmChanged | cmTimeBase;
    const int32_t timing = cmChanged | cmTiming;
    switch (id) {
    case 64:
      Name = it.Data;
      ChangedMask |= cmChanged;
      break;
    case 65:
      // The file name gets its flag below but leaves ChangedMask alone.
      FileName = it.Data;
      break;
    case 66:
      if ((ok = ReadExtended(it, DwellTime)))
        ChangedMask |= timeBase;
      break;
    case 67:
      if ((ok = ReadBool(it, KeepDwellTime)))
        ChangedMask |= timeBase;
      break;
    case 77:
      if ((ok = ReadInt(it, SignificantDigit)))
        ChangedMask |= timeBase;
      break;
    case 68:
      if ((ok = ReadExtended(it, RepTimeMin)))
        ChangedMask |= timeBase | cmTiming;
      break;
    case 69:
      if ((ok = ReadExtended(it, RepTimeMax)))
        ChangedMask |= timeBase | cmTiming;
      break;
    case 70:
      if ((ok = ReadExtended(it, RepTimeIncrement)))
        ChangedMask |= timeBase | cmTiming;
      break;
    case 71:
      if ((ok = ReadInt(it, RepType)))
        ChangedMask |= timing;
      break;
    case 72:
      if ((ok = ReadBool(it, SoftSync)))
        ChangedMask |= timing;
      break;
    case 73:
      if ((ok = ReadInt(it, SyncType)))
        ChangedMask |= timing;
      break;
    case 74:
      if ((ok = ReadInt(it, EosPosition)))
        ChangedMask |= timing;
      break;
    case 75:
      if ((ok = ReadInt(it, EorPosition)))
        ChangedMask |= timing;
      break;
    case 76:
      if ((ok = ReadInt(it, RepTimePosition)))
        ChangedMask |= timing;
      break;
    case 78:
      if ((ok = ReadInt(it, SeqOnHardwareReps)))
        ChangedMask |= cmChanged;
      break;
    case 79:
      if ((ok = ReadInt(it, v) && CountFits(v, items.size()))) {
        // Commands that remain keep their contents, so nested blocks update them rather than start
        // from empty ones; a smaller count drops the tail.
        Commands.resize(static_cast<std::size_t>(v));
        cursor = 0;
        ChangedMask |= cmChanged | cmStructure;
      }
      break;
    case 80:
      ok = ReadInt(it, cursor);
      break;
    case 81: {
      // By position, not CommandIndex: a client may address any command, not only the first 255.
      auto found = std::find_if(Commands.begin(), Commands.end(),
                                [&](const SPulseCommand &c) { return c.Name == it.Data; });
      cursor = found == Commands.end() ? -1 : static_cast<int32_t>(found - Commands.begin());
      break;
    }
    case 82:
      if (cursor >= 0 && static_cast<std::size_t>(cursor) < Commands.size()) {
        SPulseCommand &c = Commands[static_cast<std::size_t>(cursor++)];
        // Copies are needed because the nested read overwrites both fields in place.
        const std::string oldShadow = c.Shadow, oldName = c.Name;
        const int32_t r = c.ReadSerialBlock(it);
        Flag(82) |= r;
        Propagate(r, true);
        // A new shadow, or a new name that an existing shadow chain leads to, may close a
        // loop, whose expansion would never end.
        if ((c.Shadow != oldShadow || c.Name != oldName) && !c.Shadow.empty() &&
            ShadowMakesCycle(c.Name, c.Shadow)) {
          GetMailBox()->Post("SPulseConfig", mlError,
                             "Shadow %s of the command %s leads back to it and is refused.",
                             c.Shadow.c_str(), c.Name.c_str());
          c.Shadow = oldShadow;
          // The old shadow is tried again because the new name may be what closes the loop. If C
          // shadows B and B is renamed to A while A, its old shadow, is C, restoring does not help
          // and the shadow is cleared. The new name stays.
          if (!c.Shadow.empty() && ShadowMakesCycle(c.Name, c.Shadow))
            c.Shadow.clear();
          c.ChangeFlags[1] = 2;
          // A refused shadow counts as a failed item 82: its flag becomes 2 and the rest of the
          // block is not read.
          ok = false;
        }
      }
      break;
    case 83:
      if (SPulseCommand *c = AddCommand(it.Data)) {
        cursor = static_cast<int32_t>(c - Commands.data());
        ChangedMask |= cmChanged | cmStructure;
        Flag(79) = 1;
      }
      break;
    case 84:
      DeleteCommand(it.Data);
      ChangedMask |= cmChanged;
      Flag(79) = 1;
      break;
    case 85:
      ChangedMask |= cmStructure;
      break;
    default:
      // Unknown items go straight to the next one, so they neither set a flag nor stop the
      // reading.
      continue;
    }
    const bool flagged = id >= 64 && id <= 79 && id != 80;
    if (!ok) {
      // The range test keeps an item number from the block from indexing outside the flag array.
      if (id >= kFirstItem && id < kFirstItem + kItemCount)
        Flag(id) = 2;
      ChangedMask |= cmReadError;
      // Items applied before the failure are kept. The returned mask holds everything gathered
      // since the last ClearChanged, not only the effects of this block.
      return ChangedMask;
    }
    if (flagged)
      Flag(id) = 1;
  }
  return ChangedMask;
}

void SPulseConfig::ClearChanged() {
  ChangedMask = 0;
  std::fill(std::begin(ChangeFlags), std::end(ChangeFlags), 0);
  // The commands and their patterns are cleared as well; otherwise their old bits would be passed
  // up again by the next text command.
  for (auto &c : Commands)
    c.ClearChanged();
}

// ---- text commands ----

SRValue SPulseConfig::ToCommand(SPulseCommand &c, std::string path, CNFunctionArguments &args,
                                std::ostream &out) {
  SRValue r = c.DoCommand(path, args, out);
  // The command's return value is the answer for the console, so its changes are read from its
  // mask afterwards.
  Flag(82) |= c.ChangedMask;
  Propagate(c.ChangedMask, false);
  return r;
}

SRValue SPulseConfig::DoCommand(std::string path, CNFunctionArguments &args, std::ostream &out) {
  using namespace consoleparserspc;
  std::string word = ExtractDotField(path);
  // Command names come before keywords and need exact case; a command that shares a name with a
  // keyword is still found through the COMMANDS word below.
  if (SPulseCommand *c = FindCommand(word))
    return ToCommand(*c, path, args, out);
  // A first argument that evaluates to a number.
  auto number = [&](double &v) {
    if (args.empty())
      return false;
    // The argument is evaluated before its type is tested, since the evaluation may not end in a
    // number. NaN and infinities are refused too, which keeps them out of the casts to integers
    // below.
    args[0].EvaluateAs(out, vtDouble);
    const SRValueType t = args[0].value.Type;
    if (t != vtDouble && t != vtInt)
      return false;
    v = args[0].GetReal();
    return std::isfinite(v);
  };
  double v = 0;
  const std::string key = Upper(word);
  if (key == "LIST" || key == "HELP") {
    out << "LIST\nCOMMands\nRepTimePOS\nSOFTwareSYNC\nSYNChronizationTYPE";
    return SRValue(vtNoValue);
  }
  if (key == "REPTIMEPOS" || key == "RTPOS") {
    // The fraction is cut before the range test, so 2.9 sets 2 while 3 is refused. Without a
    // usable argument nothing changes and the current value is returned, so the same word serves
    // for reading and setting.
    if (number(v) && std::trunc(v) >= 0 && std::trunc(v) <= 2) {
      RepTimePosition = static_cast<int32_t>(std::trunc(v));
      Flag(76) = 1;
      ChangedMask |= cmChanged | cmTiming;
    }
    return SRValue(RepTimePosition);
  }
  if (key == "SOFTWARESYNC" || key == "SOFTSYNC") {
    if (number(v)) {
      // The threshold lies between the two usual values: 1 switches on, while 0 and exactly 0.5
      // switch off.
      SoftSync = v > 0.5;
      Flag(72) = 1;
      ChangedMask |= cmChanged | cmTiming;
    }
    return SRValue(SoftSync);
  }
  if (key == "SYNCHRONZATIONTYPE" || key == "SYNCTYPE") {
    // The codes 0 to 4 are accepted after cutting the fraction; 5 leaves the type and its flag as
    // they were.
    if (number(v) && std::trunc(v) >= 0 && std::trunc(v) <= 4) {
      SyncType = static_cast<int32_t>(std::trunc(v));
      Flag(73) = 1;
      ChangedMask |= cmChanged | cmTiming;
    }
    return SRValue(SyncType);
  }
  if (key == "COMM" || key == "COMMANDS") {
    word = ExtractDotField(path);
    if (SPulseCommand *c = FindCommand(word))
      return ToCommand(*c, path, args, out);
    if (Upper(word) == "LIST") {
      out << "Commands:\n";
      for (const auto &c : Commands)
        out << " " << c.Name << "\n";
      return SRValue(vtNoValue);
    }
  }
  // Also reached when COMMANDS is followed by a word that is neither a command nor LIST.
  return SRValue(vtError);
}
