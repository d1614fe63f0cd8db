/*
 * Keeps one pulse pattern, either virtual channels with state tables or a shape with parameters
 * and user data, and moves it between a settings section, a tagged serial block, text commands and
 * run-time shape records. Read fills the pattern from a section and Write stores it again. The
 * serial form is a run of items whose order matters, and ChangedMask and ChangeFlags record what
 * was touched so that a transfer can carry only that. PatternType and ShapeKind decide the
 * parameter list, which is rebuilt when either is set. Shape records are copies that FillShape
 * takes from the parameters and user data.
 */
#include "ppl/Pattern.h"

#include "core/CVException.h"
#include "core/ColumnsFile.h"
#include "core/ConfinedPath.h"
#include "core/IniFileEx.h"
#include "core/MailBox.h"
#include "core/TextHelpers.h"
#include "core/ValueWithUnit.h"
#include "ppl/MatlabService.h"
#include "ppl/TransferItems.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

using consoleparserspc::CNFunctionArguments;
using consoleparserspc::SRValue;
using namespace ppltransfer;

namespace {

// Template for one parameter image. With keepRange set, lo and hi are not applied and the image
// keeps the range it was constructed with.
struct ParamSpec {
  const char *name; // nullptr: an unnamed image left as it was made
  const char *unit;
  double lo, hi;
  bool keepRange; // the range of a new image
};

// Parameter images of each shape kind, by index.
std::vector<ParamSpec> ParamsOf(int32_t kind) {
  const ParamSpec index{"index", "", 0, 100, false};
  const ParamSpec ampl1{"amplitude", "", 0, 1, false};
  const ParamSpec phase{"phase", "deg", -360, 360, false};
  const ParamSpec freq{"frequency", "Hz", 1, 1e20, false};
  const ParamSpec ampV{"amplitude", "V", 0, 1000, false};
  const ParamSpec fwidth{"fwidth", "Hz", 1, 1e20, false};
  const ParamSpec lobes{"lobes", "", 1, 9, false};
  // The position in each list is the parameter's identity: FillShape copies values to Pars by
  // index and the serial block addresses parameters by index. Reordering a list changes the
  // meaning of both, and an entry past the sixth would not reach the shape record.
  switch (kind) {
  case psArbitrary:
  case psResampled:
    return {index, ampl1, phase};
  case psArbitraryModulated:
  case psResampledModulated:
    return {index, ampl1, freq, phase};
  case psSquare:
    return {{"amplitude", "V", 0, 1, true}, phase};
  case psSquareModulated:
    return {ampV, freq, phase};
  case psSinc:
    // The unnamed third entry still takes up index 2, so a sinc has three parameters although only
    // two are named.
    return {ampV, lobes, {nullptr, "", 0, 1, true}};
  case psSincModulated:
    return {ampV, freq, phase, lobes};
  case psChirp:
  case psWurst:
    return {ampV, freq, fwidth, phase};
  case psSechTanh:
    return {ampV, freq, fwidth, {"beta", "", 0.5, 5, false}, phase};
  default:
    return {};
  }
}

void SkipBlanks(std::istream &in) {
  while (in.peek() == ' ' || in.peek() == '\t')
    in.get();
}

std::istringstream Stream(const std::string &text) {
  std::istringstream in(text);
  // The classic locale keeps the decimal point a dot whatever the process locale is.
  in.imbue(std::locale::classic());
  return in;
}

// The kind whose name begins the entry, tried from "space" down to "connect"; 0 otherwise.
int32_t KindFromEntry(const std::string &entry) {
  // A prefix is enough, so text after the name is tolerated, and the first match in this order
  // wins.
  for (int32_t k = ckSpace; k >= ckConnect; --k) {
    const std::string name = ChannelKindName(k);
    if (entry.compare(0, name.size(), name) == 0)
      return k;
  }
  return ckExact;
}

std::string Join(const std::vector<std::string> &items) { return JoinStrings(items, ","); }

std::string Ms(long double v, int digit) {
  return FormatValueWithUnit(static_cast<double>(v), "s", 3, digit, true);
}

} // namespace

// ClearChanged runs first because it would wipe the marks set after it. Flags 0 and 2 make the
// first changed-only block of a new pattern carry its name and its complete channel list.
SPattern::SPattern() {
  ClearChanged();
  ChangedMask = cmChanged;
  ChangeFlags[0] = ChangeFlags[2] = 1;
}

SPattern::SPattern(const std::string &name) : SPattern() { Name = name; }

// ---- ".cfp" section ----

