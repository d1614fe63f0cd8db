// The merge of a sequence's sorted event runs into one time-ordered list, shared by the full
// check of a sequence and the one that merges only what changed.
#pragma once
#include "devices/Spectrometer.h"
#include "ppl/VirtChannel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstddef>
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

// Keys compare in the order of the times, but as doubles: loading an extended value is slow,
// and the merge loads every time once per pass.
using SMergeKey = SEventTimeKey;

struct EarlierKey {
  bool operator()(const SMergeKey &a, const SMergeKey &b) const {
    return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
  }
};

// The keys of the events; false when a time does not split exactly (not a finite double, or a
// remainder too small for one), and the events are then merged by their times themselves.
inline bool MakeMergeKeys(const std::vector<SChannelEvent> &events, std::vector<SMergeKey> &keys) {
  if (events.size() > std::numeric_limits<uint32_t>::max())
    return false;
  keys.resize(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    const long double t = events[i].Time;
    const double hi = static_cast<double>(t);
    if (!std::isfinite(hi))
      return false;
    const long double rest = t - hi; // exact: hi is t rounded
    const double lo = static_cast<double>(rest);
    if (static_cast<long double>(lo) != rest)
      return false;
    keys[i] = SMergeKey{hi, lo, static_cast<uint32_t>(i)};
  }
  return true;
}

// Merges the sorted runs of `items` (their starts in `runs`) in place as MergeRuns does, by keys
// where the times split exactly; the other vectors are storage kept for the next merge.
inline void MergeEventRuns(std::vector<SChannelEvent> &items, std::vector<std::size_t> &runs,
                           std::vector<SMergeKey> &keys, std::vector<SMergeKey> &keyScratch,
                           std::vector<SChannelEvent> &scratch) {
  if (runs.size() > 1 && MakeMergeKeys(items, keys)) {
    MergeRuns(keys, runs, keyScratch, EarlierKey());
    scratch.resize(items.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
      scratch[i] = items[keys[i].index];
    items.swap(scratch);
  } else {
    MergeRuns(items, runs, scratch, EarlierEvent());
  }
}

} // namespace sequencemerge
