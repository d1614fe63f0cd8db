// The experiment-edit message: one change of the current experiment as a path of nested item
// lists (panel, axis, variable) ending in the changed items, read on the engine side by the
// experiment's own transfer readers. Windows build it here and hand it to the GUI client; none
// applies an edit to its own copy of the experiment.
//
//   [9|10  [2|5 axis type, 4 [axis items]]]                          one axis
//   [9|10  [2 axis type,   4 [18 name | 19 0, 22 [variable items]]]] one variable
//   [9|10  [6|7 axis type]]                                          move an axis up / down
//   [13    [scope-integration sub-item]]                             transient settings
//
// Every level is packed into the message's payload with its own-tag word 0, as the readers
// ignore it. Message id 18, window handle and request tag 0.
#pragma once
#include "core/DataBlock.h"
#include "core/SerialBlock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace expedit {

using Items = std::vector<SSerialBlock>;

// Panel items: the experiment's sweep axes and its set-up axes.
constexpr int32_t kPanelSweep = 9;
constexpr int32_t kPanelSetup = 10;
// Axis-list items.
constexpr int32_t kSelectAxis = 2;
constexpr int32_t kAxisBody = 4;
constexpr int32_t kSelectOrCreateAxis = 5;
constexpr int32_t kAxisUp = 6;
constexpr int32_t kAxisDown = 7;
// Axis items.
constexpr int32_t kSelectVariable = 18;
constexpr int32_t kAppendVariable = 19;
constexpr int32_t kRemoveVariable = 21;
constexpr int32_t kVariableBody = 22;
constexpr int32_t kVariableUp = 23;
constexpr int32_t kVariableDown = 24;
constexpr int32_t kAxisFlags = 26;
constexpr int32_t kAxisType = 27;
constexpr int32_t kAxisSize = 28;
constexpr int32_t kAxisPosition = 29;
constexpr int32_t kAxisScans = 31;
// Variable items.
constexpr int32_t kVarName = 0;
constexpr int32_t kVarKind = 1;
constexpr int32_t kVarTarget = 48;
constexpr int32_t kVarBeforeFaster = 57;
constexpr int32_t kVarValueText = 58;
constexpr int32_t kVarOperator = 88;
constexpr int32_t kVarIfTrue = 89;
constexpr int32_t kVarIfFalse = 90;
constexpr int32_t kVarThreshold1 = 91;
constexpr int32_t kVarThreshold2 = 92;
// The experiment's scope-integration record.
constexpr int32_t kScopeIntegration = 13;

// Variable kinds (item 1).
constexpr int32_t kKindVariable = 0;
constexpr int32_t kKindParameter = 1;
constexpr int32_t kKindDecision = 2;

// The panel item of the experiment view's page (its Tag: 0 "exp", 1 "setup").
int32_t PanelOfPage(int pageTag);
// The panel item a dialog addresses: its Tag when 9 or 10, else 9.
int32_t PanelOfDialog(int dialogTag);

// An item whose payload is the packed list `items` (own-tag word 0).
SSerialBlock Nested(int32_t tag, const Items &items);

// Axis-list items addressing one axis: [2 type, 4 [axisItems]], with `create` [5 type, ...].
Items AxisPath(int32_t axisType, const Items &axisItems, bool create = false);
// Axis items addressing one variable by its name now: [18 name, 22 [variableItems]].
Items VariablePath(const std::string &name, const Items &variableItems);
// Axis items appending a new variable: [19 0, 22 [variableItems]].
Items NewVariablePath(const Items &variableItems);

// The message around a finished panel list: [panel [panelItems]].
std::unique_ptr<STCPIPSerialBlock> PanelEdit(int32_t panel, const Items &panelItems);
// One axis edited: [panel [2 type, 4 [axisItems]]].
std::unique_ptr<STCPIPSerialBlock> AxisEdit(int32_t panel, int32_t axisType, const Items &axisItems);
// One variable edited: [panel [2 type, 4 [18 name, 22 [variableItems]]]].
std::unique_ptr<STCPIPSerialBlock> VariableEdit(int32_t panel, int32_t axisType,
                                                const std::string &name, const Items &variableItems);
// One axis moved a place up or down: [panel [6|7 type]].
std::unique_ptr<STCPIPSerialBlock> MoveAxis(int32_t panel, int32_t axisType, bool up);
// One changed item of the scope-integration record: [13 [item]].
std::unique_ptr<STCPIPSerialBlock> ScopeIntegrationEdit(const SSerialBlock &item);

} // namespace expedit
