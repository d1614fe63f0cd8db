/*
 * Turns the user's value text into one number per sweep point and keeps these numbers, their range
 * and the current point for use by several threads. SetSize fixes the number of points,
 * SetValueText stores the text, and Compile parses it into values, so size and text have to be set
 * before Compile. GetValue then reads single points, and SetIndex makes one of them current on a
 * live object. Items 80 to 82 travel on top of those of SVariable. CompileText and ParseList take
 * no lock and rely on the write lock held by Compile.
 */
#include "experiment/Parameter.h"

#include "core/MailBox.h"
#include "core/ValueWithUnit.h"
#include "platform/rtl/Exception.h"

#include <algorithm>
#include <cmath>
#include <sstream>

SParameter::SParameter(const std::string &parameterName) : SVariable(parameterName) {
  kind = 1;
  SetSize(1);
  SParameter::SetAllChanged();
}

void SParameter::WriteItems(std::vector<SSerialBlock> &list, bool changedOnly) {
  SVariable::WriteItems(list, changedOnly);
  if (!changedOnly || IsFlagged(80))
    list.emplace_back(80, int32_t(loadedFromFile ? 1 : 0));
  if (!changedOnly || IsFlagged(81))
    list.emplace_back(81, int32_t(inRange ? 1 : 0));
  if (!changedOnly || IsFlagged(82)) {
    SSerialBlock b(82);
    lock.BeginRead();
    SerializeDoubleVector(b, values);
    lock.EndRead();
    list.push_back(std::move(b));
  }
}

int32_t SParameter::ReadItem(const SSerialBlock &item) {
  int32_t i = 0;
  switch (item.Tag) {
  case 80:
    if (!TakeInt(item, i))
      return kStatusItemFailed;
    loadedFromFile = i != 0;
    return 0;
  case 81:
    if (!TakeInt(item, i))
      return kStatusItemFailed;
    inRange = i != 0;
    return kStatusValueChanged;
  case 82: {
    SSerialBlock copy = item;
    std::vector<double> received;
    bool ok = DeserializeDoubleVector(copy, received, true);
    lock.BeginWrite();
    values = std::move(received);
    // For an empty list minmax_element returns the end iterator, which must not be dereferenced,
    // so the range becomes 0 to 0.
    if (values.empty()) {
      minimum = maximum = 0.0;
    } else {
      auto [lo, hi] = std::minmax_element(values.begin(), values.end());
      minimum = *lo;
      maximum = *hi;
    }
    lock.EndWrite();
    if (!ok) {
      itemFlags[82] = kItemFailed;
      status |= kStatusItemFailed;
      return kStatusItemFailed;
    }
    return 0;
  }
  default:
    return SVariable::ReadItem(item);
  }
}

// Same body as in the base, yet needed: WriteItems is not virtual, and the base version would
// leave out items 80 to 82.
void SParameter::Write(SSerialBlock &block, bool changedOnly) {
  std::vector<SSerialBlock> items;
  WriteItems(items, changedOnly);
  block.Pack(items);
}

int32_t SParameter::Read(SSerialBlock &block) {
  for (const auto &item : UnpackItems(block))
    status |= ReadItem(item);
  return status;
}

void SParameter::ClearChanged() {
  SVariable::ClearChanged();
  itemFlags[80] = itemFlags[81] = itemFlags[82] = kItemUnchanged;
}

void SParameter::SetAllChanged() {
  SVariable::SetAllChanged();
  itemFlags[80] = itemFlags[81] = itemFlags[82] = kItemChanged;
}

void SParameter::SetText(const std::string &text) { SetValueText(text); }
std::string SParameter::GetDefinitionText() { return GetText(0); }

void SParameter::CopyFrom(const SVariable &other) {
  SVariable::CopyFrom(other);
  auto *p = dynamic_cast<const SParameter *>(&other);
  if (other.kind != 1 || !p || p == this)
    return;
  loadedFromFile = p->loadedFromFile;
  valueText = p->valueText;
  p->lock.BeginRead();
  lock.BeginWrite();
  // This parameter keeps its own point count: from five points into three, the first three are
  // copied; from three into five, the last two keep their values.
  std::size_t n = std::min(values.size(), p->values.size());
  std::copy_n(p->values.begin(), n, values.begin());
  lock.EndWrite();
  p->lock.EndRead();
  minimum = p->minimum;
  maximum = p->maximum;
}

