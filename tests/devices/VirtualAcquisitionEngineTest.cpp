// The acquisition-engine base: flags, channel list, serialised state and a client's edits.
#include "devices/VirtualAcquisitionEngine.h"

#include <gtest/gtest.h>

namespace {

SSerialBlock Items(const std::vector<SSerialBlock> &items) {
  SSerialBlock block;
  block.Pack(items);
  return block;
}

SSerialBlock ChannelItem(const std::string &name) {
  SSerialBlock item(SVirtualAcquisitionEngine::kItemChannel);
  item.PackOne(SSerialBlock(0, name));
  return item;
}

std::vector<std::string> Names(const SVirtualAcquisitionEngine &engine) {
  std::vector<std::string> names;
  for (const auto &c : engine.channels)
    names.push_back(c->name);
  return names;
}

TEST(VirtualAcquisitionEngine, BaseOperationsOnlyMoveTheirFlags) {
  SVirtualAcquisitionEngine engine;
  EXPECT_EQ(engine.enabled, 0);
  EXPECT_TRUE(engine.IsPointValid());
  engine.ClearPointValid();
  EXPECT_FALSE(engine.IsPointValid());
  engine.SetPointValid();
  EXPECT_TRUE(engine.IsPointValid());
  engine.Enable();
  EXPECT_EQ(engine.enabled, 1);
  engine.Disable();
  EXPECT_EQ(engine.enabled, 0);

  int32_t iv[3] = {1, 2, 3};
  double dv[3] = {1, 2, 3};
  SDataIndex index;
  index.AddDestination(0, 1.0);
  SSingleAcquisition acq;
  engine.ProcessIntTrace(index, iv, 3, acq);
  engine.ProcessDoubleTrace(index, dv, 3, acq);
  EXPECT_EQ(iv[2], 3);
  EXPECT_EQ(dv[2], 3.0);
  EXPECT_EQ(acq.xStep, 1.0);
  engine.SelectChannel(5);
  engine.DeselectChannel(-1);
}

TEST(VirtualAcquisitionEngine, ChannelsAndChangeFlags) {
  SVirtualAcquisitionEngine engine;
  engine.AddChannel(SDataChannel("Signal", 3, 1));
  engine.AddChannel();
  ASSERT_EQ(engine.ChannelCount(), 2);
  EXPECT_EQ(engine.GetChannel(0)->number, 3);
  EXPECT_EQ(engine.GetChannel(0)->status, 1);
  EXPECT_EQ(engine.GetChannel(2), nullptr);
  EXPECT_EQ(engine.GetChannel(-1), nullptr);
  engine.SetAllChanged();
  EXPECT_EQ(engine.status, 1);
  EXPECT_EQ(engine.changed[5], 1);
  EXPECT_EQ(engine.GetChannel(1)->status, 1);
  engine.ClearChanged();
  EXPECT_EQ(engine.changed[1], 0);
  EXPECT_EQ(engine.GetChannel(0)->status, 0);
  engine.ClearChannels();
  EXPECT_EQ(engine.ChannelCount(), 0);
}

TEST(VirtualAcquisitionEngine, SerializeRoundTripsIntoAMirror) {
  SVirtualAcquisitionEngine engine;
  engine.AddChannel(SDataChannel("Re", 0));
  engine.AddChannel(SDataChannel("Im", 1));
  engine.accumulations = 7;
  engine.Enable();
  SSerialBlock block;
  engine.Serialize(block, false);

  SVirtualAcquisitionEngine mirror;
  mirror.Deserialize(block);
  EXPECT_EQ(mirror.enabled, 1);
  EXPECT_EQ(mirror.accumulations, 7);
  EXPECT_EQ(Names(mirror), (std::vector<std::string>{"Re", "Im"}));

  // Changed-only with nothing changed writes nothing.
  engine.ClearChanged();
  SSerialBlock empty;
  engine.Serialize(empty, true);
  std::vector<SSerialBlock> items;
  empty.Unpack(items);
  EXPECT_TRUE(items.empty());
  engine.changed[5] = 1;
  engine.Serialize(empty, true);
  empty.Unpack(items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Tag, 5);
}

TEST(VirtualAcquisitionEngine, DeserializeEditsInOrder) {
  SVirtualAcquisitionEngine engine;
  // Item 1 = 3 rebuilds three unnamed channels; items 2 and 3 then change nothing and the
  // item 4s fill the channels in order.
  SSerialBlock rebuild = Items({SSerialBlock(1, int32_t(3)), SSerialBlock(2, int32_t(2)),
                                SSerialBlock(3, std::string("x")), ChannelItem("a"),
                                ChannelItem("b")});
  engine.Deserialize(rebuild);
  EXPECT_EQ(Names(engine), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(engine.changed[1], 1);

  // Without a rebuild, item 2 places the next item 4 and item 3 finds a channel by name.
  SSerialBlock edit = Items({SSerialBlock(2, int32_t(2)), ChannelItem("c"),
                             SSerialBlock(3, std::string("a")), ChannelItem("A"), ChannelItem("B")});
  engine.Deserialize(edit);
  EXPECT_EQ(Names(engine), (std::vector<std::string>{"A", "B", "c"}));

  // An unknown name makes the next item 4 do nothing.
  SSerialBlock unknown = Items({SSerialBlock(3, std::string("zz")), ChannelItem("Q")});
  engine.Deserialize(unknown);
  EXPECT_EQ(Names(engine), (std::vector<std::string>{"A", "B", "c"}));
}

TEST(VirtualAcquisitionEngine, UnreadableItemEndsTheRead) {
  SVirtualAcquisitionEngine engine;
  SSerialBlock shortItem(5);
  shortItem.Data = "ab";
  SSerialBlock block = Items({SSerialBlock(0, int32_t(1)), shortItem, SSerialBlock(1, int32_t(1))});
  engine.Deserialize(block);
  EXPECT_EQ(engine.enabled, 1);
  EXPECT_EQ(engine.changed[0], 1);
  EXPECT_EQ(engine.changed[5], 2);
  EXPECT_EQ(engine.status, 0);
  EXPECT_EQ(engine.ChannelCount(), 0);
}

TEST(VirtualAcquisitionEngine, OversizedChannelCountIsRefusedBeforeAnyChannelIsMade) {
  SVirtualAcquisitionEngine engine;
  engine.AddChannel(SDataChannel("kept", 0));
  for (int32_t count : {3, 1000000, 2147483647}) {
    SSerialBlock block = Items({SSerialBlock(1, count), SSerialBlock(5, int32_t(4))});
    engine.Deserialize(block);
    EXPECT_EQ(Names(engine), (std::vector<std::string>{"kept"})) << count;
    EXPECT_EQ(engine.changed[1], 2);
    EXPECT_EQ(engine.accumulations, 0);
  }
  // A negative count empties the list.
  SSerialBlock none = Items({SSerialBlock(1, int32_t(-4))});
  engine.Deserialize(none);
  EXPECT_EQ(engine.ChannelCount(), 0);
}

} // namespace
