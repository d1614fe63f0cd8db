// The compound experiment edits: a variable added, re-defined, deleted or moved to an axis of
// another type, and an axis given another type; each is one message, applied item by item.
#pragma once
#include "gui/editing/ExperimentEditMessage.h"

namespace expedit {

// [panel [2 type, 4 [19 0, 22 [1 kind, 0 name, 48 target, 58 value text]]]]
std::unique_ptr<STCPIPSerialBlock> AddVariable(int32_t panel, int32_t axisType, int32_t kind,
                                               const std::string &name, const std::string &target,
                                               const std::string &valueText);
// [panel [2 type, 4 [18 old name, 22 [1 kind, 0 new name, 48 target]]]]
std::unique_ptr<STCPIPSerialBlock> RedefineVariable(int32_t panel, int32_t axisType, const std::string &oldName,
                                                    int32_t kind, const std::string &newName,
                                                    const std::string &target);
// [panel [2 type, 4 [21 name]]]
std::unique_ptr<STCPIPSerialBlock> DeleteVariable(int32_t panel, int32_t axisType, const std::string &name);
// [panel [2 old type, 4 [21 name], 5 new type, 4 [19 0, 22 [every item of the variable]]]]:
// the variable leaves its axis and is appended to the axis of the new type, which the engine
// creates when the list has none. `variableItems` is the variable's full transfer.
std::unique_ptr<STCPIPSerialBlock> MoveVariableToAxis(int32_t panel, int32_t oldType, const std::string &name,
                                                      int32_t newType, const Items &variableItems);
// [panel [2 old type, 4 [27 new type]]]
std::unique_ptr<STCPIPSerialBlock> ChangeAxisType(int32_t panel, int32_t oldType, int32_t newType);

} // namespace expedit