void SPattern::Read(const std::string &filePath, const std::string &patternFolder,
                    const std::string &section) {
  SIniFileEx store(filePath);
  Read(store, patternFolder, section);
}

void SPattern::Read(SParameterFileLoader &store, const std::string &patternFolder,
                    const std::string &section) {
  // The last slash splits the section: "a/b/c" gives the pattern name "c" and the command "a/b".
  // Without a slash the whole section is the name and the command is empty.
  const auto slash = section.rfind('/');
  Name = slash == std::string::npos ? section : section.substr(slash + 1);
  const std::string command = slash == std::string::npos ? std::string() : section.substr(0, slash);

  // 1, 2: movable timing.
  Movable = store.ReadBool(section, "movable", false);
  // The running values start equal to the configured ones; Write later stores only the configured
  // pair, so changes to Tail and Offset during a run do not reach the file.
  Tail = ConfiguredTail = store.ReadFloat(section, "tail", "s", 0);
  Offset = ConfiguredOffset = store.ReadFloat(section, "offset", "s", 0);
  TailMin = store.ReadFloat(section, "tailmin", "s", 0);
  OffsetMin = store.ReadFloat(section, "offsetmin", "s", 0);
  TailMax = store.ReadFloat(section, "tailmax", "s", 0);
  OffsetMax = store.ReadFloat(section, "offsetmax", "s", 0);

  // 3: the channel lists, one comma-separated entry per channel in each key.
  std::istringstream chans = Stream(store.ReadString(section, "channels", ""));
  std::istringstream leads = Stream(store.ReadString(section, "leads", ""));
  std::istringstream trails = Stream(store.ReadString(section, "trails", ""));
  std::istringstream types = Stream(store.ReadString(section, "type", ""));
  std::istringstream lengths = Stream(store.ReadString(section, "length", ""));
  std::istringstream spaces = Stream(store.ReadString(section, "connectspace", ""));
  std::istringstream duties = Stream(store.ReadString(section, "dutycycle", ""));
  std::istringstream maxlens = Stream(store.ReadString(section, "maxlength", ""));
  std::istringstream pols = Stream(store.ReadString(section, "polarity", ""));
  std::istringstream prots = Stream(store.ReadString(section, "protect", ""));
  // The ten lists are walked in step, one entry of each per channel. The number of entries in
  // "channels" alone decides how many channels there are.
  std::istream *all[] = {&chans, &leads,  &trails,  &types, &lengths,
                         &spaces, &duties, &maxlens, &pols,  &prots};
  // Leaves out chans and types, because std::getline has already taken their comma.
  std::istream *separated[] = {&leads,  &trails,  &lengths, &spaces,
                               &duties, &maxlens, &pols,    &prots};
  Channels.clear();
  SkipBlanks(chans);
  std::string entry;
  // Entries of any length: a long hard-channel text must not end the list.
  while (std::getline(chans, entry, ',')) {
    // The channel list is included and already stands behind this entry's comma, so a text ending
    // in "1, " finishes here instead of making one more channel out of the blank.
    for (std::istream *s : all)
      SkipBlanks(*s);
    Channels.emplace_back();
    SVirtChannel &c = Channels.back();
    // Channels are numbered from 1 within the pattern, so the second channel of "p90" in command
    // "zg" is named "2@p90@zg".
    c.Name = std::to_string(Channels.size()) + "@" + Name + "@" + command;
    c.Flags = 0;
    c.SetHardChannels(entry);
    c.Lead = ParseStreamValueOr(leads, "s", 0);
    c.Trail = ParseStreamValueOr(trails, "s", 0);
    std::string type;
    // A type list shorter than the channel list leaves the text empty, which KindFromEntry turns
    // into ckExact.
    if (!std::getline(types, type, ','))
      type.clear();
    c.Kind = KindFromEntry(type);
    c.DutyCycleLimit = ParseStreamValueOr(duties, "%", 100);
    c.MaxLength = ParseStreamValueOr(maxlens, "s", 1);
    c.Length = ParseStreamValueOr(lengths, "s", 0);
    c.ConnectSpace = ParseStreamValueOr(spaces, "s", 1);
    // Bit 0 of Flags is the polarity. The value is truncated first, so 0.9 leaves the bit clear
    // while 1 and -1 set it.
    if (std::trunc(ParseStreamValueOr(pols, "", 0)) != 0)
      c.Flags |= 1;
    const double protect = ParseStreamValueOr(prots, "", 0);
    // The size is checked before rounding because lround has no defined result for NaN or a value
    // outside its range. Only bits 4 to 7 are kept: 48 stays 0x30, 17 becomes 0x10 and 5 becomes
    // 0.
    if (std::isfinite(protect) && std::fabs(protect) < 1e9)
      c.Flags |= static_cast<int32_t>(std::lround(protect)) & 0xf0;
    // Asked only now because the first SetHardChannels call ran with Flags at 0, before the kind
    // and the protect bits were known.
    if (c.IsProtect())
      c.SetHardChannels(entry); // the text names the linked channel, not outputs
    // Steps each value list over one separator so that the next channel starts at its own piece.
    // Only failbit is dropped: eofbit stays, so a list that has run out stays at its end for the
    // remaining channels.
    for (std::istream *s : separated) {
      if (s->peek() != std::char_traits<char>::eof())
        s->get();
      s->clear(s->rdstate() & ~std::ios::failbit);
    }
    SkipBlanks(chans);
  }
  // An empty "channels" key still yields one channel, named as in the loop above, so the pattern
  // read from a file has at least one.
  if (Channels.empty()) {
    Channels.emplace_back();
    Channels.back().Name = "1@" + Name + "@" + command;
  }

  // 4: states and type.
  int selnumber = store.ReadInteger(section, "selnumber", 1);
  if (selnumber < 1)
    selnumber = 1;
  // The cast is sound only because values below 1 were raised just before; a negative count would
  // otherwise turn into a huge unsigned one.
  if (static_cast<uint32_t>(selnumber) > kMaxStates) {
    GetMailBox()->Post("Pattern", mlWarning, "Pattern '%s': %d states are too many, %u are kept.",
                       Name.c_str(), selnumber, kMaxStates);
    selnumber = static_cast<int>(kMaxStates);
  }
  StateCount = static_cast<uint32_t>(selnumber);
  DefaultState = store.ReadInteger(section, "default", 0);
  PatternType = store.ReadInteger(section, "patterntype", 0);
  // Any other number in the file is treated as a state table.
  if (PatternType != ptBitwise && PatternType != ptShape && PatternType != ptDisabled)
    PatternType = ptStateTable;

  // 5: the state table, "ch0" .. for channel 0 ..
  if (PatternType != ptBitwise) {
    for (std::size_t k = 0; k < Channels.size(); ++k) {
      SVirtChannel &c = Channels[k];
      c.States.clear();
      const std::string text = store.ReadString(section, "ch" + std::to_string(k), "");
      std::size_t p = text.find_first_not_of(" \t");
      // A leading "$" in any channel's text turns the whole pattern bitwise and ends the loop.
      // That channel's table stays empty and later channels are not read; Write puts the same mark
      // in for bitwise patterns.
      if (p != std::string::npos && text[p] == '$') {
        PatternType = ptBitwise;
        break;
      }
      c.States.assign(StateCount, false);
      char last = 0;
      bool any = false;
      p = 0;
      // Only the first character of each piece counts, with "1" and "+" meaning on. When the text
      // runs out, the last character seen is repeated: for four states "1" gives 1,1,1,1 and "1,0"
      // gives 1,0,0,0. An empty text gives all zeros.
      for (uint32_t s = 0; s < StateCount; ++s) {
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
          ++p;
        if (p < text.size()) {
          last = text[p++];
          any = true;
        }
        c.States[s] = any && (last == '1' || last == '+');
        while (p < text.size() && text[p++] != ',') {
        }
      }
    }
  }

  // 6: shaped patterns.
  if (PatternType == ptShape) {
    ShapeKind = store.ReadInteger(section, "pulseshape", psSquare);
    // Needs PatternType and ShapeKind in place, since they choose the list the loop below walks.
    SetupShapeParameters();
    for (SPropImage &p : ShapeParameters) {
      std::vector<std::string> pieces;
      // The first piece is the value and the limits follow from index 1, the layout Write
      // produces.
      SplitString(store.ReadString(section, "shape_" + p.Name, ""), pieces, 6, ",", "");
      p.SetRange(-1e20, 1e20, false);
      // Empty pieces at the end are missing limits, which the image reports by throwing.
      std::vector<std::string> limits = pieces;
      while (limits.size() > 1 && limits.back().empty())
        limits.pop_back();
      // Unreadable limits cost only this parameter its limits; the remaining parameters and the
      // rest of the pattern still load.
      bool failed = false;
      try {
        p.ParseLimits(limits, 1);
      } catch (const CVException &e) {
        GetMailBox()->Post("Pattern", mlNotice, "Load pattern '%s' error '%s'.", Name.c_str(),
                           e.what());
        failed = true;
      } catch (const std::exception &) {
        failed = true;
      }
      if (failed) {
        p.Value = 0;
        p.SetRange(0, 1.1, true);
        p.SetSteps(0.01, 0.1, 0);
      }
      p.SetRange(-1e20, 1e20, false);
      // Read after the limits because p.Value serves as the fallback, which is 0 when the limits
      // failed.
      p.Value = ParseValueOr(pieces[0], p.GetUnit(), p.Value);
    }
    if (Channels.empty())
      Channels.emplace_back();
    // A shaped pattern keeps a single channel with a single state, whatever the lists above held,
    // and loses its polarity and protect bits.
    Channels.resize(1);
    Channels[0].States.resize(1, false);
    Channels[0].Flags = 0;
    const uint32_t n = static_cast<uint32_t>(store.ReadInteger(section, "nshape", 1));
    // A negative count has become a very large unsigned number by now and ends at 1000, while the
    // default of 1 is raised to 5.
    ShapeStateCount = std::clamp<uint32_t>(n, 5, 1000);
    ShapeStates.resize(ShapeStateCount);
    Source = store.ReadString(section, "source", "");
    // Comes after Source is read, because the file name is taken from it.
    LoadUserPattern(patternFolder);
  } else {
    // For the other pattern types this only empties the list, so parameters of an earlier load do
    // not linger.
    SetupShapeParameters();
  }
}

