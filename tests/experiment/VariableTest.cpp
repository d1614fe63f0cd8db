/*
 * Checks the items that objects, variables and scope integration settings exchange as serial
 * blocks, and the state a read or a setter leaves behind. Setters and reads flag items, a
 * changed-only write sends the flagged ones, and ClearChanged resets them, so most tests clear
 * first to see the effect of one step. The status returned by Read tells the caller what kind of
 * change arrived, with bit 0x2 for a failed item. The remaining tests cover target binding and the
 * text forms.
 */
#include "experiment/Variable.h"

#include "Helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

// Both ends are included, so 0 and 6 give seven numbers. The result is empty when b is below a.
std::vector<int32_t> Range(int32_t a, int32_t b) {
  std::vector<int32_t> v;
  for (int32_t i = a; i <= b; ++i)
    v.push_back(i);
  return v;
}

TEST(SObject, ItemsZeroAndOneAlwaysWritten) {
  SObject o("obj", 3);
  o.ClearChanged();
  SSerialBlock b;
  o.Write(b, true);
  EXPECT_EQ(TagsOf(b), (std::vector<int32_t>{0, 1}));
  SObject fresh;
  SSerialBlock copy = b;
  // The kind differs from that of the new object, which raises 0x10000. The second read below
  // brings the same kind and returns 0.
  EXPECT_EQ(fresh.Read(copy), 0x10000);
  EXPECT_EQ(fresh.name, "obj");
  EXPECT_EQ(fresh.kind, 3);
  // Same kind again: the name still counts as a change, the kind does not.
  SSerialBlock kindOnly = Packed({SSerialBlock(1, int32_t(3))});
  EXPECT_EQ(fresh.Read(kindOnly), 0);
}

TEST(SVariable, NewVariableDefaultsAndAllItemsMarked) {
  SVariable v("B0");
  EXPECT_EQ(v.kind, 0);
  EXPECT_EQ(v.deviceIndex, -1);
  EXPECT_EQ(v.propertyIndex, -1);
  EXPECT_TRUE(v.beforeFaster);
  EXPECT_FALSE(v.compiled);
  EXPECT_EQ(v.streamIndex, -1);
  EXPECT_EQ(v.status, 0);
  SSerialBlock b;
  v.Write(b, true);
  // A new variable has its items flagged from the start, so its first changed-only write is a full
  // description. The order matters to the reader: 55 must follow 48, since setting a target clears
  // the compiled state.
  EXPECT_EQ(TagsOf(b), (std::vector<int32_t>{0, 1, 48, 49, 50, 51, 52, 55, 54, 53, 58, 59, 57, 56}));
}

TEST(SVariable, FullWriteReadsIntoEqualVariable) {
  SVariable v("field");
  // Called before the indexes and the compiled flag are set, because it resets all three.
  v.SetTarget("Field@Magnet");
  v.deviceIndex = 3;
  v.propertyIndex = 7;
  v.commandIndex = 2;
  v.patternIndex = 5;
  v.SetUnits("G");
  v.digits = -3;
  v.compiled = true;
  v.current = 3456.125;
  v.beforeFaster = false;
  v.valueText = "3400 G to 3500 G";
  v.SetComment(" (step 1 G)");

  SSerialBlock b;
  v.Write(b, false);
  SVariable w;
  int32_t st = w.Read(b);
  EXPECT_EQ(st & 0x2, 0);
  // The comparison is exact, so an extra bit would fail too. Bit 0x80 comes from the value text in
  // item 58.
  EXPECT_EQ(st, 0x40 | 0x80 | 0x10000);
  EXPECT_EQ(FullBytes(w), FullBytes(v));
  // Property and device name are obtained by splitting the received target again.
  EXPECT_EQ(w.propertyName, "Field");
  EXPECT_EQ(w.deviceName, "Magnet");
  EXPECT_TRUE(w.compiled) << "item 55 comes after 48, so the target does not clear it";
  EXPECT_TRUE(w.pending);
}

TEST(SVariable, ChangedOnlyWriteHoldsOnlyWhatChanged) {
  SVariable v("x");
  v.ClearChanged();
  SSerialBlock b;
  v.Write(b, true);
  EXPECT_EQ(TagsOf(b), (std::vector<int32_t>{0, 1}));

  v.SetComment("c");
  v.SetUnits("V");
  v.Write(b, true);
  // Items follow the fixed write order, not the order of the setter calls: 53 for the units
  // precedes 59 for the comment. The block is reused, and each write replaces its contents.
  EXPECT_EQ(TagsOf(b), (std::vector<int32_t>{0, 1, 53, 59}));

  v.ClearChanged();
  v.SetTarget("a@b");
  v.Write(b, true);
  // One call flags four items, because a new target also resets both binding indexes, 49 and 50,
  // and the compiled state, 55.
  EXPECT_EQ(TagsOf(b), (std::vector<int32_t>{0, 1, 48, 49, 50, 55}));
}

