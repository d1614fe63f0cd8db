/*
 * Packs acquisition schemes into tagged blocks and applies such blocks to existing schemes, at
 * three nested levels: the list, a scheme and its input channels. Readers set Changed entries to 1
 * for an item taken and 2 for one that failed, and collect result bits in Status; the changed-only
 * writers use both to decide what to send. A scheme's type shapes the rest: SetType rebuilds the
 * parameters and may resize inputs and outputs, so the type item has to come before the items that
 * fill them.
 */
#include "model/AcquisitionScheme.h"

namespace {

struct TypeEntry {
  const char *name;
  const char *description;
  int channels; // inputs and outputs; 0 leaves them as they are
  int parameters;
};

// The row index is the type number that SetType receives. Type 4, for example, gives
// "2ch->INT->2ch" with two inputs, two outputs and two parameters, so reordering rows would change
// the meaning of stored types.
const TypeEntry kTypes[8] = {
    {"1ch->1ch", "1 channel as it is", 1, 0},
    {"1ch->INT->1ch", "box-car integration", 1, 2},
    {"1ch->INTBL->1ch", "box-car integration", 1, 7},
    {"2ch->2ch", "2 channels as it is", 2, 0},
    {"2ch->INT->2ch", "box-car integration", 2, 2},
    {"2ch->INTBL->2ch", "box-car integration", 2, 7},
    {"2ch->MAGPHASEFT->2ch", "Magnitude and phase of FT", 0, 0},
    {"2ch->FFT->2ch", "Complex FT", 0, 0},
};

// A type takes names from the front of this list: a count of 2 gives start-point and end-point, a
// count of 7 takes them all. Order therefore matters as much as spelling, since FindParameter and
// the section keys use the names.
const char *const kParameterNames[7] = {"start-point",     "end-point",     "baseline-type",
                                        "baseline1-start", "baseline1-end", "baseline2-start",
                                        "baseline2-end"};

// Bound for a count or index read from a packed list: no more elements than the list holds
// items, plus a small allowance for lists that send only some of them.
bool CountFits(std::size_t items, int32_t n) {
  // With 3 items in the list, values from 0 to 1027 pass. This bounds the memory a single number
  // in a message can make the readers allocate.
  return n >= 0 && static_cast<std::size_t>(n) <= items + 1024;
}

} // namespace

// ---- SAcquisitionChannel ----

void SAcquisitionChannel::WriteToBlock(SSerialBlock &item) const {
  item.Pack({SSerialBlock(0, FirstText), SSerialBlock(1, SecondText), SSerialBlock(2, FirstNumber),
             SSerialBlock(3, SecondNumber)});
}

// Items are applied as they come, so those before a failing number stay in effect. Only a number
// can fail here; the texts are taken as they are.
int32_t SAcquisitionChannel::ReadFromBlock(SSerialBlock &item) {
  std::vector<SSerialBlock> items;
  item.Unpack(items);
  for (const auto &it : items) {
    // The tag is also the index into Changed, which has four entries, so other tags must be
    // dropped before it is used.
    if (it.Tag < 0 || it.Tag > 3)
      continue;
    if (it.Tag == 0) {
      FirstText = it.Data;
    } else if (it.Tag == 1) {
      SecondText = it.Data;
    } else if (!it.GetValue(it.Tag == 2 ? FirstNumber : SecondNumber)) {
      Changed[it.Tag] = 2;
      Status |= 0x2;
      return Status;
    }
    Changed[it.Tag] = 1;
    Status |= 0x10000;
  }
  return Status;
}

// ---- SAcquisitionScheme ----

SAcquisitionScheme::SAcquisitionScheme() { SetType(3); }