void SPattern::Write(SParameterFileLoader &store, const std::string &commandName, int digit) const {
  const std::string section = commandName + "/" + Name;
  store.WriteBool(section, "movable", Movable);
  if (Movable) {
    store.WriteFloat(section, "tail", "s", ConfiguredTail, digit);
    store.WriteFloat(section, "offset", "s", ConfiguredOffset, digit);
    store.WriteFloat(section, "tailmin", "s", TailMin, digit);
    store.WriteFloat(section, "offsetmin", "s", OffsetMin, digit);
    store.WriteFloat(section, "tailmax", "s", TailMax, digit);
    store.WriteFloat(section, "offsetmax", "s", OffsetMax, digit);
  }
  std::vector<std::string> chans, leads, trails, types, lengths, spaces, duties, maxlens, pols,
      prots;
  for (const SVirtChannel &c : Channels) {
    chans.push_back(c.HardChannelText);
    leads.push_back(Ms(c.Lead, digit));
    trails.push_back(Ms(c.Trail, digit));
    types.push_back(ChannelKindNameOf(c));
    lengths.push_back(Ms(c.Length, digit));
    spaces.push_back(Ms(c.ConnectSpace, digit));
    duties.push_back(FormatValueWithUnit(c.DutyCycleLimit, "%", 4, -1, true));
    maxlens.push_back(Ms(c.MaxLength, digit));
    pols.push_back(c.Polarity() ? "1" : "0");
    // Only the protect bits go here; the polarity bit has its own key and Read merges the two
    // again.
    prots.push_back(std::to_string(c.Flags & 0xf0));
  }
  store.WriteString(section, "channels", Join(chans));
  store.WriteString(section, "leads", Join(leads));
  store.WriteString(section, "trails", Join(trails));
  store.WriteString(section, "type", Join(types));
  store.WriteString(section, "length", Join(lengths));
  store.WriteString(section, "connectspace", Join(spaces));
  store.WriteString(section, "dutycycle", Join(duties));
  store.WriteString(section, "maxlength", Join(maxlens));
  store.WriteString(section, "polarity", Join(pols));
  store.WriteString(section, "protect", Join(prots));
  store.WriteInteger(section, "selnumber", static_cast<int>(StateCount));
  store.WriteInteger(section, "default", DefaultState);
  store.WriteInteger(section, "patterntype", PatternType);
  for (std::size_t k = 0; k < Channels.size(); ++k) {
    std::string text;
    if (PatternType == ptBitwise) {
      text = "$";
    } else {
      std::vector<std::string> bits;
      for (bool b : Channels[k].States)
        bits.push_back(b ? "1" : "0");
      text = Join(bits);
    }
    store.WriteString(section, "ch" + std::to_string(k), text);
  }
  if (PatternType == ptShape) {
    store.WriteInteger(section, "pulseshape", ShapeKind);
    store.WriteInteger(section, "nshape", static_cast<int>(ShapeStateCount));
    store.WriteString(section, "source", Source);
    for (const SPropImage &p : ShapeParameters) {
      std::vector<std::string> pieces(1);
      pieces[0] = FormatValueWithUnit(p.Value, p.GetUnit(), fvAutoPrefix, p.SignificantDigit, true);
      p.FormatLimits(pieces, 1);
      // Padding to six pieces gives each parameter the same number of commas, however many limits
      // FormatLimits filled in.
      pieces.resize(6);
      store.WriteString(section, "shape_" + p.Name, Join(pieces));
    }
  }
}

