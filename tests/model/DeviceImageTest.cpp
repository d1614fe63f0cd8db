/*
 * Feeds device images blocks of tagged items and checks what each item changes, what is refused
 * and which failures end the read. Items are taken in order, so a count, position or name item
 * decides where the property behind it goes: a count rebuilds the list, a position or name picks
 * an existing entry. After a read the tests look at the lists, the status bits and Changed, where
 * a failed item leaves a 2. The writing test sends an image through a block into another one, in
 * full and with changes only.
 */
#include "model/DeviceImage.h"

#include <gtest/gtest.h>

namespace {

SSerialBlock Prop(const std::string &name, double value) {
  SPropImage p;
  p.Name = name;
  p.SetRange(-100, 100, true);
  p.SetValue(value);
  SSerialBlock b(SDeviceImage::diProperty);
  p.WriteToBlock(b, false);
  return b;
}

SSerialBlock Block(std::vector<SSerialBlock> items) {
  SSerialBlock b(0);
  b.Pack(items);
  return b;
}

SSerialBlock Int(int32_t tag, int32_t v) { return SSerialBlock(tag, v); }

// The tag chooses the action: 17 belongs to a full list, 18 adds a key, 20 updates one. Removal,
// 19, takes a plain name instead.
SSerialBlock Key(int32_t tag, const std::string &name, const std::string &value,
                 const std::string &description) {
  SSerialBlock b(tag);
  SConfigKey(name, value, description).WriteItems(b);
  return b;
}

std::vector<std::string> Names(const SDeviceImage &d) {
  std::vector<std::string> n;
  for (const auto &p : d.Properties)
    n.push_back(p->Name);
  return n;
}

// A device that accepts keys beginning with "Port" and upper-cases their value.
class PortDevice : public SDeviceImage {
public:
  void ParseConfigKey(const std::string &name, std::string &value, bool &handled) override {
    handled = name.rfind("Port", 0) == 0;
    // Runs for refused names too. toupper needs the unsigned char cast, as a negative char would
    // be undefined behaviour there.
    for (auto &c : value)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Echoes its arguments, so a test can tell from InfoText which kind and index a request reached.
  std::string GetInfo(int32_t kind, int32_t index) override {
    return "kind " + std::to_string(kind) + " index " + std::to_string(index);
  }
};

std::unique_ptr<SDeviceImage> TwoProps() {
  auto d = std::make_unique<SDeviceImage>();
  // The count makes two places and each property fills the next one: Field = 1 at position 0,
  // Sweep = 2 at position 1.
  auto b = Block({Int(9, 2), Prop("Field", 1), Prop("Sweep", 2)});
  d->ReadFromBlock(b);
  return d;
}

} // namespace

TEST(DeviceImageItems, PropertyListRebuildAndPartialUpdates) {
  struct Case {
    const char *what;
    std::vector<SSerialBlock> items;
    std::vector<std::string> names;
    std::vector<double> values;
  };
  // Each case starts from Field = 1, Sweep = 2. Position 1 turns Sweep into 7 and leaves Field;
  // position 2 and the name Nope point at nothing, so the property behind them is skipped without
  // failure. In the last case the count wins: position 5 and the name Zzz are ignored and Only
  // lands at place 0.
  const Case cases[] = {
      {"rebuild", {Int(9, 2), Prop("A", 1), Prop("B", 2)}, {"A", "B"}, {1, 2}},
      {"by position", {Int(10, 1), Prop("Sweep", 7)}, {"Field", "Sweep"}, {1, 7}},
      {"by name", {SSerialBlock(11, "Field"), Prop("Field", 9)}, {"Field", "Sweep"}, {9, 2}},
      {"unknown name skips", {SSerialBlock(11, "Nope"), Prop("X", 9)}, {"Field", "Sweep"}, {1, 2}},
      {"after the last skips", {Int(10, 2), Prop("X", 9)}, {"Field", "Sweep"}, {1, 2}},
      {"positions ignored after a count",
       {Int(9, 1), Int(10, 5), SSerialBlock(11, "Zzz"), Prop("Only", 3)}, {"Only"}, {3}},
  };
  for (const auto &c : cases) {
    auto dp = TwoProps();
    SDeviceImage &d = *dp;
    auto b = Block(c.items);
    const int32_t status = d.ReadFromBlock(b);
    EXPECT_EQ(status & SDeviceImage::stFailed, 0) << c.what;
    EXPECT_EQ(Names(d), c.names) << c.what;
    for (std::size_t i = 0; i < c.values.size() && i < d.Properties.size(); ++i)
      EXPECT_EQ(d.Properties[i]->Value, c.values[i]) << c.what << " #" << i;
  }
}

TEST(DeviceImageItems, NestedFailureIsSeenByItsBit) {
  // Each nested record applies a text (0x10000) and then fails on a short number: 0x10002.
  SSerialBlock shortNumber(SPropImage::piValue);
  shortNumber.Data = "abc";
  SSerialBlock badProp(SDeviceImage::diProperty);
  // The name comes first, so the record reports a change and a failure together. Comparing the
  // whole word 0x10002 with 2 would miss the failure; testing the bit finds it.
  badProp.Pack({SSerialBlock(SPropImage::piName, "Renamed"), shortNumber});
  SSerialBlock shortSize(1);
  shortSize.Data = "ab";
  SSerialBlock badOutput(SDeviceImage::diOutput);
  badOutput.Pack({SSerialBlock(0, "renamed"), shortSize});
  struct Case {
    const char *what;
    std::vector<SSerialBlock> items;
    int32_t code;
  };
  const Case cases[] = {
      {"property", {Int(10, 0), badProp, SSerialBlock(5, "not applied")}, SDeviceImage::diProperty},
      {"output", {Int(14, 0), badOutput, SSerialBlock(5, "not applied")}, SDeviceImage::diOutput},
  };
  for (const auto &c : cases) {
    auto dp = TwoProps();
    SDeviceImage &d = *dp;
    d.Outputs.emplace_back("signal", 10, false);
    // Clears the flags left by the set-up, so a 2 in Changed can only come from the read below.
    d.ClearChanged();
    auto b = Block(c.items);
    EXPECT_EQ(d.ReadFromBlock(b) & SDeviceImage::stFailed, SDeviceImage::stFailed) << c.what;
    EXPECT_EQ(d.Changed[c.code], 2) << c.what;
    EXPECT_EQ(d.Description, "") << c.what;
  }
}

TEST(DeviceImageItems, AnEarlierFailureDoesNotFailTheNextRead) {
  auto dp = TwoProps();
  SDeviceImage &d = *dp;
  SSerialBlock shortNumber(SPropImage::piValue);
  shortNumber.Data = "abc";
  SSerialBlock bad(SDeviceImage::diProperty);
  bad.Pack({shortNumber});
  auto first = Block({Int(10, 1), bad});
  ASSERT_TRUE(d.ReadFromBlock(first) & SDeviceImage::stFailed);
  // No ClearChanged in between: the image's own word still tells of the first failure, but the
  // property's good read goes through and the block goes on after it.
  d.Status = 0;
  auto second = Block({Int(10, 1), Prop("Sweep", 5), SSerialBlock(5, "applied")});
  EXPECT_EQ(d.ReadFromBlock(second) & SDeviceImage::stFailed, 0);
  EXPECT_EQ(d.Properties[1]->Value, 5);
  EXPECT_EQ(d.Description, "applied");
}

TEST(DeviceImageItems, CountsMustBeBackedByTheBlock) {
  // Fifty million places are announced and no item follows. The read fails and leaves the lists
  // alone: two properties and one output stay.
  for (int32_t tag : {9, 13}) {
    auto dp = TwoProps();
    SDeviceImage &d = *dp;
    d.Outputs.emplace_back("signal", 10, false);
    auto b = Block({Int(tag, 50000000)});
    EXPECT_EQ(d.ReadFromBlock(b) & SDeviceImage::stFailed, SDeviceImage::stFailed) << tag;
    EXPECT_EQ(d.Properties.size(), 2u);
    EXPECT_EQ(d.Outputs.size(), 1u);
    EXPECT_EQ(d.Changed[tag], 2);
  }
}

TEST(DeviceImageItems, ShortNumberItemsEndTheBlock) {
  for (int32_t tag : {7, 8, 9, 10, 13, 14, 22}) {
    SDeviceImage d;
    SSerialBlock shortItem(tag);
    shortItem.Data = "x";
    auto b = Block({shortItem, SSerialBlock(4, "late")});
    EXPECT_EQ(d.ReadFromBlock(b) & SDeviceImage::stFailed, SDeviceImage::stFailed) << tag;
    EXPECT_EQ(d.Changed[tag], 2) << tag;
    EXPECT_EQ(d.Name, "") << tag;
  }
}

TEST(DeviceImageItems, ConfigurationKeys) {
  PortDevice d;
  // A full list is not filtered by ParseConfigKey: Speed has no Port prefix and is kept all the
  // same.
  auto full = Block({Int(21, 2), Key(17, "PortA", "com1", "first"), Key(17, "Speed", "9600", "")});
  d.ReadFromBlock(full);
  ASSERT_EQ(d.Keys.size(), 2u);

  // Adding a key the device does not accept and removing an unknown one change nothing, and
  // neither is a failure.
  auto refused = Block({Key(18, "Other", "x", ""), SSerialBlock(19, "Unknown")});
  d.ClearChanged();
  EXPECT_EQ(d.ReadFromBlock(refused), 0);
  EXPECT_EQ(d.Keys.size(), 2u);

  auto add = Block({Key(18, "PortB", "com2", "second")});
  d.ReadFromBlock(add);
  ASSERT_TRUE(d.Keys.count("PortB"));
  EXPECT_EQ(d.Keys["PortB"].Value, "COM2");
  EXPECT_EQ(d.Changed[SDeviceImage::diKeyCount], 1);

  // An update replaces the value only, again upper-cased by ParseConfigKey; the description sent
  // along is discarded.
  auto update = Block({Key(20, "PortA", "com9", "dropped")});
  d.ReadFromBlock(update);
  EXPECT_EQ(d.Keys["PortA"].Value, "COM9");
  EXPECT_EQ(d.Keys["PortA"].Description, "first");

  // Removal does not depend on the prefix: Speed goes although the device would refuse to add it.
  auto remove = Block({SSerialBlock(19, "Speed")});
  d.ReadFromBlock(remove);
  EXPECT_FALSE(d.Keys.count("Speed"));
}

TEST(DeviceImageItems, InformationRequests) {
  PortDevice d;
  auto b0 = Block({Int(9, 1), Prop("Field", 0), Int(22, 12)});
  d.ReadFromBlock(b0); // position advanced past the only property
  EXPECT_EQ(d.InfoText, "");
  // A request that finds no property is still answered: the text is empty, but the ready bit is
  // set.
  EXPECT_TRUE(d.Status & SDeviceImage::stInfoReady);
  auto b1 = Block({Int(10, 0), Int(22, 12)});
  d.ReadFromBlock(b1);
  EXPECT_EQ(d.InfoText, "kind 1 index 0");
  auto b2 = Block({Int(22, 22)});
  d.ReadFromBlock(b2);
  EXPECT_EQ(d.InfoText, "kind 0 index 0");
  // Request 12 reached GetInfo as kind 1 and 22 as kind 0; 5 gives no text, and the earlier answer
  // is emptied rather than left standing.
  auto b3 = Block({Int(22, 5)});
  d.ReadFromBlock(b3);
  EXPECT_EQ(d.InfoText, "");
}

TEST(DeviceImageItems, FullWriteReadsBackAndChangedOnlyWriteFollowsTheFlags) {
  PortDevice src;
  src.Vendor = "Acme";
  src.TypeName = "DUMMY";
  src.Name = "Magnet";
  src.Description = "field controller";
  src.Index = 3;
  src.State = 4;
  auto props = Block({Int(9, 2), Prop("Field", 3400), Prop("Sweep", 50)});
  src.ReadFromBlock(props);
  src.Outputs.emplace_back("signal", 1024, false);
  src.Keys["PortA"] = SConfigKey("PortA", "COM1", "serial");
  src.DirectControl = "FIELD";
  src.TextList = {"one", "two"};
  src.MarkAllChanged();

  SSerialBlock b(13);
  src.WriteToBlock(b, false);
  SDeviceImage dst;
  dst.ReadFromBlock(b);
  EXPECT_TRUE(dst.SameDescription(src));
  EXPECT_EQ(dst.Name, "Magnet");
  EXPECT_EQ(dst.Description, "field controller");
  EXPECT_EQ(dst.Index, 3);
  EXPECT_EQ(dst.State, 0) << "an unbound image takes no state";
  EXPECT_EQ(Names(dst), (std::vector<std::string>{"Field", "Sweep"}));
  EXPECT_EQ(dst.Properties[0]->Value, 3400);
  ASSERT_EQ(dst.Outputs.size(), 1u);
  EXPECT_EQ(dst.Outputs[0].Size, 1024);
  EXPECT_EQ(dst.Keys["PortA"].Description, "serial");
  EXPECT_EQ(dst.DirectControl, "FIELD");
  EXPECT_EQ(dst.TextList, src.TextList);

  // After ClearChanged nothing travels; a value change sends position and that property only.
  dst.ClearChanged();
  SSerialBlock empty(13);
  dst.WriteToBlock(empty, true);
  std::vector<SSerialBlock> items;
  empty.Unpack(items);
  EXPECT_TRUE(items.empty());
  // SetValue raises the flags itself. The write then puts the position, tag 10, ahead of the
  // property, tag 12, so the receiver knows which entry to change. The mirror goes from Sweep = 2
  // to 7 and keeps Field = 1.
  dst.Properties[1]->SetValue(7);
  SSerialBlock one(13);
  dst.WriteToBlock(one, true);
  one.Unpack(items);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Tag, 10);
  EXPECT_EQ(items[1].Tag, 12);
  auto mp = TwoProps();
  SDeviceImage &mirror = *mp;
  mirror.ReadFromBlock(one);
  EXPECT_EQ(mirror.Properties[1]->Value, 7);
  EXPECT_EQ(mirror.Properties[0]->Value, 1);
}

