#include "experiment/Axis.h"

#include "core/MailBox.h"
#include "core/ParameterFileLoader.h"
#include "experiment/Condition.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>

namespace {
using VarList = std::vector<SVariable *>;

// 0: the machine's memory.
std::atomic<uint64_t> receivedAxesBudget{0};

// Reads the name and kind a variable body names into `probe` (a body without them keeps the
// slot's) and tells whether the slot's variable takes the body in place; otherwise reading it
// replaces the variable by a new one of the named kind.
bool TakesBodyInPlace(const SVariable *slot, const SSerialBlock &body, SObject &probe) {
  if (slot) {
    probe.name = slot->name;
    probe.kind = slot->kind;
  }
  SSerialBlock payload = body;
  probe.Read(payload);
  return slot && slot->kind == probe.kind && (probe.kind != 1 || dynamic_cast<const SParameter *>(slot)) &&
         (probe.kind != 2 || dynamic_cast<const SDecision *>(slot));
}
} // namespace

uint64_t ReceivedAxesBudget() {
  const uint64_t b = receivedAxesBudget.load(std::memory_order_relaxed);
  if (b != 0)
    return b;
  // Asked for every axis read; the machine's memory is looked up once.
  static const uint64_t machine = PhysicalMemoryBytes();
  return machine;
}

void SetReceivedAxesBudget(uint64_t bytes) { receivedAxesBudget.store(bytes, std::memory_order_relaxed); }

SAxis::SAxis() : SObject("parameter", 3) { SetDefaults(); }

SAxis::SAxis(int32_t axisType) : SAxis() { SetType(axisType); }

SAxis::~SAxis() { DeleteVariables(); }

void SAxis::SetDefaults() {
  type = atParameter;
  name = DefaultName(type);
  flags = 0;
  position = index = 0;
  repetitions = 1;
  currentRepetition = 0;
  triggers = 1;
  pointFactor = 1;
  ownLength = 1;
  shuffled = false;
  expanded = true;
  moved = false;
  SetSize(1);
  ownParameter.axis = this;
  ownParameter.name = "<t>";
  ownParameter.SetUnits("s");
  ownParameter.deviceIndex = -4;
  ownParameter.propertyIndex = 2;
}

char SAxis::TypeLetter(int32_t t) {
  switch (t) {
  case atIntegrate:
    return 'I';
  case atPeakToPeak:
    return 'A';
  case atRMS:
    return 'R';
  case atFFT:
    return 'F';
  default:
    break;
  }
  if (t & atSignal)
    return 'T';
  if (t & atX)
    return 'X';
  if (t & atY)
    return 'Y';
  if (t & atZ)
    return 'Z';
  if (t & atSum)
    return 'S';
  if (t & atSetup)
    return 'V';
  return 'P';
}

const char *SAxis::DefaultName(int32_t t) {
  switch (TypeLetter(t)) {
  case 'P':
    return "parameter";
  case 'T':
  case 'F':
  case 'I':
  case 'A':
  case 'R':
    return "signa";
  default:
    return "axis";
  }
}

int SAxis::DimensionOfType(int32_t t) {
  switch (t) {
  case atX:
    return 1;
  case atY:
    return 2;
  case atZ:
    return 3;
  case atTransient:
  case atFFT:
  case atIntegrate:
  case atPeakToPeak:
  case atRMS:
    return 0;
  default:
    return -1;
  }
}

void SAxis::SetType(int32_t axisType) {
  type = axisType;
  name = DefaultName(axisType);
  Mark(27);
  SetLengths(0, 0);
}

SVariable *SAxis::GetVariable(int32_t i) const {
  return i >= 0 && i < GetVariableCount() ? (*this)[static_cast<std::size_t>(i)] : nullptr;
}

void SAxis::SetLengths(int32_t newPointFactor, int32_t newTriggers) {
  if (newTriggers != 0)
    triggers = newTriggers;
  if (newPointFactor != 0)
    pointFactor = newPointFactor;
  if (type == atSum1 || type == atParameter) {
    ownLength = 1;
    return;
  }
  int64_t n = (type & atIntegrate) == atIntegrate ? pointFactor : size;
  if (IsSignal()) {
    n *= triggers;
    if (n > kMaxAxisPoints) {
      GetMailBox()->Post("SAxis", 2, "Axis %s: %lld points are more than %d; the axis is cut.", name.c_str(),
                         static_cast<long long>(n), kMaxAxisPoints);
      n = kMaxAxisPoints;
    }
    ownLength = static_cast<int32_t>(n);
    ownParameter.SetSize(ownLength);
  } else {
    ownLength = static_cast<int32_t>(n);
  }
}