// ---- shape parameters ----

void SPattern::SetupShapeParameters() {
  ShapeParameters.clear();
  if (PatternType != ptShape)
    return;
  for (const ParamSpec &s : ParamsOf(ShapeKind)) {
    SPropImage p;
    if (s.name) {
      p.Name = s.name;
      p.Unit = s.unit;
      p.Group = "Shape";
      p.AccessFlags = SPropImage::afWrite;
      if (!s.keepRange)
        p.SetRange(s.lo, s.hi, true);
    }
    // Unnamed entries are added as well, untouched, to keep the index of each parameter equal to
    // its place in ParamsOf.
    ShapeParameters.push_back(std::move(p));
  }
}

// The pointer goes into the parameter list and dangles once SetupShapeParameters rebuilds it.
SPropImage *SPattern::GetShapeParameter(int index) {
  if (PatternType != ptShape || index < 0 || static_cast<std::size_t>(index) >= ShapeParameters.size())
    return nullptr;
  return &ShapeParameters[static_cast<std::size_t>(index)];
}

SPropImage *SPattern::FindShapeParameter(const std::string &name) {
  // An unknown name gives index -1, which GetShapeParameter turns into a null pointer.
  return GetShapeParameter(ShapeParameterIndex(name));
}

int SPattern::ShapeParameterIndex(const std::string &name) const {
  if (PatternType != ptShape)
    return -1;
  for (std::size_t i = 0; i < ShapeParameters.size(); ++i)
    if (ShapeParameters[i].Name == name)
      return static_cast<int>(i);
  return -1;
}

