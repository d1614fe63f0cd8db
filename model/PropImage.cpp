#include "model/PropImage.h"

#include <climits>
#include <cmath>

namespace {
constexpr double kFactorMin = 1e-50;
constexpr double kFactorMax = 1e50;

// A factor that is not a number is taken as no conversion (1).
double ClampFactor(double f) {
  if (std::isnan(f))
    return 1.0;
  if (std::fabs(f) < kFactorMin)
    return kFactorMin;
  if (std::fabs(f) > kFactorMax)
    return kFactorMax;
  return f;
}

// Digits shown after a conversion by `toDisplay`: the device's digits moved by its decades. A
// received digit count may be anything, so the sum is taken in double and kept to int32.
int32_t DisplayDigits(double toDisplay, int32_t digits) {
  const double d = std::floor(std::log10(std::fabs(toDisplay)) + static_cast<double>(digits));
  if (!(d >= static_cast<double>(INT32_MIN)))
    return INT32_MIN;
  if (d > static_cast<double>(INT32_MAX))
    return INT32_MAX;
  return static_cast<int32_t>(d);
}

// Straight line through (x0, y0) and (x1, y1) at x; a degenerate pair gives y0.
double Line(double x0, double y0, double x1, double y1, double x) {
  if (x1 == x0)
    return y0;
  return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

double Quadratic(double x0, double y0, double x1, double y1, double x2, double y2, double x) {
  if (x0 == x1 || x1 == x2 || x0 == x2)
    return Line(x0, y0, x2, y2, x);
  return y0 * (x - x1) * (x - x2) / ((x0 - x1) * (x0 - x2)) +
         y1 * (x - x0) * (x - x2) / ((x1 - x0) * (x1 - x2)) +
         y2 * (x - x0) * (x - x1) / ((x2 - x0) * (x2 - x1));
}

bool ValidUnits(int from, int to) { return from >= 0 && from <= 1 && to >= 0 && to <= 1; }

// x + 0.5 truncated toward zero, kept inside int.
int RoundHalfUpTruncated(double x) {
  double t = std::trunc(x + 0.5);
  if (std::isnan(t))
    return 0;
  if (t >= static_cast<double>(INT_MAX))
    return INT_MAX;
  if (t <= static_cast<double>(INT_MIN))
    return INT_MIN;
  return static_cast<int>(t);
}
} // namespace

SPropImage::SPropImage() {
  SetSteps(1.0, 0.0, 0);
  SetLinearConversion(1.0, 0.0);
  Value = 0.0;
  SetRange(0.0, 1.0, true);
  AccessFlags = 0;
  MarkAllChanged();
}

void SPropImage::SetValueQuiet(double x) {
  Value = x;
  Status |= stLocalChange;
  Changed[piValue] = 1;
}

double SPropImage::SetValue(double x) {
  Value = x;
  Status = stLocalChange;
  Changed[piValue] = 1;
  return Value;
}

bool SPropImage::IsInRange(double x) const {
  if (!ListTexts.empty())
    return x >= 0.0 && x < static_cast<double>(ListTexts.size());
  const double tol = (Maximum - Minimum) * 1e-10;
  return x >= Minimum - tol && x <= Maximum + tol;
}

double SPropImage::Clamp(double x) const {
  if (IsList()) {
    if (x < 0.0 || ListTexts.empty())
      return 0.0;
    const double last = static_cast<double>(ListTexts.size() - 1);
    return x >= static_cast<double>(ListTexts.size()) ? last : x;
  }
  if (x < Minimum)
    return Minimum;
  if (x > Maximum)
    return Maximum;
  return x;
}

int SPropImage::SelectItem(double x) {
  const int i = RoundHalfUpTruncated(x);
  if (ListTexts.empty())
    return i;
  // As an unsigned number a negative index lies above every count, so it picks the last entry.
  const std::size_t last = ListTexts.size() - 1;
  const auto u = static_cast<std::size_t>(static_cast<unsigned int>(i));
  SetValue(static_cast<double>(u > last ? last : u));
  return i;
}

void SPropImage::WriteToBlock(SSerialBlock &block, bool changedOnly) const {
  SSerialWriter writer(block.Data, block.Tag);
  WriteItems(writer, changedOnly);
  writer.Finish();
}

int32_t SPropImage::ReadFromBlock(SSerialBlock &block) {
  // The failure bit tells about this read only; the other bits gather until ClearChanged.
  Status &= ~stFailed;
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  for (auto &item : items) {
    const int32_t r = ReadItem(item);
    Status |= r;
    if (r & stFailed)
      break;
  }
  return Status;
}

void SPropImage::ClearChanged() {
  Status = 0;
  for (auto &c : Changed)
    c = 0;
}

void SPropImage::MarkAllChanged() {
  Status = stDescriptive;
  for (auto &c : Changed)
    c = 1;
}

void SPropImage::SetSteps(double increment, double resolution, int32_t digit) {
  Increment = increment;
  Resolution = resolution;
  SignificantDigit = digit;
}

void SPropImage::SetCurrentLimits(double minimum, double maximum) {
  Minimum = minimum;
  Maximum = maximum;
  Status = stLocalChange;
  Changed[piMaximum] = Changed[piMinimum] = 1;
  Changed[piMaximumDisplay] = Changed[piMinimumDisplay] = 1;
}

void SPropImage::SetDisplayValue(double x) {
  DisplayValue = x;
  Status = stLocalChange;
  Changed[piDisplayValue] = 1;
}

void SPropImage::SetStoredValue(double x) {
  StoredValue = x;
  Status |= stLocalChange;
  Changed[piStoredValue] = Changed[piStoredValueDisplay] = 1;
}

void SPropImage::SetSecondStoredValue(double x) {
  SecondStoredValue = x;
  Status |= stLocalChange;
  Changed[piSecondStoredValue] = Changed[piSecondStoredValueDisplay] = 1;
}

void SPropImage::SetMaximum(double x) {
  Maximum = x;
  Status |= stLocalChange;
  Changed[piMaximum] = Changed[piMaximumDisplay] = 1;
}

void SPropImage::SetMinimum(double x) {
  Minimum = x;
  Status |= stLocalChange;
  Changed[piMinimum] = Changed[piMinimumDisplay] = 1;
}

void SPropImage::SetStoredValueDisplay(double x) {
  SetStoredValue(ToDeviceUnits(kDisplayUnits, x, kDeviceUnits));
}
void SPropImage::SetSecondStoredValueDisplay(double x) {
  SetSecondStoredValue(ToDeviceUnits(kDisplayUnits, x, kDeviceUnits));
}
void SPropImage::SetMaximumDisplay(double x) {
  SetMaximum(ToDeviceUnits(kDisplayUnits, x, kDeviceUnits));
}
void SPropImage::SetMinimumDisplay(double x) {
  SetMinimum(ToDeviceUnits(kDisplayUnits, x, kDeviceUnits));
}

void SPropImage::SetRange(double minimum, double maximum, bool copy) {
  Status = stLocalChange;
  Changed[piLimitMaximum] = Changed[piLimitMinimum] = 1;
  if (IsList()) {
    // An empty list still gets the range 0..0 rather than 0..-1.
    LimitMaximum = ListTexts.empty() ? 0.0 : static_cast<double>(ListTexts.size() - 1);
    LimitMinimum = 0.0;
  } else {
    LimitMaximum = maximum;
    LimitMinimum = minimum;
    Changed[piMaximum] = Changed[piMinimum] = 1;
  }
  if (copy)
    CopyLimits();
  else
    ClipLimits();
  if (!IsInRange(Value))
    Value = Minimum;
}

void SPropImage::ClipLimits() {
  if (Maximum > LimitMaximum) {
    Maximum = LimitMaximum;
    Changed[piMaximum] = 1;
  }
  if (Minimum < LimitMinimum) {
    Minimum = LimitMinimum;
    Changed[piMinimum] = 1;
  }
}

void SPropImage::CopyLimits() {
  Maximum = LimitMaximum;
  Minimum = LimitMinimum;
}

void SPropImage::AddListItem(const std::string &text, const std::string &help) {
  ListTexts.push_back(text);
  ListHelps.resize(ListTexts.size());
  ListHelps.back() = help;
  SetRange(0.0, static_cast<double>(ListTexts.size() - 1), true);
  TypeFlags = tfList;
  Unit.clear();
}

void SPropImage::Assign(const SPropImage &other) {
  Index = other.Index;
  Name = other.Name;
  Unit = other.Unit;
  DisplayUnit = other.DisplayUnit;
  TypeFlags = other.TypeFlags;
  AccessFlags = other.AccessFlags;
  const std::vector<std::string> texts = other.ListTexts; // other may be *this
  ListTexts.clear();
  ListHelps.clear();
  for (const auto &t : texts)
    AddListItem(t, "");
  Increment = other.Increment;
  Resolution = other.Resolution;
  Maximum = other.Maximum;
  Minimum = other.Minimum;
  LimitMaximum = other.LimitMaximum;
  LimitMinimum = other.LimitMinimum;
  Value = other.Value;
  SignificantDigit = other.SignificantDigit;
  MarkAllChanged();
}

void SPropImage::SetLinearConversion(double factor, double offset) {
  factor = ClampFactor(factor);
  Factor[0][0] = Factor[1][1] = 1.0;
  Offset[0][0] = Offset[1][1] = 0.0;
  Factor[1][0] = factor;
  Offset[1][0] = offset;
  Factor[0][1] = 1.0 / factor;
  Offset[0][1] = -offset / factor;
  DisplaySignificantDigit = DisplayDigits(Factor[0][1], SignificantDigit);
  Changed[piLinearConversion] = Changed[piDisplaySignificantDigit] = 1;
  Status |= stLocalChange;
}

void SPropImage::SetLinearConversionInverse(double factor, double offset) {
  factor = ClampFactor(factor);
  Factor[0][0] = Factor[1][1] = 1.0;
  Offset[0][0] = Offset[1][1] = 0.0;
  Factor[0][1] = factor;
  Offset[0][1] = offset;
  Factor[1][0] = 1.0 / factor;
  Offset[1][0] = -offset / factor;
  DisplaySignificantDigit = DisplayDigits(Factor[0][1], SignificantDigit);
  Changed[piLinearConversionInverse] = Changed[piDisplaySignificantDigit] = 1;
  Status |= stLocalChange;
}

double SPropImage::ToDeviceUnits(int from, double x, int to) const {
  if (!IsConversionOn() || from == to || !ValidUnits(from, to))
    return x;
  if (TypeFlags & tfLinear)
    return x * Factor[from][to] + Offset[from][to];
  if (TypeFlags & tfTable)
    return ConvertByTable(x, from);
  return x;
}

double SPropImage::ScaleToDeviceUnits(int from, double x, int to) const {
  if (!IsConversionOn() || from == to || !ValidUnits(from, to))
    return x;
  if (TypeFlags & tfLinear)
    return x * Factor[from][to];
  if (TypeFlags & tfTable)
    return ConvertByTable(x, from);
  return x;
}

double SPropImage::ConvertByTable(double x, int from) const {
  const std::size_t n = ConversionTable.size();
  const bool fromDevice = from == kDeviceUnits;
  auto in = [&](std::size_t i) { return fromDevice ? ConversionTable[i].x : ConversionTable[i].y; };
  auto out = [&](std::size_t i) { return fromDevice ? ConversionTable[i].y : ConversionTable[i].x; };
  if (n == 0)
    return x;
  if (n == 1)
    return out(0);
  if (n == 2)
    return Line(in(0), out(0), in(1), out(1), x);
  std::size_t k = 0;
  while (k < n && !(in(k) > x))
    ++k;
  if (k == n)
    return out(n - 1); // at or beyond the last input: held at the last output
  if (k == 0)
    return Line(in(0), out(0), in(1), out(1), x);
  if (k == n - 1)
    return Line(in(k - 1), out(k - 1), in(k), out(k), x);
  return Quadratic(in(k - 1), out(k - 1), in(k), out(k), in(k + 1), out(k + 1), x);
}

double SPropImage::GetMinIncrement() const {
  return IsConversionOn() ? 0.0 : ToDeviceUnits(kDeviceUnits, Resolution, kDisplayUnits);
}

int32_t SPropImage::GetSignificantDigit() const {
  return IsConversionOn() ? DisplaySignificantDigit : SignificantDigit;
}

int SPropImage::GetListIndex() const {
  const double r = std::round(Value);
  if (r >= 0.0 && r < static_cast<double>(ListTexts.size()))
    return static_cast<int>(r);
  return 0;
}

template <class Add> void SPropImage::EmitItems(Add &&add, bool changedOnly) const {
  const bool conv = IsConversionOn();
  auto want = [&](int code) { return !changedOnly || Changed[code] != 0; };
  auto text = [&](int code, const std::string &s) {
    if (want(code))
      add(code, s);
  };
  auto i32 = [&](int code, int32_t v) {
    if (want(code))
      add(code, v);
  };
  auto dbl = [&](int code, double v) {
    if (want(code))
      add(code, v);
  };
  text(piName, Name);
  text(piUnit, Unit);
  if (!changedOnly || (conv && Changed[piDisplayUnit]))
    add(piDisplayUnit, DisplayUnit);
  text(piGroup, Group);
  i32(piSignificantDigit, SignificantDigit);
  if (!changedOnly || (conv && Changed[piDisplaySignificantDigit]))
    add(piDisplaySignificantDigit, DisplaySignificantDigit);
  i32(piIndex, Index);
  i32(piTypeFlags, TypeFlags);
  if (want(piListTexts)) {
    SSerialBlock b(piListTexts);
    SerializeStringList(b, ListTexts);
    add(piListTexts, std::move(b.Data));
  }
  i32(piAccessFlags, AccessFlags);
  dbl(piIncrement, Increment);
  dbl(piStep, Step);
  dbl(piResolution, Resolution);
  dbl(piDisplayValue, DisplayValue);
  dbl(piValue, Value);
  dbl(piStoredValue, StoredValue);
  dbl(piSecondStoredValue, SecondStoredValue);
  dbl(piLimitMinimum, LimitMinimum);
  dbl(piLimitMaximum, LimitMaximum);
  dbl(piMaximum, Maximum);
  dbl(piMinimum, Minimum);
  if (!changedOnly ||
      (conv && (Changed[piLinearConversion] || Changed[piLinearConversionInverse]))) {
    SSerialBlock b(piLinearConversion);
    SerializeDoubleVector(b, {Factor[1][0], Offset[1][0]});
    add(piLinearConversion, std::move(b.Data));
  }
  if (want(piConversionTable)) {
    std::vector<double> flat;
    flat.reserve(ConversionTable.size() * 2);
    for (const auto &e : ConversionTable) {
      flat.push_back(e.x);
      flat.push_back(e.y);
    }
    SSerialBlock b(piConversionTable);
    SerializeDoubleVector(b, flat);
    add(piConversionTable, std::move(b.Data));
  }
  text(piAnnotation, Annotation);
}

void SPropImage::WriteItems(std::vector<SSerialBlock> &items, bool changedOnly) const {
  EmitItems([&](int32_t code, auto &&v) { items.emplace_back(code, std::forward<decltype(v)>(v)); },
            changedOnly);
}

void SPropImage::WriteItems(SSerialWriter &writer, bool changedOnly) const {
  EmitItems([&](int32_t code, const auto &v) { writer.Add(code, v); }, changedOnly);
}

int32_t SPropImage::FailItem(int32_t code) {
  Changed[code] = 2;
  Status |= stFailed;
  return Status;
}

int32_t SPropImage::ReadItem(SSerialBlock &item) {
  const int32_t code = item.Tag;
  if (code < 0 || code >= piItemCount)
    return 0;
  int32_t iv = 0;
  double dv = 0.0;
  switch (code) {
  case piName:
    if (item.Data == Name)
      return 0;
    Name = item.Data;
    Changed[code] = 1;
    return stDescriptive;
  case piUnit:
  case piGroup:
  case piAnnotation:
    (code == piUnit ? Unit : code == piGroup ? Group : Annotation) = item.Data;
    Changed[code] = 1;
    return stDescriptive;
  case piAnnotationNotice:
    Annotation = item.Data;
    Changed[code] = 1;
    return stDescriptive | stNoticeReceived;
  case piDisplayUnit:
    DisplayUnit = item.Data;
    MarkAllChanged();
    return stDescriptive;
  case piIndex:
  case piAccessFlags:
    if (!item.GetValue(iv))
      return FailItem(code);
    (code == piIndex ? Index : AccessFlags) = iv;
    Changed[code] = 1;
    return stDescriptive;
  case piListTexts: {
    std::vector<std::string> texts;
    if (!DeserializeStringList(item, texts))
      return FailItem(code);
    ListTexts = std::move(texts);
    Changed[code] = 1;
    return stDescriptive;
  }
  case piTypeFlags:
    if (!item.GetValue(iv))
      return FailItem(code);
    if (iv & tfList)
      iv &= ~tfConversion; // a list is never converted
    if (!IsConversionOn() && (iv & tfConversion))
      Changed[piDisplayUnit] = Changed[piLinearConversion] = 1;
    TypeFlags = iv;
    Changed[code] = 1;
    return stTypeReceived;
  case piIncrement:
  case piResolution:
  case piStep:
    if (!item.GetValue(dv))
      return FailItem(code);
    (code == piIncrement ? Increment : code == piResolution ? Resolution : Step) = dv;
    Changed[code] = 1;
    return stValueReceived;
  case piValue:
    if (!item.GetValue(dv))
      return FailItem(code);
    SetValueQuiet(dv);
    return Changed[piValue] ? stValueReceived : 0;
  case piDisplayValue:
    if (!item.GetValue(dv))
      return FailItem(code);
    // Not SetDisplayValue: replacing the status word here would drop what the items before
    // this one reported (a type change, received values) from the read's result.
    DisplayValue = dv;
    Status |= stLocalChange;
    Changed[piDisplayValue] = 1;
    return 0;
  case piStoredValue:
  case piStoredValueDisplay:
  case piSecondStoredValue:
  case piSecondStoredValueDisplay:
  case piMaximum:
  case piMinimum:
  case piMaximumDisplay:
  case piMinimumDisplay:
    if (!item.GetValue(dv))
      return FailItem(code);
    switch (code) {
    case piStoredValue: SetStoredValue(dv); break;
    case piStoredValueDisplay: SetStoredValueDisplay(dv); break;
    case piSecondStoredValue: SetSecondStoredValue(dv); break;
    case piSecondStoredValueDisplay: SetSecondStoredValueDisplay(dv); break;
    case piMaximum: SetMaximum(dv); break;
    case piMinimum: SetMinimum(dv); break;
    case piMaximumDisplay: SetMaximumDisplay(dv); break;
    default: SetMinimumDisplay(dv); break;
    }
    if (code >= piMaximum)
      ClipLimits();
    return stValueReceived;
  case piLimitMaximum:
  case piLimitMinimum:
    if (!item.GetValue(dv))
      return FailItem(code);
    (code == piLimitMaximum ? LimitMaximum : LimitMinimum) = dv;
    Changed[code] = 1;
    return stValueReceived;
  case piSignificantDigit:
  case piDisplaySignificantDigit:
    if (!item.GetValue(iv))
      return FailItem(code);
    (code == piSignificantDigit ? SignificantDigit : DisplaySignificantDigit) = iv;
    Changed[code] = 1;
    return stValueReceived;
  case piLinearConversion:
  case piLinearConversionInverse: {
    std::vector<double> pair;
    if (!DeserializeDoubleVector(item, pair, true) || pair.size() != 2)
      return FailItem(code);
    if (code == piLinearConversion)
      SetLinearConversion(pair[0], pair[1]);
    else
      SetLinearConversionInverse(pair[0], pair[1]);
    MarkAllChanged();
    return stValueReceived;
  }
  case piConversionTable: {
    std::vector<double> flat;
    if (!DeserializeDoubleVector(item, flat, true))
      return FailItem(code);
    ConversionTable.clear();
    ConversionTable.reserve(flat.size() / 2);
    for (std::size_t i = 0; i + 1 < flat.size(); i += 2)
      ConversionTable.push_back({flat[i], flat[i + 1]});
    MarkAllChanged();
    return stValueReceived;
  }
  default:
    return 0;
  }
}
