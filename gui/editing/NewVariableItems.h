// What the new-variable picker lists, without Qt: every device property, output channel, alias
// and pulse-shape parameter of the spectrometer image and the pulse configuration, and the tree
// of them that a filter shows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class SPulseConfig;
class SSpecImage;

namespace newvar {
// Kinds of an entry, also its picture in the picker's image list.
inline constexpr int32_t kGroup = 6, kReadOnly = 7, kWriteOnly = 8, kReadWrite = 9, kOutput = 10;
inline constexpr int32_t kCommandGroup = 13, kShapeParameter = 14;
inline constexpr int32_t kAliasRead = 15, kAliasWrite = 16, kAliasReadWrite = 17;
// Access flag bits an entry carries.
inline constexpr int32_t kReadable = 0x1, kWritable = 0x2, kManyValues = 0x200, kManyPoints = 0x400;
// Filter mask bits.
inline constexpr uint32_t kShowRead = 1, kShowWrite = 2, kShowChannel = 4, kShowShape = 8,
                          kStartInDeviceView = 4096;
} // namespace newvar

// One entry of the picker.
struct SVarItem {
  std::string owner;       // device, "Aliases", command, or pattern "@" command for a shape parameter
  std::string item;        // empty for a group
  std::string description; // an alias's description and target
  int32_t flags = 0;
  int32_t kind = 0;
  bool operator==(const SVarItem &) const = default;
};

// The entries in picker order. A property (or an alias's property) that is neither readable nor
// writable is left out: nothing could be done with it.
std::vector<SVarItem> BuildVarItems(const SSpecImage *spec, SPulseConfig *pulse);

// The filter the check boxes set.
struct SVarFilter {
  bool deviceView = true, read = true, write = true, channel = true, shape = true;
};

// One node of the shown tree: the entry it shows and its parent node (-1 at the top).
struct SVarNode {
  int item = -1;
  int parent = -1;
  std::string text;
  bool operator==(const SVarNode &) const = default;
};
std::vector<SVarNode> BuildVarTree(const std::vector<SVarItem> &items, const SVarFilter &filter);
