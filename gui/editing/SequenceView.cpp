/*
 * Turns a received sequence block into sorted channels with level traces, marks events that follow
 * one another too closely, and maps times to pixels. Receive reads and orders the channels, finds
 * the end time and calls Trace, which sizes Traces to match Channels. CheckDelays relies on that
 * match and is a separate call: run it after each Receive or change of MinDelay, because Clashes
 * only searches the marks it left. Zoom, offset and end time meet in ViewFor, on which DiagramAxis
 * builds, while TimeLineAxis ignores zoom and offset.
 */
#include "gui/editing/SequenceView.h"

#include "components/PlotTransform.h"
#include "core/SerialBlock.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>

namespace seqview {

// With Start 1, Factor 100 and Left 10, time 1.5 lands on pixel 60. The subtraction is done in
// long double before narrowing, to keep small differences between large times.
int STimeAxis::X(long double t) const {
  return TruncPixel(static_cast<double>(Left + (t - Start) * Factor));
}

// An axis that was never given a factor returns Start instead of dividing by zero.
long double STimeAxis::TimeAt(double x) const {
  return Factor > 0 ? Start + (x - Left) / Factor : Start;
}

SSequenceModel::SSequenceModel(long double dwellTime) : dwell_(dwellTime) {
  MinDelay = dwellTime;
  SetResolution(1);
}

void SSequenceModel::SetResolution(int position) { R = position * ZoomUnit(); }

// Parses into local variables, so the old sequence is replaced only by a complete one or emptied
// on failure. Zoom, offset and minimum delay survive either way.
bool SSequenceModel::Receive(SSerialBlock &block, std::string &errorText, std::string &failure) {
  std::vector<SVirtChannel> channels;
  std::string text;
  bool ok = false;
  try {
    ok = ReadSequenceBlock(block, channels, text);
    if (!ok)
      failure = "Malformed sequence block";
  } catch (const std::exception &e) {
    failure = e.what();
  }
  if (!ok) {
    Channels.clear();
    Traces.clear();
    Marked.clear();
    EndTime = 0;
    errorText.clear();
    return false;
  }
  // A stable sort keeps channels that compare equal in the order they were received.
  std::stable_sort(channels.begin(), channels.end(),
                   [](const SVirtChannel &a, const SVirtChannel &b) { return CompareChannelNames(a, b); });
  Channels = std::move(channels);
  for (SVirtChannel &c : Channels) {
    // Back pointers are set only after the sort, which moves channels between slots. Reordering or
    // reallocating Channels later would leave them pointing at the wrong place.
    for (SChannelEvent &e : c.Events)
      e.Channel = &c;
    // Ascending times are required by FirstAtOrAfter, the end time below and the merge in
    // CheckDelays. Testing first spares a sort when the events already arrive in order.
    if (!std::is_sorted(c.Events.begin(), c.Events.end(),
                        [](const SChannelEvent &a, const SChannelEvent &b) { return a.Time < b.Time; }))
      c.SortEvents();
  }
  // The end of the sequence is its latest event, whatever the delay check does.
  EndTime = 0;
  // Lets the first end time found replace the initial 0, so channels ending at -2 and -1 give -1
  // rather than 0.
  bool any = false;
  for (const SVirtChannel &c : Channels)
    if (!c.Events.empty()) {
      EndTime = any ? std::max(EndTime, c.Events.back().Time) : c.Events.back().Time;
      any = true;
    }
  errorText = text;
  Trace();
  return true;
}

// Walks each channel once, recording the level before every event. A step to the level the channel
// already has sets ceSeqError in its word.
void SSequenceModel::Trace() {
  Traces.assign(Channels.size(), {});
  for (std::size_t i = 0; i < Channels.size(); ++i) {
    const SVirtChannel &c = Channels[i];
    SChannelTrace &tr = Traces[i];
    tr.HighBefore.reserve(c.Events.size() + 1);
    tr.ClashAt.assign(c.Events.size(), 0);
    bool high = c.Polarity();
    for (const SChannelEvent &e : c.Events) {
      tr.HighBefore.push_back(high);
      tr.Word |= static_cast<uint32_t>(e.State);
      // Special events add their bits and a level entry but do not change the level.
      if (static_cast<uint32_t>(e.State) & ceSpecial)
        continue;
      int s = e.StateOf();
      // With polarity set the channel starts high and up and down swap: a first sbUp takes it low,
      // and a second sbUp in a row is the sequence error.
      if (c.Polarity() && (s == sbUp || s == sbDown))
        s = s == sbUp ? sbDown : sbUp;
      if (s == sbUp) {
        if (high)
          tr.Word |= ceSeqError;
        high = true;
      } else if (s == sbDown) {
        if (!high)
          tr.Word |= ceSeqError;
        high = false;
      }
    }
    tr.HighBefore.push_back(high);
  }
}

void SSequenceModel::CheckDelays() {
  Marked.clear();
  for (std::size_t i = 0; i < Traces.size(); ++i) {
    Traces[i].Clash = false;
    Traces[i].ClashAt.assign(Channels[i].Events.size(), 0);
  }
  const long double half = dwell_ / 2;
  // Gaps must exceed half a dwell to count, so with a smaller minimum delay none can qualify. The
  // marks and flags are already cleared by now.
  if (!(MinDelay > half))
    return;
  // Every event in time order: the channels are each in order already, so their runs are
  // merged pairwise rather than sorted.
  struct SStamp {
    long double Time;
    uint32_t Channel, Event;
    bool Special;
  };
  std::vector<SStamp> order, spare;
  std::vector<std::size_t> runs{0}; // run i is order[runs[i] .. runs[i + 1])
  std::size_t total = 0;
  for (const SVirtChannel &c : Channels)
    total += c.Events.size();
  order.reserve(total);
  for (std::size_t i = 0; i < Channels.size(); ++i) {
    const std::vector<SChannelEvent> &events = Channels[i].Events;
    for (std::size_t k = 0; k < events.size(); ++k)
      order.push_back({events[k].Time, static_cast<uint32_t>(i), static_cast<uint32_t>(k),
                       (static_cast<uint32_t>(events[k].State) & ceSpecial) != 0});
    // Channels without events add no run, so the merge never sees an empty one from here.
    if (order.size() > runs.back())
      runs.push_back(order.size());
  }
  if (order.empty())
    return;
  spare.resize(order.size());
  const auto earlier = [](const SStamp &a, const SStamp &b) { return a.Time < b.Time; };
  while (runs.size() > 2) {
    std::vector<std::size_t> merged{0};
    for (std::size_t r = 0; r + 1 < runs.size(); r += 2) {
      // An odd run at the end is merged with an empty range, which copies it into spare; without
      // that copy the swap would lose it. Bounds 0, 4, 6, 9 become 0, 6, 9 and then 0, 9.
      const std::size_t end = r + 2 < runs.size() ? runs[r + 2] : runs[r + 1];
      std::merge(order.begin() + static_cast<std::ptrdiff_t>(runs[r]), order.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                 order.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]), order.begin() + static_cast<std::ptrdiff_t>(end),
                 spare.begin() + static_cast<std::ptrdiff_t>(runs[r]), earlier);
      merged.push_back(end);
    }
    order.swap(spare);
    runs.swap(merged);
  }
  long double d = -1;
  for (std::size_t i = 1; i < order.size(); ++i) {
    const long double t = order[i - 1].Time, u = order[i].Time;
    const long double gap = std::fabs(u - t);
    // Neighbours are compared whatever their channel, and gaps up to half a dwell count as
    // simultaneous. With dwell 10 and minimum 30, times 0, 4, 20 skip the gap of 4 and mark 4 and
    // 20. If 40 follows, 20 is not marked twice, because d remembers it.
    if (gap < MinDelay && gap > half) {
      if (!(std::fabs(t - d) < half))
        Marked.push_back(t);
      d = u;
      Marked.push_back(u);
    }
  }
  // The clash test of Clashes for each event, walking the marked times along with the events.
  const long double window = dwell_ > 0 ? dwell_ : 0;
  // Never moves back: both lists ascend, so one pass covers all events.
  std::size_t j = 0;
  for (const SStamp &r : order) {
    while (j < Marked.size() && Marked[j] < r.Time - window)
      ++j;
    if (j < Marked.size() && Marked[j] <= r.Time + window) {
      // A special event gets its own flag but does not flag the whole channel.
      Traces[r.Channel].ClashAt[r.Event] = 1;
      if (!r.Special)
        Traces[r.Channel].Clash = true;
    }
  }
}