TEST(SVariable, ReceivedItemsAreMarkedForForwarding) {
  SVariable v("x");
  v.ClearChanged();
  SSerialBlock in = Packed({SSerialBlock(51, int32_t(4)), SSerialBlock(52, int32_t(1)),
                            SSerialBlock(55, int32_t(1))});
  EXPECT_EQ(v.Read(in), 0x40 | 0x10000);
  EXPECT_EQ(v.commandIndex, 4);
  EXPECT_EQ(v.patternIndex, 1);
  SSerialBlock out;
  v.Write(out, true);
  EXPECT_EQ(TagsOf(out), (std::vector<int32_t>{0, 1, 51, 52})) << "item 55 is not flagged by a read";
}

TEST(SVariable, Item55SetsOnlyCompiled) {
  SVariable v("x");
  v.SetUnits("mT");
  SSerialBlock in = Packed({SSerialBlock(55, int32_t(1))});
  v.Read(in);
  EXPECT_TRUE(v.compiled);
  EXPECT_EQ(v.units, "mT");
}

// Sending the same text again still has to raise pending and 0x80, so a read must not skip item 58
// when the text is equal.
TEST(SVariable, ValueTextRaisesPendingEvenWhenUnchanged) {
  SVariable v("x");
  v.valueText = "1, 2";
  SSerialBlock in = Packed({SSerialBlock(58, "1, 2")});
  EXPECT_EQ(v.Read(in), 0x80);
  EXPECT_TRUE(v.pending);
}

// A short item costs just its own value: it gets flag 2, its tag appears in the error text
// followed by a space, and the comment after it is still read.
TEST(SVariable, ShortItemsFailAndReadingGoesOn) {
  for (int32_t tag : {1, 49, 50, 51, 52, 54, 55, 56, 57}) {
    SCOPED_TRACE(tag);
    SVariable v("x");
    v.ClearChanged();
    SSerialBlock in = Packed({ShortItem(tag), SSerialBlock(59, "after")});
    int32_t st = v.Read(in);
    EXPECT_TRUE(st & 0x2);
    EXPECT_EQ(v.itemFlags[tag], 2);
    EXPECT_EQ(v.comment, "after");
    EXPECT_EQ(v.GetErrorItems(), std::to_string(tag) + " ");
  }
  // A digit no formatter can use is refused like a short item.
  for (int32_t digit : {INT32_MIN, 1001, -1001}) {
    SVariable v("x");
    v.digits = -3;
    SSerialBlock in = Packed({SSerialBlock(54, digit)});
    EXPECT_TRUE(v.Read(in) & 0x2) << digit;
    EXPECT_EQ(v.digits, -3);
    EXPECT_EQ(v.itemFlags[54], 2);
  }
  // A 4-byte payload is too short for the double of item 56.
  SVariable v("x");
  SSerialBlock in = Packed({SSerialBlock(56, int32_t(7))});
  EXPECT_TRUE(v.Read(in) & 0x2);
  EXPECT_EQ(v.current, 0.0);
}

// Only the first @ separates, so "a@b@c" gives property "a" and device "b@c". Without an @ both
// names are empty.
TEST(SVariable, SetTargetSplitsAtFirstAt) {
  struct Case {
    const char *target, *property, *device;
  } cases[] = {{"Field@Magnet", "Field", "Magnet"},
               {"tau", "", ""},
               {"a@b@c", "a", "b@c"},
               {"@dev", "", "dev"}};
  for (const auto &c : cases) {
    SVariable v("x");
    // Starts out bound and compiled, so that the checks below show SetTarget clearing both.
    v.deviceIndex = 2;
    v.propertyIndex = 2;
    v.compiled = true;
    v.SetTarget(c.target);
    EXPECT_EQ(v.propertyName, c.property) << c.target;
    EXPECT_EQ(v.deviceName, c.device) << c.target;
    EXPECT_FALSE(v.IsBound());
    EXPECT_FALSE(v.compiled);
  }
}

TEST(SVariable, BindingTexts) {
  SVariable v("x");
  v.SetTarget("Field@Magnet");
  EXPECT_EQ(v.GetDeviceText(), "Unknown device");
  EXPECT_FALSE(v.IsValid());
  // Device index -2 marks a pulse-program variable, which counts as bound even though its property
  // index is -1.
  v.deviceIndex = -2;
  v.propertyIndex = -1;
  EXPECT_EQ(v.GetDeviceText(), "PPL variable");
  EXPECT_TRUE(v.IsBound()) << "a pulse-program variable is a special target";
  v.deviceIndex = 1;
  v.propertyIndex = 4;
  EXPECT_EQ(v.GetDeviceText(), "Field@Magnet");
  EXPECT_TRUE(v.IsValid());
  v.Unbind();
  EXPECT_FALSE(v.IsBound());
}