void SParameter::SetSize(int32_t points) {
  lock.BeginWrite();
  // Clamping comes before the cast, as a negative count would turn into a huge size; 0 or less
  // gives one point.
  values.resize(static_cast<std::size_t>(std::max(points, int32_t(1))), 0.0);
  // Until a text is compiled the points hold their own index, so three points read 0, 1, 2. Once
  // compiled, existing values stay and added points get 0.
  if (!compiled)
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i] = static_cast<double>(i);
  // On a live object SetIndex takes the write lock again while it is held here, so the lock has to
  // allow nested entry by one thread.
  SetIndex(0);
  lock.EndWrite();
}

void SParameter::SetValueText(const std::string &text) { valueText = text; }

std::string SParameter::GetText(int32_t maxLength) {
  if (maxLength > 0)
    return valueText.substr(0, static_cast<std::size_t>(maxLength));
  return valueText;
}

bool SParameter::IsValid() { return compiled && IsBound() && inRange; }

double SParameter::GetValue(int32_t point) {
  lock.BeginRead();
  // A point outside the list, such as -1, yields the current value instead.
  double v = point >= 0 && static_cast<std::size_t>(point) < values.size() ? values[point] : current;
  lock.EndRead();
  return v;
}

int32_t SParameter::GetSize() const {
  lock.BeginRead();
  auto n = static_cast<int32_t>(values.size());
  lock.EndRead();
  return n;
}

void SParameter::SetIndex(int32_t point) {
  if (!live)
    return;
  // The write lock, not the read lock: current is written here while other threads read it.
  lock.BeginWrite();
  if (point >= 0 && static_cast<std::size_t>(point) < values.size()) {
    current = values[point];
    pending = true;
    status |= kStatusValueChanged;
    Mark(56);
  }
  lock.EndWrite();
}

std::string SParameter::GetDisplayText(int32_t maxLength) const {
  if (maxLength > 0 && static_cast<std::size_t>(maxLength) < valueText.size())
    return valueText.substr(0, static_cast<std::size_t>(maxLength)) + comment + "...";
  return valueText + comment;
}

void SParameter::GetRange(double &rangeMinimum, double &rangeMaximum) const {
  rangeMinimum = minimum;
  rangeMaximum = maximum;
}

void SParameter::RoundValues(double step) {
  if (!(step > 0.0)) // a zero or NaN step would turn every value into NaN
    return;
  lock.BeginWrite();
  // Rounds to the nearest multiple of step, halves upward: with step 0.5, 1.3 gives floor(3.1) = 3
  // and so 1.5.
  for (auto &v : values)
    v = step * std::floor(v / step + 0.5);
  lock.EndWrite();
  Mark(82);
}

std::string SParameter::Format(double v) const { return FormatValueWithUnit(v, units, 256, digits, true); }

double SParameter::ParseSINumber(std::istream &in) {
  double v = 0.0;
  in >> std::ws;
  if (!(in >> v)) {
    in.clear();
    throw EConvertError("Digits have to be first.");
  }
  in >> std::ws;
  std::string word;
  // Collects at most nine characters up to a comma or the end; a longer word leaves a rest that
  // makes ParseNumber throw.
  while (word.size() < 9) {
    int c = in.peek();
    if (c == std::char_traits<char>::eof() || c == ',')
      break;
    word.push_back(static_cast<char>(in.get()));
  }
  while (!word.empty() && std::isspace(static_cast<unsigned char>(word.back())))
    word.pop_back();
  if (word.empty())
    return v;
  // A single character is taken as a unit, not as a prefix: "5 m" stays 5 with units "m".
  if (word.size() == 1) {
    units = word;
    return v;
  }
  static const char kPrefixes[] = "pnum kMGT";
  static const double kScales[] = {1e-12, 1e-9, 1e-6, 1e-3, 1, 1e3, 1e6, 1e9, 1e12};
  // A prefix counts only before s, Hz, T or dB: "5 ms" finds m at index 3 and returns 5 * 1e-3
  // with units "s", while "5 mV" stays 5 with units "mV".
  const char *p = std::char_traits<char>::find(kPrefixes, 9, word[0]);
  std::string rest = word.substr(1);
  if (p && (rest == "s" || rest == "Hz" || rest == "T" || rest == "dB")) {
    units = rest;
    return v * kScales[p - kPrefixes];
  }
  units = word;
  return v;
}

