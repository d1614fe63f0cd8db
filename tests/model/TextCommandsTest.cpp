// Console text commands of properties, devices and the spectrometer image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include <sstream>

#include "model/SpecImage.h"

using consoleparserspc::CNFunctionArgument;
using consoleparserspc::CNFunctionArguments;
using consoleparserspc::SRValue;

namespace {

// Wraps one value into a one-element argument list. The command tables use it for rows that set
// something, while None() gives the empty list for rows that only ask.
CNFunctionArguments Arg(const SRValue &v) { return {CNFunctionArgument(v)}; }
CNFunctionArguments None() { return {}; }

// The current limits 1 to 9 lie strictly inside the outer range 0 to 10, so a test can tell which
// pair refused a value or was reported. The start value 2 differs from all four bounds, so an
// unchanged value is easy to recognise.
std::unique_ptr<SPropImage> FieldProp() {
  auto p = std::make_unique<SPropImage>();
  p->Name = "Field";
  p->Unit = "G";
  p->AccessFlags = SPropImage::afRead | SPropImage::afWrite;
  p->SetRange(0, 10, true);
  p->SetCurrentLimits(1, 9);
  p->SetValue(2);
  return p;
}

struct Answer {
  SRValue value;
  std::string text;
};

// Taking args by value gives the call its own modifiable list, so callers can pass a temporary or
// a row of a const table and the row stays as it was.
Answer Command(SPropImage &p, const std::string &path, CNFunctionArguments args) {
  std::ostringstream out;
  Answer a{p.DoTextCommand(path, args, out), ""};
  // The text can be copied only after DoTextCommand has returned, so it starts empty and is filled
  // here.
  a.text = out.str();
  return a;
}

} // namespace

// Keywords match in either case, and both "." and the empty path act like ".value". A row without
// arguments, or with one that cannot be used, expects the current setting back: ".max" with "text"
// still answers 9, and ".dfltmaxvalue" with 99 answers 10 and prints a message.
TEST(PropertyCommands, KeywordTable) {
  struct Case {
    const char *path;
    CNFunctionArguments args;
    consoleparserspc::SRValueType type;
    double result;
    const char *text;
  };
  // An integer result drops the fraction toward zero, so -3.7 becomes -3 and not -4.
  const Case cases[] = {
      {".value", Arg(5.0), consoleparserspc::vtDouble, 5, ""},
      {".Value", Arg(6.0), consoleparserspc::vtDouble, 6, ""},
      {".", Arg(7.0), consoleparserspc::vtDouble, 7, ""},
      {"", Arg(8.0), consoleparserspc::vtDouble, 8, ""},
      {".value", None(), consoleparserspc::vtDouble, 2, ""},
      {".max", Arg(SRValue("text")), consoleparserspc::vtDouble, 9, ""},
      {".max", Arg(8.5), consoleparserspc::vtDouble, 8.5, ""},
      {".MIN", Arg(1.5), consoleparserspc::vtDouble, 1.5, ""},
      {".sign", Arg(-3.7), consoleparserspc::vtInt, -3, ""},
      // Counts beyond the integers saturate; NaN leaves the count as it was.
      {".sign", Arg(-6.7e57), consoleparserspc::vtInt, INT32_MIN, ""},
      {".sign", Arg(1e300), consoleparserspc::vtInt, INT32_MAX, ""},
      {".sign", Arg(std::nan("")), consoleparserspc::vtInt, 0, ""},
      {".inc", Arg(0.25), consoleparserspc::vtDouble, 0.25, ""},
      {".dfltmaxvalue", Arg(99.0), consoleparserspc::vtDouble, 10,
       "DfltMaxValue can not be modified.\n"},
      {".dfltminvalue", None(), consoleparserspc::vtDouble, 0, ""},
      {".lina", Arg(2.0), consoleparserspc::vtDouble, 2, ""},
      {".foo", Arg(1.0), consoleparserspc::vtError, 0, ""},
      {".list", None(), consoleparserspc::vtNoValue, 0,
       "LIST, <VALUE>, MAXvalue, MINvalue, INCrement, MININCrement, SIGNificantdigit,"
       "DFLTMAXVALUE, DFLTMINVALUE, LINears2oA,  LINears2oB\n"},
  };
  for (const auto &c : cases) {
    // A new property for each row keeps a write in one row from changing what the next one reads,
    // for example the 2 expected from ".value" without arguments.
    auto p = FieldProp();
    Answer a = Command(*p, c.path, c.args);
    EXPECT_EQ(a.value.Type, c.type) << c.path;
    // Exact comparison works because the expected numbers are the same literals that were stored.
    // Rows of type vtError and vtNoValue expect GetReal() to give 0.
    EXPECT_EQ(a.value.GetReal(), c.result) << c.path;
    EXPECT_EQ(a.text, c.text) << c.path;
  }
}