// The first letter follows the kind: a for 0, p for 1 and d for 2. For kinds 0 and 1 an f is added
// when beforeFaster is false, and setting a text without f makes it true again.
TEST(SVariable, OptionsText) {
  SVariable v("x");
  EXPECT_EQ(v.GetOptionsText(), "a");
  v.SetOptionsText("af");
  EXPECT_FALSE(v.beforeFaster);
  EXPECT_EQ(v.GetOptionsText(), "af");
  v.kind = 1;
  EXPECT_EQ(v.GetOptionsText(), "pf");
  v.SetOptionsText("a");
  EXPECT_TRUE(v.beforeFaster);
  v.kind = 2;
  EXPECT_EQ(v.GetOptionsText(), "d");
}

TEST(SVariable, CopyFromTakesBindingAndUnits) {
  SVariable a("src");
  a.SetTarget("Freq@Source");
  a.deviceIndex = 1;
  a.propertyIndex = 2;
  a.SetUnits("Hz");
  a.digits = -3;
  SVariable b("dst");
  // Cleared so that the flag on item 53 at the end can be put down to CopyFrom.
  b.ClearChanged();
  b.CopyFrom(a);
  EXPECT_EQ(b.name, "src");
  EXPECT_EQ(b.target, "Freq@Source");
  EXPECT_EQ(b.deviceName, "Source");
  EXPECT_TRUE(b.IsBound());
  EXPECT_EQ(b.units, "Hz");
  EXPECT_EQ(b.digits, -3);
  EXPECT_EQ(b.itemFlags[53], 1);
}

TEST(SScopeIntegration, DefaultsTransferAndStatusBits) {
  SScopeIntegration s;
  EXPECT_EQ(s.value[sidIWidth], 100);
  EXPECT_EQ(s.value[sidBOption], -1);
  SScopeIntegration src;
  src.value[sidIFirstPoint] = 12;
  src.value[sidBWidth1] = 33;
  SSerialBlock b;
  src.Write(b, false);
  EXPECT_EQ(TagsOf(b), Range(0, 6));
  SScopeIntegration dst;
  // The full set raises both 0x10 and 0x20, while item 1 on its own, further down, raises just
  // 0x10.
  EXPECT_EQ(dst.Read(b), 0x30);
  EXPECT_TRUE(dst == src);

  SScopeIntegration only;
  SSerialBlock one = Packed({SSerialBlock(1, int32_t(5))});
  // A received item is flagged as changed, so the next changed-only write passes it on until
  // ClearChanged is called.
  EXPECT_EQ(only.Read(one), 0x10);
  SSerialBlock changed;
  only.Write(changed, true);
  EXPECT_EQ(TagsOf(changed), (std::vector<int32_t>{1}));
  only.ClearChanged();
  only.Write(changed, true);
  EXPECT_TRUE(TagsOf(changed).empty());
}

TEST(SScopeIntegration, ShortItemEndsReading) {
  SScopeIntegration s;
  SSerialBlock b = Packed({ShortItem(3), SSerialBlock(4, int32_t(9))});
  // Unlike a variable, these settings stop at the first short item. The status is exactly 0x2, so
  // item 4 added no bit of its own.
  EXPECT_EQ(s.Read(b), 0x2);
  EXPECT_EQ(s.value[sidBFirstPoint1], -1);
  EXPECT_EQ(s.GetErrorItems(), "3 ");
}

// Both forms use the same names. The text has one line per setting in item order, and the map has
// one entry for each of the seven, with the number as text.
TEST(SScopeIntegration, TextAndMapForms) {
  SScopeIntegration s;
  s.value[sidIFirstPoint] = 5;
  std::ostringstream out;
  s.WriteText(out);
  EXPECT_EQ(out.str(), "dfScopeIntWindowPos = 5\ndfScopeIntWindowWidth = 100\n"
                       "dfScopeBaselinePos1 = -1\ndfScopeBaselineWidth1 = 100\n"
                       "dfScopeBaselinePos2 = -1\ndfScopeBaselineWidth2 = 100\n"
                       "dfScopeBaselineOpt = -1\n");
  std::map<std::string, std::string> m;
  s.ToMap(m);
  EXPECT_EQ(m.size(), 7u);
  EXPECT_EQ(m["dfScopeBaselineOpt"], "-1");
  EXPECT_EQ(m["dfScopeIntWindowPos"], "5");
}

} // namespace
