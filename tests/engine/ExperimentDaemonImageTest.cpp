// The experiment daemon's image: item reads and writes, stage words, state items of edits,
// auto-save paths from clients, engine and client defaults.
#include "core/SerialBlock.h"
#include "engine/ExperimentDaemonImage.h"
#include "platform/win/Windows.h"
#include "tests/streams/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using streamtest::LogCapture;

namespace {

SSerialBlock Block(const std::vector<SSerialBlock> &items) {
  SSerialBlock b;
  b.Pack(items);
  return b;
}

std::vector<int32_t> Tags(SCustomExperimentDaemonImage &d) {
  SSerialBlock b;
  d.Serialize(b);
  std::vector<SSerialBlock> items;
  b.Unpack(items);
  std::vector<int32_t> t;
  for (const auto &i : items)
    t.push_back(i.Tag);
  return t;
}

} // namespace

TEST(ExperimentDaemonImage, EngineAndClientDefaults) {
  SCustomExperimentDaemonImage engine(nullptr, nullptr, "experiment");
  EXPECT_NE(engine.imageLock, nullptr);
  EXPECT_EQ(engine.autoSaveOn, 0);
  EXPECT_EQ(engine.autoSave.finalFormat, 8);
  EXPECT_EQ(engine.autoSave.streamFormat, 8);
  EXPECT_EQ(engine.tempFolder, GetPrivateTempFolder());
  SCustomExperimentDaemonImage client;
  EXPECT_EQ(client.imageLock, nullptr);
  client.LockImage(); // nothing to take on a client's copy
  client.UnlockImage();
  EXPECT_EQ(client.autoSaveOn, 1);
  EXPECT_EQ(client.autoSave.finalStage | client.autoSave.timedStage | client.autoSave.scanStage, 0);
  EXPECT_TRUE(client.tempFolder.empty());
}

TEST(ExperimentDaemonImage, StageWordsKeepTheirOwnStage) {
  const struct {
    int32_t item, sent, stored;
  } cases[] = {{16, 0x0F100, 0x40F100}, {17, 0x0F100, 0x20F100}, {15, 0x4F0201, 0x1F0201}, {16, 0, 0x400000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.item);
    SCustomExperimentDaemonImage d(nullptr, nullptr, "experiment");
    SSerialBlock b = Block({SSerialBlock(c.item, c.sent)});
    EXPECT_EQ(d.Deserialize(b), SCustomExperimentDaemonImage::dfSetting);
    const int32_t got = c.item == 16 ? d.autoSave.finalStage : c.item == 17 ? d.autoSave.timedStage : d.autoSave.scanStage;
    EXPECT_EQ(got, c.stored);
    EXPECT_EQ(d.ItemStatus(c.item), 1);
  }
}

TEST(ExperimentDaemonImage, ItemReadsAndTheirFlagBits) {
  SCustomExperimentDaemonImage d(nullptr, nullptr, "experiment");
  SSerialBlock b = Block({SSerialBlock(5, int32_t(1234)), SSerialBlock(12, int32_t(7)), SSerialBlock(31, int32_t(3)),
                          SSerialBlock(14, int32_t(9)), SSerialBlock(13), SSerialBlock(36, "1.2.3")});
  const int32_t flags = d.Deserialize(b);
  EXPECT_EQ(flags, 0x40000 | 0x10000 | 1);
  EXPECT_EQ(d.currentTime.load(), 1234);
  EXPECT_EQ(d.finish.load(), 1); // bytes take any non-zero value as 1
  EXPECT_EQ(d.autoSaveOn, 1);
  EXPECT_EQ(d.autoSave.finalFormat, 3);
  EXPECT_EQ(d.versionText, "1.2.3");
  for (int id : {5, 12, 31, 14, 13, 36})
    EXPECT_EQ(d.ItemStatus(id), 1) << id;
}

TEST(ExperimentDaemonImage, AShortNumberStopsReading) {
  SCustomExperimentDaemonImage d(nullptr, nullptr, "experiment");
  SSerialBlock shortItem(33);
  shortItem.Data = "ab";
  SSerialBlock b = Block({SSerialBlock(10, int32_t(1)), shortItem, SSerialBlock(19, int32_t(60000))});
  EXPECT_EQ(d.Deserialize(b), 0x10000 | 2);
  EXPECT_EQ(d.continuousScans.load(), 1);
  EXPECT_EQ(d.ItemStatus(33), 2);
  EXPECT_EQ(d.autoSave.interval, 0);
}