void SPattern::GetShapeParameterNames(std::vector<std::string> &names) const {
  names.clear();
  if (PatternType != ptShape)
    return;
  for (const auto &p : ShapeParameters)
    names.push_back(p.Name);
}

// Channel numbers start at 1. Only leading digits are read, so "2x" finds channel 2, while "x"
// reads as 0 and posts an error. An empty text returns null without a message.
SVirtChannel *SPattern::FindChannel(const std::string &number) {
  if (number.empty())
    return nullptr;
  const long n = std::strtol(number.c_str(), nullptr, 10);
  if (n >= 1 && static_cast<std::size_t>(n) <= Channels.size())
    return &Channels[static_cast<std::size_t>(n - 1)];
  GetMailBox()->Post("SPulseConfig", mlError, "Pattern %s does not contain %s channel.",
                     Name.c_str(), number.c_str());
  return nullptr;
}

// Also true when there are no channels or their tables are empty, as nothing is then switched on.
bool SPattern::HasNoStates() const {
  for (const auto &c : Channels)
    for (bool b : c.States)
      if (b)
        return false;
  return true;
}

// ---- run-time shape states ----

void SPattern::FillShape(SPulseEventShape &record) const {
  record.Kind = ShapeKind;
  // Pars is filled by parameter index up to six; slots without a parameter keep what they held.
  for (std::size_t i = 0; i < ShapeParameters.size() && i < 6; ++i)
    record.Pars[i] = ShapeParameters[i].Value;
  if (IsShapedType()) {
    record.IData = UserData.size() > 0 ? UserData[0] : nullptr;
    record.QData = UserData.size() > 1 ? UserData[1] : nullptr;
  } else {
    record.IData = record.QData = nullptr;
  }
}

SPulseEventShape SPattern::MakeShape() const {
  SPulseEventShape s;
  FillShape(s);
  return s;
}

// Overwrites all records, including values that SetShapeValue gave to single states.
void SPattern::RefreshShapes() {
  if (PatternType != ptShape)
    return;
  for (auto &s : ShapeStates)
    FillShape(s);
}

// Hands out the next record index, growing the list when needed. With five records and the counter
// at 5 it adds a sixth, returns 5 and leaves the counter at 6. The record is refilled on each
// call, so a reused one holds no old parameter values.
int32_t SPattern::AllocateShapeState() {
  if (ShapeStateCounter < 0)
    ShapeStateCounter = 0;
  while (ShapeStates.size() <= static_cast<std::size_t>(ShapeStateCounter))
    ShapeStates.emplace_back();
  FillShape(ShapeStates[static_cast<std::size_t>(ShapeStateCounter)]);
  return ShapeStateCounter++;
}

