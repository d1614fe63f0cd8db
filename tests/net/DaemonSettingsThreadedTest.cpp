// A data-server link pushed into the engine reaches a run: a Python listener on 127.0.0.1
// receives the run's packets with the pushed header.
#include "PushTestSupport.h"

#include "core/SerialBlock.h"
#include "storage/DataServerLink.h"
#include "tests/net/SendItems.h"

#include <chrono>
#include <cstdio>
#include <thread>

using namespace pushtest;

namespace {

TEST(DaemonSettingsThreaded, APushedDataServerLinkReachesTheRun) {
  SPushRig rig;
  SServer &server = *rig.server;
  std::string examples = CORVANE_SOURCE_DIR;
  examples.append("/examples");
  server.ConfigFolder = examples;
  server.TemplateFolder = examples;
  server.PatternFolder = examples;

  // The listener: prints its port, takes one connection, prints the first six bytes it reads.
  const std::string script = rig.folder.Path() + "/listen.py";
  std::ofstream(script) << "import socket, sys\n"
                           "s = socket.socket()\n"
                           "s.bind(('127.0.0.1', 0))\n"
                           "s.listen(1)\n"
                           "s.settimeout(60)\n"
                           "print(s.getsockname()[1], flush=True)\n"
                           "c, _ = s.accept()\n"
                           "c.settimeout(30)\n"
                           "data = b''\n"
                           "while len(data) < 6:\n"
                           "    part = c.recv(6 - len(data))\n"
                           "    if not part:\n"
                           "        break\n"
                           "    data += part\n"
                           "print(data.decode('latin-1'), flush=True)\n";
  std::string command = CORVANE_PYTHON;
  command.append(" ").append(script);
  FILE *listener = popen(command.c_str(), "r");
  ASSERT_NE(listener, nullptr);
  char line[64] = {};
  ASSERT_NE(fgets(line, sizeof line, listener), nullptr);
  const int port = std::atoi(line);
  ASSERT_GT(port, 0);

  SendItems(rig.gui, tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, "xband.cfg")});
  SendItems(rig.gui, tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, "fieldsweep.exp")});
  server.Experiment->noAutoSave = false;

  SInterfaceTCPIPOptions link;
  link.host = "127.0.0.1";
  link.port = port;
  link.header = "PUSHDS";
  server.SetDataServerOptions(link);
  SCustomExperimentDaemonImage settings;
  settings.autoSaveOn = 1;
  settings.autoSave.folder = rig.folder.Path();
  settings.autoSave.finalStage = 0x200 | 0x400000; // the data server at the end of the run
  settings.autoSave.finalFormat = 8;
  server.ApplyDaemonSettings(settings);
  server.Daemon->autoSave.fileTemplate = "linked";

  SendItems(rig.gui, tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsRun)), SSerialBlock(1, "experiment")});
  // The request leaves the daemon running; a finished run passes through "finished" to idle
  // (an error would leave it off), and may do so between two looks.
  EXPECT_EQ(server.Daemon->GetState(), SDaemon::dsRun);
  const auto running = [&] {
    const int32_t s = server.Daemon->GetState();
    return s == SDaemon::dsRun || s == SDaemon::dsStopping || s == SDaemon::dsFinished;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (running() && std::chrono::steady_clock::now() < end) {
    Drain(rig.gui);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(server.Daemon->GetState(), SDaemon::dsIdle);
  std::string header;
  if (fgets(line, sizeof line, listener))
    header = line;
  pclose(listener);
  EXPECT_EQ(header.substr(0, 6), "PUSHDS");
}

} // namespace
