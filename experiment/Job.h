// The experiment queue: jobs that own an experiment and say how often, when and under which name
// it runs, and the ordered job list with its edit items (add, delete, select, move).
#pragma once
#include "core/SerialBlock.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SExperiment;

// Job items: 0 experiment (nested full list), 1 name, 2 start rule, 3 repeat count, 4 start time.
class SJob {
public:
  // A repeat count below 1 runs the job this many times.
  static constexpr int32_t kUnboundedRuns = 65535;
  // Start rules.
  static constexpr int32_t kStartAtOnce = 0;
  static constexpr int32_t kStartAfterStart = 1;  // start time = seconds after the previous start
  static constexpr int32_t kStartAfterFinish = 2; // seconds after the previous finish
  static constexpr int32_t kStartAtTime = 3;      // absolute time, seconds since 1970

  int32_t repeatCount = 1;
  std::unique_ptr<SExperiment> experiment; // may be absent
  int32_t startRule = kStartAtOnce;
  int32_t startTime = 0; // 32-bit time value
  std::string name;      // file name of the job's data; empty: the daemon's default
  int32_t status = 0;
  std::array<int32_t, 5> changed{}; // per item: 0 unchanged, 1 changed, 2 failed to read

  SJob();
  ~SJob();
  SJob(const SJob &) = delete;
  SJob &operator=(const SJob &) = delete;

  // The experiment's name, or "" without an experiment.
  const char *GetExperimentName() const;
  // How many times the job runs.
  int32_t GetRunCount() const { return repeatCount < 1 ? kUnboundedRuns : repeatCount; }

  // Items 0, 2, 1, 4, 3 (changed-only: those whose flag is set), packed into the block.
  void Write(SSerialBlock &block, bool changedOnly) const;
  // Applies the packed items of the block; returns the status (bit 0x2: an item failed).
  int32_t Read(SSerialBlock &block);
  void ClearChanged();
};

// List items: 0 nested job at the selected index, 1 count (rebuild), 2 select index, 3 append a
// job, 4 delete, 5 move up, 6 move down.
class SJobList {
public:
  // Status bit of a structural edit (a job added or deleted).
  static constexpr int32_t kStatusStructure = 0x20;

  int32_t status = 0;
  std::array<int32_t, 7> changed{};

  SJobList() = default;
  ~SJobList();
  SJobList(const SJobList &) = delete;
  SJobList &operator=(const SJobList &) = delete;

  int32_t GetCount() const { return static_cast<int32_t>(jobs_.size()); }
  // Null when the index is out of range.
  SJob *GetJob(int32_t index) const;
  // The job at the index with a share of it: a queue run keeps the job it runs alive even when
  // an edit drops it from the list meanwhile. Null when the index is out of range.
  std::shared_ptr<SJob> GetSharedJob(int32_t index) const;
  // Appends a job and returns it (the list shares it).
  SJob *Add(std::unique_ptr<SJob> job);

  // Full (or item 1 changed): the count and every job whole; else every job whose status is
  // set, selected by its index, with its changed items.
  void Write(SSerialBlock &block, bool changedOnly) const;
  int32_t Read(SSerialBlock &block);
  void ClearChanged();
  // Swap jobs index-1 and index (1 <= index < count); other indexes change nothing.
  void MoveUp(int32_t index);
  // Swap jobs index and index+1 (0 <= index < count - 1); other indexes change nothing.
  void MoveDown(int32_t index);
  void Clear();

private:
  // Shared with a queue run that holds the job it runs.
  std::vector<std::shared_ptr<SJob>> jobs_;
};
