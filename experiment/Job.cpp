// The experiment queue and its transfer items.
#include "experiment/Job.h"

#include "core/DataBlock.h"
#include "core/MailBox.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"

#include <utility>

// Constructor and destructor are defined here because the unique_ptr member needs the complete
// SExperiment, which the header only declares.
SJob::SJob() = default;
SJob::~SJob() = default;

const char *SJob::GetExperimentName() const { return experiment ? experiment->GetName() : ""; }

void SJob::Write(SSerialBlock &block, bool changedOnly) const {
  std::vector<SSerialBlock> items;
  auto wanted = [&](int id) { return !changedOnly || changed[std::size_t(id)] != 0; };
  if (wanted(0)) {
    // The experiment's own items are nested as the data of item 0. The item is also sent when the
    // job has no experiment.
    STCPIPSerialBlock nested(tcpUndefined);
    if (experiment)
      experiment->Write(nested, 2);
    items.emplace_back(0, std::move(nested.Data));
  }
  if (wanted(2))
    items.emplace_back(2, startRule);
  if (wanted(1))
    items.emplace_back(1, name);
  if (wanted(4))
    items.emplace_back(4, startTime);
  if (wanted(3))
    items.emplace_back(3, repeatCount);
  block.Pack(items);
}

// Each item read sets its flag to 1; the first integer that cannot be read sets its flag to 2 and
// ends the read, with earlier items kept.
int32_t SJob::Read(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  for (auto &it : items) {
    // Must come before the flag is taken, since the tag indexes the five-entry array.
    if (it.Tag < 0 || it.Tag > 4)
      continue;
    auto &flag = changed[std::size_t(it.Tag)];
    int32_t *target = nullptr;
    switch (it.Tag) {
    case 0: {
      // An experiment that is already there is updated in place, so items not sent keep their
      // values.
      if (!experiment)
        experiment = std::make_unique<SExperiment>();
      // The experiment's status is its own (a failed item is named by its GetErrorItems): the
      // job reads on.
      experiment->Read(it);
      break;
    }
    case 1:
      name = it.Data;
      break;
    case 2:
      target = &startRule;
      break;
    case 3:
      target = &repeatCount;
      break;
    case 4:
      target = &startTime;
      break;
    }
    // The integer items share this step. `target` is null for the experiment and the name, which
    // therefore cannot fail here.
    if (target && !it.GetValue(*target)) {
      flag = 2;
      status |= 2;
      return status;
    }
    flag = 1;
    status |= 1;
  }
  return status;
}

void SJob::ClearChanged() {
  status = 0;
  changed.fill(0);
  if (experiment)
    experiment->ClearChanged();
}

SJobList::~SJobList() = default;

// The plain pointer holds no share: it is good only while the list or another holder keeps the
// job.
SJob *SJobList::GetJob(int32_t index) const {
  return index >= 0 && index < GetCount() ? jobs_[std::size_t(index)].get() : nullptr;
}

std::shared_ptr<SJob> SJobList::GetSharedJob(int32_t index) const {
  return index >= 0 && index < GetCount() ? jobs_[std::size_t(index)] : nullptr;
}

// The job must not be null, as Write and ClearChanged use every entry unchecked. Status and change
// flags are left alone.
SJob *SJobList::Add(std::unique_ptr<SJob> job) {
  jobs_.push_back(std::move(job));
  return jobs_.back().get();
}

void SJobList::Write(SSerialBlock &block, bool changedOnly) const {
  std::vector<SSerialBlock> items;
  // Appending, deleting and moving set changed[1], so after such an edit the whole list is sent
  // instead of single jobs by index.
  if (!changedOnly || changed[1] != 0) {
    items.emplace_back(1, GetCount());
    for (const auto &job : jobs_) {
      SSerialBlock nested(0);
      job->Write(nested, false);
      items.push_back(std::move(nested));
    }
  } else {
    for (int32_t i = 0; i < GetCount(); ++i) {
      const SJob &job = *jobs_[std::size_t(i)];
      if (job.status == 0)
        continue;
      // The index goes directly before its job, because Read applies a nested job to the position
      // selected last.
      items.emplace_back(2, i);
      SSerialBlock nested(0);
      job.Write(nested, true);
      items.push_back(std::move(nested));
    }
  }
  block.Pack(items);
}

