// The merge of a sequence's sorted event runs into one time-ordered list, shared by the full
// check of a sequence and the one that merges only what changed.
#pragma once
#include "ppl/VirtChannel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace sequencemerge {

// Duty cycles of sequences other than the first of a shot group are measured against this.
inline constexpr long double kNoRepetitionTime = 1e12L;

struct EarlierEvent {
  bool operator()(const SChannelEvent &a, const SChannelEvent &b) const { return a.Time < b.Time; }
};

// Merges the sorted runs [fa, ra) and [fb, rb) into `out` from both ends at once, so that two
// independent chains of comparisons run side by side. Equal items keep the first run's first.
template <class T, class Less>
inline void MergeBothEnds(const T *fa, const T *ra, const T *fb, const T *rb, T *out, Less less) {
  const std::size_t n = static_cast<std::size_t>(ra - fa) + static_cast<std::size_t>(rb - fb);
  T *front = out, *back = out + n;
  for (std::size_t k = n / 2; k > 0; --k) {
    // The front takes the smaller head, the back the larger tail (the second run's on ties).
    // Neither passes what the other took: both stop at the middle.
    const bool second = fb != rb && (fa == ra || less(*fb, *fa));
    *front++ = second ? *fb : *fa;
    fb += second;
    fa += !second;
    const bool first = ra != fa && (rb == fb || less(*(rb - 1), *(ra - 1)));
    *--back = first ? *(ra - 1) : *(rb - 1);
    ra -= first;
    rb -= !first;
  }
  if (n & 1) {
    const bool second = fb != rb && (fa == ra || less(*fb, *fa));
    *front = second ? *fb : *fa;
  }
}

// Merges consecutive sorted runs (their starts in `runs`) into one list in order; equal items
// keep the order of the runs, as one stable sort of the whole list would. Adjacent runs are
// merged pairwise, back and forth between the list and `scratch`, whose storage is kept for
// the next sequence.
template <class T, class Less>
inline void MergeRuns(std::vector<T> &items, std::vector<std::size_t> &runs, std::vector<T> &scratch,
               Less less) {
  runs.push_back(items.size());
  if (runs.size() <= 2)
    return;
  scratch.resize(items.size());
  std::vector<T> *from = &items, *to = &scratch;
  while (runs.size() > 2) {
    std::size_t kept = 0; // runs of the next pass, written over the front of `runs`
    std::size_t i = 0;
    for (; i + 2 < runs.size(); i += 2) {
      const T *base = from->data();
      MergeBothEnds(base + runs[i], base + runs[i + 1], base + runs[i + 1], base + runs[i + 2],
                    to->data() + runs[i], less);
      runs[kept++] = runs[i];
    }
    if (i + 1 < runs.size()) { // an odd run left over
      std::copy(from->data() + runs[i], from->data() + runs[i + 1], to->data() + runs[i]);
      runs[kept++] = runs[i];
    }
    runs[kept++] = items.size();
    runs.resize(kept);
    std::swap(from, to);
  }
  if (from != &items)
    items.swap(scratch);
}

// A time as two unsigned words that compare as the time does: sign, exponent and fraction, the
// bits of negative times inverted so that they come first. Comparing these is much cheaper than
// comparing extended values, and a merge compares every time more than once.
struct STimeKey {
  uint64_t high = 0; // sign and exponent, then the fraction's first 48 bits
  uint16_t low = 0;  // the fraction's last bits

  bool operator<(const STimeKey &o) const {
    return high < o.high || (high == o.high && low < o.low);
  }
  bool operator==(const STimeKey &o) const { return high == o.high && low == o.low; }
};

// The key of time `t`; false for what is not a finite number in the form the arithmetic gives
// (such times are compared as they are).
inline bool MakeTimeKey(const long double &t, STimeKey &key) {
  if constexpr (std::numeric_limits<long double>::digits != 64 ||
                std::numeric_limits<long double>::max_exponent != 16384) {
    return false;
  } else {
    uint64_t fraction;
    uint16_t top;
    std::memcpy(&fraction, &t, sizeof fraction);
    std::memcpy(&top, reinterpret_cast<const char *>(&t) + sizeof fraction, sizeof top);
    const uint32_t exponent = top & 0x7fffu;
    // The integer bit is 1 exactly where the exponent is not 0; the largest exponent is not a
    // number.
    if (exponent == 0x7fffu || (fraction >> 63) != uint64_t(exponent != 0))
      return false;
    uint64_t f = fraction << 1;
    uint32_t s = top;
    if (exponent == 0 && f == 0)
      s = 0; // -0 is 0
    if (s & 0x8000u) {
      s = ~s & 0xffffu;
      f = ~f;
    } else {
      s |= 0x8000u;
    }
    key.high = uint64_t(s) << 48 | f >> 16;
    key.low = static_cast<uint16_t>(f);
    return true;
  }
}

// Later than the key of every time.
inline constexpr STimeKey kNoTimeKey{~uint64_t(0), 0xffff};

// A key with the event it is of: `index` within the run `run`.
struct SMergeKey {
  uint64_t high;
  uint16_t low;
  uint16_t run;
  uint32_t index;
};

struct EarlierKey {
  bool operator()(const SMergeKey &a, const SMergeKey &b) const {
    return a.high < b.high || (a.high == b.high && a.low < b.low);
  }
};