SPulseEventShape *SPattern::GetShape(int32_t state, int32_t pair) {
  if (ShapeStates.empty())
    return nullptr;
  // A state outside the list falls back to record 0, so a non-empty list gives a usable record for
  // any state.
  SPulseEventShape &r = state >= 0 && static_cast<std::size_t>(state) < ShapeStates.size()
                            ? ShapeStates[static_cast<std::size_t>(state)]
                            : ShapeStates[0];
  // Pair 1 selects columns 2 and 3 and needs at least four columns. The choice is written into the
  // stored record and stays there; a pair that does not exist leaves the earlier columns in place.
  if (IsShapedType() && pair >= 0 && static_cast<std::size_t>(2 * pair + 1) < UserData.size()) {
    r.IData = UserData[static_cast<std::size_t>(2 * pair)];
    r.QData = UserData[static_cast<std::size_t>(2 * pair + 1)];
  }
  return &r;
}

// Changes one state's copy only. The parameter image keeps its value, and indices out of range are
// ignored silently.
void SPattern::SetShapeValue(int parameter, int32_t state, double value) {
  if (PatternType != ptShape || parameter < 0 || parameter >= 6 ||
      static_cast<std::size_t>(parameter) >= ShapeParameters.size() || state < 0 ||
      static_cast<std::size_t>(state) >= ShapeStates.size())
    return;
  ShapeStates[static_cast<std::size_t>(state)].Pars[parameter] = value;
}

// ---- transfer ----

void SPattern::WriteSerialBlock(SSerialBlock &block, bool onlyChanged) const {
  // ReadSerialBlock applies the items in sequence, so the type and shape kind go before the
  // parameters they define, and the channel count before the channels.
  std::vector<SSerialBlock> items;
  auto want = [&](int id) { return !onlyChanged || ChangeFlags[id] != 0; };
  if (want(0))
    items.emplace_back(0, Name);
  if (want(5))
    items.emplace_back(5, PatternType);
  if (want(6))
    items.emplace_back(6, ShapeKind);
  if (PatternType == ptShape) {
    for (std::size_t i = 0; i < ShapeParameters.size(); ++i) {
      const SPropImage &p = ShapeParameters[i];
      if (onlyChanged && p.Status == 0)
        continue;
      // Item 19 carries the index and item 20 the content, so a changed-only block can skip
      // parameters without shifting the others.
      items.emplace_back(19, static_cast<int32_t>(i));
      SSerialBlock it(20);
      p.WriteToBlock(it, onlyChanged);
      items.push_back(std::move(it));
    }
  }
  // A changed channel count or state count sends the whole list again; item 9 itself is not
  // written here. After item 2 the reader counts the channels from 0, so no index items are
  // needed.
  if (!onlyChanged || ChangeFlags[2] || ChangeFlags[9]) {
    items.emplace_back(2, static_cast<int32_t>(Channels.size()));
    for (const auto &c : Channels) {
      SSerialBlock it(4);
      c.WriteSerialBlock(it, false);
      items.push_back(std::move(it));
    }
  } else {
    // Here only channels with marks are sent, each preceded by its index in item 3.
    for (std::size_t i = 0; i < Channels.size(); ++i) {
      if (Channels[i].ChangedMask == 0)
        continue;
      items.emplace_back(3, static_cast<int32_t>(i));
      SSerialBlock it(4);
      Channels[i].WriteSerialBlock(it, true);
      items.push_back(std::move(it));
    }
  }
  if (want(1))
    items.emplace_back(1, DefaultState);
  if (want(10))
    items.emplace_back(10, int32_t(Movable ? 1 : 0));
  // Ordered by item number, 11 for TailMin up to 18 for ConfiguredOffset; the field table in
  // ReadSerialBlock has to keep the same order.
  const double timing[] = {TailMin, TailMax, Tail, ConfiguredTail,
                           OffsetMin, OffsetMax, Offset, ConfiguredOffset};
  for (int id = 11; id <= 18; ++id)
    if (want(id))
      items.emplace_back(id, timing[id - 11]);
  if (want(7))
    items.emplace_back(7, static_cast<int32_t>(ShapeStateCount));
  if (want(8))
    items.emplace_back(8, Source);
  block.Pack(items);
}

// Keeps the pattern's count and the table length of each channel equal.
void SPattern::ApplyStateCount(uint32_t n) {
  StateCount = n;
  for (auto &c : Channels)
    c.SetStateCount(static_cast<int>(n));
}

