// The settings the main window pushes into the engine: the daemon's save and run settings with
// the data root, the sample information, the data-server link and the MATLAB peer.
#include "PushTestSupport.h"

#include "core/MessageIds.h"
#include "devices/Spectrometer.h"
#include "storage/Matlab.h"
#include "storage/DataServerLink.h"
#include "storage/MatlabAutomation.h"

using namespace pushtest;

namespace {

TEST(DaemonSettings, TheDataRootBecomesTheSaveRootAndTheDataFolder) {
  SPushRig rig;
  SServer &server = *rig.server;
  SInfoFieldOption operatorField;
  operatorField.name = "Operator";
  operatorField.kind = ifText;
  SInfoFieldOption sampleField;
  sampleField.name = "Sample";
  sampleField.kind = ifText | ifRequired;
  server.Spectrometer->SampleInfoOptions.push_back(operatorField);
  server.Spectrometer->SampleInfoOptions.push_back(sampleField);

  SCustomExperimentDaemonImage settings; // the window's image
  settings.autoSave.folder = rig.folder.Path() + "/data";
  settings.autoSave.scanStage = 0x100;
  settings.autoSaveOn = 1;
  settings.waitingTime = 7.5;
  settings.versionText = "Corvane 2.0";
  server.Daemon->ClearChanged();
  server.ApplyDaemonSettings(settings);

  EXPECT_EQ(server.DataFolder, rig.folder.Path() + "/data");
  EXPECT_EQ(server.Daemon->autoSave.folder, rig.folder.Path() + "/data");
  EXPECT_EQ(server.Daemon->autoSave.scanStage, 0x100);
  EXPECT_TRUE(server.Daemon->IsScanSaveOn());
  EXPECT_EQ(server.Daemon->waitingTime, 7.5);
  EXPECT_EQ(server.Daemon->versionText, "Corvane 2.0");
  // The sample information follows the configuration's fields, whatever the window's image held.
  ASSERT_EQ(server.Daemon->sampleInfo.size(), 2u);
  EXPECT_EQ(server.Daemon->sampleInfo[0].name, "Operator");
  EXPECT_EQ(server.Daemon->sampleInfo[1].name, "Sample");
  // Folder kind 3 resolves under it.
  EXPECT_EQ(server.MakePath(3, "run.exp"), rig.folder.Path() + "/data/run.exp");
  // The clients hear of the change with the next tick.
  server.OnServiceTimer();
  EXPECT_EQ(OfType(Drain(rig.gui), tcpEditDemon).size(), 1u);
}

TEST(DaemonSettings, TheDataServerLinkReachesTheDaemon) {
  SPushRig rig;
  SInterfaceTCPIPOptions link;
  link.host = "127.0.0.1";
  link.port = 40123;
  link.header = "PUSHDS";
  link.stationId = 7;
  link.protocol = 0;
  link.reserved = 99;
  rig.server->SetDataServerOptions(link);
  const SInterfaceTCPIPOptions &got = rig.server->Daemon->dataServerOptions;
  EXPECT_EQ(got.host, "127.0.0.1");
  EXPECT_EQ(got.port, 40123);
  EXPECT_EQ(got.header, "PUSHDS");
  EXPECT_EQ(got.stationId, 7);
  EXPECT_EQ(got.reserved, 0); // not one of the pushed settings
}

TEST(DaemonSettings, TheMatlabPeerIsAnEngineSetting) {
  const SMatlabAutomationSettings before = GetMatlabAutomationSettings();
  SPushRig rig;
  SMatlabAutomationSettings peer;
  peer.program = "/opt/octave/bin/octave-cli";
  peer.startTimeoutMs = 5000;
  peer.callTimeoutMs = 0; // keeps the current one
  rig.server->SetMatlabPeer(peer);
  const SMatlabAutomationSettings now = GetMatlabAutomationSettings();
  EXPECT_EQ(now.program, "/opt/octave/bin/octave-cli");
  EXPECT_EQ(now.startTimeoutMs, 5000);
  EXPECT_EQ(now.callTimeoutMs, before.callTimeoutMs);
  SetMatlabAutomationSettings(before);
}

TEST(DaemonSettings, TheMatlabTextsReachTheEnginesOwnLink) {
  SPushRig rig;
  SCustomExperimentDaemonImage settings;
  settings.autoSave.folder = rig.folder.Path() + "/data";
  settings.autoSave.matlabTexts.front() = "x = 1;";
  settings.autoSave.matlabTexts.back() = "clear x";
  rig.server->ApplyDaemonSettings(settings);
  EXPECT_EQ(rig.server->Matlab->initScript, "x = 1;");
  EXPECT_EQ(rig.server->Matlab->closeScript, "clear x");
  // An Expert's edit of the opening and closing texts.
  rig.server->LocalContext->AccessLevel.store(3);
  auto *b = new STCPIPSerialBlock(tcpEditDemon);
  b->Pack({SSerialBlock(20, std::string("y = 2;")), SSerialBlock(28, std::string("clear y"))});
  b->Finalize();
  rig.gui.Send(b);
  EXPECT_EQ(rig.server->Matlab->initScript, "y = 2;");
  EXPECT_EQ(rig.server->Matlab->closeScript, "clear y");
}

} // namespace