double SParameter::ParseNumber(std::istream &in, std::string &echo) {
  in >> std::ws;
  double v = IsBound() ? static_cast<double>(ParseValueWithUnit(in, units, prefixIndex)) : ParseSINumber(in);
  char c;
  if (in.get(c) && c != ',')
    throw EConvertError("Unknown error.");
  echo += Format(v);
  return v;
}

int SParameter::ParseList(std::istream &in, std::string &echo) {
  int count = 0;
  while (true) {
    in >> std::ws;
    if (in.peek() == std::char_traits<char>::eof())
      break;
    if (count > 0)
      echo += ", ";
    double v = ParseNumber(in, echo);
    if (static_cast<std::size_t>(count) < values.size())
      values[count] = v;
    ++count;
  }
  return count;
}

void SParameter::CompileText() {
  std::string echo;
  std::size_t n = values.size();
  struct Form {
    const char *keyword;
    int code;
  };
  std::size_t at = std::string::npos;
  int form = 0; // 0 list, 1 step, 2 to, 3 logto
  // logto is searched before to because it contains it; the first keyword found decides the form.
  for (Form f : {Form{"logto", 3}, Form{"to", 2}, Form{"step", 1}}) {
    at = valueText.find(f.keyword);
    if (at != std::string::npos) {
      form = f.code;
      // The keyword and the one character before it become a comma, so "1 to 5" turns into "1, 5"
      // and two ParseNumber calls can read it.
      std::string joined = valueText.substr(0, at == 0 ? 0 : at - 1) + "," +
                           valueText.substr(at + std::char_traits<char>::length(f.keyword));
      std::istringstream in(joined);
      in.imbue(std::locale::classic());
      double a = ParseNumber(in, echo);
      echo += f.code == 1 ? " step " : f.code == 2 ? " to " : " logto ";
      double b = ParseNumber(in, echo);
      if (n == 0)
        throw EConvertError("Unknown error.");
      if (form == 1) {
        for (std::size_t i = 0; i < n; ++i)
          values[i] = a + static_cast<double>(i) * b;
        SetComment(" (to " + Format(values[n - 1]) + ")");
      } else if (form == 2) {
        // Both ends are included: 1 to 5 over five points has the step 4 / 4 = 1. A single point
        // uses step 0, which avoids dividing by zero.
        double s = n < 2 ? 0.0 : (b - a) / static_cast<double>(n - 1);
        for (std::size_t i = 0; i < n; ++i)
          values[i] = a + static_cast<double>(i) * s;
        SetComment(" (step " + Format(s) + ")");
      } else {
        if (a < 1e-50 || b < 1e-50)
          throw EConvertError("Unknown error.");
        // Equal steps in the exponent: 1 logto 1000 over four points has la = 0 and s = 1, giving
        // 1, 10, 100, 1000.
        double la = std::log10(a);
        double s = n < 2 ? 0.0 : (std::log10(b) - la) / static_cast<double>(n - 1);
        for (std::size_t i = 0; i < n; ++i)
          values[i] = std::pow(10.0, la + static_cast<double>(i) * s);
      }
      minimum = values.front();
      maximum = values.back();
      break;
    }
  }
  if (form == 0) {
    std::istringstream in(valueText);
    in.imbue(std::locale::classic());
    int count = ParseList(in, echo);
    if (n == 0 || static_cast<std::size_t>(count) < n)
      throw EConvertError("Unknown error.");
    auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    minimum = *lo;
    maximum = *hi;
  }
  // Reached only when nothing threw, so a text that fails to compile stays as the user typed it.
  if (compiled)
    valueText = echo;
}

void SParameter::Compile() {
  SetComment("");
  lock.BeginWrite();
  // Set before parsing because CompileText writes the formatted text back only when it is set; the
  // handlers below reset it on failure.
  compiled = true;
  Mark(55);
  status |= kStatusValueChanged;
  // An empty text counts as compiled and leaves the existing values.
  if (valueText.empty()) {
    lock.EndWrite();
    return;
  }
  // Catching here lets EndWrite run after a failed parse; otherwise the lock would stay held.
  // Values stored before the error remain.
  try {
    CompileText();
  } catch (const EConvertError &e) {
    compiled = false;
    GetMailBox()->Post("SParameter", 2, "%s: %s", name.c_str(), e.what());
  } catch (const std::exception &) {
    compiled = false;
    GetMailBox()->Post("SParameter", 2, "%s: Unknown error.", name.c_str());
  }
  lock.EndWrite();
  Mark(82);
}
