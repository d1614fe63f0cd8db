// Console texts from several threads run one at a time under the console lock.
#include "FakeConsoleServer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace consoletest;

namespace {

TEST(ConsoleExecutionThreaded, TextsFromSeveralThreadsRunOneAtATime) {
  SFakeConsoleServer server;
  server.ExecuteConsoleLine("n = 0; loop = 'n = n + 1;';");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&server] {
      for (int i = 0; i < 100; ++i) server.ExecuteConsoleLine("n = n + 1; iff(1, loop);");
    });
  for (auto &t : threads) t.join();
  EXPECT_DOUBLE_EQ(server.Console.variables.at("n").DValue, 800);
  EXPECT_EQ(server.Console.IffNesting(), 0);
}

} // namespace
