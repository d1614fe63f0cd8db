/*
 * Converts information fields and their definitions between values, readable text and tagged items
 * of a serial block. A definition is parsed from a "kind,value text" line, and a field list is
 * built from the definitions by name, which can carry old values over through their text form.
 * Fields, definitions and lists each keep a status word and one flag per item: Read raises them, a
 * changed-only Write sends what they mark, and ClearChanged resets them. They accumulate until
 * then, so an earlier failure bit is still in the result of a later Read.
 */
#include "experiment/InfoField.h"

#include "core/MailBox.h"
#include "core/ParameterFileLoader.h"
#include "core/TextHelpers.h"
#include "core/ValueWithUnit.h"
#include "platform/rtl/Exception.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

namespace {

// The number a definition's settings text holds at `pos` (after blanks, which are passed
// either way); `def` when none starts there. `pos` ends behind the number.
double LeadingNumber(const std::string &text, std::size_t &pos, double def) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
    ++pos;
  const char *b = text.data() + pos, *e = text.data() + text.size();
  // std::from_chars does not accept a leading '+', so it is stepped over here.
  if (b != e && *b == '+')
    ++b;
  double v = 0;
  const auto r = std::from_chars(b, e, v);
  // from_chars also accepts "inf" and "nan", which are turned down as limits. On this path `pos`
  // already stands behind the blanks, but not behind a '+'.
  if (r.ec != std::errc() || !std::isfinite(v))
    return def;
  pos = std::size_t(r.ptr - text.data());
  return v;
}

// Shortest text that reads back to the same double, with "." whatever the locale.
std::string RoundTrip(double v) {
  // The shortest form of a double needs at most 24 characters, such as "-1.7976931348623157e+308",
  // so the conversion cannot run out of room and its error code is not looked at.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Index where from_chars can start. A '+' is passed only when something other than '-' follows, so
// "+5" reads as 5 while "+-5" stays unreadable. The cast is needed because std::isspace is
// undefined for negative char values.
std::size_t SkipBlanks(const std::string &s) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
    ++i;
  if (i < s.size() && s[i] == '+' && i + 1 < s.size() && s[i + 1] != '-')
    ++i;
  return i;
}

// Marks item `id` failed and ends the read when the payload is short.
template <class V> bool Take(const SSerialBlock &item, V &v, int32_t *flags, int32_t &status) {
  // The tag indexes `flags` directly, so callers must have matched it to one of their own items
  // first.
  if (item.GetValue(v)) {
    flags[item.Tag] = 1;
    return true;
  }
  flags[item.Tag] = 2;
  status |= 0x2;
  return false;
}

// Status and every change flag to 0 (cleared) or 1 (all changed).
template <std::size_t N> void SetChangeState(int32_t &status, int32_t (&flags)[N], int32_t value) {
  status = value;
  for (auto &f : flags)
    f = value;
}

// The item is built by the caller even when it is then dropped. `id` must be the item's tag,
// because Read sets the flags by tag.
void Put(std::vector<SSerialBlock> &items, bool changedOnly, const int32_t *flags, int id, SSerialBlock item) {
  if (!changedOnly || flags[id] != 0)
    items.push_back(std::move(item));
}

} // namespace

// ---- SInfoField ----

std::string SInfoField::GetText() const {
  if (HoldsText())
    return text;
  if (Type() == ifChoiceIndex)
    return std::to_string(choiceIndex);
  if (Type() == ifNumber)
    return RoundTrip(number);
  return std::string();
}

// Only the member that belongs to the current type changes, so `kind` has to be set before. Text
// behind a number is ignored: "12 mm" gives 12, and an index from "12.7" is 12. Unreadable or
// out-of-range text gives 0. Status and item flags are left alone.
void SInfoField::SetFromText(const std::string &value) {
  if (HoldsText()) {
    text = value;
  } else if (Type() == ifChoiceIndex) {
    std::size_t i = SkipBlanks(value);
    int32_t v = 0;
    auto r = std::from_chars(value.data() + i, value.data() + value.size(), v);
    choiceIndex = r.ec == std::errc() ? v : 0;
  } else if (Type() == ifNumber) {
    std::size_t i = SkipBlanks(value);
    double v = 0.0;
    auto r = std::from_chars(value.data() + i, value.data() + value.size(), v);
    number = r.ec == std::errc() ? v : 0.0;
  }
}

// An optional field counts as filled whatever it holds. A required number does too, since no value
// of it stands for "not entered"; a required choice index is open only when negative.
bool SInfoField::IsFilled() const {
  if (!(kind & ifRequired))
    return true;
  if (HoldsText())
    return !text.empty();
  if (Type() == ifChoiceIndex)
    return choiceIndex >= 0;
  return true;
}

