// The pulse sequence display's model, free of the GUI toolkit: the channels of the last received
// sequence, the minimum-delay check and its marked times, the zoom and offset of the view, and
// the mapping of times to pixels the diagram and the time line draw with. The display guards it
// with its own lock.
#pragma once
#include "ppl/VirtChannel.h"

#include <cstdint>
#include <string>
#include <vector>

class SSerialBlock;

namespace seqview {

// The zoom unit where the dwell time gives none.
inline constexpr long double kFallbackDwell = 2.5e-9L;
// Left and right margins of both paint boxes.
inline constexpr int kMargin = 10;

// What a channel's events come to, over all of them: the level before each event (after the
// polarity mirror), the OR of the state words with the double-edge sequence errors, and whether
// one of its events clashes with a marked time.
struct SChannelTrace {
  std::vector<uint8_t> HighBefore; // one per event, plus the level after the last
  std::vector<uint8_t> ClashAt;    // one per event: a marked time lies within one dwell
  uint32_t Word = 0;
  bool Clash = false;
};

// The visible window of times.
struct SView {
  long double Start = 0;
  long double End = 0;
  long double Span() const { return End - Start; }
};

// Times to pixels: x(t) = trunc(Left + (t - Start) x Factor), clamped. Valid only when the
// window has a span and the box has room; nothing divides otherwise.
struct STimeAxis {
  long double Start = 0;
  long double Factor = 0;
  int Left = 0;
  bool Valid = false;
  int X(long double t) const;
  // The time at pixel x (the inverse, for the walk's bounds).
  long double TimeAt(double x) const;
};

class SSequenceModel {
public:
  explicit SSequenceModel(long double dwellTime);

  // Replaces the channels from a sequence block and sorts them into display order; on failure
  // the display is left empty and `failure` says why. `errorText` gets the block's error text.
  bool Receive(SSerialBlock &block, std::string &errorText, std::string &failure);
  // Marks edges of different channels closer than the minimum delay; sets the clash flags of
  // every event and channel.
  void CheckDelays();

  // The zoom from the resolution scroll bar: position x the dwell time (2.5 ns without one).
  void SetResolution(int position);
  // The offset from its scroll bar (0 .. 19999 of the range).
  void SetOffsetPosition(int position) { Offset = position / 19999.0; }
  // The window over a box `width` pixels wide: span (width - 20) x r / 10, placed by the offset
  // over the sequence.
  SView ViewFor(int width) const;
  // The overview time line's mapping: the whole sequence over the box less its margins.
  STimeAxis TimeLineAxis(int width) const;
  // The diagram's mapping for a label column `labelWidth` wide.
  STimeAxis DiagramAxis(int width, int labelWidth) const;
  // True when a marked time lies within one dwell time of t (binary search).
  bool Clashes(long double t) const;
  // The first event of `channel` at or after t.
  static std::size_t FirstAtOrAfter(const SVirtChannel &channel, long double t);

  long double Dwell() const { return dwell_; }
  long double ZoomUnit() const { return dwell_ > 0 ? dwell_ : kFallbackDwell; }

  std::vector<SVirtChannel> Channels;
  std::vector<SChannelTrace> Traces; // one per channel
  std::vector<long double> Marked;   // ascending
  long double EndTime = 0;
  long double MinDelay = 0;
  long double R = 0; // zoom, seconds per tenth of a pixel
  double Offset = 0;

private:
  void Trace();
  long double dwell_;
};

} // namespace seqview
