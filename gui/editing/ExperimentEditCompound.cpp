/*
 * Composes the larger edits from the path builders: each function lists the changed items, wraps
 * them in a variable or axis path and returns one finished message. Nothing is sent here, and the
 * caller owns the result.
 */
#include "gui/editing/ExperimentEditCompound.h"

namespace expedit {

std::unique_ptr<STCPIPSerialBlock> AddVariable(int32_t panel, int32_t axisType, int32_t kind,
                                               const std::string &name, const std::string &target,
                                               const std::string &valueText) {
  const Items body = {SSerialBlock(kVarKind, kind), SSerialBlock(kVarName, name), SSerialBlock(kVarTarget, target),
                      SSerialBlock(kVarValueText, valueText)};
  return AxisEdit(panel, axisType, NewVariablePath(body));
}

std::unique_ptr<STCPIPSerialBlock> RedefineVariable(int32_t panel, int32_t axisType, const std::string &oldName,
                                                    int32_t kind, const std::string &newName,
                                                    const std::string &target) {
  // Carries no value text, unlike AddVariable, as only kind, name and target are given anew.
  const Items body = {SSerialBlock(kVarKind, kind), SSerialBlock(kVarName, newName),
                      SSerialBlock(kVarTarget, target)};
  return VariableEdit(panel, axisType, oldName, body);
}

std::unique_ptr<STCPIPSerialBlock> DeleteVariable(int32_t panel, int32_t axisType, const std::string &name) {
  return AxisEdit(panel, axisType, {SSerialBlock(kRemoveVariable, name)});
}

std::unique_ptr<STCPIPSerialBlock> MoveVariableToAxis(int32_t panel, int32_t oldType, const std::string &name,
                                                      int32_t newType, const Items &variableItems) {
  // Two axis paths are joined in one panel list, removal first, so the variable is taken from its
  // old axis before it is appended to the new one.
  Items panelItems = AxisPath(oldType, {SSerialBlock(kRemoveVariable, name)});
  // The true makes the selector item 5 instead of 2, so a missing axis is created.
  Items add = AxisPath(newType, NewVariablePath(variableItems), true);
  panelItems.insert(panelItems.end(), add.begin(), add.end());
  return PanelEdit(panel, panelItems);
}

std::unique_ptr<STCPIPSerialBlock> ChangeAxisType(int32_t panel, int32_t oldType, int32_t newType) {
  return AxisEdit(panel, oldType, {SSerialBlock(kAxisType, newType)});
}

} // namespace expedit