// The parameters are dropped even for a type outside 0..7, while names, inputs and outputs then
// stay as they were. Pointers into Parameters, such as those from FindParameter, are invalid after
// this call.
void SAcquisitionScheme::SetType(int32_t type) {
  Type = type;
  Parameters.clear();
  if (type < 0 || type > 7)
    return;
  const TypeEntry &t = kTypes[type];
  TypeName = t.name;
  Description = t.description;
  // Types 6 and 7 have a channel count of 0 and keep the current inputs and outputs. For the other
  // types resize keeps the texts of channels that remain.
  if (t.channels > 0) {
    Inputs.resize(static_cast<std::size_t>(t.channels));
    Outputs.resize(static_cast<std::size_t>(t.channels));
  }
  for (int i = 0; i < t.parameters; ++i) {
    SPropImage p;
    p.Name = kParameterNames[i];
    p.Group = "Parameters";
    p.TypeFlags = SPropImage::tfPointParameter;
    p.SetSteps(1, 1, 1);
    // A provisional range: the input size is not applied here, and SetInputSize later narrows it,
    // for instance to 1..512.
    p.SetRange(1, 100000, true);
    Parameters.push_back(std::move(p));
  }
}

void SAcquisitionScheme::SetInputSize(int32_t size) {
  InputSize = size;
  for (auto &p : Parameters) {
    if (p.TypeFlags == SPropImage::tfPointParameter) {
      p.SetRange(1, size, true);
      p.SetCurrentLimits(1, size);
    }
  }
}

// The second text comes first: SecondText "A" and FirstText "B" give "A, B". SetInputText takes
// the pieces in the same order.
std::string SAcquisitionScheme::GetInputText(std::size_t index) const {
  if (index >= Inputs.size())
    return "";
  return Inputs[index].SecondText + ", " + Inputs[index].FirstText;
}

std::string SAcquisitionScheme::GetOutputsText() const {
  std::string s;
  for (std::size_t i = 0; i < Outputs.size(); ++i) {
    if (i)
      s += ',';
    s += Outputs[i];
  }
  return s;
}

// The result points into Parameters and holds only until SetType rebuilds them; it is null when no
// name matches.
SPropImage *SAcquisitionScheme::FindParameter(const std::string &name) {
  for (auto &p : Parameters)
    if (p.Name == name)
      return &p;
  return nullptr;
}

// The order of items matters to ReadFromBlock. The type goes before description, input size,
// inputs, outputs and parameters, because reading it calls SetType, which overwrites or rebuilds
// those; sent last, it would undo them.
void SAcquisitionScheme::WriteToBlock(SSerialBlock &item, bool changedOnly) const {
  auto want = [&](int code) { return !changedOnly || Changed[code] != 0; };
  std::vector<SSerialBlock> items;
  if (want(asName))
    items.emplace_back(asName, Name);
  if (want(asType))
    items.emplace_back(asType, Type);
  if (want(asDescription))
    items.emplace_back(asDescription, Description);
  if (want(asInputSize))
    items.emplace_back(asInputSize, InputSize);
  if (want(asOption))
    items.emplace_back(asOption, Option);
  // Inputs travel as a whole even in a changed-only write, with the count first under tag -1 so
  // that the reader can size its list before the channels arrive.
  if (want(asInputs)) {
    std::vector<SSerialBlock> inputs;
    inputs.emplace_back(-1, static_cast<int32_t>(Inputs.size()));
    for (std::size_t k = 0; k < Inputs.size(); ++k) {
      SSerialBlock in(static_cast<int32_t>(k));
      Inputs[k].WriteToBlock(in);
      inputs.push_back(std::move(in));
    }
    SSerialBlock b(asInputs);
    b.Pack(inputs);
    items.push_back(std::move(b));
  }
  if (want(asOutputs)) {
    SSerialBlock b(asOutputs);
    SerializeStringList(b, Outputs);
    items.push_back(std::move(b));
  }
  // One flag covers the whole parameter list. A name item precedes each parameter block because
  // the reader finds its target by name, not by position.
  if (want(asParameter)) {
    for (const auto &p : Parameters) {
      items.emplace_back(asParameterName, p.Name);
      SSerialBlock b(asParameter);
      p.WriteToBlock(b, changedOnly);
      items.push_back(std::move(b));
    }
  }
  item.Pack(items);
}

