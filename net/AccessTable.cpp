// The access table: one row per request type with the level it needs, and the item rules of the
// types whose items reach different parts of the instrument. The rows follow what the windows
// enable at each level; anything they name nowhere needs Expert. MATLAB texts and plug-in scripts
// run Octave code or console text on the engine's computer, so they need Expert wherever they
// come in.
#include "net/AccessTable.h"

#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "core/SerialBlock.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::vector<SSerialView> ItemsOf(SSerialView list) {
  std::vector<SSerialView> items;
  list.Unpack(items);
  return items;
}

bool IntOf(const SSerialView &item, int32_t &v) {
  if (item.Data.size() < 4)
    return false;
  std::memcpy(&v, item.Data.data(), 4);
  return true;
}

// A device's items inside an image edit.
int32_t DeviceEditLevel(SSerialView device) {
  int32_t level = alObserver;
  for (const SSerialView &it : ItemsOf(device)) {
    switch (it.Tag) {
    case 10: // property by position
    case 11: // property by name
    case 14: // output by position
    case 22: // an information request
      break;
    case 12: // a property: its value alone is Basic
      for (const SSerialView &p : ItemsOf(it))
        level = std::max(level, p.Tag == 9 ? alBasic : alExpert);
      break;
    case 25: // a direct-control command
      level = std::max(level, alBasic);
      break;
    case 20: // a configuration key's value
      level = std::max(level, alAdvanced);
      break;
    default: // names, states, property lists, key lists, texts
      return alExpert;
    }
  }
  return level;
}

// A channel's items inside a pattern: the channel grid's and the shape page's.
int32_t ChannelEditLevel(SSerialView channel) {
  for (const SSerialView &it : ItemsOf(channel))
    switch (it.Tag) {
    case 1: case 3: case 5: case 6: case 9: case 10: case 11: case 12: case 13: case 14: case 17:
      break;
    default:
      return alExpert;
    }
  return alAdvanced;
}

int32_t PatternEditLevel(SSerialView pattern) {
  int32_t level = alObserver;
  for (const SSerialView &it : ItemsOf(pattern)) {
    switch (it.Tag) {
    case 3:  // channel by index
    case 19: // shape parameter by index
      break;
    case 13: // tail value
    case 17: // offset value
      level = std::max(level, alBasic);
      break;
    case 7:  // number of shape sets
    case 11: case 12: case 14: // tail limits and default
    case 15: case 16: case 18: // offset limits and default
    case 20: // a shape parameter
      level = std::max(level, alAdvanced);
      break;
    case 4:
      level = std::max(level, ChannelEditLevel(it));
      break;
    default: // names, counts, states, type, movable flag, shape code, user pattern file
      return alExpert;
    }
  }
  return level;
}

int32_t CommandEditLevel(SSerialView command) {
  int32_t level = alObserver;
  for (const SSerialView &it : ItemsOf(command)) {
    if (it.Tag == 4) // pattern by name
      continue;
    if (it.Tag != 5)
      return alExpert; // renames, shadows, added and removed patterns
    level = std::max(level, PatternEditLevel(it));
  }
  return level;
}

int32_t ImageItems(SSerialView payload, const SPluginTypeOf &) { return SpecImageEditLevel(payload); }
int32_t PulseItems(SSerialView payload, const SPluginTypeOf &) { return PulseConfigEditLevel(payload); }

// A listing is Observer; the delete bit of item 0 makes it a deletion.
int32_t ListingItems(SSerialView payload, const SPluginTypeOf &) {
  for (const SSerialView &it : ItemsOf(payload)) {
    int32_t kind = 0;
    if (it.Tag == 0)
      return IntOf(it, kind) && (kind & 0x100) ? alExpert : alObserver;
  }
  return alObserver;
}

// Items 20 to 28 of a daemon edit are MATLAB texts.
int32_t DaemonItems(SSerialView payload, const SPluginTypeOf &) {
  for (const SSerialView &it : ItemsOf(payload))
    if (it.Tag >= 20 && it.Tag <= 28)
      return alExpert;
  return alBasic;
}

// A plug-in edit: item 0 names the plug-in, item 2 holds its items; the start and stop scripts
// of the sweep (27, 28) and of the null bridge (16, 17) run console text.
int32_t PluginItems(SSerialView payload, const SPluginTypeOf &pluginType) {
  const std::vector<SSerialView> items = ItemsOf(payload);
  std::string name;
  const SSerialView *edit = nullptr;
  for (const SSerialView &it : items) {
    if (it.Tag == 0 && name.empty())
      name = std::string(it.Data);
    if (it.Tag == 2 && !edit)
      edit = &it;
  }
  if (!edit)
    return alBasic;
  const std::string type = pluginType ? pluginType(name) : std::string();
  int32_t low = -1, high = -1;
  if (type == "sweep_plugin")
    low = 27, high = 28;
  else if (type == "varonull_plugin")
    low = 16, high = 17;
  else if (!type.empty())
    return alExpert; // a plug-in whose scripts this table does not know
  for (const SSerialView &it : ItemsOf(*edit))
    if (it.Tag >= low && it.Tag <= high)
      return alExpert;
  return alBasic;
}

