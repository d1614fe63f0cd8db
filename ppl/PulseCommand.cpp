/*
 * Keeps one pulse command as an ordered list of patterns, where a pattern's position is also its
 * argument's position, and hands the detailed work down to those patterns. Loading fills the list
 * from a settings store, while transfer blocks and text commands change it in place. Both of these
 * collect change bits in ChangedMask and per-item marks in ChangeFlags, which decide what a
 * changed-only block contains until ClearChanged resets them. The lookups return pointers into the
 * vector, so adding, deleting or resizing patterns makes them stale.
 */
#include "ppl/PulseCommand.h"

#include "core/IniFileEx.h"
#include "core/MailBox.h"
#include "core/TextHelpers.h"
#include "ppl/TransferItems.h"

#include <algorithm>
#include <cctype>

using consoleparserspc::CNFunctionArguments;
using consoleparserspc::SRValue;
using namespace ppltransfer;

SPulseCommand::SPulseCommand() {
  // A new command counts as changed in its name and its pattern list, so a changed-only block
  // carries its name. The clearing has to come first, as it would wipe these marks.
  ClearChanged();
  ChangedMask = cmChanged;
  ChangeFlags[0] = ChangeFlags[2] = 1;
}

SPulseCommand::SPulseCommand(const std::string &name) : SPulseCommand() { Name = name; }

void SPulseCommand::Read(const std::string &filePath, const std::string &patternFolder,
                         const std::string &section) {
  SIniFileEx store(filePath);
  Read(store, patternFolder, section);
}

void SPulseCommand::Read(SParameterFileLoader &store, const std::string &patternFolder,
                         const std::string &section) {
  Name = section;
  std::vector<std::string> names;
  if (auto *ini = dynamic_cast<SIniFileEx *>(&store)) {
    ini->ReadList(section, "arguments", "", names);
  } else {
    store.ReadTokens(section, "arguments", "", 0, " ,", "", names);
  }
  // A list ending in a separator gives a last, empty name: not a pattern.
  names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
  Shadow = store.ReadString(section, "shadow", "");
  if (names.empty())
    GetMailBox()->Post("SPulseCommand", mlWarning, "Empty arguments list in %s command.",
                       section.c_str());
  // Fresh patterns replace the old list; a command P with the arguments "A B" then reads the
  // sections P/A and P/B.
  Patterns.assign(names.size(), SPattern());
  for (std::size_t i = 0; i < names.size(); ++i)
    Patterns[i].Read(store, patternFolder, Name + "/" + names[i]);
}

void SPulseCommand::Write(SParameterFileLoader &store, int digit) const {
  std::string arguments;
  for (const auto &p : Patterns) {
    // A space follows each name, the last one too; Read drops the empty name this can produce.
    arguments += p.Name + " ";
    p.Write(store, Name, digit);
  }
  store.WriteString(Name, "arguments", arguments);
  store.WriteString(Name, "shadow", Shadow);
}

SPattern *SPulseCommand::FindPattern(const std::string &name) {
  for (auto &p : Patterns)
    if (p.Name == name)
      return &p;
  return nullptr;
}

int SPulseCommand::PatternIndex(const std::string &name) const {
  for (std::size_t i = 0; i < Patterns.size(); ++i)
    if (Patterns[i].Name == name)
      return static_cast<int>(i);
  return -1;
}

SPattern *SPulseCommand::GetPattern(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= Patterns.size())
    return nullptr;
  return &Patterns[static_cast<std::size_t>(index)];
}

SPattern *SPulseCommand::AddPattern(const std::string &name) {
  if (FindPattern(name)) {
    GetMailBox()->Post("SPulseCommand", mlError, "Pattern with the name %s already exist.",
                       name.c_str());
    return nullptr;
  }
  Patterns.emplace_back(name);
  return &Patterns.back();
}

bool SPulseCommand::DeletePattern(const std::string &name) {
  // Later patterns move down: with A, B, C the removal of A makes B index 0 and the first
  // argument. The result is true even if nothing matched.
  Patterns.erase(std::remove_if(Patterns.begin(), Patterns.end(),
                                [&](const SPattern &p) { return p.Name == name; }),
                 Patterns.end());
  return true;
}

SPropImage *SPulseCommand::GetShapeParameter(int pattern, int parameter) {
  SPattern *p = GetPattern(pattern);
  return p ? p->GetShapeParameter(parameter) : nullptr;
}

long double SPulseCommand::Duration() const {
  long double d = 0;
  for (const auto &p : Patterns)
    for (const auto &c : p.Channels)
      d = std::max(d, c.Length);
  return d;
}

void SPulseCommand::ResetShapeStates() {
  for (auto &p : Patterns)
    p.ResetShapeStates();
}

int32_t SPulseCommand::AllocateShapeState(int pattern) {
  SPattern *p = GetPattern(pattern);
  return p ? p->AllocateShapeState() : -1;
}

SPulseEventShape *SPulseCommand::GetShape(int pattern, int32_t state, int32_t pair) {
  SPattern *p = GetPattern(pattern);
  return p ? p->GetShape(state, pair) : nullptr;
}