TEST(ExperimentDaemonImage, SetStateOnlyOnAChange) {
  SCustomExperimentDaemonImage d(nullptr, nullptr, "experiment");
  EXPECT_FALSE(d.SetState(SDaemon::dsIdle));
  EXPECT_EQ(d.GetFlags(), 0);
  EXPECT_EQ(d.ItemStatus(2), 0);
  EXPECT_TRUE(d.SetState(SDaemon::dsRun));
  EXPECT_EQ(d.GetFlags(), 0x20000);
  EXPECT_EQ(d.ItemStatus(2), 1);
}

TEST(ExperimentDaemonImage, StateItemsOfEdits) {
  const struct {
    bool engine;
    int32_t sent, state;
    bool warned;
  } cases[] = {{true, 6, 4, true}, {true, 5, 4, true}, {true, 7, 4, true}, {true, 8, 4, true},
               {true, 1, 4, true}, {true, 0, 0, false}, {false, 6, 6, false}, {false, 1, 1, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.sent) + (c.engine ? " engine" : " client"));
    LogCapture log;
    auto d = c.engine ? std::make_unique<SCustomExperimentDaemonImage>(nullptr, nullptr, "experiment")
                      : std::make_unique<SCustomExperimentDaemonImage>();
    SSerialBlock b = Block({SSerialBlock(2, c.sent), SSerialBlock(10, int32_t(1))});
    d->Deserialize(b);
    EXPECT_EQ(d->GetState(), c.state);
    EXPECT_EQ(d->continuousScans.load(), 1); // reading goes on
    EXPECT_EQ(log.Count("is ignored"), c.warned ? 1 : 0);
  }
}

TEST(ExperimentDaemonImage, AutoSavePathsFromClients) {
  const struct {
    int32_t item;
    const char *text;
    bool accepted;
  } cases[] = {
      {30, "run/2026", true},      {30, "", true},           {30, "a..b", true},
      {30, "../up", false},        {30, "a/../../b", false}, {30, "/etc", false},
      {30, "\\\\host\\share", false}, {30, "C:data", false},  {30, "a\\..\\b", false},
      {18, "sample_", true},       {18, "../x", false},      {18, "/tmp/x", false},
      {29, "/data/epr", true},     {29, "../anywhere", true}, // the folder is the operator's choice
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.item) + " " + c.text);
    LogCapture log;
    SCustomExperimentDaemonImage d(nullptr, nullptr, "experiment");
    d.autoSave.subFolder = d.autoSave.fileTemplate = d.autoSave.folder = "old";
    SSerialBlock b = Block({SSerialBlock(c.item, c.text), SSerialBlock(19, int32_t(60000))});
    const int32_t flags = d.Deserialize(b);
    const std::string &got = c.item == 30 ? d.autoSave.subFolder : c.item == 18 ? d.autoSave.fileTemplate : d.autoSave.folder;
    EXPECT_EQ(got, c.accepted ? std::string(c.text) : std::string("old"));
    EXPECT_EQ(d.ItemStatus(c.item), c.accepted ? 1 : 2);
    EXPECT_EQ((flags & 2) != 0, !c.accepted);
    EXPECT_EQ(log.Count("is refused"), c.accepted ? 0 : 1);
    EXPECT_EQ(d.autoSave.interval, 60000); // the rest of the edit applies
    // A client's copy stores what the engine sent.
    SCustomExperimentDaemonImage client;
    SSerialBlock again = Block({SSerialBlock(c.item, c.text)});
    client.Deserialize(again);
    const std::string &mirrored = c.item == 30 ? client.autoSave.subFolder : c.item == 18 ? client.autoSave.fileTemplate : client.autoSave.folder;
    EXPECT_EQ(mirrored, c.text);
  }
}