int32_t SAcquisitionScheme::ReadFromBlock(SSerialBlock &item) {
  Status = 0;
  // Target of the next asParameter item, chosen by the preceding asParameterName item. An unknown
  // name makes it null, and the parameter block after it is then skipped.
  SPropImage *current = nullptr;
  std::vector<SSerialBlock> items;
  item.Unpack(items);
  for (auto &it : items) {
    int32_t v = 0;
    switch (it.Tag) {
    case asName:
      Name = it.Data;
      Changed[asName] = 1;
      Status |= 0x100;
      break;
    case asType:
    case asInputSize:
    case asOption:
      if (!it.GetValue(v)) {
        Changed[it.Tag] = 2;
        Status |= 0x2;
        return Status;
      }
      Changed[it.Tag] = 1;
      if (it.Tag == asType) {
        SetType(v);
        current = nullptr; // the parameters were rebuilt
        Status |= 0x100;
      } else if (it.Tag == asInputSize) {
        SetInputSize(v);
        Status |= 0x40100;
      } else {
        Option = v;
        Status |= 0x200;
      }
      break;
    case asDescription:
      Description = it.Data;
      Changed[asDescription] = 1;
      Status |= 0x40200;
      break;
    case asInputs: {
      // Dropping the old channels also drops their Status, which the channel reader does not
      // reset; an old 0x2 would otherwise fail this read.
      Inputs.clear();
      std::vector<SSerialBlock> inputs;
      it.Unpack(inputs);
      // Tells whether a count has arrived. With a count of 2, a channel tagged 5 is skipped;
      // without a count, tags 0 and 2 grow the list to three channels, the middle one left at its
      // defaults.
      bool sized = false;
      for (auto &in : inputs) {
        if (in.Tag == -1) {
          int32_t n = 0;
          if (!in.GetValue(n) || !CountFits(inputs.size(), n)) {
            Changed[asInputs] = 2;
            Status |= 0x2;
            return Status;
          }
          Inputs.resize(static_cast<std::size_t>(n));
          sized = true;
          continue;
        }
        if (in.Tag < 0)
          continue;
        const auto k = static_cast<std::size_t>(in.Tag);
        if (k >= Inputs.size()) {
          if (sized || !CountFits(inputs.size(), in.Tag))
            continue;
          Inputs.resize(k + 1);
        }
        if (Inputs[k].ReadFromBlock(in) & 0x2) {
          Changed[asInputs] = 2;
          Status |= 0x2;
          return Status;
        }
      }
      Changed[asInputs] = 1;
      Status |= 0x100;
      break;
    }
    case asOutputs: {
      // Decoded into a local list first, so that a failure leaves the current outputs untouched.
      std::vector<std::string> outputs;
      if (!DeserializeStringList(it, outputs)) {
        Changed[asOutputs] = 2;
        Status |= 0x2;
        return Status;
      }
      Outputs = std::move(outputs);
      Changed[asOutputs] = 1;
      Status |= 0x200;
      break;
    }
    case asParameter:
      if (current) {
        current->ReadFromBlock(it);
        Changed[asParameter] = 1;
        Status |= 0x200;
      }
      break;
    case asParameterName:
      current = FindParameter(it.Data);
      break;
    default:
      break;
    }
  }
  return Status;
}

// The nonzero Status matters as well as the flags: a changed-only write of the list passes over
// schemes whose Status is 0.
void SAcquisitionScheme::MarkAllChanged() {
  Status = 1;
  for (auto &c : Changed)
    c = 1;
  for (auto &p : Parameters)
    p.MarkAllChanged();
}

void SAcquisitionScheme::ClearChanged() {
  Status = 0;
  for (auto &c : Changed)
    c = 0;
  for (auto &p : Parameters)
    p.ClearChanged();
}

// ---- SAcquisitionSchemes ----

SAcquisitionScheme *SAcquisitionSchemes::Find(const std::string &name) {
  for (auto &s : Schemes)
    if (s.Name == name)
      return &s;
  return nullptr;
}

