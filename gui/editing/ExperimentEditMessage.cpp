/*
 * Builds edit messages from the inside out: variable items are wrapped into an axis item, axis
 * items into a panel item, and Message packs the result. Each path is a pair of a selector and a
 * body, in that order, since the body applies to what the selector picked.
 */
#include "gui/editing/ExperimentEditMessage.h"

namespace expedit {

// Any page tag other than 1 counts as the sweep page: 0 gives 9, 1 gives 10.
int32_t PanelOfPage(int pageTag) { return pageTag == 1 ? kPanelSetup : kPanelSweep; }

int32_t PanelOfDialog(int dialogTag) { return dialogTag == kPanelSetup ? kPanelSetup : kPanelSweep; }

SSerialBlock Nested(int32_t tag, const Items &items) {
  // Packing into a separate block yields the bare list, whose bytes are then moved into the
  // payload of the item that carries the real tag.
  SSerialBlock list; // own tag 0
  list.Pack(items);
  return SSerialBlock(tag, std::move(list.Data));
}

Items AxisPath(int32_t axisType, const Items &axisItems, bool create) {
  Items path;
  path.reserve(2);
  path.emplace_back(create ? kSelectOrCreateAxis : kSelectAxis, axisType);
  path.push_back(Nested(kAxisBody, axisItems));
  return path;
}

Items VariablePath(const std::string &name, const Items &variableItems) {
  Items path;
  path.reserve(2);
  path.emplace_back(kSelectVariable, name);
  path.push_back(Nested(kVariableBody, variableItems));
  return path;
}

Items NewVariablePath(const Items &variableItems) {
  Items path;
  path.reserve(2);
  // The 0 is only a filler value, as a new variable has no name to be selected by yet.
  path.emplace_back(kAppendVariable, int32_t{0});
  path.push_back(Nested(kVariableBody, variableItems));
  return path;
}

namespace {
std::unique_ptr<STCPIPSerialBlock> Message(const SSerialBlock &outer) {
  auto m = std::make_unique<STCPIPSerialBlock>(tcpEditTPLEXPfile);
  // The payload must be complete before Finalize, so nothing may be packed after it.
  m->PackOne(outer);
  m->Finalize();
  return m;
}
} // namespace

std::unique_ptr<STCPIPSerialBlock> PanelEdit(int32_t panel, const Items &panelItems) {
  return Message(Nested(panel, panelItems));
}

std::unique_ptr<STCPIPSerialBlock> AxisEdit(int32_t panel, int32_t axisType, const Items &axisItems) {
  return PanelEdit(panel, AxisPath(axisType, axisItems));
}

std::unique_ptr<STCPIPSerialBlock> VariableEdit(int32_t panel, int32_t axisType,
                                                const std::string &name, const Items &variableItems) {
  return PanelEdit(panel, AxisPath(axisType, VariablePath(name, variableItems)));
}

std::unique_ptr<STCPIPSerialBlock> MoveAxis(int32_t panel, int32_t axisType, bool up) {
  return PanelEdit(panel, {SSerialBlock(up ? kAxisUp : kAxisDown, axisType)});
}

std::unique_ptr<STCPIPSerialBlock> ScopeIntegrationEdit(const SSerialBlock &item) {
  return Message(Nested(kScopeIntegration, {item}));
}

} // namespace expedit
