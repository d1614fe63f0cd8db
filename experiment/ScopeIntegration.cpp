/*
 * Keeps seven integer window settings with their own change flags and status, and moves them
 * between blocks, parameter files, maps and text. A setting's number is at once its item tag and
 * its index in value, itemFlags, kKeys and kDefaults, so the order of these tables must match.
 * Read sets flags and status, Write with changedOnly sends what is flagged, and ClearChanged
 * resets both; Load leaves them alone.
 */
#include "experiment/ScopeIntegration.h"

#include "core/ParameterFileLoader.h"

#include <vector>

namespace {
const char *const kKeys[SScopeIntegration::kItems] = {
    "dfScopeIntWindowPos",  "dfScopeIntWindowWidth", "dfScopeBaselinePos1", "dfScopeBaselineWidth1",
    "dfScopeBaselinePos2", "dfScopeBaselineWidth2", "dfScopeBaselineOpt"};
constexpr int32_t kDefaults[SScopeIntegration::kItems] = {0, 100, -1, 100, -1, 100, -1};
} // namespace

const char *SScopeIntegration::Key(int item) { return kKeys[item]; }
int32_t SScopeIntegration::Default(int item) { return kDefaults[item]; }

void SScopeIntegration::Write(SSerialBlock &block, bool changedOnly) const {
  std::vector<SSerialBlock> items;
  for (int i = 0; i < kItems; ++i)
    if (!changedOnly || itemFlags[i] != 0)
      items.emplace_back(i, value[i]);
  block.Pack(items);
}

int32_t SScopeIntegration::Read(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  for (const auto &item : items) {
    // Unknown tags are skipped, but a short item below ends the loop, so the items after it are
    // not applied.
    if (item.Tag < 0 || item.Tag >= kItems)
      continue;
    int32_t v;
    if (!item.GetValue(v)) {
      itemFlags[item.Tag] = 2;
      status |= 0x2;
      break;
    }
    value[item.Tag] = v;
    itemFlags[item.Tag] = 1;
    // Tags 0 and 1 belong to the integration window; tag 3, for instance, sets 0x20.
    status |= item.Tag <= sidIWidth ? kIntegrationChanged : kBaselineChanged;
  }
  return status;
}

void SScopeIntegration::ClearChanged() {
  status = 0;
  for (auto &f : itemFlags)
    f = 0;
}

std::string SScopeIntegration::GetErrorItems() const {
  std::string text;
  for (int i = 0; i < kItems; ++i)
    if (itemFlags[i] & 2)
      text += std::to_string(i) + " ";
  return text;
}

void SScopeIntegration::Load(SParameterFileLoader &store, const std::string &section) {
  for (int i = 0; i < kItems; ++i)
    value[i] = store.ReadInteger(section, kKeys[i], kDefaults[i]);
}

void SScopeIntegration::ToMap(std::map<std::string, std::string> &map) const {
  for (int i = 0; i < kItems; ++i)
    map[kKeys[i]] = std::to_string(value[i]);
}

void SScopeIntegration::WriteText(std::ostream &stream) const {
  for (int i = 0; i < kItems; ++i)
    stream << kKeys[i] << " = " << std::to_string(value[i]) << "\n";
}

// Compares the settings alone; flags and status may differ between equal records.
bool SScopeIntegration::operator==(const SScopeIntegration &o) const {
  for (int i = 0; i < kItems; ++i)
    if (value[i] != o.value[i])
      return false;
  return true;
}