// One sorted run of events to merge; `owner`, when set, is the channel its events are given.
struct SMergeSource {
  const SChannelEvent *first = nullptr;
  const SChannelEvent *last = nullptr;
  SVirtChannel *owner = nullptr;
};

// Appends the events of sorted runs to a list in time order. Equal times keep the order of the
// runs and, within a run, their own, as one stable sort of the runs laid end to end would.
//
// A sequence's channels mostly switch together, so many runs share each time: the merge takes
// the earliest time among the runs' heads and then every event at that time, run by run. Where
// few events share a time, it merges the rest pairwise by keys instead, and where a time has no
// key, by the times themselves. The storage is kept for the next merge.
class SEventMerge {
public:
  void Merge(const std::vector<SMergeSource> &sources, std::vector<SChannelEvent> &out) {
    runs_.clear();
    std::size_t remaining = 0;
    for (const SMergeSource &s : sources)
      if (s.first != s.last) {
        runs_.push_back(s);
        remaining += static_cast<std::size_t>(s.last - s.first);
      }
    out.reserve(out.size() + remaining);
    const std::size_t k = runs_.size();
    if (k == 1)
      Take(runs_[0], remaining, out);
    if (k <= 1)
      return;
    heads_.resize(k);
    bool exact = true;
    for (std::size_t j = 0; j < k; ++j)
      exact = MakeTimeKey(runs_[j].first->Time, heads_[j]) && exact;
    // Below this many events a time on average, the pairwise merge is the faster one.
    const std::size_t sharing = std::max<std::size_t>(2, k / 8);
    std::size_t scans = 0, taken = 0;
    STimeKey *const heads = heads_.data();
    SMergeSource *const runs = runs_.data();
    while (exact && remaining > 0) {
      // The earliest head.
      STimeKey earliest = kNoTimeKey;
      for (std::size_t j = 0; j < k; ++j)
        if (heads[j] < earliest)
          earliest = heads[j];
      for (std::size_t j = 0; j < k; ++j) {
        if (!(heads[j] == earliest))
          continue;
        SMergeSource &r = runs[j];
        const SChannelEvent *p = r.first;
        STimeKey head;
        do {
          out.push_back(*p++); // copied whole: a copy through a local goes through the FPU
          if (r.owner)
            out.back().Channel = r.owner;
          if (p == r.last) {
            head = kNoTimeKey;
            break;
          }
          if (!MakeTimeKey(p->Time, head)) {
            // Later than this time (which had a key), and merged with the rest below.
            head = kNoTimeKey;
            exact = false;
            break;
          }
        } while (head == earliest);
        const auto n = static_cast<std::size_t>(p - r.first);
        taken += n;
        remaining -= n;
        r.first = p;
        heads[j] = head;
      }
      if (++scans >= 32 && taken < scans * sharing)
        break;
    }
    // What is left is later than everything taken.
    if (remaining > 0 && !(exact && MergeRestByKeys(out)))
      MergeRestByTimes(out);
  }

private:
  static void Take(const SMergeSource &r, std::size_t n, std::vector<SChannelEvent> &out) {
    const std::size_t at = out.size();
    out.insert(out.end(), r.first, r.last);
    if (r.owner)
      for (std::size_t i = at; i < at + n; ++i)
        out[i].Channel = r.owner;
  }

  bool MergeRestByKeys(std::vector<SChannelEvent> &out) {
    keys_.clear();
    starts_.clear();
    for (std::size_t j = 0; j < runs_.size(); ++j) {
      const SMergeSource &r = runs_[j];
      const std::size_t n = static_cast<std::size_t>(r.last - r.first);
      if (n == 0)
        continue;
      if (n > std::numeric_limits<uint32_t>::max() || j > std::numeric_limits<uint16_t>::max())
        return false;
      starts_.push_back(keys_.size());
      for (std::size_t i = 0; i < n; ++i) {
        STimeKey t;
        if (!MakeTimeKey(r.first[i].Time, t))
          return false;
        keys_.push_back(SMergeKey{t.high, t.low, static_cast<uint16_t>(j), static_cast<uint32_t>(i)});
      }
    }
    MergeRuns(keys_, starts_, keyScratch_, EarlierKey());
    for (const SMergeKey &key : keys_) {
      const SMergeSource &r = runs_[key.run];
      out.push_back(r.first[key.index]);
      if (r.owner)
        out.back().Channel = r.owner;
    }
    return true;
  }

  void MergeRestByTimes(std::vector<SChannelEvent> &out) {
    tail_.clear();
    starts_.clear();
    for (const SMergeSource &r : runs_)
      if (r.first != r.last) {
        starts_.push_back(tail_.size());
        Take(r, static_cast<std::size_t>(r.last - r.first), tail_);
      }
    MergeRuns(tail_, starts_, tailScratch_, EarlierEvent());
    out.insert(out.end(), tail_.begin(), tail_.end());
  }

  std::vector<SMergeSource> runs_; // the runs' events not yet taken
  std::vector<STimeKey> heads_;    // the keys of the runs' first events not yet taken
  std::vector<SMergeKey> keys_, keyScratch_;
  std::vector<std::size_t> starts_;
  std::vector<SChannelEvent> tail_, tailScratch_;
};

} // namespace sequencemerge