bool SSequenceModel::Clashes(long double t) const {
  const long double window = dwell_ > 0 ? dwell_ : 0;
  auto it = std::lower_bound(Marked.begin(), Marked.end(), t - window);
  return it != Marked.end() && *it <= t + window;
}

// Returns Events.size() when every event is earlier, so callers must check before indexing.
std::size_t SSequenceModel::FirstAtOrAfter(const SVirtChannel &channel, long double t) {
  auto it = std::lower_bound(channel.Events.begin(), channel.Events.end(), t,
                             [](const SChannelEvent &e, long double v) { return e.Time < v; });
  return static_cast<std::size_t>(it - channel.Events.begin());
}

// Width 820 and R 2.5e-9 give a span of 800 x 2.5e-9 / 10 = 2e-7 s; with EndTime 1e-6 and Offset
// 0.5 the view runs from 4e-7 to 6e-7. A span longer than the sequence can put Start below zero,
// and a width under 20 makes the span negative, which DiagramAxis rejects.
SView SSequenceModel::ViewFor(int width) const {
  const long double span = (width - 2 * kMargin) * R / 10;
  SView v;
  v.Start = (EndTime - span) * static_cast<long double>(Offset);
  v.End = v.Start + span;
  return v;
}

STimeAxis SSequenceModel::TimeLineAxis(int width) const {
  STimeAxis a;
  a.Left = kMargin;
  if (EndTime > 0 && width - 2 * kMargin > 0) {
    a.Factor = (width - 2 * kMargin) / EndTime;
    // A tiny end time can push the factor beyond double, in which case the axis stays invalid.
    a.Valid = std::isfinite(static_cast<double>(a.Factor));
  }
  return a;
}

STimeAxis SSequenceModel::DiagramAxis(int width, int labelWidth) const {
  const SView v = ViewFor(width);
  STimeAxis a;
  a.Start = v.Start;
  a.Left = labelWidth + kMargin;
  // The span comes from the full width but is drawn in what the labels leave: at width 820 with
  // 100 for labels, a span meant for 800 pixels is squeezed into 700.
  const int room = width - labelWidth - 2 * kMargin;
  if (v.Span() > 0 && room > 0) {
    a.Factor = room / v.Span();
    a.Valid = std::isfinite(static_cast<double>(a.Factor));
  }
  return a;
}

} // namespace seqview