// Two forms are possible. A full write, or a changed list, sends a count and one indexed block per
// scheme; otherwise pairs of position and scheme are sent for schemes with a nonzero Status.
void SAcquisitionSchemes::WriteToBlock(SSerialBlock &item, bool changedOnly) const {
  std::vector<SSerialBlock> items;
  if (!changedOnly || Changed[alSchemes]) {
    std::vector<SSerialBlock> list;
    list.emplace_back(-1, static_cast<int32_t>(Schemes.size()));
    for (std::size_t k = 0; k < Schemes.size(); ++k) {
      SSerialBlock s(static_cast<int32_t>(k));
      Schemes[k].WriteToBlock(s, changedOnly);
      list.push_back(std::move(s));
    }
    SSerialBlock b(alSchemes);
    b.Pack(list);
    items.push_back(std::move(b));
  } else {
    for (std::size_t k = 0; k < Schemes.size(); ++k) {
      if (Schemes[k].Status == 0)
        continue;
      // If only scheme 2 has changed, the message holds position 2 followed by its block. The
      // position must come first, since without one the reader takes an alSchemes block for a
      // whole list.
      items.emplace_back(alPosition, static_cast<int32_t>(k));
      SSerialBlock s(alSchemes);
      Schemes[k].WriteToBlock(s, true);
      items.push_back(std::move(s));
    }
  }
  item.Pack(items);
}

int32_t SAcquisitionSchemes::ReadFromBlock(SSerialBlock &item) {
  Status = 0;
  // Selects how an alSchemes item is read: negative means a whole list with a count, zero or more
  // means the single scheme at that index.
  int32_t position = -1;
  std::vector<SSerialBlock> items;
  item.Unpack(items);
  for (auto &it : items) {
    switch (it.Tag) {
    case alPosition:
      if (!it.GetValue(position)) {
        Changed[alPosition] = 2;
        Status |= 0x2;
        return Status;
      }
      break;
    case alName:
      for (std::size_t k = 0; k < Schemes.size(); ++k)
        if (Schemes[k].Name == it.Data) {
          position = static_cast<int32_t>(k);
          break;
        }
      break;
    case alAppend: {
      SAcquisitionScheme s;
      s.ReadFromBlock(it);
      Schemes.push_back(std::move(s));
      // The length has changed, so the next changed-only write must send the list with its count
      // instead of position pairs.
      Changed[alSchemes] = 1;
      Status |= 0x100;
      break;
    }
    case alSchemes:
      if (position >= 0 && static_cast<std::size_t>(position) >= Schemes.size())
        break;
      if (position < 0) {
        std::vector<SSerialBlock> list;
        it.Unpack(list);
        int32_t n = 0;
        // The count has to be the first item; a list without it is ignored and sets no flags.
        if (list.empty() || list[0].Tag != -1 || !list[0].GetValue(n))
          break;
        if (!CountFits(list.size(), n)) {
          Changed[alSchemes] = 2;
          Status |= 0x2;
          return Status;
        }
        // Schemes that remain keep their contents, so blocks holding only changed items update
        // them in place. Added ones start as type 3.
        Schemes.resize(static_cast<std::size_t>(n));
        for (std::size_t i = 1; i < list.size(); ++i)
          if (list[i].Tag >= 0 && list[i].Tag < n)
            Schemes[static_cast<std::size_t>(list[i].Tag)].ReadFromBlock(list[i]);
        Changed[alSchemes] = 1;
        Status |= 0x100;
        position = -1;
      } else {
        Status |= Schemes[static_cast<std::size_t>(position)].ReadFromBlock(it) | 0x300;
        Changed[alSchemes] = 1;
      }
      break;
    default:
      break;
    }
  }
  return Status;
}

void SAcquisitionSchemes::MarkAllChanged() {
  Status = 1;
  for (auto &c : Changed)
    c = 1;
  for (auto &s : Schemes)
    s.MarkAllChanged();
}

// Afterwards a changed-only write packs no schemes until something is marked or read again.
void SAcquisitionSchemes::ClearChanged() {
  Status = 0;
  for (auto &c : Changed)
    c = 0;
  for (auto &s : Schemes)
    s.ClearChanged();
}
