/*
 * Feeds randomly damaged serialized data to the readers of an experiment and of a list of
 * acquisition schemes. One intact block is built per reader, and 4000 damaged copies of it go into
 * fresh objects, which are then written out again. A fixed seed repeats the same sequence of
 * damage from run to run.
 */
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "model/AcquisitionScheme.h"

#include <gtest/gtest.h>

#include <random>

namespace {
// A full write with some content in every nested part, to mutate from.
std::string ValidExperimentBytes() {
  SExperiment e;
  SAxis *signal = e.sweepAxes.FindAxis(0x10001, true);
  signal->SetSize(16);
  signal->CreateVariable("re", 0);
  SAxis *x = e.sweepAxes.FindAxis(0x800, true);
  x->SetSize(3);
  x->CreateVariable("d", 2);
  x->CreateVariable("tau", 1);
  e.BuildStreams();
  e.AddDeviceSettings("Field", "Center", "3400 G");
  e.programText = {"TIME t", "detect a"};
  SSerialBlock b;
  e.Write(b, 0);
  return b.Data;
}

// Makes one to four edits: overwrite a byte, erase up to eight, insert up to four equal bytes, or
// cut the rest off. A cut at position 0 empties the string, and the loop then stops, since rng() %
// s.size() would divide by zero.
std::string Mutate(std::string s, std::mt19937 &rng) {
  std::uniform_int_distribution<int> kind(0, 3), byte(0, 255);
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < edits && !s.empty(); ++i) {
    const std::size_t at = rng() % s.size();
    switch (kind(rng)) {
    case 0: s[at] = static_cast<char>(byte(rng)); break;
    case 1: s.erase(at, 1 + rng() % 8); break;
    case 2: s.insert(at, 1 + rng() % 4, static_cast<char>(byte(rng))); break;
    default: s.resize(at); break;
    }
  }
  return s;
}
} // namespace

// Mutated item lists never crash a reader (the sanitizer build checks the memory), and what
// was applied still writes out.
TEST(ExperimentMutation, MalformedItemsAreRefusedNotFatal) {
  const std::string valid = ValidExperimentBytes();
  std::mt19937 rng(12345);
  int refused = 0;
  for (int i = 0; i < 4000; ++i) {
    SExperiment e;
    SSerialBlock block(0, Mutate(valid, rng));
    // A refusal must name at least one item; damage that still parses is accepted.
    if (e.Read(block) & SExperiment::esFailed) {
      ++refused;
      EXPECT_FALSE(e.GetErrorItems().empty());
    }
    SSerialBlock out;
    e.Write(out, 0);
  }
  EXPECT_GT(refused, 0);

  SAcquisitionSchemes schemes;
  schemes.resize(2);
  schemes[1].SetType(5);
  SSerialBlock sb;
  schemes.WriteToBlock(sb, false);
  for (int i = 0; i < 4000; ++i) {
    SAcquisitionSchemes s;
    SSerialBlock block(0, Mutate(sb.Data, rng));
    s.ReadFromBlock(block);
    SSerialBlock out;
    s.WriteToBlock(out, false);
  }
}
