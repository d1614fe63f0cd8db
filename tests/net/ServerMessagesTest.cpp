// The main window's messages to the in-process engine: loading the bundled configuration and an
// experiment, the replies they bring, the daemon's information, a save on the engine's machine.
#include "net/Server.h"

#include "core/DataBlock.h"
#include "devices/Spectrometer.h"
#include "engine/Demon.h"
#include "experiment/Experiment.h"
#include "tests/net/ServerMessagesFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using servermessages::ServerMessages;

namespace {

const char *kExperiment = R"([general]
version = 1.1
name = Small sweep
tformat = 2
stream_axis = 256

[text]

[sweep]
transient = T,1,1
sweep0 = X,5,1,B0
sweep1 = P,1,1

[params]
B0 = 3470 G, 3475 G, 3480 G, 3485 G, 3490 G;p;Field@Field

[streams]
names = Signal
units = V
dwelltime = 1 ns
triggers = 1
scans = 1

[program]
detect trigger
)";

TEST_F(ServerMessages, ConfigurationLoadRegistersPulseCommandsAndAnswers) {
  Send(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, "xband.cfg")});
  const auto got = Drain();
  EXPECT_EQ(Types(got), (std::vector<int32_t>{tcpInfoTPLEXPfile, tcpInfoCFGCFPfile})) << Logs(got);
  EXPECT_NE(server->Spectrometer->ConfigurationFileName().find("xband.cfg"), std::string::npos);
  EXPECT_EQ(server->Spectrometer->Commands.size(), 3u);
  EXPECT_EQ(Logs(got).find("was not found"), std::string::npos) << Logs(got);
}

TEST_F(ServerMessages, ExperimentLoadReplacesTheExperimentAndBroadcastsIt) {
  Send(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, "xband.cfg")});
  Drain();
  std::ofstream(dir.File("small.exp")) << kExperiment;
  SExperiment *before = server->Experiment.get();
  Send(tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, "small.exp")});
  const auto got = Drain();
  EXPECT_EQ(Types(got), (std::vector<int32_t>{tcpInfoTPLEXPfile})) << Logs(got);
  EXPECT_NE(server->Experiment.get(), before);
  EXPECT_EQ(server->Experiment->name, "Small sweep");
  EXPECT_TRUE(server->Experiment->sweepAxes.live) << "the loaded experiment is the live copy";
  EXPECT_TRUE(server->Experiment->setupAxes.live);
  // An empty name ends the request quietly; a missing file leaves the experiment in place.
  SExperiment *now = server->Experiment.get();
  Send(tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, "")});
  EXPECT_TRUE(Types(Drain()).empty());
  Send(tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, "missing.exp")});
  const auto failed = Drain();
  EXPECT_EQ(server->Experiment.get(), now);
  EXPECT_NE(Logs(failed).find("missing.exp is not an experiment header."), std::string::npos) << Logs(failed);
}

TEST_F(ServerMessages, DaemonInformationAndStateRequests) {
  Send(tcpInfoExpDaemon, {});
  auto got = Drain();
  ASSERT_EQ(Types(got), (std::vector<int32_t>{tcpInfoExpDaemon}));
  int32_t state = -1;
  for (const auto &g : got)
    if (g.type == tcpInfoExpDaemon)
      for (const auto &it : g.items)
        if (it.Tag == 2)
          it.GetValue(state);
  EXPECT_EQ(state, server->Daemon->GetState());
  // A name that is not a daemon is ignored without a log line.
  Send(tcpDaemonState, {SSerialBlock(0, int32_t(6)), SSerialBlock(1, "Experiment")});
  EXPECT_TRUE(Drain().empty());
}

TEST_F(ServerMessages, LocalSaveWritesTheRequestedFiles) {
  const std::string base = dir.File("saved");
  Send(tcpLocalDataSave, {SSerialBlock(0, int32_t(1)), SSerialBlock(1, base)});
  const auto got = Drain();
  EXPECT_TRUE(std::filesystem::exists(base + ".exp"));
  EXPECT_NE(Logs(got).find("Exp: " + base + " ("), std::string::npos) << Logs(got);
}

TEST_F(ServerMessages, ALocalSaveThatFailsIsReportedAsAFailure) {
  // The folder of the name is a file: nothing can be written there.
  std::ofstream(dir.File("plain")) << "x";
  const std::string base = dir.File("plain/saved");
  server->Experiment->SetDataState(1);
  Send(tcpLocalDataSave, {SSerialBlock(0, int32_t(1 | 2 | 16)), SSerialBlock(1, base)});
  const auto got = Drain();
  const std::string logs = Logs(got);
  EXPECT_NE(logs.find("Can not open file for writing. " + base + ".exp"), std::string::npos) << logs;
  EXPECT_NE(logs.find("The experiment is not saved as " + base + "."), std::string::npos) << logs;
  EXPECT_EQ(logs.find("Exp: "), std::string::npos) << "no save time for a failed save\n" << logs;
  EXPECT_EQ(server->Experiment->dataState, 1) << "the data stay marked unsaved";
}

} // namespace