TEST(DeviceImage, StateNames) {
  const char *names[] = {"disabled",  "communication error", "device error", "suspended",
                         "idle mode", "idle requested",      "tune mode",    "run mode"};
  for (int i = 0; i < 8; ++i)
    EXPECT_STREQ(SDeviceImage::StateName(i), names[i]);
  EXPECT_STREQ(SDeviceImage::StateName(8), "wrong mode");
  EXPECT_STREQ(SDeviceImage::StateName(-1), "wrong mode");
}

TEST(DeviceImage, LookupsByNameAndPosition) {
  auto dp = TwoProps();
    SDeviceImage &d = *dp;
  d.Outputs.emplace_back("signal", 10, false);
  d.TextList = {"t0"};
  EXPECT_EQ(d.FindPropIndex("Sweep"), 1);
  // The search is case-sensitive: sweep and field find nothing, reported as -1 for an index and as
  // a null pointer for an image.
  EXPECT_EQ(d.FindPropIndex("sweep"), -1);
  EXPECT_EQ(d.FindPropImage("field"), nullptr);
  EXPECT_EQ(d.GetPropImage(2), nullptr);
  EXPECT_EQ(d.GetPropImage(-1), nullptr);
  EXPECT_EQ(d.FindOutputIndex("signal"), 0);
  ASSERT_NE(d.GetListText(0), nullptr);
  EXPECT_EQ(d.GetListText(1), nullptr);
}