void SInfoField::LoadText(SParameterFileLoader &store, const std::string &section) {
  text = store.ReadString(section, name, "");
}

void SInfoField::Write(SSerialBlock &block, bool changedOnly) const {
  std::vector<SSerialBlock> items;
  Put(items, changedOnly, itemFlags, 0, SSerialBlock(0, name));
  Put(items, changedOnly, itemFlags, 1, SSerialBlock(1, kind));
  Put(items, changedOnly, itemFlags, 2, SSerialBlock(2, text));
  Put(items, changedOnly, itemFlags, 3, SSerialBlock(3, number));
  Put(items, changedOnly, itemFlags, 4, SSerialBlock(4, choiceIndex));
  block.Pack(items);
}

// Items are applied one by one, so those before a failed one stay applied and those behind it are
// not looked at. Text items are taken as they are and cannot fail.
int32_t SInfoField::Read(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  for (const auto &item : items) {
    switch (item.Tag) {
    case 0:
      name = item.Data;
      itemFlags[0] = 1;
      break;
    case 1:
      if (!Take(item, kind, itemFlags, status))
        return status;
      break;
    case 2:
      text = item.Data;
      itemFlags[2] = 1;
      break;
    case 3:
      if (!Take(item, number, itemFlags, status))
        return status;
      break;
    case 4:
      if (!Take(item, choiceIndex, itemFlags, status))
        return status;
      break;
    default:
      // Goes on with the next item of the loop, so an unknown tag does not raise the changed bit
      // below.
      continue;
    }
    status |= 1;
  }
  return status;
}

void SInfoField::ClearChanged() { SetChangeState(status, itemFlags, 0); }
void SInfoField::SetAllChanged() { SetChangeState(status, itemFlags, 1); }

// ---- SInfoFieldOption ----

void SInfoFieldOption::ParseLine(const std::string &line) {
  std::istringstream in(line);
  in.imbue(std::locale::classic());
  long double k = ParseStreamValue(in, "");
  // Written as a negated range test so that NaN is refused as well: comparisons with NaN are
  // false. The test must precede the cast, which is undefined for values outside int32_t.
  if (!(k >= std::numeric_limits<int32_t>::min() && k <= std::numeric_limits<int32_t>::max()))
    throw EConvertError("Unit does not match.");
  kind = static_cast<int32_t>(k);
  // Drops the one character behind the number, whatever it is.
  in.get();
  std::string rest;
  // With '\0' as the delimiter the rest is taken across line breaks.
  std::getline(in, rest, '\0');
  ParseValueText(rest);
}

// Depends on `kind` being set. Missing or unreadable limits fall back to 255 for a text and to 0
// and 1 for a number; a memo has no settings and changes nothing.
void SInfoFieldOption::ParseValueText(const std::string &valueText) {
  switch (Type()) {
  case ifText: {
    // The leading number: "40 characters" is 40.
    std::size_t pos = 0;
    maximum = LeadingNumber(valueText, pos, 255.0);
    break;
  }
  case ifChoice:
  case ifChoiceIndex:
    SplitString(valueText, choices, 0, ",;", "");
    break;
  case ifNumber: {
    // A number, any one character ("-5;10", "-5,10"), a number.
    std::size_t pos = 0;
    // For "-5;10" the first number ends at position 2, the ';' there is skipped, and 10 is read
    // from position 3. An empty text gives the range 0 to 1.
    minimum = LeadingNumber(valueText, pos, 0.0);
    if (pos < valueText.size())
      ++pos;
    maximum = LeadingNumber(valueText, pos, 1.0);
    break;
  }
  default:
    break;
  }
}

std::string SInfoFieldOption::GetValueText() const {
  switch (Type()) {
  case ifText: {
    // A text length is written whole, 40.7 as "40". The range test guards the cast to long long,
    // which is undefined beyond about 9.22e18; larger values and NaN go through RoundTrip.
    double m = std::trunc(maximum);
    return m >= -9.2e18 && m <= 9.2e18 ? std::to_string(static_cast<long long>(m)) : RoundTrip(m);
  }
  case ifChoice:
  case ifChoiceIndex:
    return JoinStrings(choices, ",");
  case ifNumber:
    // RoundTrip uses "." for decimals, so the comma can only be the separator when ParseValueText
    // reads this back.
    return RoundTrip(minimum) + "," + RoundTrip(maximum);
  default:
    return std::string();
  }
}

std::string SInfoFieldOption::GetText() const { return std::to_string(kind) + "," + GetValueText(); }

