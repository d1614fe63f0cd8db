#include "experiment/AxisVector.h"

#include "core/MailBox.h"
#include "streams/DataHeader.h"

#include <algorithm>

namespace {
const char *const kItemNames[SAxisVector::kItems] = {"sidAxis_nAxes", "sidAxis_iAxis", "sidAxis_iAxisType", "-",
                                                     "sidAxes",       "sid_iAxisTypePlus", "sidAxisUp", "sidAxisDn"};
} // namespace

int32_t SAxisVector::IndexOf(const SAxis *axis) const {
  auto it = std::find(begin(), end(), axis);
  return it == end() ? -1 : static_cast<int32_t>(it - begin());
}

bool SAxisVector::TypeMatches(int32_t axisType, int32_t type) {
  return (type & atSignal) ? ((axisType & type & ~0xff) != 0) : axisType == type;
}

SAxisVector::iterator SAxisVector::FindFrom(iterator start, int32_t type) {
  return std::find_if(start, end(), [type](const SAxis *a) { return TypeMatches(a->GetType(), type); });
}

int32_t SAxisVector::IndexOfType(int32_t type) const {
  auto it = std::find_if(begin(), end(), [type](const SAxis *a) { return TypeMatches(a->GetType(), type); });
  return it == end() ? -1 : static_cast<int32_t>(it - begin());
}

int32_t SAxisVector::IndexOfVariable(const std::string &name) const {
  auto it = std::find_if(begin(), end(), [&name](const SAxis *a) { return a->FindVariable(name) != nullptr; });
  return it == end() ? -1 : static_cast<int32_t>(it - begin());
}

SAxis *SAxisVector::FindAxis(int32_t type, bool create) {
  auto it = FindFrom(begin(), type);
  if (it != end())
    return *it;
  if (!create)
    return nullptr;
  if (type == atParameter)
    return CreateAxis(1, nullptr, type);
  if (type == atSignal)
    type = atTransient;
  if (type & atSignal)
    return CreateAxis(0, nullptr, type);
  for (SAxis *a : *this)
    if (a->GetType() & atParameter)
      return CreateAxis(2, a, type);
  return CreateAxis(1, nullptr, type);
}

void SAxisVector::NumberSumAxes() {
  int32_t n = 0;
  for (SAxis *a : *this)
    if (a->GetType() & atSum)
      a->SetType(atSum + ++n);
}

SAxis *SAxisVector::CreateAxis(int mode, SAxis *reference, int32_t type) {
  iterator where;
  switch (mode) {
  case 0:
    where = begin();
    break;
  case 1:
    where = end();
    break;
  case 2:
  case 3: {
    if (!reference) {
      where = mode == 2 ? end() : begin();
      break;
    }
    int32_t i = IndexOf(reference);
    if (i < 0)
      return nullptr;
    where = begin() + i + (mode == 3 ? 1 : 0);
    break;
  }
  default:
    return nullptr;
  }
  auto *axis = new SAxis(type);
  axis->SetLive(live);
  insert(where, axis);
  if (type & atSum)
    NumberSumAxes();
  return axis;
}