void SPulseCommand::SetShapeValue(int pattern, int parameter, int32_t state, double value) {
  if (SPattern *p = GetPattern(pattern))
    p->SetShapeValue(parameter, state, value);
}

// ---- transfer ----

void SPulseCommand::WriteSerialBlock(SSerialBlock &block, bool onlyChanged) const {
  std::vector<SSerialBlock> items;
  if (!onlyChanged || ChangeFlags[0])
    items.emplace_back(0, Name);
  if (!onlyChanged || ChangeFlags[1])
    items.emplace_back(1, Shadow);
  // The four numbers are the items for count, index, name and nested pattern, and have to match
  // cases 2 to 5 of ReadSerialBlock.
  WriteNamedList(items, Patterns, !onlyChanged || ChangeFlags[2], 2, 3, 4, 5);
  block.Pack(items);
}

// A pattern's failed read stays in its own mask and in the flag of item 5; the command takes
// only what changed.
void SPulseCommand::Propagate(int32_t word) {
  ChangedMask |= word & (cmMovable | cmMovableTiming | cmSource | cmTiming | cmStructure);
  if (word & cmChanged)
    ChangedMask |= cmChanged;
}

int32_t SPulseCommand::ReadSerialBlock(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  // The cursor names the pattern that the next item 5 fills, and starts at none. After a count of
  // 2, two items 5 fill patterns 0 and 1 and a third is passed over.
  int32_t cursor = -1;
  for (auto &it : items) {
    const int id = it.Tag;
    bool ok = true;
    int32_t v = 0;
    switch (id) {
    case 0:
      Name = it.Data;
      ChangedMask |= cmChanged;
      ChangeFlags[0] = 1;
      break;
    case 1:
      Shadow = it.Data;
      ChangedMask |= cmChanged;
      ChangeFlags[1] = 1;
      break;
    case 2:
      // The number must parse before it is checked against the item count; if either test fails,
      // the patterns stay as they were.
      if ((ok = ReadInt(it, v) && CountFits(v, items.size()))) {
        Patterns.resize(static_cast<std::size_t>(v));
        cursor = 0;
        ChangedMask |= cmChanged | cmStructure;
        ChangeFlags[2] = 1;
      }
      break;
    case 3:
      ok = ReadInt(it, cursor);
      break;
    case 4:
      // An unknown name gives -1, so nested items that follow are skipped without an error.
      cursor = PatternIndex(it.Data);
      break;
    case 5:
      if (cursor >= 0 && static_cast<std::size_t>(cursor) < Patterns.size()) {
        const int32_t r = Patterns[static_cast<std::size_t>(cursor++)].ReadSerialBlock(it);
        ChangeFlags[5] |= r;
        Propagate(r);
      }
      break;
    case 6: {
      if (SPattern *p = AddPattern(it.Data)) {
        // The index is taken after the insertion, since growth may have moved the whole vector.
        cursor = static_cast<int32_t>(p - Patterns.data());
        ChangedMask |= cmChanged;
        ChangeFlags[2] = 1;
      }
      break;
    }
    case 7:
      DeletePattern(it.Data);
      ChangedMask |= cmChanged;
      ChangeFlags[2] = 1;
      break;
    default:
      break;
    }
    if (!ok) {
      // 2 marks a failed item, against 1 for a changed one. Items before it stay applied and those
      // after it are not read.
      if (id >= 0 && id < kItemCount)
        ChangeFlags[id] = 2;
      ChangedMask |= cmReadError;
      return ChangedMask;
    }
  }
  return ChangedMask;
}

void SPulseCommand::ClearChanged() {
  ChangedMask = 0;
  std::fill(std::begin(ChangeFlags), std::end(ChangeFlags), 0);
  for (auto &p : Patterns)
    p.ClearChanged();
}

// ---- text commands ----

namespace {
std::string Upper(std::string s) {
  for (auto &c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
} // namespace

SRValue SPulseCommand::DoCommand(std::string path, CNFunctionArguments &args, std::ostream &out) {
  using namespace consoleparserspc;
  std::string word = ExtractDotField(path);
  auto toPattern = [&](SPattern &p) {
    SRValue r = p.DoCommand(path, args, out);
    // DoCommand returns a value, not a mask, so the changes come from the pattern's own
    // ChangedMask. Its source bit reaches flag 5 but not the command's mask.
    ChangeFlags[5] |= p.ChangedMask;
    Propagate(p.ChangedMask & ~cmSource);
    return r;
  };
  // Pattern names are tried first and with exact case, so a pattern called LIST hides that
  // keyword.
  if (SPattern *p = FindPattern(word))
    return toPattern(*p);
  const std::string key = Upper(word);
  if (key == "LIST" || key == "HELP") {
    out << "LIST";
    return SRValue(vtNoValue);
  }
  if (key == "PATT" || key == "PATTERNS") {
    word = ExtractDotField(path);
    if (SPattern *p = FindPattern(word))
      return toPattern(*p);
    if (Upper(word) == "LIST") {
      out << "Patterns:\n";
      for (const auto &p : Patterns)
        out << " " << p.Name << "\n";
      return SRValue(vtNoValue);
    }
  }
  return SRValue(vtError);
}