void SInfoFieldOption::Write(SSerialBlock &block, bool changedOnly) const {
  std::vector<SSerialBlock> items;
  Put(items, changedOnly, itemFlags, 0, SSerialBlock(0, name));
  Put(items, changedOnly, itemFlags, 1, SSerialBlock(1, kind));
  // Not done through Put, so the list is serialised only when it is really sent.
  if (!changedOnly || itemFlags[2] != 0) {
    SSerialBlock list(2);
    SerializeStringList(list, choices);
    items.push_back(std::move(list));
  }
  Put(items, changedOnly, itemFlags, 3, SSerialBlock(3, text3));
  Put(items, changedOnly, itemFlags, 4, SSerialBlock(4, value4));
  Put(items, changedOnly, itemFlags, 5, SSerialBlock(5, value5));
  Put(items, changedOnly, itemFlags, 6, SSerialBlock(6, minimum));
  Put(items, changedOnly, itemFlags, 7, SSerialBlock(7, maximum));
  Put(items, changedOnly, itemFlags, 8, SSerialBlock(8, text8));
  block.Pack(items);
}

int32_t SInfoFieldOption::Read(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  for (auto &item : items) {
    bool ok = true;
    switch (item.Tag) {
    case 0:
      name = item.Data;
      itemFlags[0] = 1;
      break;
    case 1:
      ok = Take(item, kind, itemFlags, status);
      break;
    case 2:
      ok = DeserializeStringList(item, choices);
      itemFlags[2] = ok ? 1 : 2;
      if (!ok)
        status |= 0x2;
      break;
    case 3:
      text3 = item.Data;
      itemFlags[3] = 1;
      break;
    case 4:
      ok = Take(item, value4, itemFlags, status);
      break;
    case 5:
      ok = Take(item, value5, itemFlags, status);
      break;
    case 6:
      ok = Take(item, minimum, itemFlags, status);
      break;
    case 7:
      ok = Take(item, maximum, itemFlags, status);
      break;
    case 8:
      text8 = item.Data;
      itemFlags[8] = 1;
      break;
    default:
      continue;
    }
    // A failed item ends the read with the changed bit of the earlier items kept.
    if (!ok)
      return status;
    status |= 1;
  }
  return status;
}

void SInfoFieldOption::ClearChanged() { SetChangeState(status, itemFlags, 0); }
void SInfoFieldOption::SetAllChanged() { SetChangeState(status, itemFlags, 1); }

// ---- lists ----

template <class T> void SInfoList<T>::Write(SSerialBlock &block, bool changedOnly) const {
  std::vector<SSerialBlock> items;
  // A flagged count item means the list as a whole was replaced, so even a changed-only write
  // sends the count and complete elements. Otherwise, if only element 3 changed, the items are
  // index 3 and that element's changed items.
  if (!changedOnly || itemFlags[0] != 0) {
    items.emplace_back(0, static_cast<int32_t>(this->size()));
    for (const T &e : *this) {
      SSerialBlock nested(2);
      e.Write(nested, false);
      items.push_back(std::move(nested));
    }
  } else {
    for (std::size_t i = 0; i < this->size(); ++i) {
      const T &e = (*this)[i];
      if (e.status == 0)
        continue;
      items.emplace_back(1, static_cast<int32_t>(i));
      SSerialBlock nested(2);
      e.Write(nested, true);
      items.push_back(std::move(nested));
    }
  }
  block.Pack(items);
}

template <class T> int32_t SInfoList<T>::Read(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  int32_t index = 0;
  bool counted = false;
  for (std::size_t k = 0; k < items.size(); ++k) {
    SSerialBlock &item = items[k];
    int32_t v = 0;
    switch (item.Tag) {
    case 0:
      // Every element must come with an item of its own.
      if (!item.GetValue(v) || v < 0 || static_cast<std::size_t>(v) > items.size() - k - 1) {
        // The count is checked before the resize, so a refused one leaves the elements as they
        // were. With four items in all and the count first, 3 is the largest count accepted.
        itemFlags[0] = 2;
        status |= 0x2;
        return status;
      }
      // Elements within the new size keep their old contents until their own item is read; added
      // ones start with defaults.
      this->resize(static_cast<std::size_t>(v));
      index = 0;
      counted = true;
      itemFlags[0] = 1;
      status |= 1; // a counted list replaces the list, also by an empty one
      break;
    case 1:
      // Behind a count the elements arrive in order from 0, so index items no longer steer.
      if (counted)
        break;
      if (!item.GetValue(v)) {
        itemFlags[1] = 2;
        status |= 0x2;
        return status;
      }
      index = v;
      break;
    case 2: {
      // An element for a position the list does not have is passed over without an error.
      if (index < 0 || static_cast<std::size_t>(index) >= this->size())
        break;
      int32_t result = (*this)[static_cast<std::size_t>(index)].Read(item);
      // Holds the element's whole status word, so it can be 3 when some items were read and one
      // failed.
      itemFlags[2] = result;
      status |= 1;
      // An element that failed to read makes the list report it too.
      if (result & 0x2)
        status |= 0x2;
      // Elements in a row need no index item between them.
      ++index;
      break;
    }
    default:
      break;
    }
  }
  return status;
}

