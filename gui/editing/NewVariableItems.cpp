#include "gui/editing/NewVariableItems.h"

#include "model/DeviceImage.h"
#include "model/PropImage.h"
#include "model/SpecImage.h"
#include "ppl/PulseConfig.h"

using namespace newvar;

namespace {
// The kind of a property by its access, 0 when it has neither bit.
int32_t KindOfAccess(int32_t flags, int32_t readOnly, int32_t writeOnly, int32_t both) {
  const bool r = (flags & kReadable) != 0, w = (flags & kWritable) != 0;
  return r && w ? both : r ? readOnly : w ? writeOnly : 0;
}

std::string AccessText(const SVarItem &e, const std::string &name) {
  std::string t = name + "  - ";
  switch (e.kind) {
  case kReadWrite:
  case kAliasReadWrite:
    t += "READ";
    if (e.flags & kManyPoints)
      t += " (many points)";
    t += ", WRITE";
    if (e.flags & kManyValues)
      t += " (many values)";
    break;
  case kReadOnly:
  case kAliasRead:
    if (e.flags & kReadable)
      t += "READ";
    if (e.flags & kManyPoints)
      t += " (many points)";
    break;
  default:
    if (e.flags & kWritable)
      t += "WRITE";
    if (e.flags & kManyValues)
      t += " (many values)";
    break;
  }
  return t;
}
} // namespace

std::vector<SVarItem> BuildVarItems(const SSpecImage *spec, SPulseConfig *pulse) {
  std::vector<SVarItem> items;
  if (spec) {
    for (const auto &device : spec->Devices) {
      if (!device)
        continue;
      items.push_back({device->Name, "", "", 2, kGroup});
      for (const auto &p : device->Properties) {
        if (!p)
          continue;
        if (const int32_t kind = KindOfAccess(p->AccessFlags, kReadOnly, kWriteOnly, kReadWrite))
          items.push_back({device->Name, p->Name, "", p->AccessFlags, kind});
      }
      for (const auto &out : device->Outputs)
        items.push_back({device->Name, out.Name, "", 2, kOutput});
    }
    items.push_back({"Aliases", "", "", 2, kGroup});
    for (const auto &[name, alias] : spec->Aliases) {
      const std::string description = alias.Description + "\n(" + alias.Value + ")";
      const SPropImage *p = spec->FindPropImageByName(alias.Value);
      if (!p) {
        items.push_back({"Aliases", name, description, 2, kAliasReadWrite});
        continue;
      }
      if (const int32_t kind = KindOfAccess(p->AccessFlags, kAliasRead, kAliasWrite, kAliasReadWrite))
        items.push_back({"Aliases", name, description, p->AccessFlags, kind});
    }
  }
  if (pulse)
    for (SPulseCommand &command : pulse->Commands)
      for (const SPattern &pattern : command.Patterns) {
        if (pattern.PatternType != ptShape)
          continue;
        items.push_back({command.Name, "", "", 2, kCommandGroup});
        std::vector<std::string> names;
        pattern.GetShapeParameterNames(names);
        for (const auto &n : names)
          items.push_back({pattern.Name + "@" + command.Name, n, "", 2, kShapeParameter});
      }
  return items;
}

std::vector<SVarNode> BuildVarTree(const std::vector<SVarItem> &items, const SVarFilter &f) {
  std::vector<SVarNode> nodes;
  int lastTop = -1;
  auto top = [&](int i, std::string text) {
    lastTop = static_cast<int>(nodes.size());
    nodes.push_back({i, -1, std::move(text)});
  };
  auto child = [&](int i, std::string text) { nodes.push_back({i, lastTop, std::move(text)}); };
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    const SVarItem &e = items[static_cast<size_t>(i)];
    switch (e.kind) {
    case kGroup:
    case kCommandGroup:
      if (f.deviceView)
        top(i, e.owner);
      break;
    case kReadWrite:
      if (f.deviceView && (f.read || f.write))
        child(i, AccessText(e, e.item));
      break;
    case kReadOnly:
      if (f.deviceView && f.read)
        child(i, AccessText(e, e.item));
      break;
    case kWriteOnly:
      if (f.deviceView && f.write)
        child(i, AccessText(e, e.item));
      break;
    case kAliasReadWrite:
      if (!f.deviceView && (f.read || f.write))
        top(i, AccessText(e, e.item));
      break;
    case kAliasRead:
      if (!f.deviceView && f.read)
        top(i, AccessText(e, e.item));
      break;
    case kAliasWrite:
      if (!f.deviceView && f.write)
        top(i, AccessText(e, e.item));
      break;
    case kOutput:
      if (f.channel)
        child(i, e.item);
      break;
    case kShapeParameter:
      if (f.shape)
        child(i, e.item);
      break;
    default:
      break;
    }
  }
  return nodes;
}