// Applies the items one by one and stops at the first that cannot be read; those before it stay
// applied. The result is the accumulated ChangedMask, so it also holds marks from before this call
// unless ClearChanged was run.
int32_t SPattern::ReadSerialBlock(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  // At -1, channel and parameter contents are passed over until an item has set the position.
  int32_t channelCursor = -1, paramCursor = -1;
  for (auto &it : items) {
    const int id = it.Tag;
    bool ok = true;
    int32_t v = 0;
    double d = 0;
    switch (id) {
    case 0:
      Name = it.Data;
      ChangedMask |= cmChanged;
      break;
    case 5:
      if ((ok = ReadInt(it, v))) {
        PatternType = (v == ptBitwise || v == ptShape || v == ptDisabled) ? v : ptStateTable;
        // Rebuilding discards the current parameter values, which is why items 5 and 6 must come
        // before the items 20 that carry new ones.
        SetupShapeParameters();
        ChangedMask |= cmChanged;
      }
      break;
    case 6:
      if ((ok = ReadInt(it, v))) {
        ShapeKind = v;
        SetupShapeParameters();
        ChangedMask |= cmChanged;
      }
      break;
    case 19:
      ok = ReadInt(it, paramCursor);
      break;
    case 20:
      if (PatternType == ptShape && paramCursor >= 0 &&
          static_cast<std::size_t>(paramCursor) < ShapeParameters.size()) {
        // The cursor moves on after each item, so consecutive items 20 fill consecutive parameters
        // without a new index.
        const int32_t r = ShapeParameters[static_cast<std::size_t>(paramCursor++)].ReadFromBlock(it);
        ChangeFlags[20] |= r;
        ChangedMask |= cmChanged;
        ok = (r & SPropImage::stFailed) == 0;
      }
      break;
    case 2:
      // The count is checked against the number of items before it is used, so the resize cannot
      // be driven by an arbitrary number from the block.
      if ((ok = ReadInt(it, v) && CountFits(v, items.size()))) {
        // Taken before the resize so that added channels get the same table length as the first
        // one; with no channels yet the length is 0.
        const int states = Channels.empty() ? 0 : static_cast<int>(Channels[0].States.size());
        Channels.resize(static_cast<std::size_t>(v));
        for (auto &c : Channels)
          c.SetStateCount(states);
        channelCursor = 0;
        ChangedMask |= cmChanged | cmStructure;
      }
      break;
    case 9: {
      uint32_t n = 0;
      if ((ok = it.GetValue(n) && n <= kMaxStates)) {
        // A count of 0 becomes 1, while one above kMaxStates is a read error and changes nothing.
        ApplyStateCount(n == 0 ? 1 : n);
        channelCursor = 0;
        ChangedMask |= cmChanged;
      }
      break;
    }
    case 3:
      ok = ReadInt(it, channelCursor);
      break;
    case 4:
      if (channelCursor >= 0 && static_cast<std::size_t>(channelCursor) < Channels.size()) {
        const int32_t r = Channels[static_cast<std::size_t>(channelCursor++)].ReadSerialBlock(it);
        ChangeFlags[4] |= r;
        // Only these three kinds of change rise to the pattern; the channel's full result stays in
        // ChangeFlags[4], and a read error in it stops the loop below.
        ChangedMask |= r & (cmTiming | cmStructure | cmChanged);
        ok = (r & cmReadError) == 0;
      }
      break;
    case 1:
      if ((ok = ReadInt(it, v))) {
        DefaultState = v;
        ChangedMask |= cmChanged;
      }
      break;
    case 10:
      // Receiving the value already held is not an error but adds nothing to ChangedMask.
      if ((ok = ReadInt(it, v)) && Movable != (v != 0)) {
        Movable = v != 0;
        ChangedMask |= cmChanged | cmMovable;
      }
      break;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
      if ((ok = ReadDouble(it, d))) {
        double *fields[] = {&TailMin,   &TailMax,   &Tail,   &ConfiguredTail,
                            &OffsetMin, &OffsetMax, &Offset, &ConfiguredOffset};
        *fields[id - 11] = d;
        // Items 13 and 17 are Tail and Offset, the running values, so they also mark the timing as
        // changed; limits and configured values do not.
        ChangedMask |= cmChanged | cmMovableTiming | ((id == 13 || id == 17) ? cmTiming : 0);
      }
      break;
    case 7: {
      uint32_t n = 0;
      if ((ok = it.GetValue(n))) {
        // The lower bound is 1 here, while Read raises a count from a file to at least 5.
        ShapeStateCount = std::clamp<uint32_t>(n, 1, 1000);
        ShapeStates.resize(ShapeStateCount);
        ChangedMask |= cmChanged;
      }
      break;
    }
    case 8:
      Source = it.Data;
      ChangedMask |= cmChanged | cmSource;
      break;
    default:
      // Unknown items are skipped altogether, so their number is not used as an index into
      // ChangeFlags below.
      continue;
    }
    if (!ok) {
      if (id >= 0 && id < kItemCount)
        ChangeFlags[id] = 2;
      ChangedMask |= cmReadError;
      return ChangedMask;
    }
    // Items 3 and 19 only move a cursor, and items 4 and 20 have already merged their detailed
    // bits, which a plain 1 would overwrite.
    if (id != 3 && id != 19 && id != 4 && id != 20)
      ChangeFlags[id] = 1;
  }
  return ChangedMask;
}

