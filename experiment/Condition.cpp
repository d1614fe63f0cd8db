#include "experiment/Condition.h"

#include "core/MailBox.h"
#include "core/TextHelpers.h"
#include "core/ValueWithUnit.h"

#include <vector>

namespace {
const char *const kNames[4] = {"csBiggerThan", "csSmallerThan", "dtAccept", "dtRepeat"};
constexpr int kThresholdCounts[2] = {1, 1};
} // namespace

std::string SCondition::OperatorName(int32_t code) {
  return code >= 0 && code < 2 ? kNames[code] : std::to_string(code);
}

std::string SCondition::DecisionName(int32_t code) {
  return code >= 0 && code < 2 ? kNames[2 + code] : std::to_string(code);
}

int SCondition::ThresholdCount(int32_t code) { return code >= 0 && code < 2 ? kThresholdCounts[code] : 0; }

int32_t SDecisionStream::Evaluate(double value) {
  bool holds = true;
  if (conditionOperator == csBiggerThan)
    holds = value > thresholds[0];
  else if (conditionOperator == csSmallerThan)
    holds = value < thresholds[0];
  result = holds ? decisionIfTrue : decisionIfFalse;
  return result;
}

SDecision::SDecision(const std::string &decisionName) : SVariable(decisionName) { kind = 2; }

void SDecision::Write(SSerialBlock &block, bool changedOnly) {
  std::vector<SSerialBlock> items;
  WriteItems(items, changedOnly);
  items.emplace_back(88, conditionOperator);
  items.emplace_back(89, decisionIfTrue);
  items.emplace_back(90, decisionIfFalse);
  items.emplace_back(91, thresholds[0]);
  items.emplace_back(92, thresholds[1]);
  block.Pack(items);
}

int32_t SDecision::ReadItem(const SSerialBlock &item) {
  int32_t i = 0;
  double d = 0.0;
  switch (item.Tag) {
  case 88:
  case 89:
  case 90:
    if (!TakeInt(item, i))
      return kStatusItemFailed;
    (item.Tag == 88 ? conditionOperator : item.Tag == 89 ? decisionIfTrue : decisionIfFalse) = i;
    return kStatusValueChanged | kDecisionChanged;
  case 91:
  case 92:
    if (!TakeDouble(item, d))
      return kStatusItemFailed;
    thresholds[item.Tag - 91] = d;
    return kStatusValueChanged | kDecisionChanged;
  default:
    return SVariable::ReadItem(item);
  }
}

int32_t SDecision::Read(SSerialBlock &block) {
  for (const auto &item : UnpackItems(block))
    status |= ReadItem(item);
  return status;
}

void SDecision::SetText(const std::string &text) {
  SetValueText(text);
  Compile();
}

std::string SDecision::GetDefinitionText() {
  std::string text = OperatorName(conditionOperator) + "," + DecisionName(decisionIfTrue) + "," +
                     DecisionName(decisionIfFalse);
  for (int i = 0; i < ThresholdCount(conditionOperator); ++i) {
    text += ',';
    text += FormatValueWithUnit(thresholds[i], units, 256, digits, true);
  }
  return text;
}

void SDecision::Compile() {
  std::vector<std::string> pieces;
  SplitString(valueText, pieces, 5, ",", "");
  auto pick = [](const std::string &piece, int first, int32_t &code) {
    for (int c = 0; c < 2; ++c)
      if (piece == kNames[first + c])
        code = c;
  };
  pick(pieces[0], 0, conditionOperator);
  pick(pieces[1], 2, decisionIfTrue);
  pick(pieces[2], 2, decisionIfFalse);
  for (int i = 0; i < ThresholdCount(conditionOperator); ++i) {
    const std::string &piece = pieces[3 + i];
    try {
      thresholds[i] = static_cast<double>(ParseValueWithUnitText(piece.c_str(), units));
    } catch (const std::exception &) {
      thresholds[i] = 0.0;
      // An empty piece is an unset threshold. Before binding the unit is not known yet, so only
      // a bound decision's text can be judged; binding compiles it again.
      if (!piece.empty() && IsBound())
        GetMailBox()->Post("SDecision", 2, "Decision %s: the threshold '%s' does not read as %s; 0 is used.",
                           name.c_str(), piece.c_str(), units.empty() ? "a number" : ("a value in " + units).c_str());
    }
  }
  compiled = true;
}