// Works in two passes: the first only adds up what the axes would hold, the second applies the
// items in order. A failure in the second pass leaves the edits made before it in place.
int32_t SJobList::Read(SSerialBlock &block) {
  std::vector<SSerialBlock> items;
  block.Unpack(items);
  // The experiments of every job together may not make their axes hold more than the budget
  // of one received experiment: the list is refused before anything changes. Each job item
  // counts as a new experiment; jobs a count item replaces no longer count.
  {
    // An empty experiment, built once, to measure what each received one would need on its own.
    static const SExperiment fresh;
    uint64_t bytes = 0;
    bool rebuilt = false;
    for (const auto &it : items)
      if (it.Tag == 1)
        rebuilt = true;
    if (!rebuilt)
      for (const auto &job : jobs_)
        if (job->experiment)
          bytes += job->experiment->AxesHeldBytes();
    for (const auto &it : items) {
      if (it.Tag != 0 && it.Tag != 3)
        continue;
      // Unpacked from a copy, so the item itself is untouched for the second pass.
      SSerialBlock job = it;
      std::vector<SSerialBlock> jobItems;
      job.Unpack(jobItems);
      for (const auto &j : jobItems)
        if (j.Tag == 0)
          bytes += fresh.AxesBytesAfterRead(j);
    }
    if (bytes > ReceivedAxesBudget()) {
      changed[0] = 2;
      status |= 2;
      GetMailBox()->Post("SJobList", 2,
                         "The received jobs need %llu MB for their axes, more than they may hold; nothing was changed.",
                         static_cast<unsigned long long>(bytes >> 20));
      return status;
    }
  }
  // Nothing is selected at first: a nested job before any count or select item is ignored.
  int32_t selected = -1;
  bool rebuilt = false;
  for (std::size_t k = 0; k < items.size(); ++k) {
    SSerialBlock &it = items[k];
    int32_t v = 0;
    // Integer payloads are read before the switch, so a short one fails before its edit begins.
    const bool intItem = it.Tag == 1 || it.Tag == 2 || it.Tag == 4 || it.Tag == 5 || it.Tag == 6;
    if (intItem && !it.GetValue(v)) {
      changed[std::size_t(it.Tag)] = 2;
      status |= 2;
      return status;
    }
    switch (it.Tag) {
    case 1: {
      // Each job of a rebuilt list follows as an item 0; a count far beyond the items that
      // came with it is malformed and would only allocate.
      const std::size_t following = items.size() - k - 1;
      // A count of 5 with 3 items behind it passes and leaves two jobs with defaults; 2000 with 3
      // items is refused, and 2000 with 2000 items passes.
      if (v < 0 || (std::size_t(v) > following && v > 1024)) {
        changed[1] = 2;
        status |= 2;
        return status;
      }
      // Drops only the list's share; a job held through GetSharedJob lives on.
      jobs_.clear();
      for (int32_t i = 0; i < v; ++i)
        jobs_.push_back(std::make_shared<SJob>());
      changed[1] = 1;
      selected = 0;
      // From here on select, append and delete items are ignored, while moves still apply.
      rebuilt = true;
      break;
    }
    case 0:
      if (selected >= 0 && selected < GetCount()) {
        const int32_t jobStatus = jobs_[std::size_t(selected)]->Read(it);
        changed[0] |= jobStatus;
        if (jobStatus & 2) {
          status |= 2;
          return status;
        }
        // Jobs in a row fill successive positions without a select item for each.
        ++selected;
      }
      break;
    case 2:
      if (!rebuilt)
        selected = v;
      break;
    case 3:
      if (!rebuilt) {
        // Read on its own first, so a job that fails never enters the list.
        auto job = std::make_unique<SJob>();
        if (job->Read(it) & 2) {
          changed[3] = 2;
          status |= 2;
          return status;
        }
        jobs_.push_back(std::move(job));
        status |= kStatusStructure;
        changed[1] = 1;
      }
      break;
    case 4:
      if (rebuilt)
        break;
      // A negative index is an error, while one past the end is ignored.
      if (v < 0) {
        changed[4] = 2;
        status |= 2;
        return status;
      }
      if (v < GetCount()) {
        jobs_.erase(jobs_.begin() + v);
        // Positions behind the deleted job have shifted, so a nested job needs a new select item
        // first.
        selected = -1;
        status |= kStatusStructure;
        changed[1] = 1;
      }
      break;
    case 5:
      MoveUp(v);
      break;
    case 6:
      MoveDown(v);
      break;
    default:
      break;
    }
  }
  return status;
}

void SJobList::ClearChanged() {
  status = 0;
  changed.fill(0);
  for (auto &job : jobs_)
    job->ClearChanged();
}

void SJobList::MoveUp(int32_t index) {
  if (index < 1 || index >= GetCount())
    return;
  std::swap(jobs_[std::size_t(index) - 1], jobs_[std::size_t(index)]);
  changed[1] = 1;
}

void SJobList::MoveDown(int32_t index) {
  if (index < 0 || index >= GetCount() - 1)
    return;
  std::swap(jobs_[std::size_t(index)], jobs_[std::size_t(index) + 1]);
  changed[1] = 1;
}

void SJobList::Clear() { jobs_.clear(); }
