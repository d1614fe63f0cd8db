// The experiment queue: job items, the list's edit items (rebuild, select, append, delete,
// moves) with their bounds, and full and changed-only transfers between two lists.
#include "experiment/Experiment.h"
#include "experiment/Job.h"
#include "tests/experiment/Helpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds one job as a list read receives it: a block with tag 0 holding item 1, the name, and item
// 3, the repeat count. The table below passes it as it is for rebuilt or replaced jobs and retags
// it to 3 for an append.
SSerialBlock JobItems(const std::string &name, int32_t repeat = 1) {
  SSerialBlock b(0);
  b.Pack({SSerialBlock(1, name), SSerialBlock(3, repeat)});
  return b;
}

// Taking the block by value lets the tag be changed on a copy, so the same packed job can stand
// for tag 0 or tag 3 without touching the caller's block.
SSerialBlock Tagged(int32_t tag, SSerialBlock nested) {
  nested.Tag = tag;
  return nested;
}

// Comparing the whole vector checks the number of jobs and their order in one step.
std::vector<std::string> Names(const SJobList &list) {
  std::vector<std::string> n;
  for (int32_t i = 0; i < list.GetCount(); ++i)
    n.push_back(list.GetJob(i)->name);
  return n;
}

// Clears the list first, so it can be used on a filled one, and clears the change marks last, so
// that marks seen later come from the step under test and not from Add.
void Fill(SJobList &list, const std::vector<std::string> &names) {
  list.Clear();
  for (const auto &n : names) {
    auto job = std::make_unique<SJob>();
    job->name = n;
    list.Add(std::move(job));
  }
  list.ClearChanged();
}

} // namespace