// A number outside its range is refused, not clamped: ".value" with 9.5 leaves 2 and does not
// become 9. The limits themselves are inclusive, and raising the minimum to 9 does not pull the
// value 2 up with it.
TEST(PropertyCommands, ValueAndLimitsStayInsideTheirRanges) {
  struct Case {
    const char *path;
    double arg;
    double value, minimum, maximum;
  };
  const Case cases[] = {
      {".value", 9.5, 2, 1, 9},  // above the current maximum
      {".value", 0.5, 2, 1, 9},  // below the current minimum
      {".max", 11, 2, 1, 9},     // past the outer limit
      {".max", 0.5, 2, 1, 9},    // below the minimum
      {".min", -1, 2, 1, 9},     // below the outer limit
      {".min", 9.5, 2, 1, 9},    // above the maximum
      {".max", 10, 2, 1, 10},    // exactly the outer limit is fine
      {".min", 9, 2, 9, 9},      // minimum equal to maximum is fine
  };
  for (const auto &c : cases) {
    auto p = FieldProp();
    Answer a = Command(*p, c.path, Arg(c.arg));
    EXPECT_EQ(p->Value, c.value) << c.path << " " << c.arg;
    EXPECT_EQ(p->Minimum, c.minimum) << c.path << " " << c.arg;
    EXPECT_EQ(p->Maximum, c.maximum) << c.path << " " << c.arg;
    // Refusal is read from the limits still being 1 and 9, and a refusal must print something
    // while a success must print nothing. This holds because both ".value" rows are out of range;
    // an accepted value would also leave the limits alone and count as refused here.
    const bool refused = p->Minimum == 1 && p->Maximum == 9;
    EXPECT_EQ(a.text.empty(), !refused) << c.path << " " << c.arg << ": " << a.text;
  }
}

TEST(PropertyCommands, InfoLine) {
  auto p = FieldProp();
  Answer a = Command(*p, ".info", None());
  EXPECT_EQ(a.value.Type, consoleparserspc::vtNoValue);
  // The current limits come before the default ones, and the line ends with a space before the
  // newline.
  EXPECT_EQ(a.text, "2 G lim (1 G;9 G) default lim (0 G;10 G) \n");
}

namespace {
// The two properties differ only in name, and their order here fixes the "Field,Sweep" text that
// the listing tests expect.
std::unique_ptr<SDeviceImage> Magnet() {
  auto d = std::make_unique<SDeviceImage>();
  d->Name = "Magnet";
  d->Properties.push_back(FieldProp());
  d->Properties.push_back(FieldProp());
  d->Properties.back()->Name = "Sweep";
  return d;
}
} // namespace

// Property names are case sensitive while the group keyword is not, so ".field.value" fails but
// ".PROPERTIES.help" works. A property can be reached directly or through ".prop", and both "list"
// and "help" print the names.
TEST(DeviceCommands, PathTable) {
  struct Case {
    const char *path;
    consoleparserspc::SRValueType type;
    const char *text;
  };
  const Case cases[] = {
      {".Field.value", consoleparserspc::vtDouble, ""},
      {".field.value", consoleparserspc::vtError, ""},
      {".prop.list", consoleparserspc::vtNoValue, "Field,Sweep\n"},
      {".PROPERTIES.help", consoleparserspc::vtNoValue, "Field,Sweep\n"},
      {".prop.Field.max", consoleparserspc::vtDouble, ""},
      {".prop.nothing", consoleparserspc::vtError, ""},
      {".list", consoleparserspc::vtNoValue, "LIST\nPROPerties\n"},
      {".other", consoleparserspc::vtError, ""},
  };
  for (const auto &c : cases) {
    auto d = Magnet();
    std::ostringstream out;
    auto args = None();
    SRValue v = d->DoTextCommand(c.path, args, out);
    EXPECT_EQ(v.Type, c.type) << c.path;
    EXPECT_EQ(out.str(), c.text) << c.path;
  }
  auto d = Magnet();
  std::ostringstream out;
  auto five = Arg(5.0);
  EXPECT_EQ(d->DoTextCommand(".Sweep.value", five, out).GetReal(), 5);
  // Reading the second property directly shows that the path reached Sweep itself and that the
  // answer was not just the argument echoed back.
  EXPECT_EQ(d->Properties[1]->Value, 5);
}

// With a property called LIST, the path yields that property's number and prints nothing, so
// property names are looked up before the device's own keywords.
TEST(DeviceCommands, PropertyNamedListComesFirst) {
  auto d = Magnet();
  d->Properties[0]->Name = "LIST";
  std::ostringstream out;
  auto args = None();
  EXPECT_EQ(d->DoTextCommand(".LIST", args, out).Type, consoleparserspc::vtDouble);
  EXPECT_EQ(out.str(), "");
}

// Devices follow the same pattern as properties: reachable by exact name directly or behind the
// device keyword, which ignores case. The root listing names PULSe, yet ".puls.list" is an error
// on this image, which has only devices added.
TEST(SpecCommands, RootPaths) {
  SSpecImage spec;
  spec.Devices.push_back(Magnet());
  spec.Devices.push_back(std::make_unique<SDeviceImage>());
  spec.Devices.back()->Name = "Bridge";
  struct Case {
    const char *path;
    consoleparserspc::SRValueType type;
    const char *text;
  };
  const Case cases[] = {
      {".list", consoleparserspc::vtNoValue, "LIST\nDEVice\nINTerFace\nPULSe\n"},
      {".dev.list", consoleparserspc::vtNoValue, "Devices:\n Magnet\n Bridge\n"},
      {".DEVICE.Magnet.Field.value", consoleparserspc::vtDouble, ""},
      {".Magnet.prop.list", consoleparserspc::vtNoValue, "Field,Sweep\n"},
      {".magnet.Field.value", consoleparserspc::vtError, ""},
      {".puls.list", consoleparserspc::vtError, ""},
      {".dev.nothing", consoleparserspc::vtError, ""},
  };
  // The rows can share one image because none of them passes an argument, but each needs its own
  // stream so that earlier output does not leak into its text.
  for (const auto &c : cases) {
    std::ostringstream out;
    auto args = None();
    SRValue v = spec.DoTextCommand(c.path, args, out);
    EXPECT_EQ(v.Type, c.type) << c.path;
    EXPECT_EQ(out.str(), c.text) << c.path;
  }
}