// Clears the marks at all levels together, since WriteSerialBlock looks at the pattern's flags,
// each channel's mask and each parameter's status separately.
void SPattern::ClearChanged() {
  ChangedMask = 0;
  std::fill(std::begin(ChangeFlags), std::end(ChangeFlags), 0);
  for (auto &c : Channels)
    c.ClearChanged();
  for (auto &p : ShapeParameters)
    p.ClearChanged();
}

// ---- text commands ----

void SPattern::RunMatlab(const std::string &script) {
  SMailBox *mb = GetMailBox();
  SMatlabService *matlab = GetMatlabService();
  bool got = false;
  std::vector<std::vector<double>> columns;
  if (!matlab) {
    mb->Post("Corvane", mlWarning, "No MATLAB service is attached.");
  } else {
    const int job = matlab->SubmitScript(script, "p");
    // Blocks the caller until the job ends or the wait gives up. A negative job number counts as a
    // failed submission and is not waited for.
    got = job >= 0 && matlab->WaitForJob(job, 10000);
    if (got)
      matlab->GetJobData(job, columns);
  }
  mb->Post("Corvane", mlNotice, "MATLAB data returned %d.", got ? 1 : 0);
  if (!got)
    return;
  // The old columns are dropped only after success, so a failed script leaves the user data as it
  // was. Shape records filled earlier keep the old columns until RefreshShapes or another fill
  // replaces them.
  UserData.clear();
  for (auto &c : columns)
    UserData.push_back(std::make_shared<const std::vector<double>>(std::move(c)));
  mb->Post("Corvane", mlNotice, "Array of %dx%d points is returned.",
           static_cast<int>(UserData.size()),
           UserData.empty() ? 0 : static_cast<int>(UserData[0]->size()));
}

// The path is a copy, so taking its first word off here leaves the caller's text alone, and a
// channel receives what remains.
SRValue SPattern::DoCommand(std::string path, CNFunctionArguments &args, std::ostream &out) {
  using namespace consoleparserspc;
  const std::string word = ExtractDotField(path);
  if (word == "MATLAB") {
    if (!args.empty()) {
      args[0].EvaluateAs(out, consoleparserspc::vtString);
      RunMatlab(args[0].value.ToText());
    }
    return SRValue(vtError);
  }
  for (std::size_t k = 0; k < Channels.size(); ++k) {
    // Commands count channels from 1, so "ch1" is Channels[0], whereas the settings keys start at
    // "ch0".
    if (word != "ch" + std::to_string(k + 1))
      continue;
    SVirtChannel &c = Channels[k];
    SRValue r = c.DoCommand(path, args, out);
    // Channel changes are passed up so that the pattern as a whole shows as changed too.
    ChangeFlags[4] |= c.ChangedMask;
    ChangedMask |= c.ChangedMask & (cmTiming | cmStructure | cmChanged);
    return r;
  }
  return SRValue(vtError);
}

// ---- user pattern data ----

void SPattern::LoadUserPattern(const std::string &patternFolder) {
  // Cleared before any check, so a rejected path or a missing file leaves the pattern without user
  // data rather than with that of an earlier source.
  UserData.clear();
  if (!IsShapedType())
    return;
  SMailBox *mb = GetMailBox();
  std::string path;
  // The source comes from files and clients: it may only name a file inside the folder.
  if (!ResolveConfinedPath(patternFolder, Source, path, "Pattern"))
    return;
  std::vector<std::vector<double>> columns;
  if (!ReadColumnsFile(path, columns, 0, ", \t", 1)) {
    mb->Post("Pattern", mlNotice, "Load user pattern '%s' error. File '%s' is not found.",
             Name.c_str(), path.c_str());
    return;
  }
  // Each column moves into a shared constant vector, so handing it to many shape records costs no
  // copy of the points.
  for (auto &c : columns)
    UserData.push_back(std::make_shared<const std::vector<double>>(std::move(c)));
  mb->Post("Pattern", mlNotice, "User pattern '%s' is loaded from %s (%i columns, %i points).",
           Name.c_str(), Source.c_str(), static_cast<int>(UserData.size()),
           UserData.empty() ? 0 : static_cast<int>(UserData[0]->size()));
}