void SAxisVector::EnsureStandardAxes() {
  if (empty()) {
    CreateAxis(1, nullptr, atTransient);
    CreateAxis(1, nullptr, atParameter);
  }
  for (SAxis *a : *this)
    if (a->GetType() & atSetup)
      return;
  std::vector<SAxis *> parameters;
  for (SAxis *a : *this)
    if (a->GetType() & atParameter)
      parameters.push_back(a);
  // The appended axis counts as the last parameter axis, so earlier ones fold into it.
  if (parameters.empty() || back() != parameters.back())
    parameters.push_back(CreateAxis(1, nullptr, atParameter));
  if (parameters.size() > 1) {
    SAxis *last = back();
    for (std::size_t i = 0; i + 1 < parameters.size(); ++i)
      last->AddVariablesFrom(*parameters[i]);
    for (std::size_t i = 0; i + 1 < size();) {
      SAxis *a = (*this)[i];
      if (a->GetType() & atParameter) {
        delete a;
        erase(begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }
  for (std::size_t i = 0; i + 1 < size();) {
    SAxis *a = (*this)[i];
    if (a->empty() && (a->GetType() & (atSum | atX | atY | atZ))) {
      delete a;
      erase(begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  NumberSumAxes();
}

void SAxisVector::MakeNamesUnique() {
  std::vector<SVariable *> all;
  for (SAxis *a : *this)
    for (SVariable *v : *a)
      all.push_back(v);
  for (std::size_t i = 0; i < all.size(); ++i) {
    char counter = 'M';
    const std::string original = all[i]->name;
    for (std::size_t j = i + 1; j < all.size(); ++j)
      if (all[j]->name == original)
        all[j]->SetName(original + counter++);
  }
}

bool SAxisVector::SwapWithNeighbour(int32_t type, int step) {
  auto it = FindFrom(begin(), type);
  if (it == end())
    return false;
  auto i = it - begin();
  auto j = i + step;
  if (j < 0 || j >= static_cast<std::ptrdiff_t>(size()))
    return false;
  auto fixed = [](SAxis *a) { return (a->GetType() & (atSignal | atParameter)) != 0; };
  if (fixed((*this)[i]) || fixed((*this)[j]))
    return false;
  std::swap((*this)[i], (*this)[j]);
  return true;
}

bool SAxisVector::MoveAxisUp(int32_t type) { return SwapWithNeighbour(type, -1); }
bool SAxisVector::MoveAxisDown(int32_t type) { return SwapWithNeighbour(type, 1); }

void SAxisVector::SetLengths(int32_t newTriggers) {
  triggers = std::max(newTriggers, int32_t(1));
  for (SAxis *a : *this)
    a->SetLengths(pointFactor, triggers);
}

void SAxisVector::SetSignalUnits(const std::string &valueText, const std::string &units) {
  for (int32_t type : {atTransient, atIntegrate, atFFT, atPeakToPeak, atRMS})
    for (SAxis *a : *this)
      if (a->GetType() == type) {
        a->SetSignalUnits(valueText, units);
        return;
      }
}

SVariable *SAxisVector::FindVariable(const std::string &name) const {
  for (SAxis *a : *this)
    if (SVariable *v = a->FindVariable(name))
      return v;
  return nullptr;
}

bool SAxisVector::GetVariableText(const std::string &name, int32_t &type, std::string &text) const {
  for (SAxis *a : *this)
    if (SVariable *v = a->FindVariable(name)) {
      type = a->GetType();
      text = v->GetText(0);
      return true;
    }
  return false;
}

void SAxisVector::SetLive(bool isLive) {
  live = isLive;
  for (SAxis *a : *this)
    a->SetLive(isLive);
}

void SAxisVector::ResetOrders() {
  for (SAxis *a : *this)
    a->BuildOrder(false);
}

void SAxisVector::UnbindVariables() {
  for (SAxis *a : *this)
    a->UnbindVariables();
}

int32_t SAxisVector::CountSumAxes() const {
  return static_cast<int32_t>(std::count_if(begin(), end(), [](SAxis *a) { return (a->GetType() & atSum) != 0; }));
}

void SAxisVector::DeleteAll() {
  for (SAxis *a : *this)
    delete a;
  clear();
}

void SAxisVector::BuildDataHeaders(std::vector<SDataHeader> &headers, bool setStreamIndex) {
  headers.clear();
  if (empty())
    return;
  SAxis *first = front();
  for (SAxis *a : *this) {
    const bool isFirst = a == first;
    for (int32_t slot = 0; slot < a->GetVariableCount(); ++slot) {
      SVariable *v = a->GetVariable(slot);
      if (v->kind != 0)
        continue;
      SDataHeader h;
      h.onSignalAxis = isFirst ? 1 : 0;
      h.transient = isFirst && a->ownLength > 1 ? 1 : 0;
      h.randomOrder = a->IsRandomOrder() ? 1 : 0;
      if (!isFirst) {
        h.name = v->name;
      } else if (static_cast<std::size_t>(slot) < streamNames.size()) {
        h.name = streamNames[static_cast<std::size_t>(slot)];
      } else {
        h.name = "o";
        h.name += std::to_string(slot + 1);
      }
      h.unit = v->units;
      h.rank = 0;
      h.total = 1;
      h.traceLength = 1;
      if (setStreamIndex)
        v->streamIndex = static_cast<int32_t>(headers.size());
      headers.push_back(std::move(h));
    }
    const int32_t n = a->ownLength;
    const int d = DimensionOfType(a->GetType());
    if ((a->GetType() & atSum) || n <= 1 || d < 0)
      continue;
    SVariable *object = &a->ownParameter;
    if (!a->IsSignal()) {
      object = nullptr;
      for (SVariable *v : *a)
        if (SAxis::AsParameter(v)) {
          object = v;
          break;
        }
    }
    bool refused = false;
    for (SDataHeader &h : headers) {
      // A header holds four dimensions and an int32 total; a received list may ask for more.
      if (h.rank >= SDataHeader::kMaxRank || uint64_t(h.total) * uint64_t(n) > uint64_t(INT32_MAX)) {
        refused = true;
        continue;
      }
      if (h.traceLength == 1)
        h.traceLength = static_cast<uint32_t>(n);
      h.dimAxis[h.rank] = static_cast<uint32_t>(d);
      h.dims[h.rank] = static_cast<uint32_t>(n);
      ++h.rank;
      h.total *= static_cast<uint32_t>(n);
      h.axes.push_back(SAxisDefinition{object, a, a->IsSignal() ? 0 : static_cast<int32_t>(h.rank) - 1});
    }
    if (refused)
      GetMailBox()->Post("SAxisVector", 2,
                         "Axis %c (%d points) does not fit into the data: at most four dimensions and "
                         "2147483647 points.",
                         a->GetTypeLetter(), n);
  }
  for (SDataHeader &h : headers) {
    uint32_t step = 1;
    for (uint32_t i = 0; i < h.rank; ++i) {
      h.strides[h.dimAxis[i]] = step;
      step *= h.dims[i];
    }
  }
}

void SAxisVector::Write(SSerialBlock &block, bool changedOnly) {
  std::vector<SSerialBlock> items;
  if (!changedOnly || itemFlags[0] != 0) {
    items.emplace_back(0, GetCount());
    for (SAxis *a : *this) {
      SSerialBlock nested(4);
      a->Write(nested, false);
      items.push_back(std::move(nested));
    }
  } else {
    for (int32_t i = 0; i < GetCount(); ++i) {
      SAxis *a = (*this)[static_cast<std::size_t>(i)];
      if (a->status == 0)
        continue;
      items.emplace_back(1, i);
      SSerialBlock nested(4);
      a->Write(nested, true);
      items.push_back(std::move(nested));
    }
  }
  block.Pack(items);
}

uint64_t SAxisVector::HeldBytes() const {
  uint64_t bytes = 0;
  for (const SAxis *a : *this)
    bytes += a->HeldBytes();
  return bytes;
}

uint64_t SAxisVector::BytesAfterRead(const SSerialBlock &block) const {
  SSerialBlock copy = block;
  std::vector<SSerialBlock> items;
  copy.Unpack(items);
  return BytesAfterItems(items);
}

uint64_t SAxisVector::BytesAfterItems(const std::vector<SSerialBlock> &items) const {
  // Follows the selection of Read: an axis item replaces its slot's share by what that axis
  // would hold after it. Where the slot cannot be told (found by type or variable, or after a
  // move), the item is counted on top with the largest share any axis could reach.
  std::vector<const SAxis *> base(begin(), end()); // nullptr: a new axis
  std::vector<uint64_t> share;
  for (const SAxis *a : *this)
    share.push_back(a->HeldBytes());
  const SAxis fresh(atParameter);
  uint64_t extra = 0;
  int32_t selected = -1;
  bool counted = false, known = true;
  auto after = [&](const SAxis *a, const SSerialBlock &item) {
    SSerialBlock payload = item;
    return (a ? a : &fresh)->BytesAfterRead(UnpackItems(payload));
  };
  for (std::size_t k = 0; k < items.size(); ++k) {
    const SSerialBlock &item = items[k];
    const int32_t tag = item.Tag;
    int32_t v = 0;
    if ((tag == 0 || tag == 1 || tag == 2 || tag == 5 || tag == 6 || tag == 7) && !item.GetValue(v))
      break;
    switch (tag) {
    case 0:
      if (v < 0 || static_cast<std::size_t>(v) > items.size() - k - 1)
        break;
      base.assign(static_cast<std::size_t>(v), nullptr);
      share.assign(static_cast<std::size_t>(v), fresh.HeldBytes());
      selected = 0;
      counted = true;
      known = true;
      break;
    case 1:
      if (!counted) {
        selected = v;
        known = true;
      }
      break;
    case 2:
    case 3:
      known = false;
      break;
    case 5:
      base.push_back(nullptr);
      share.push_back(fresh.HeldBytes());
      known = false;
      break;
    case 6:
    case 7:
      known = false;
      break;
    case 4:
      if (known && selected >= 0 && static_cast<std::size_t>(selected) < base.size()) {
        const std::size_t s = static_cast<std::size_t>(selected);
        share[s] = std::max(share[s], after(base[s], item));
        ++selected;
      } else if (!known) {
        uint64_t most = after(nullptr, item);
        for (const SAxis *a : base)
          most = std::max(most, after(a, item));
        extra += most;
      }
      break;
    default:
      break;
    }
  }
  uint64_t bytes = extra;
  for (uint64_t b : share)
    bytes += b;
  return bytes;
}

int32_t SAxisVector::Read(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  if (const uint64_t bytes = BytesAfterItems(items); bytes > ReceivedAxesBudget()) {
    itemFlags[0] = kItemFailed;
    status |= kStatusItemFailed;
    GetMailBox()->Post("SAxisVector", 2,
                       "The received axes need %llu MB, more than the axes may hold; nothing was changed.",
                       static_cast<unsigned long long>(bytes >> 20));
    return status;
  }
  int32_t selected = -1;
  bool counted = false;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const SSerialBlock &item = items[k];
    const int32_t tag = item.Tag;
    int32_t v = 0;
    bool isInt = tag == 0 || tag == 1 || tag == 2 || tag == 5 || tag == 6 || tag == 7;
    if (isInt && !item.GetValue(v)) {
      itemFlags[tag] = kItemFailed;
      status |= kStatusItemFailed;
      break;
    }
    switch (tag) {
    case 0:
      // Each new axis must be described by one of the items that follow.
      if (v < 0 || static_cast<std::size_t>(v) > items.size() - k - 1) {
        itemFlags[0] = kItemFailed;
        status |= kStatusItemFailed;
        return status;
      }
      DeleteAll();
      for (int32_t i = 0; i < v; ++i) {
        auto *a = new SAxis(atParameter);
        a->SetLive(live);
        push_back(a);
      }
      selected = 0;
      counted = true;
      status |= kAxisListStructure;
      itemFlags[0] = kItemChanged;
      break;
    case 1:
      if (!counted)
        selected = v;
      break;
    case 2:
      if (!counted)
        selected = IndexOfType(v);
      break;
    case 3:
      selected = IndexOfVariable(item.Data);
      break;
    case 4: {
      if (selected < 0 || selected >= GetCount())
        break;
      SAxis *a = (*this)[static_cast<std::size_t>(selected)];
      a->SetLive(live);
      SSerialBlock payload = item;
      int32_t result = a->Read(payload);
      itemFlags[4] = result;
      status |= result;
      if ((result & kAxisStructure) && !counted) {
        EnsureStandardAxes();
        MakeNamesUnique();
      }
      ++selected;
      break;
    }
    case 5:
      selected = IndexOf(FindAxis(v, true));
      status |= kAxisListStructure;
      itemFlags[0] = kItemChanged;
      break;
    case 6:
    case 7:
      if (tag == 6)
        MoveAxisUp(v);
      else
        MoveAxisDown(v);
      status |= kAxisListStructure;
      itemFlags[0] = kItemChanged;
      break;
    default:
      break;
    }
  }
  return status;
}

bool SAxisVector::ReadKeepsStructure(SSerialBlock block) const {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  int32_t selected = -1;
  for (const SSerialBlock &item : items) {
    int32_t v = 0;
    switch (item.Tag) {
    case 1:
    case 2:
      if (!item.GetValue(v))
        return false;
      selected = item.Tag == 1 ? v : IndexOfType(v);
      break;
    case 3:
      selected = IndexOfVariable(item.Data);
      break;
    case 4:
      if (const SAxis *a = GetAxis(selected)) {
        if (!a->ReadKeepsStructure(item))
          return false;
        ++selected;
      }
      break;
    default:
      return false;
    }
  }
  return true;
}

void SAxisVector::ClearChanged() {
  status = 0;
  for (auto &f : itemFlags)
    f = kItemUnchanged;
  for (SAxis *a : *this)
    a->ClearChanged();
}

bool SAxisVector::HoldsChangedAxis() const {
  return std::any_of(begin(), end(), [](const SAxis *a) { return a->status != 0; });
}

std::string SAxisVector::GetErrorItems() const {
  std::string text;
  for (int i = 0; i < kItems; ++i)
    if (itemFlags[i] & kItemFailed)
      text += std::string(kItemNames[i]) + " ";
  for (SAxis *a : *this)
    if (a->status & kStatusItemFailed)
      text += std::string("Axis ") + a->GetTypeLetter() + " " + a->GetErrorItems();
  return text;
}