TEST(ExperimentDaemonImage, EngineItemsReachAClientCopy) {
  SCustomExperimentDaemonImage engine(nullptr, nullptr, "experiment");
  engine.SetState(SDaemon::dsRun);
  engine.autoSave.finalStage = 0x400108;
  engine.autoSave.timedStage = 0x200100;
  engine.autoSave.scanStage = 0x100208;
  engine.autoSave.fileTemplate = "t";
  engine.autoSave.folder = "/data";
  engine.autoSave.subFolder = "s";
  engine.autoSave.interval = 300000;
  engine.autoSave.matlabTexts[8] = "close";
  engine.pointsDone = 25;
  engine.pointsAtScanEnd = 30;
  engine.startTime = 100;
  engine.elapsedTime = 12.5;
  engine.measuringTime = 3.25;
  engine.storingControl = -1;
  engine.versionText = "4.0.1";
  engine.SetAllChanged();
  EXPECT_EQ(engine.GetFlags(), 0x70000);
  const std::vector<int32_t> order = {2,  10, 11, 12, 14, 16, 17, 15, 18, 33, 19, 20, 21, 22, 23, 24, 25,
                                      26, 27, 28, 30, 29, 31, 32, 13, 8,  9,  34, 4,  5,  6,  7,  36};
  EXPECT_EQ(Tags(engine), order);
  SSerialBlock b;
  engine.Serialize(b);
  SCustomExperimentDaemonImage client;
  client.Deserialize(b);
  EXPECT_EQ(client.GetState(), SDaemon::dsRun);
  EXPECT_EQ(client.autoSave.finalStage, 0x400108);
  EXPECT_EQ(client.autoSave.timedStage, 0x200100);
  EXPECT_EQ(client.autoSave.scanStage, 0x100208);
  EXPECT_EQ(client.autoSave.folder, "/data");
  EXPECT_EQ(client.autoSave.matlabTexts[8], "close");
  EXPECT_EQ(client.pointsDone.load(), 25);
  EXPECT_EQ(client.pointsAtScanEnd.load(), 30);
  EXPECT_EQ(client.elapsedTime.load(), 12.5);
  EXPECT_EQ(client.measuringTime.load(), 3.25);
  EXPECT_EQ(client.storingControl.load(), -1);
  EXPECT_EQ(client.versionText, "4.0.1");
  EXPECT_EQ(client.autoSaveOn, 0);
  engine.ClearChanged();
  EXPECT_TRUE(Tags(engine).empty());
}

TEST(ExperimentDaemonImage, SaveTests) {
  SCustomExperimentDaemonImage d(nullptr, nullptr, "experiment");
  d.autoSave.timedStage = 0x200200;
  EXPECT_FALSE(d.IsAnySaveOn()); // master switch off
  d.autoSaveOn = 1;
  EXPECT_TRUE(d.IsTimerSaveOn());
  EXPECT_TRUE(d.IsDataServerUsed());
  EXPECT_FALSE(d.IsMatlabUsed());
  EXPECT_FALSE(d.IsFinalSaveOn());
  EXPECT_TRUE(d.IsAnySaveOn());
  d.autoSave.scanStage = 0x100405;
  EXPECT_TRUE(d.IsMatlabUsed());
  EXPECT_TRUE(d.IsScanSaveOn());
}

// The data server and MATLAB count as used when any of the three stage words names them, each
// word alone enough.
TEST(ExperimentDaemonImage, RemoteDestinationsAreLookedForInEveryStageWord) {
  const struct {
    const char *what;
    int32_t finalStage, timedStage, scanStage;
    bool dataServer, matlab;
  } cases[] = {
      {"none", 0x400100, 0x200100, 0x100100, false, false},
      {"data server in the final stage", 0x400200, 0, 0, true, false},
      {"data server in the timed stage", 0, 0x200200, 0, true, false},
      {"data server in the scan stage", 0, 0, 0x100200, true, false},
      {"MATLAB in the final stage", 0x400400, 0, 0, false, true},
      {"MATLAB in the timed stage", 0, 0x200400, 0, false, true},
      {"MATLAB in the scan stage", 0, 0, 0x100400, false, true},
      {"both, in different words", 0, 0x200400, 0x100200, true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SCustomExperimentDaemonImage d(nullptr, nullptr, "experiment");
    d.autoSave.finalStage = c.finalStage;
    d.autoSave.timedStage = c.timedStage;
    d.autoSave.scanStage = c.scanStage;
    EXPECT_FALSE(d.IsDataServerUsed()) << "auto-save off";
    EXPECT_FALSE(d.IsMatlabUsed()) << "auto-save off";
    d.autoSaveOn = 1;
    EXPECT_EQ(d.IsDataServerUsed(), c.dataServer);
    EXPECT_EQ(d.IsMatlabUsed(), c.matlab);
  }
}
