#include "gui/editing/SequenceView.h"

#include "components/PlotTransform.h"
#include "core/SerialBlock.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace seqview {

int STimeAxis::X(long double t) const {
  return TruncPixel(static_cast<double>(Left + (t - Start) * Factor));
}

long double STimeAxis::TimeAt(double x) const {
  return Factor > 0 ? Start + (x - Left) / Factor : Start;
}

SSequenceModel::SSequenceModel(long double dwellTime) : dwell_(dwellTime) {
  MinDelay = dwellTime;
  SetResolution(1);
}

void SSequenceModel::SetResolution(int position) { R = position * ZoomUnit(); }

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
  std::stable_sort(channels.begin(), channels.end(),
                   [](const SVirtChannel &a, const SVirtChannel &b) { return CompareChannelNames(a, b); });
  Channels = std::move(channels);
  for (SVirtChannel &c : Channels) {
    for (SChannelEvent &e : c.Events)
      e.Channel = &c;
    if (!std::is_sorted(c.Events.begin(), c.Events.end(),
                        [](const SChannelEvent &a, const SChannelEvent &b) { return a.Time < b.Time; }))
      c.SortEvents();
  }
  // The end of the sequence is its latest event, whatever the delay check does.
  EndTime = 0;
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

void SSequenceModel::Trace() {
  Traces.assign(Channels.size(), {});
  for (std::size_t i = 0; i < Channels.size(); ++i) {
    const SVirtChannel &c = Channels[i];
    SChannelTrace &tr = Traces[i];
    tr.HighBefore.reserve(c.Events.size() + 1);
    bool high = c.Polarity();
    for (const SChannelEvent &e : c.Events) {
      tr.HighBefore.push_back(high);
      tr.Word |= static_cast<uint32_t>(e.State);
      if (static_cast<uint32_t>(e.State) & ceSpecial)
        continue;
      int s = e.StateOf();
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
  for (SChannelTrace &t : Traces)
    t.Clash = false;
  const long double half = dwell_ / 2;
  if (!(MinDelay > half))
    return;
  std::vector<long double> times;
  for (const SVirtChannel &c : Channels)
    for (const SChannelEvent &e : c.Events)
      times.push_back(e.Time);
  if (times.empty())
    return;
  std::sort(times.begin(), times.end());
  long double d = -1;
  for (std::size_t i = 1; i < times.size(); ++i) {
    const long double t = times[i - 1], u = times[i];
    const long double gap = std::fabs(u - t);
    if (gap < MinDelay && gap > half) {
      if (!(std::fabs(t - d) < half))
        Marked.push_back(t);
      d = u;
      Marked.push_back(u);
    }
  }
  for (std::size_t i = 0; i < Channels.size(); ++i)
    for (const SChannelEvent &e : Channels[i].Events)
      if (!(static_cast<uint32_t>(e.State) & ceSpecial) && Clashes(e.Time)) {
        Traces[i].Clash = true;
        break;
      }
}

bool SSequenceModel::Clashes(long double t) const {
  const long double window = dwell_ > 0 ? dwell_ : 0;
  auto it = std::lower_bound(Marked.begin(), Marked.end(), t - window);
  return it != Marked.end() && *it <= t + window;
}

std::size_t SSequenceModel::FirstAtOrAfter(const SVirtChannel &channel, long double t) {
  auto it = std::lower_bound(channel.Events.begin(), channel.Events.end(), t,
                             [](const SChannelEvent &e, long double v) { return e.Time < v; });
  return static_cast<std::size_t>(it - channel.Events.begin());
}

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
    a.Valid = std::isfinite(static_cast<double>(a.Factor));
  }
  return a;
}

STimeAxis SSequenceModel::DiagramAxis(int width, int labelWidth) const {
  const SView v = ViewFor(width);
  STimeAxis a;
  a.Start = v.Start;
  a.Left = labelWidth + kMargin;
  const int room = width - labelWidth - 2 * kMargin;
  if (v.Span() > 0 && room > 0) {
    a.Factor = room / v.Span();
    a.Valid = std::isfinite(static_cast<double>(a.Factor));
  }
  return a;
}

} // namespace seqview