// General information: kinds 0 and 1 ask; kind 2 applies its nested block to the image.
int32_t GeneralInfoItems(SSerialView payload, const SPluginTypeOf &) {
  int32_t kind = -1;
  const SSerialView *nested = nullptr;
  const std::vector<SSerialView> items = ItemsOf(payload);
  for (const SSerialView &it : items) {
    if (it.Tag == 0 && kind == -1)
      IntOf(it, kind);
    if (it.Tag == 1 && !nested)
      nested = &it;
  }
  if (kind != 2 || !nested)
    return alObserver;
  return SpecImageEditLevel(*nested);
}

// Ordered by type.
constexpr SAccessRule kRules[] = {
    {tcpUndefined, alObserver, nullptr},
    {tcpPeerThreadConfig, alObserver, nullptr}, // a login is decided by its own rule
    {tcpChatMessage, alObserver, nullptr},
    {tcpLoadCFGCFPfile, alBasic, nullptr},
    {tcpSaveCFGCFPfile, alAdvanced, nullptr},
    {tcpInfoCFGCFPfile, alObserver, nullptr},
    {tcpSetParsCFG, alBasic, ImageItems},
    {tcpSetParsCFP, alBasic, PulseItems},
    {tcpFTPdir_request, alObserver, ListingItems},
    {tcpFTPfile_request, alObserver, nullptr},
    {tcpLoadTPLEXPfile, alBasic, nullptr},
    {tcpSendTPLEXPfile, alBasic, nullptr},
    {tcpInfoTPLEXPfile, alObserver, nullptr},
    {tcpFinalTPLEXPfile, alObserver, nullptr},
    {tcpEditTPLEXPfile, alBasic, nullptr},
    {tcpRevertTPLEXPfile, alBasic, nullptr},
    {tcpDataUpdateRequest, alObserver, nullptr},
    {tcpDataTransfer, alObserver, nullptr},
    {tcpLocalDataSave, alBasic, nullptr},
    {tcpExpTransfer, alBasic, nullptr},
    {tcpDaemonState, alBasic, nullptr},
    {tcpInfoExpDaemon, alObserver, nullptr},
    {tcpEditDemon, alBasic, DaemonItems},
    {tcpInfoBatch, alObserver, nullptr},
    {tcpEditBatch, alBasic, nullptr},
    {tcpInfoPlugins, alObserver, nullptr},
    {tcpPlugins, alBasic, PluginItems},
    {tcpOpMode, alBasic, nullptr},
    {tcpInfoAcqEngine, alObserver, nullptr},
    {tcpEditAcqEngine, alBasic, nullptr},
    {tcpEditServer, alObserver, nullptr},
    {tcpGeneralInfo, alObserver, GeneralInfoItems},
    {tcpConsoleCommand, alExpert, nullptr},
};

} // namespace

std::string AccessLevelName(int32_t level) {
  switch (level) {
  case alObserver: return "Observer";
  case alBasic: return "Basic";
  case alAdvanced: return "Advanced";
  case alExpert: return "Expert";
  default: return "level " + std::to_string(level);
  }
}

const SAccessRule *AccessRules(std::size_t &count) {
  count = std::size(kRules);
  return kRules;
}

int32_t RequiredAccessLevel(const SDataBlock &block, const SPluginTypeOf &pluginType) {
  const auto row = std::lower_bound(std::begin(kRules), std::end(kRules), block.MessageType,
                                    [](const SAccessRule &r, int32_t type) { return r.Type < type; });
  if (row == std::end(kRules) || row->Type != block.MessageType)
    return alExpert;
  if (!row->Items)
    return row->Level;
  return std::max(row->Level, row->Items(SSerialView(0, block.Payload), pluginType));
}

int32_t SpecImageEditLevel(SSerialView list) {
  int32_t level = alObserver;
  for (const SSerialView &it : ItemsOf(list)) {
    switch (it.Tag) {
    case 10: // device by position
    case 11: // device by name
    case 12: // device by index
      break;
    case 13:
      level = std::max(level, DeviceEditLevel(it));
      break;
    case 20: // the active calibration row
    case 34: // the sequence reports the sequence window asks for
      level = std::max(level, alBasic);
      break;
    default: // devices added, removed or rebuilt, lists, templates, schemes, aliases
      return alExpert;
    }
  }
  return level;
}

int32_t PulseConfigEditLevel(SSerialView list) {
  int32_t level = alObserver;
  for (const SSerialView &it : ItemsOf(list)) {
    switch (it.Tag) {
    case 64: // name
    case 66: // dwell time
    case 67: // keep the dwell time
    case 77: // significant digit
    case 78: // sequence on hardware
    case 85: // assign to the compiler
      level = std::max(level, alBasic);
      break;
    case 68: case 69: case 70: // repetition time minimum, maximum, increment
    case 74: case 75:          // end-of-sequence and end-of-repetition positions
      level = std::max(level, alAdvanced);
      break;
    case 81: // command by name
      break;
    case 82:
      level = std::max(level, CommandEditLevel(it));
      break;
    default: // commands added and removed, and everything else
      return alExpert;
    }
  }
  return level;
}