void SAxis::SetSize(int32_t n) {
  if (n != size) {
    size = n;
    order.resize(static_cast<std::size_t>(std::max(n, int32_t(0))));
    BuildOrder(shuffled);
    for (SVariable *v : *this)
      if (v)
        v->SetSize(n);
    Mark(28);
  }
  SetLengths(0, 0);
}

void SAxis::BuildOrder(bool shuffle) {
  shuffled = (flags & afRandom) && shuffle;
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<int32_t>(i);
  if (!shuffled)
    return;
  if (!random_)
    random_.emplace(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
  std::shuffle(order.begin(), order.end(), *random_);
}

int32_t SAxis::PositionToIndex(int32_t p) {
  if (p >= 0 && static_cast<std::size_t>(p) < order.size())
    return shuffled ? order[static_cast<std::size_t>(p)] : p;
  GetMailBox()->Post("SAxis", 2, "Index (%d) out of bounds.", p);
  return 0;
}

void SAxis::SetPosition(int32_t p) {
  if (p < 0 || p >= size || static_cast<std::size_t>(p) >= order.size())
    return;
  position = p;
  SetIndex(order[static_cast<std::size_t>(p)]);
  moved = true;
  Mark(29);
  status |= kStatusValueChanged | kAxisPosition;
}

void SAxis::SetIndex(int32_t i) {
  if (i < 0 || i >= size)
    return;
  index = i;
  for (SVariable *v : *this)
    if (SParameter *p = AsParameter(v))
      p->SetIndex(i);
  Mark(30);
  status |= kStatusValueChanged;
}

void SAxis::SetRepetitions(int32_t n) {
  repetitions = n;
  status |= kStatusValueChanged;
  Mark(31);
  Mark(32);
}

void SAxis::SetCurrentRepetition(int32_t n) {
  currentRepetition = n;
  status |= kStatusValueChanged;
  Mark(31);
  Mark(32);
}

void SAxis::SetLive(bool isLive) {
  live = isLive;
  for (SVariable *v : *this)
    if (v)
      v->live = isLive;
}

SVariable *SAxis::NewVariable(const std::string &variableName, int32_t variableKind) {
  SVariable *v = nullptr;
  switch (variableKind) {
  case 0:
    v = new SVariable(variableName);
    break;
  case 1:
    v = new SParameter(variableName);
    break;
  case 2:
    v = new SDecision(variableName);
    break;
  default:
    return nullptr;
  }
  v->axis = this;
  v->live = live;
  v->SetSize(size);
  return v;
}

SVariable *SAxis::CreateVariable(const std::string &variableName, int32_t variableKind) {
  SVariable *v = NewVariable(variableName, variableKind);
  if (v)
    push_back(v);
  return v;
}

SVariable *SAxis::FindVariable(const std::string &variableName) const {
  for (SVariable *v : *this)
    if (v && v->name == variableName)
      return v;
  return nullptr;
}

SParameter *SAxis::AsParameter(SVariable *variable) {
  return variable && variable->kind == 1 ? dynamic_cast<SParameter *>(variable) : nullptr;
}

SVariable *SAxis::AddVariableCopy(SVariable *variable) {
  if (!variable)
    return nullptr;
  if (SVariable *existing = FindVariable(variable->name))
    return existing->kind == variable->kind ? existing : nullptr;
  SVariable *copy = CreateVariable(variable->name, variable->kind);
  if (!copy)
    return nullptr;
  copy->SetSize(size);
  copy->CopyFrom(*variable);
  return copy;
}

void SAxis::AddVariablesFrom(const SAxis &other) {
  for (SVariable *v : other)
    AddVariableCopy(v);
}

int32_t SAxis::SlotOf(const std::string &variableName) const {
  for (int32_t i = 0; i < GetVariableCount(); ++i)
    if ((*this)[static_cast<std::size_t>(i)] && (*this)[static_cast<std::size_t>(i)]->name == variableName)
      return i;
  return -1;
}

void SAxis::RemoveVariable(SVariable *variable) {
  auto it = std::find(begin(), end(), variable);
  if (it == end())
    return;
  delete *it;
  erase(it);
  status |= kAxisStructure;
  Mark(16);
}

void SAxis::RemoveVariableByName(const std::string &variableName) {
  if (SVariable *v = FindVariable(variableName))
    RemoveVariable(v);
}

bool SAxis::MoveVariableUp(const std::string &variableName) {
  int32_t i = SlotOf(variableName);
  if (i <= 0)
    return false;
  std::swap((*this)[i], (*this)[i - 1]);
  return true;
}

bool SAxis::MoveVariableDown(const std::string &variableName) {
  int32_t i = SlotOf(variableName);
  if (i < 0 || i + 1 >= GetVariableCount())
    return false;
  std::swap((*this)[i], (*this)[i + 1]);
  return true;
}

void SAxis::DeleteVariables() {
  for (SVariable *v : *this)
    delete v;
  clear();
}

void SAxis::UnbindVariables() {
  for (SVariable *v : *this)
    if (v)
      v->Unbind();
}

bool SAxis::AllVariablesValid() {
  for (SVariable *v : *this)
    if (v && !v->IsValid())
      return false;
  return true;
}

void SAxis::SetSignalUnits(const std::string &valueText, const std::string &units) {
  ownParameter.SetUnits(units);
  ownParameter.SetValueText(valueText);
  ownParameter.Compile();
}

std::string SAxis::GetFlagsText() const {
  std::string text;
  if (flags & afRandom)
    text += "r";
  if (flags & afFlyBack)
    text += "f";
  if (flags & afPause)
    text += "p";
  return text;
}

void SAxis::WriteScalar(std::vector<SSerialBlock> &items, int id, bool changedOnly) {
  if (changedOnly && !IsFlagged(id))
    return;
  int32_t v = 0;
  switch (id) {
  case 25: v = triggers; break;
  case 26: v = flags; break;
  case 27: v = type; break;
  case 28: v = size; break;
  case 29: v = position; break;
  case 30: v = index; break;
  case 31: v = repetitions; break;
  case 32: v = currentRepetition; break;
  default: return;
  }
  items.emplace_back(id, v);
}

void SAxis::Write(SSerialBlock &block, bool changedOnly) {
  std::vector<SSerialBlock> items;
  SObject::WriteItems(items, changedOnly);
  for (int id : {25, 27, 26, 28, 31})
    WriteScalar(items, id, changedOnly);
  if (!changedOnly || IsFlagged(16)) {
    items.emplace_back(16, GetVariableCount());
    for (SVariable *v : *this) {
      SSerialBlock nested(22);
      v->Write(nested, false);
      items.push_back(std::move(nested));
    }
  } else {
    for (int32_t i = 0; i < GetVariableCount(); ++i) {
      SVariable *v = (*this)[static_cast<std::size_t>(i)];
      if (v->status == 0)
        continue;
      if (v->IsFlagged(0))
        items.emplace_back(17, i);
      else
        items.emplace_back(18, v->name);
      SSerialBlock nested(22);
      v->Write(nested, true);
      items.push_back(std::move(nested));
    }
  }
  for (int id : {29, 30, 31, 32})
    WriteScalar(items, id, changedOnly);
  block.Pack(items);
}

uint64_t SAxis::HeldBytes() const {
  uint64_t bytes = order.size() * sizeof(int32_t) + ownParameter.values.size() * sizeof(double);
  for (const SVariable *v : *this)
    if (v)
      bytes += v->values.size() * sizeof(double);
  return bytes;
}

uint64_t SAxis::BytesAfterRead(const std::vector<SSerialBlock> &items) const {
  // Every variable item may add a variable of the largest size any item asks for; a signal
  // axis also holds its own points (points times triggers, cut at the limit).
  int64_t points = size, trig = triggers;
  uint64_t variables = static_cast<uint64_t>(GetVariableCount());
  bool signal = IsSignal();
  for (const auto &item : items) {
    int32_t v = 0;
    switch (item.Tag) {
    case 19:
    case 22: ++variables; break;
    case 25: if (item.GetValue(v) && v > trig) trig = v; break;
    case 27: if (item.GetValue(v) && (v & atSignal)) signal = true; break;
    case 28: if (item.GetValue(v) && v > points) points = v; break;
    default: break;
    }
  }
  points = std::clamp<int64_t>(points, 1, kMaxAxisPoints);
  const int64_t own =
      signal ? std::min<int64_t>(std::max<int64_t>(points, pointFactor) * std::max<int64_t>(trig, 1), kMaxAxisPoints) : 1;
  return static_cast<uint64_t>(points) * (sizeof(int32_t) + sizeof(double) * variables) +
         static_cast<uint64_t>(own) * sizeof(double);
}

int32_t SAxis::Read(SSerialBlock &block) {
  std::vector<SSerialBlock> items = UnpackItems(block);
  if (const uint64_t bytes = BytesAfterRead(items); bytes > ReceivedAxesBudget()) {
    itemFlags[28] = kItemFailed;
    status |= kStatusItemFailed;
    GetMailBox()->Post("SAxis", 2, "Axis %s: the received settings need %llu MB, more than the axes may hold; nothing was changed.",
                       name.c_str(), static_cast<unsigned long long>(bytes >> 20));
    return status;
  }
  int32_t selected = -1;
  auto failed = [&](const SSerialBlock &item) {
    itemFlags[item.Tag] = kItemFailed;
    status |= kStatusItemFailed;
  };
  for (std::size_t k = 0; k < items.size(); ++k) {
    const SSerialBlock &item = items[k];
    const int32_t tag = item.Tag;
    int32_t v = 0;
    bool isInt = tag == 1 || tag == 16 || tag == 17 || tag == 20 || (tag >= 25 && tag <= 32);
    if (isInt && !TakeInt(item, v))
      break;
    switch (tag) {
    case 0:
    case 1:
      SObject::ReadItem(item);
      break;
    case 16: {
      // Every slot must be filled by one of the items that follow.
      if (v < 0 || static_cast<std::size_t>(v) > items.size() - k - 1) {
        failed(item);
        goto done;
      }
      DeleteVariables();
      resize(static_cast<std::size_t>(v), nullptr);
      selected = 0;
      status |= kAxisStructure;
      Mark(16);
      break;
    }
    case 17:
      selected = v;
      break;
    case 18:
      if (const int32_t named = SlotOf(item.Data); named >= 0)
        selected = named;
      break;
    case 19:
      push_back(nullptr);
      selected = GetVariableCount() - 1;
      Mark(16);
      status |= kAxisStructure;
      break;
    case 20:
      if (v >= 0 && v < GetVariableCount()) {
        delete (*this)[static_cast<std::size_t>(v)];
        erase(begin() + v);
      }
      status |= kAxisStructure;
      Mark(16);
      break;
    case 21:
      if (SVariable *var = FindVariable(item.Data)) {
        delete var;
        erase(std::find(begin(), end(), var));
      }
      status |= kAxisStructure;
      Mark(16);
      break;
    case 22: {
      if (selected < 0 || selected >= GetVariableCount())
        break;
      SVariable *&slot = (*this)[static_cast<std::size_t>(selected)];
      // A body without a kind item (1) keeps the variable's kind: only a kind that differs
      // replaces the variable.
      SObject probe;
      if (!TakesBodyInPlace(slot, item, probe)) {
        delete slot;
        slot = NewVariable(probe.name, probe.kind);
        if (!slot) {
          ++selected;
          break;
        }
        status |= kAxisStructure;
      }
      SSerialBlock payload = item;
      int32_t result = slot->Read(payload);
      itemFlags[22] |= result;
      if (itemFlags[22] & kStatusValueChanged)
        status |= kStatusValueChanged;
      if (itemFlags[22] & kVarBindingChanged)
        status |= kAxisBinding;
      if (itemFlags[22] & kVarValueTextChanged)
        status |= kAxisValueText;
      if (itemFlags[22] & kDecisionChanged)
        status |= kAxisDecision;
      // A variable that failed to read makes the axis report it too.
      if (result & kStatusItemFailed)
        status |= kStatusItemFailed;
      ++selected;
      break;
    }
    case 23:
      MoveVariableUp(item.Data);
      status |= kAxisStructure;
      break;
    case 24:
      MoveVariableDown(item.Data);
      status |= kAxisStructure;
      break;
    case 25:
      if (v < 0 || v > kMaxAxisPoints) {
        failed(item);
        goto done;
      }
      SetLengths(0, v);
      Mark(25);
      status |= kAxisStructure;
      break;
    case 26:
      flags = v;
      Mark(26);
      status |= kAxisStructure | kAxisFlags;
      break;
    case 27:
      type = v;
      SetLengths(0, 0);
      Mark(27);
      status |= kAxisStructure;
      break;
    case 28:
      if (v > kMaxAxisPoints) {
        failed(item);
        goto done;
      }
      if (v >= 0)
        SetSize(v);
      Mark(28);
      status |= kAxisStructure;
      break;
    case 29:
      SetPosition(v);
      break;
    case 30:
      SetIndex(v);
      break;
    case 31:
      SetRepetitions(v);
      break;
    case 32:
      SetCurrentRepetition(v);
      break;
    default:
      break;
    }
  }
done:
  // Slots that no item filled hold nothing; the list keeps only real variables.
  erase(std::remove(begin(), end(), nullptr), end());
  return status;
}

bool SAxis::ReadKeepsStructure(SSerialBlock body) const {
  int32_t selected = -1;
  for (const SSerialBlock &item : UnpackItems(body)) {
    switch (item.Tag) {
    case 17:
      if (!item.GetValue(selected))
        return false;
      break;
    case 18:
      if (const int32_t named = SlotOf(item.Data); named >= 0)
        selected = named;
      break;
    case 22: {
      SObject probe;
      if (!TakesBodyInPlace(GetVariable(selected), item, probe))
        return false;
      ++selected;
      break;
    }
    case 29:
    case 30:
    case 31:
    case 32:
      break;
    default:
      return false;
    }
  }
  return true;
}

void SAxis::ClearChanged() {
  status = 0;
  for (int id = 16; id <= 32; ++id)
    itemFlags[id] = kItemUnchanged;
  for (SVariable *v : *this)
    v->ClearChanged();
}

void SAxis::SetAllChanged() {
  status = kAxisAllChanged;
  for (int id = 16; id <= 32; ++id)
    itemFlags[id] = kItemChanged;
  for (SVariable *v : *this)
    v->SetAllChanged();
}

std::string SAxis::GetErrorItems() {
  std::string text;
  AppendErrorIds(text, 16, 32);
  for (SVariable *v : *this)
    if (v->status & kStatusItemFailed)
      text += v->name + " " + v->GetErrorItems() + " ";
  return text;
}

int32_t SVariable::GetAxisType() const { return axis ? axis->GetType() : 0; }

namespace {
std::string Trimmed(const std::string &s) {
  std::size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos)
    return std::string();
  std::size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// A count of a header line; `fallback` when the text is not a whole number in range.
int32_t ReadCount(const std::string &field, const char *what, int32_t fallback) {
  std::string t = Trimmed(field);
  int32_t v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  const bool whole = r.ptr == t.data() + t.size() && r.ec != std::errc::invalid_argument;
  if (!whole) {
    GetMailBox()->Post("SAxis", 2, "The %s '%s' of an axis is not a number; %d is used.", what, t.c_str(), fallback);
    return fallback;
  }
  if (r.ec == std::errc::result_out_of_range || v < 0 || v > kMaxAxisPoints) {
    GetMailBox()->Post("SAxis", 2, "The %s '%s' of an axis is out of range; %d is used.", what, t.c_str(), fallback);
    return fallback;
  }
  return v;
}
} // namespace

void SAxis::LoadFromText(const std::vector<std::string> &fields, SParameterFileLoader &store,
                         const std::vector<std::pair<int32_t, std::string>> &sections) {
  if (fields.size() < 4)
    return;
  DeleteVariables();
  for (std::size_t i = 3; i < fields.size(); ++i) {
    std::string variableName = Trimmed(fields[i]);
    if (!variableName.empty()) // padding of a short line, not a variable
      LoadVariable(variableName, store, sections);
  }
  std::string head = Trimmed(fields[0]);
  flags = 0;
  for (std::size_t i = 1; i < head.size(); ++i)
    flags |= head[i] == 'r' ? afRandom : head[i] == 'f' ? afFlyBack : head[i] == 'p' ? afPause : 0;
  Mark(26);
  SetSize(ReadCount(fields[1], "number of points", 1));
  SetRepetitions(ReadCount(fields[2], "number of repetitions", 1));
}

SVariable *SAxis::LoadVariable(const std::string &variableName, SParameterFileLoader &store,
                               const std::vector<std::pair<int32_t, std::string>> &sections) {
  if (sections.empty())
    return nullptr;
  const std::pair<int32_t, std::string> *chosen = &sections.front();
  for (const auto &s : sections)
    if (store.ValueExists(s.second, variableName)) {
      chosen = &s;
      break;
    }
  std::vector<std::string> tokens;
  store.ReadTokens(chosen->second, variableName, "", 1, ";", "", tokens);
  SVariable *v = CreateVariable(variableName, chosen->first);
  if (!v)
    return nullptr;
  v->SetTarget(tokens.empty() ? std::string() : tokens.back());
  // A decision compiles its definition text, an empty one too.
  v->SetText(tokens.size() > 1 ? tokens[0] : std::string());
  if (tokens.size() > 2)
    v->SetOptionsText(tokens[1]);
  if (SParameter *p = AsParameter(v))
    p->loadedFromFile = true;
  return v;
}
