// Conditions on a recorded value (accept or repeat a point), the decision variable that carries
// one on an axis, and the decision stream the run evaluates.
#pragma once
#include "experiment/Variable.h"

#include <cstdint>
#include <string>

// Operator and decision codes.
constexpr int32_t csBiggerThan = 0;
constexpr int32_t csSmallerThan = 1;
constexpr int32_t dtAccept = 0;
constexpr int32_t dtRepeat = 1;

// Status bit of a decision: its condition changed.
constexpr int32_t kDecisionChanged = 0x100;

class SCondition {
public:
  int32_t conditionOperator = csBiggerThan;
  int32_t decisionIfTrue = dtAccept;
  int32_t decisionIfFalse = dtRepeat;
  double thresholds[2] = {0.0, 0.0};

  virtual ~SCondition() = default;

  double GetThreshold(bool second) const { return thresholds[second ? 1 : 0]; }
  bool SameCondition(const SCondition &other) const {
    return conditionOperator == other.conditionOperator && decisionIfTrue == other.decisionIfTrue &&
           decisionIfFalse == other.decisionIfFalse && thresholds[0] == other.thresholds[0] &&
           thresholds[1] == other.thresholds[1];
  }
  // Name of an operator or decision code; codes outside the table print as their number.
  static std::string OperatorName(int32_t code);
  static std::string DecisionName(int32_t code);
  // Thresholds an operator takes (0 for an unknown operator).
  static int ThresholdCount(int32_t code);
};

// The condition of one decision variable with the result for the point being measured.
class SDecisionStream : public SCondition {
public:
  int32_t result = dtAccept;

  SDecisionStream() = default;
  explicit SDecisionStream(const SCondition &c) : SCondition(c) {}

  // Equality satisfies neither operator; an unknown operator always holds.
  int32_t Evaluate(double value);
  int32_t EvaluateInt(int32_t value) { return Evaluate(static_cast<double>(value)); }
};

class SDecision : public SCondition, public SVariable {
public:
  explicit SDecision(const std::string &decisionName = std::string());

  void Write(SSerialBlock &block, bool changedOnly) override;
  int32_t Read(SSerialBlock &block) override;
  void SetText(const std::string &text) override;
  std::string GetDefinitionText() override;
  // Never fails; a threshold that does not read becomes 0 and is reported in the log.
  void Compile() override;

  int32_t ReadItem(const SSerialBlock &item);
};