// Each case reads one block into a fresh list a, b, c. Item 1 gives a count, 2 selects, 4 deletes,
// 5 moves up, 6 moves down. Cases that must fail carry a later item whose effect would show: after
// the failed delete of -1, item 5 with 1 would turn the list into b, a, c, so an unchanged a, b, c
// proves that reading stopped. Where only the nested experiment fails, the move down after it does
// run and gives b, A, c.
TEST(JobList, EditTable) {
  // One byte is too short for a 32-bit integer, so an item with this payload must fail to read.
  const SSerialBlock shortInt(0, std::string("\x01", 1));
  auto with = [](SSerialBlock b, int32_t tag) {
    b.Tag = tag;
    return b;
  };
  const struct {
    const char *what;
    std::vector<SSerialBlock> items;
    std::vector<std::string> want;
    // Bit 0x20 is compared just where a case lists it, so a 0 here doesn't claim that it is clear.
    // Bit 0x2, the failed read, is compared in both directions.
    int32_t statusBits; // bits that must be set
    int32_t failedItem; // item whose flag must be 2, or -1
  } cases[] = {
      {"rebuild fills the jobs in order; select, append and delete after it are ignored",
       {SSerialBlock(1, 3), JobItems("x"), JobItems("y"), SSerialBlock(2, 0), Tagged(3, JobItems("n")),
        SSerialBlock(4, 0), JobItems("z")},
       {"x", "y", "z"}, 0, -1},
      {"select then replace changes only that job", {SSerialBlock(2, 1), JobItems("B")}, {"a", "B", "c"}, 0, -1},
      {"append", {Tagged(3, JobItems("d"))}, {"a", "b", "c", "d"}, 0x20, -1},
      {"delete the middle job", {SSerialBlock(4, 1)}, {"a", "c"}, 0x20, -1},
      {"delete at the count changes nothing", {SSerialBlock(4, 3)}, {"a", "b", "c"}, 0, -1},
      {"delete -1 fails the read", {SSerialBlock(4, -1), SSerialBlock(5, 1)}, {"a", "b", "c"}, 0x2, 4},
      {"move up the first job changes nothing", {SSerialBlock(5, 0)}, {"a", "b", "c"}, 0, -1},
      {"move up the last job", {SSerialBlock(5, 2)}, {"a", "c", "b"}, 0, -1},
      {"move up beyond the end", {SSerialBlock(5, 3)}, {"a", "b", "c"}, 0, -1},
      {"move down the first job", {SSerialBlock(6, 0)}, {"b", "a", "c"}, 0, -1},
      {"move down the last job changes nothing", {SSerialBlock(6, 2)}, {"a", "b", "c"}, 0, -1},
      {"move down -1 changes nothing", {SSerialBlock(6, -1)}, {"a", "b", "c"}, 0, -1},
      {"move down far below", {SSerialBlock(6, int32_t(0x80000000))}, {"a", "b", "c"}, 0, -1},
      {"a short move item fails and ends the read", {with(shortInt, 6), SSerialBlock(6, 0)}, {"a", "b", "c"}, 0x2, 6},
      {"a short count fails", {with(shortInt, 1)}, {"a", "b", "c"}, 0x2, 1},
      {"a negative count fails", {SSerialBlock(1, -2)}, {"a", "b", "c"}, 0x2, 1},
      {"a huge count without jobs fails before allocating", {SSerialBlock(1, 0x7fffffff)}, {"a", "b", "c"}, 0x2, 1},
      {"a count of zero empties the list", {SSerialBlock(1, 0)}, {}, 0, -1},
      {"a job that fails to read fails the list read",
       {SSerialBlock(2, 0), Tagged(0, Packed({SSerialBlock(1, "A"), ShortItem(3)})), SSerialBlock(6, 0)},
       {"A", "b", "c"}, 0x2, 0},
      {"a job whose experiment fails to read does not fail the list read",
       {SSerialBlock(2, 0), Tagged(0, Packed({Tagged(0, Packed({SSerialBlock(0, "exp"), ShortItem(11)})),
                                              SSerialBlock(1, "A")})),
        SSerialBlock(6, 0)},
       {"b", "A", "c"}, 0, -1},
      {"a job item without a selection is skipped", {JobItems("q")}, {"a", "b", "c"}, 0, -1},
      {"a selection out of range is skipped", {SSerialBlock(2, 7), JobItems("q"), SSerialBlock(2, -3), JobItems("q")},
       {"a", "b", "c"}, 0, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SJobList list;
    Fill(list, {"a", "b", "c"});
    SSerialBlock block = Packed(c.items);
    const int32_t status = list.Read(block);
    EXPECT_EQ(Names(list), c.want);
    EXPECT_EQ(status & c.statusBits, c.statusBits);
    EXPECT_EQ(status & 0x2, c.statusBits & 0x2);
    // The test for -1 also guards the index: cast to size_t, -1 would reach far outside the flags.
    if (c.failedItem >= 0) {
      EXPECT_EQ(list.changed[std::size_t(c.failedItem)] & 2, 2);
    }
  }
}

// The smallest 32-bit integer is among the indexes because subtracting 1 from it overflows, so the
// range has to be checked before a neighbour's index is worked out.
TEST(JobList, MovesAtBothEndsAndOutOfRange) {
  SJobList list;
  Fill(list, {"a", "b", "c"});
  for (int32_t i : {-1, 3, 100, int32_t(0x80000000)}) {
    list.MoveUp(i);
    list.MoveDown(i);
  }
  list.MoveUp(0);
  list.MoveDown(2);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c"}));
  // Moves that have no effect must leave the list unmarked, or a changed-only write would send a
  // list that is still the same.
  EXPECT_EQ(list.changed[1], 0);
  list.MoveDown(1);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(list.changed[1], 1);
  // With no jobs, count - 1 is -1, so comparing with the last index is not enough to turn these
  // calls away.
  SJobList empty;
  empty.MoveDown(0);
  empty.MoveDown(-1);
  empty.MoveUp(0);
  EXPECT_EQ(empty.GetCount(), 0);
}

TEST(Job, ItemsAndRunCount) {
  SJob job;
  // Without an experiment the name is an empty string, not a null pointer, so callers can use it
  // without a check.
  EXPECT_STREQ(job.GetExperimentName(), "");
  SSerialBlock b;
  job.Write(b, false);
  // Items go out in this fixed order, which is not the numeric one. Item 0 is written even when
  // there is no experiment.
  EXPECT_EQ(TagsOf(b), (std::vector<int32_t>{0, 2, 1, 4, 3}));
  std::vector<SSerialBlock> items;
  b.Unpack(items);
  EXPECT_TRUE(items[0].Data.empty()); // no experiment: an empty item 0

  // A repeat count of 0 or below stands for 65535 runs, while a positive one is taken as it is.
  for (auto [repeat, runs] : {std::pair{1, 1}, {7, 7}, {0, 65535}, {-4, 65535}}) {
    job.repeatCount = repeat;
    EXPECT_EQ(job.GetRunCount(), runs);
  }

  SJob r;
  // Item 3 is too short, so reading ends there: the three items before it are kept, and the second
  // name, "later", must not replace "scan".
  SSerialBlock in = Packed({SSerialBlock(1, "scan"), SSerialBlock(2, 3), SSerialBlock(4, 1700000000),
                            ShortItem(3), SSerialBlock(1, "later")});
  const int32_t st = r.Read(in);
  EXPECT_EQ(st & 0x3, 0x3);
  EXPECT_EQ(r.name, "scan");
  EXPECT_EQ(r.startRule, 3);
  EXPECT_EQ(r.startTime, 1700000000);
  EXPECT_EQ(r.changed[3], 2);
  // This drops the failed mark 2 on item 3 as well, which leaves a changed-only write with nothing
  // to send.
  r.ClearChanged();
  SSerialBlock none;
  r.Write(none, true);
  EXPECT_TRUE(TagsOf(none).empty());
}

TEST(JobList, FullAndChangedTransfersWithExperiments) {
  SJobList engine;
  for (const char *n : {"first", "second"}) {
    auto job = std::make_unique<SJob>();
    job->experiment = std::make_unique<SExperiment>();
    job->experiment->name = n;
    job->name = std::string(n) + ".exp";
    // Zero is used so that the receiving side must work out 65535 runs from the transferred count.
    job->repeatCount = 0;
    job->startRule = SJob::kStartAfterFinish;
    job->startTime = 30;
    engine.Add(std::move(job));
  }
  SSerialBlock full;
  engine.Write(full, false);
  SJobList gui;
  gui.Read(full);
  ASSERT_EQ(gui.GetCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    const SJob &a = *engine.GetJob(i), &b = *gui.GetJob(i);
    EXPECT_STREQ(b.GetExperimentName(), a.GetExperimentName());
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(b.GetRunCount(), 65535);
    EXPECT_EQ(b.startRule, 2);
    EXPECT_EQ(b.startTime, 30);
  }

  // The engine's marks have to go before the next changed-only write, as the jobs just added would
  // otherwise be sent again.
  engine.ClearChanged();
  gui.ClearChanged();
  SSerialBlock quiet;
  engine.Write(quiet, true);
  EXPECT_TRUE(TagsOf(quiet).empty());

  // A client renames the second job: only it travels, selected by its index.
  SSerialBlock edit = Packed({SSerialBlock(2, 1), Tagged(0, JobItems("renamed.exp", 5))});
  // The edit has no item 0 inside the job, so the job's experiment stays as it was. That is why
  // the name "second" is still expected after the rename.
  engine.Read(edit);
  SSerialBlock changes;
  engine.Write(changes, true);
  EXPECT_EQ(TagsOf(changes), (std::vector<int32_t>{2, 0}));
  gui.Read(changes);
  EXPECT_EQ(gui.GetJob(1)->name, "renamed.exp");
  EXPECT_EQ(gui.GetJob(1)->repeatCount, 5);
  EXPECT_EQ(gui.GetJob(0)->name, "first.exp");
  EXPECT_STREQ(gui.GetJob(1)->GetExperimentName(), "second");

  // A structural edit sends the whole list.
  engine.ClearChanged();
  SSerialBlock del = Packed({SSerialBlock(4, 0)});
  EXPECT_EQ(engine.Read(del) & SJobList::kStatusStructure, SJobList::kStatusStructure);
  SSerialBlock whole;
  engine.Write(whole, true);
  // Item 1 with the new count comes first, then the one job left. No selection is needed, because
  // the receiver rebuilds its list from these items.
  EXPECT_EQ(TagsOf(whole), (std::vector<int32_t>{1, 0}));
  gui.Read(whole);
  ASSERT_EQ(gui.GetCount(), 1);
  EXPECT_STREQ(gui.GetJob(0)->GetExperimentName(), "second");
}

// The experiments of a received job list together keep to the axes budget: a list whose jobs
// are each within it but not together is refused whole.
TEST(JobList, JobsBeyondTheMemoryBudgetTogetherAreRefusedWhole) {
  // One job asks for 4 MB, which fits the 6 MB budget set below. Two ask for 8 MB and exceed it,
  // although neither does so alone.
  SSerialBlock axis(4);
  axis.Pack({SSerialBlock(28, int32_t(1 << 20))}); // 4 MB of visiting order
  SSerialBlock sweep(SExperiment::sidExpAxis);
  sweep.Pack({SSerialBlock(1, int32_t(1)), axis});
  SSerialBlock experiment(0);
  experiment.Pack({sweep});
  SSerialBlock job(0);
  job.Pack({experiment, SSerialBlock(1, std::string("big"))});
  for (int jobs : {1, 2}) {
    SCOPED_TRACE(jobs);
    SJobList list;
    // This job shows the outcome: it is replaced when the read succeeds and must survive when the
    // read is refused.
    list.Add(std::make_unique<SJob>())->name = "kept";
    std::vector<SSerialBlock> items = {SSerialBlock(1, int32_t(jobs))};
    for (int i = 0; i < jobs; ++i)
      items.push_back(job);
    SSerialBlock b = Packed(items);
    SetReceivedAxesBudget(6u << 20);
    const int32_t st = list.Read(b);
    // Reset straight after the read, so that the 6 MB limit covers this read and not the tests
    // that follow.
    SetReceivedAxesBudget(0);
    EXPECT_EQ((st & 2) != 0, jobs == 2);
    EXPECT_EQ(Names(list), jobs == 2 ? std::vector<std::string>{"kept"} : std::vector<std::string>{"big"});
  }
}