template <class T> void SInfoList<T>::ClearChanged() {
  SetChangeState(status, itemFlags, 0);
  for (T &e : *this)
    e.ClearChanged();
}

template <class T> void SInfoList<T>::SetAllChanged() {
  SetChangeState(status, itemFlags, 1);
  for (T &e : *this)
    e.SetAllChanged();
}

// The member templates are defined in this file only, so a list of another element type needs its
// own instantiation here to link.
template class SInfoList<SInfoField>;
template class SInfoList<SInfoFieldOption>;

bool SInfoFieldOptions::Contains(const std::string &name) const {
  for (const auto &o : *this)
    if (o.name == name)
      return true;
  return false;
}

// Choice fields are passed over although they hold text too. The first match decides, even when
// its text is empty.
std::string SInfoFields::GetTextValue(const std::string &name) const {
  for (const auto &f : *this)
    if ((f.Type() == ifText || f.Type() == ifMemo) && f.name == name)
      return f.text;
  return std::string();
}

// A list without fields counts as filled.
bool SInfoFields::AllFilled() const {
  for (const auto &f : *this)
    if (!f.IsFilled())
      return false;
  return true;
}

// A memo is spread over numbered keys. A memo "note" with the text "a\r\nb" is written as "note =
// **T**", "note_0 = a", "note_1 = b" and "note_2 = *****"; other types take one line.
void SInfoFields::WriteText(std::ostream &stream, const std::string &section) const {
  // A line break inside a one-line value would start a key or a section of its own on reload.
  auto oneLine = [&section](const std::string &key, const std::string &text) {
    bool changed = false;
    std::string line = ToSingleLine(text, changed);
    if (changed)
      GetMailBox()->Post("SExperiment", mlWarning,
                         "Line breaks in the value of \"%s\" in [%s] are written as blanks.",
                         key.c_str(), section.c_str());
    return line;
  };
  stream << "\n[" << section << "]\n";
  for (const auto &f : *this) {
    if (f.Type() != ifMemo) {
      stream << f.name << " = " << oneLine(f.name, f.GetText()) << "\n";
      continue;
    }
    stream << f.name << " = **T**\n";
    std::size_t line = 0, start = 0;
    // The condition only keeps an empty memo out, whose end mark is then number 0; the loop itself
    // ends at the break. A text ending in a line break gives one more, empty line.
    while (!f.text.empty()) {
      std::size_t end = f.text.find('\n', start);
      std::string piece = f.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!piece.empty() && piece.back() == '\r')
        piece.pop_back();
      stream << f.name << "_" << std::to_string(line++) << " = " << oneLine(f.name, piece) << "\n";
      if (end == std::string::npos)
        break;
      start = end + 1;
    }
    stream << f.name << "_" << std::to_string(line) << " = *****\n";
  }
}

// With duplicate names the last field wins here, whereas GetTextValue takes the first.
void SInfoFields::ToMap(std::map<std::string, std::string> &map) const {
  map.clear();
  for (const auto &f : *this)
    map[f.name] = f.GetText();
}

void SInfoFields::Load(SParameterFileLoader &store, const std::string &section) {
  for (auto &f : *this)
    f.LoadText(store, section);
}

// Order and membership follow the definitions: fields without a definition are dropped and new
// ones start with defaults. With `convert` the old value passes through its text into the defined
// kind, so a text "12" becomes the number 12.
void SInfoFields::SetFromOptions(const SInfoFieldOptions &options, bool convert) {
  // Copied first, because the list is emptied before the old values are looked up.
  std::vector<SInfoField> old(begin(), end());
  clear();
  for (const auto &o : options) {
    SInfoField field(o.name, o.kind);
    for (const auto &f : old) {
      if (f.name != o.name)
        continue;
      if (convert) {
        field.SetFromText(f.GetText());
        if (field.Type() == ifChoice) {
          // The index is found again from the text: "blue" among "red", "blue" gives 1. A text
          // that is no longer offered keeps its wording with index -1.
          field.choiceIndex = -1;
          for (std::size_t i = 0; i < o.choices.size(); ++i)
            if (o.choices[i] == field.text) {
              field.choiceIndex = static_cast<int32_t>(i);
              break;
            }
        }
      } else {
        // Takes the old field over whole, including its kind and change flags, so the kind in the
        // definition does not apply to it.
        field = f;
      }
      break;
    }
    push_back(field);
  }
}
