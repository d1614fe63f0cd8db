/*
 * Runs three threads over one experiment and one compiler to exercise their locking. The main
 * thread edits and recompiles, a reader walks the code, variables and swept values, and a
 * dispatcher keeps rebuilding the command table. Results of the racing compilations are not
 * checked; a last compilation after all joins is.
 */
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "experiment/Parameter.h"
#include "ppl/Compiler.h"
#include "tests/ppl/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace pplparserspc;

// The run loop reads the compiled program and the swept values under the experiment's lock
// while the server thread applies edits and recompiles, and the dispatcher re-registers the
// pulse commands.
TEST(CompilerThreaded, EditsAndRecompilationAgainstARunningReader) {
  LogCapture log;
  log.SetPriority(2); // keep the per-compilation listing out of the way
  SCompiler compiler;
  compiler.AddPulseCommand("p90", 2);
  SExperiment e;
  SAxis *x = e.sweepAxes.FindAxis(0x800, true);
  x->SetSize(4);
  SParameter *tau = SAxis::AsParameter(x->CreateVariable("tau", 1));
  ASSERT_NE(tau, nullptr);
  tau->SetValueText("1us, 2us, 3us, 4us");
  tau->Compile();
  ASSERT_TRUE(compiler.Compile(e));

  constexpr int kRounds = 200;
  std::atomic<bool> done{false};
  std::atomic<long> seen{0};

  std::thread reader([&] {
    while (!done.load()) {
      // Held for a whole pass, so no container is replaced during iteration, and released between
      // passes to let the writer in.
      SExperimentLock guard(e);
      long sum = 0;
      for (const auto &c : e.GetProgram().Code)
        sum += c.Code + c.Operand;
      for (const auto &v : e.GetProgram().Variables)
        sum += static_cast<long>(v.Name.size());
      for (double v : tau->GetValues())
        sum += v > 0;
      seen += sum;
    }
  });
  std::thread dispatcher([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Until p90 is added again it is unknown, so a compilation that falls into this gap may
      // fail.
      compiler.Clear();
      compiler.AddPulseCommand("p90", 2);
      compiler.AddPulseCommand("p180", 2);
    }
  });

  const std::vector<std::string> programs[2] = {{"TIME t", "p90 t", "detect a"},
                                                {"INT n", "REPEAT n", "detect a", "END"}};
  for (int i = 0; i < kRounds; ++i) {
    // Text and trigger value travel in one block; the value cycles through 1, 2 and 3.
    SSerialBlock text(SExperiment::sidProgText);
    SerializeStringList(text, programs[i % 2]);
    SSerialBlock block;
    block.Pack({text, SSerialBlock(SExperiment::sidTriggers, int32_t(1 + i % 3))});
    EXPECT_TRUE(e.Read(block) & SExperiment::esRecompile);
    {
      // The test changes tau directly and so takes the lock itself, releasing it before Compile.
      SExperimentLock guard(e);
      tau->SetValueText(i % 2 ? "1us to 4us" : "5us, 6us, 7us, 8us");
      tau->Compile();
    }
    compiler.Compile(e);
  }
  dispatcher.join();
  // Must precede the join, since the reader loops until it sees the flag.
  done = true;
  reader.join();

  compiler.Clear();
  compiler.AddPulseCommand("p90", 2);
  e.programText = programs[0];
  EXPECT_TRUE(compiler.Compile(e));
  EXPECT_GT(seen.load(), 0);
}
