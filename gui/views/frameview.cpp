// The data view frame's data side: source slots, the trace list, loading local slices,
// subscriptions and their cancellation, data updates, dimensions and slices.
#include "gui/views/frameview.h"

#include "components/TrackBar.h"
#include "core/DataBlock.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "core/PlotTraceStream.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "experiment/Variable.h"
#include "gui/shell/GUIClient.h"
#include "streams/DataStream.h"
#include "streams/DataTransfer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string_view>

namespace {

// One counter for every frame of the program: an update answers exactly one trace's life.
std::atomic<int32_t> sequenceCounter{0};

// Array traces fall to the default and get no letter, so stream 2 is named "Title (2)" as an array
// but "Title (B2)" as a scan.
const char *KindLetter(int32_t kind) {
  switch (kind) {
  case TFrameView::bkVisual:
    return "V";
  case TFrameView::bkScan:
    return "B";
  case TFrameView::bkContinuous:
    return "L";
  default:
    return "";
  }
}

// The axis slot of dimension d, or 4 (no axis) for a dimension the stream does not use.
uint32_t AxisCode(const SDataStream &s, int d) {
  // The returned 4 is one past the last axis slot, so callers must test for a code above 3 before
  // using it as an index into positions.
  if (d < 0 || d >= 4 || uint32_t(d) >= s.UsedRank())
    return 4;
  return s.dimAxis[size_t(d)];
}

int Rank(const SDataStream &s) { return static_cast<int>(s.UsedRank()); }

// A growing trace (kind 8) takes room for at least twice what it holds, so that a long run
// appends without copying all its points at every update. The announced point count is read
// from the stream's head (zero, flags, count); a stream the reader will refuse changes nothing.
void ReserveForAppend(SPlotTraceWithAllocate &t, std::string_view stream) {
  if (stream.size() < kPlotTraceHeaderSize)
    return;
  int64_t n = 0;
  std::memcpy(&n, stream.data() + 8, 8);
  // The sum is made in 64 bits so that it cannot wrap. With count 1000, capacity 1000 and 10 new
  // points, want is 1010 and the trace grows to 2000.
  const uint64_t want = uint64_t(t.count) + uint64_t(std::max<int64_t>(n, 0));
  // A count larger than the number of bytes in the stream cannot be genuine, so it must not lead
  // to an allocation of that size.
  if (n <= 0 || want > UINT32_MAX || want <= t.capacity || uint64_t(n) > stream.size())
    return;
  const uint64_t grown = std::min<uint64_t>(UINT32_MAX, std::max<uint64_t>(want, 2ull * t.capacity));
  // The held count is saved and written back after the reallocation, because the append continues
  // behind the points counted here.
  const uint32_t count = t.count;
  if (t.Reallocate(uint32_t(grown)))
    t.count = count;
}

} // namespace

// Numbers are unique across all frames until the 32-bit counter wraps; the atomic increment keeps
// them so even when frames draw numbers from different threads.
int32_t TFrameView::NextSequenceNumber() { return sequenceCounter.fetch_add(1); }

// A negative requestBase makes a frame that owns no request ids: OwnsRequest refuses everything
// and LoadTrace does not subscribe.
TFrameView::TFrameView(TComponent *owner, int32_t requestBase) : TFrame(owner), base_(requestBase) {
  SetName("FrameView" + std::to_string(static_cast<long>(std::time(nullptr))));
  BuildControls();
  SetScaleMode(0);
  SetTraceSource("", nullptr, 0, false);
  SetScaleMode(0);
  plot_->DrawAll(true);
}

// The datasets go first because they refer to the traces' data. RemoveViewTrace still sends a
// cancellation for each subscribed trace, so Sender or GUIClient must be usable while a frame is
// destroyed.
TFrameView::~TFrameView() {
  SPlotLock lock(*plot_);
  plot_->DeleteAllDataset();
  while (!traces_.empty())
    RemoveViewTrace(0);
  plot_->DeleteAllMarkers();
}

bool TFrameView::OwnsRequest(int32_t requestId) const {
  return base_ >= 0 && requestId >= base_ && requestId < base_ + kIdsPerView;
}

// Takes ownership of the message: it passes to the sender or the client, and is deleted here when
// there is neither.
void SendFrameMessage(const SFrameSender &sender, STCPIPSerialBlock *message) {
  if (sender)
    sender(message);
  else if (GUIClient)
    GUIClient->Send(message);
  else
    delete message;
}

// The message must be fully packed before this call, and the caller must not touch it afterwards.
void TFrameView::Send(STCPIPSerialBlock *message) {
  message->Finalize();
  SendFrameMessage(Sender, message);
}

void TFrameView::Warn(const std::string &text) {
  if (Logger)
    Logger(text);
  else if (GUIClient)
    GUIClient->Post("Corvane", mlWarning, "%s", text.c_str());
}

// ---- sources ----

void TFrameView::SetTraceSource(const std::string &name, SStreamList *source, int slot, bool live) {
  if (slot < 0)
    return;
  {
    SPlotLock lock(*plot_);
    // Missing lower slots are filled with default descriptors, so setting slot 2 of an empty frame
    // also creates slots 0 and 1.
    while (int(slots_.size()) <= slot)
      slots_.emplace_back();
    STraceDescriptor &d = slots_[size_t(slot)];
    d.Source = source;
    d.Live = live;
    d.Name = name;
  }
  // The order matters. The axis state is read before ComputeDimensions rebuilds the axis controls;
  // RedrawTraces needs the selection computed there; SetAxes needs the new traces, restores the
  // state within the new limits and finally loads the data.
  const auto state = GetAxisState();
  ComputeDimensions();
  RedrawTraces();
  SetAxes(state[0], state[1], state[2], state[3]);
}

// Erasing closes the gap, so slots behind a removed one move down and slot numbers held by a
// caller may no longer match.
void TFrameView::RemoveSource(const SStreamList *source) {
  slots_.erase(std::remove_if(slots_.begin(), slots_.end(), [&](const STraceDescriptor &d) { return d.Source == source; }),
               slots_.end());
  if (liveSource_ == source)
    liveSource_ = nullptr;
  // The traces still point into the source: drop them before anything reads a stream.
  {
    SPlotLock lock(*plot_);
    plot_->DeleteAllDataset();
    while (!traces_.empty())
      RemoveViewTrace(0);
  }
  const auto state = GetAxisState();
  ComputeDimensions();
  RedrawTraces();
  SetAxes(state[0], state[1], state[2], state[3]);
}

// Searches the slots, not the plotted traces, and returns the first matching slot index or -1.
int TFrameView::FindTrace(const SStreamList *source) const {
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].Source == source)
      return int(i);
  return -1;
}

void TFrameView::ClearData() {
  // The ids are collected first so that one message cancels them all, sent after the plot lock is
  // released and the frame is already empty.
  std::vector<int32_t> subscribed;
  {
    SPlotLock lock(*plot_);
    plot_->DeleteAllDataset();
    for (const auto &t : traces_)
      if (t->Subscribed)
        subscribed.push_back(t->RequestId);
    traces_.clear();
    slots_.clear();
    liveSource_ = nullptr;
  }
  const auto state = GetAxisState();
  ComputeDimensions();
  SetAxes(state[0], state[1], state[2], state[3]);
  Cancel(subscribed);
}

void TFrameView::SetViewMode(int32_t mode, SStreamList *liveSource) {
  // A call with the current mode changes nothing, not even the live source.
  if (mode == viewMode_)
    return;
  viewMode_ = mode;
  liveSource_ = liveSource;
  ApplyViewModeLook();
  // Live flags are recomputed for every slot from the new live source; with a null source no slot
  // stays live.
  for (STraceDescriptor &d : slots_)
    d.Live = d.Source != nullptr && d.Source == liveSource;
  RedrawTraces();
  UpdateView();
}

void TFrameView::SetBufferSelection(int32_t bits) {
  // Zero keeps the present selection and just refreshes the buttons and traces.
  if (bits != 0)
    bufferSelection_ = bits;
  // At least one known buffer kind must stay set, otherwise a live slot would produce no traces in
  // run mode.
  if (!(bufferSelection_ & (bkVisual | bkScan | bkContinuous | bkArray)))
    bufferSelection_ |= bkArray;
  SetBufferButtons();
  RedrawTraces();
  UpdateView();
}

void TFrameView::ToggleStream(int i) {
  if (i < 0)
    return;
  if (size_t(i) >= selection_.size())
    selection_.resize(size_t(i) + 1, false);
  if (size_t(i) >= remembered_.size())
    remembered_.resize(size_t(i) + 1, false);
  selection_[size_t(i)] = !selection_[size_t(i)];
  // selection_ is cut to the streams at hand by ComputeDimensions, while remembered_ keeps the
  // choice. A stream switched on here comes back on after a source with fewer streams has been
  // shown.
  remembered_[size_t(i)] = selection_[size_t(i)];
  if (i < 8 && ToolButtonDSet[i])
    ToolButtonDSet[i]->SetDown(selection_[size_t(i)]);
  RedrawTraces();
  UpdateView();
}

// ---- traces ----

void TFrameView::RemoveViewTrace(size_t index) {
  if (index >= traces_.size())
    return;
  // The cancellation needs the request id, so it is sent before the trace is erased.
  if (traces_[index]->Subscribed)
    Cancel({traces_[index]->RequestId});
  traces_.erase(traces_.begin() + std::ptrdiff_t(index));
}

// Uses the same message type as Subscribe; an item 7 per id marks a cancellation, where a
// subscription carries item 6 with the id and item 9 with the request.
void TFrameView::Cancel(const std::vector<int32_t> &ids) {
  if (ids.empty())
    return;
  auto *m = new STCPIPSerialBlock(tcpDataUpdateRequest);
  std::vector<SSerialBlock> items;
  for (int32_t id : ids)
    items.emplace_back(7, id);
  m->Pack(items);
  Send(m);
}

void TFrameView::Subscribe(SViewTrace &trace, const SDataTransferRequest &request) {
  auto *m = new STCPIPSerialBlock(tcpDataUpdateRequest);
  SSerialBlock body(9);
  request.WriteToBlock(body);
  std::vector<SSerialBlock> items;
  items.emplace_back(6, trace.RequestId);
  items.push_back(std::move(body));
  m->Pack(items);
  trace.Subscribed = true;
  Send(m);
}

// The counter n runs on across slots and kinds within one redraw. It is both the trace's index in
// traces_ and its offset from base_, and LoadTrace relies on that index for the plot's datasets.
void TFrameView::AddTraces(const STraceDescriptor &slot, int32_t kind, int &n) {
  for (size_t i = 0; i < selection_.size(); ++i) {
    if (!selection_[i])
      continue;
    if (n >= kMaxTraces) {
      // The flag is reset by RedrawTraces, so the warning appears at most once per redraw, however
      // many slots overflow.
      if (!overflowLogged_)
        Warn("The view shows at most " + std::to_string(kMaxTraces) + " traces; the further traces of \"" +
             slot.Name + "\" are not shown.");
      overflowLogged_ = true;
      return;
    }
    auto t = std::make_unique<SViewTrace>();
    t->Slot = slot;
    t->Slot.Kind = kind;
    // Request ids are reused after each redraw, so the id alone cannot tell an old trace from its
    // successor. The fresh sequence number lets ProcessDataBlock reject a late answer meant for
    // the old one.
    t->Slot.Sequence = NextSequenceNumber();
    t->RequestId = base_ + n;
    t->StreamIndex = int32_t(i);
    t->name = slot.Name + " (" + KindLetter(kind) + std::to_string(i + 1) + ")";
    // The cast limits the copy to the style part of the trace. Styles repeat every four traces: n
    // = 5 takes style 1.
    static_cast<SPlot1DTrace &>(*t) = options_.TraceStyles[n % 4];
    t->autoRange = 2;
    t->visible = true;
    traces_.push_back(std::move(t));
    ++n;
  }
}

// Rebuilds the trace list without loading data; callers must follow with SetAxes or UpdateView.
// Old subscriptions are cancelled here as their traces are removed.
void TFrameView::RedrawTraces() {
  SPlotLock lock(*plot_);
  plot_->DeleteAllDataset();
  while (!traces_.empty())
    RemoveViewTrace(0);
  plot_->RescaleOnFirstDataset();
  overflowLogged_ = false;
  int n = 0;
  for (const STraceDescriptor &slot : slots_) {
    if (viewMode_ != vmBrowse && slot.Live) {
      if (viewMode_ == vmRun) {
        // Traces are grouped by kind, then by stream. With array and scan chosen and streams 1 and
        // 2 selected, the order is array 1, array 2, scan 1, scan 2.
        for (int32_t kind : {bkArray, bkScan, bkContinuous, bkVisual})
          if (bufferSelection_ & kind)
            AddTraces(slot, kind, n);
      } else if (viewMode_ == vmTune) {
        AddTraces(slot, bkVisual, n);
      }
    } else {
      AddTraces(slot, bkArray, n);
    }
  }
}

// An index past the end gives null here, whereas LoadTrace falls back to the last stream.
const SDataStream *TFrameView::StreamOf(const SViewTrace &t) const {
  const SStreamList *src = t.Slot.Source;
  if (!src || src->empty() || t.StreamIndex < 0 || size_t(t.StreamIndex) >= src->size())
    return nullptr;
  return (*src)[size_t(t.StreamIndex)].get();
}

const SDataStream *TFrameView::FirstTraceStream() const {
  return traces_.empty() ? nullptr : StreamOf(*traces_[0]);
}

// Local slots are copied at once; live slots send a subscription and are filled later by
// ProcessDataBlock. False means that the X dimension has no valid axis and stops the whole
// rebuild; a trace that merely has nothing to show returns true.
bool TFrameView::LoadTrace(size_t k, bool &drawn) {
  SViewTrace &t = *traces_[k];
  t.HasData = false;
  SDataTransferRequest request;
  const SStreamList *src = t.Slot.Source;
  if (!src || src->empty()) {
    plot_->DeleteDataset(unsigned(k));
    return true;
  }
  const size_t s = std::min(size_t(std::max(t.StreamIndex, 0)), src->size() - 1);
  const SDataStream *stream = (*src)[s].get();
  if (!stream) {
    plot_->DeleteDataset(unsigned(k));
    return true;
  }
  const int x = order_[0];
  request.Axis = x;
  if (AxisCode(*stream, x) > 3 && x < Rank(*stream)) {
    plot_->DeleteAllDataset();
    return false;
  }
  // Positions are stored by axis code, not by dimension. With X on dimension 1 of a
  // three-dimensional stream, order_ is {1, 0, 2, 3}: dimension 0 takes its position from track
  // bar 0 and dimension 2 from track bar 1.
  for (int j = 1; j < Rank(*stream) && j < 4; ++j) {
    const uint32_t c = AxisCode(*stream, order_[size_t(j)]);
    if (c > 3) {
      plot_->DeleteDataset(unsigned(k));
      return true;
    }
    request.Position[c] = GetSlicePosition(j - 1);
  }
  // The X dimension's own slot carries no position.
  if (x < Rank(*stream)) {
    const uint32_t cx = AxisCode(*stream, x);
    if (cx < 4)
      request.Position[cx] = 0;
  }
  if (t.Slot.Live) {
    // An id outside the frame's range would fail OwnsRequest, so no subscription is made for it.
    if (t.RequestId >= base_ + kIdsPerView || base_ < 0)
      return true;
    request.RequestId = t.RequestId;
    // ProcessDataBlock compares the UserWord of an incoming block with this sequence number.
    request.UserWord = t.Slot.Sequence;
    request.Kind = t.Slot.Kind;
    request.Index = int32_t(s);
    for (int d = 0; d < 4; ++d)
      request.SliceOptions[d] = d < Rank(*stream) ? sliceMode_ : 0;
    Subscribe(t, request);
    return true;
  }
  // A stream that lacks the chosen X dimension counts as a single point.
  const uint32_t n = x < Rank(*stream) ? stream->PointsAlong(x) : 1;
  if (n == 0)
    return true;
  SVariable *v = stream->GetBindingObject(x);
  if (!v) {
    plot_->DeleteDataset(unsigned(k));
    return true;
  }
  if (!t.Allocate(n)) {
    plot_->DeleteDataset(unsigned(k));
    return true;
  }
  SAxisIndexes idx{};
  for (int d = 0; d < 4; ++d)
    idx[size_t(d)] = request.Position[d];
  stream->CopyArray1D(SDataStream::kKindSum, t.y, n, x, idx, true, 0);
  const std::vector<double> values = v->GetValues();
  double lo = 0, hi = 0;
  // Points beyond the axis values use their index as x. The limits are searched rather than taken
  // from the ends, so a descending or unordered axis also gets a correct box.
  for (uint32_t i = 0; i < n; ++i) {
    t.x[i] = i < values.size() ? values[i] : double(i);
    if (i == 0 || t.x[i] < lo)
      lo = t.x[i];
    if (i == 0 || t.x[i] > hi)
      hi = t.x[i];
  }
  t.autoRange = 2;
  t.xUnit = v->GetUnits();
  t.yUnit = stream->unit;
  t.count = n;
  t.dataBox.xFrom = lo;
  t.dataBox.xTo = hi;
  if (scaleMode_ != 0)
    t.screenBox = plot_->GetScreenBoundBox(int(k));
  t.HasData = true;
  plot_->SetData(t, int(k));
  drawn = true;
  return true;
}

void TFrameView::RebuildTraces(bool redrawAll) {
  UpdateDimensionInfo();
  {
    SPlotLock lock(*plot_);
    bool drawn = false;
    // LoadTrace expects the plot lock to be held; the drawing follows after the lock is released.
    for (size_t k = 0; k < traces_.size(); ++k)
      if (!LoadTrace(k, drawn))
        return; // an axis code above 3 on X: nothing is drawn
  }
  plot_->DrawAll(redrawAll);
}

// A block is used when its request id matches a trace, its UserWord matches that trace's sequence,
// its offset lies within the payload and the stream can be read. Otherwise it is counted in
// dropped_; the result is true either way.
bool TFrameView::ProcessDataBlock(const SDataTransferRequest &header, const std::string &payload,
                                  std::size_t dataOffset) {
  SPlotLock lock(*plot_);
  SViewTrace *t = nullptr;
  size_t k = 0;
  for (; k < traces_.size(); ++k)
    if (traces_[k]->RequestId == header.RequestId) {
      t = traces_[k].get();
      break;
    }
  bool marker = false;
  if (t && t->Slot.Sequence == header.UserWord && dataOffset <= payload.size()) {
    std::string_view stream(payload);
    stream.remove_prefix(dataOffset);
    SCompressionParameters params;
    // Continuous traces grow by each block; the other kinds are replaced by it.
    const bool append = t->Slot.Kind == bkContinuous;
    if (append)
      ReserveForAppend(*t, stream);
    const bool read = ReadPlotTrace(stream, *t, params, append);
    // Reserving or reading may have moved the trace's arrays, so the plot is repointed before the
    // result is checked, even after a failed read.
    RepointDataset(*plot_, int(k), *t);
    if (read) {
      t->HasData = true;
      t->xUnit = params.FirstText;
      t->yUnit = params.SecondText;
      t->autoRange = params.Scaled ? 0 : 2;
      // Without an x array the index serves as x: 500 points span 0 to 499. An empty trace keeps
      // its previous x range.
      if (t->count > 0) {
        t->dataBox.xFrom = t->x ? t->x[0] : 0;
        t->dataBox.xTo = t->x ? t->x[t->count - 1] : double(t->count - 1);
      }
      t->dataBox.yFrom = params.Minimum;
      t->dataBox.yTo = params.Maximum;
      if (scaleMode_ != 0)
        t->screenBox = plot_->GetScreenBoundBox(int(k));
      plot_->SetData(*t, int(k));
      if (options_.ShowMarker && (params.Format & ptfExtraValue) && std::isfinite(params.ExtraValue)) {
        SMarkerDescriptor m;
        // The step is at least 1 to avoid dividing by zero. An extra value of 17.9 with step 4
        // gives 17 / 4 = 4.25, so the marker sits at index 4.
        const double step = double(std::max<int64_t>(params.Step, 1));
        m.x = std::trunc(std::trunc(params.ExtraValue) / step);
        m.byIndex = 1;
        m.orientation = 2;
        m.shown = true;
        m.color = options_.ProgressMarkerColor;
        plot_->SetMarker(m, 0, true);
        marker = true;
      }
    } else {
      t = nullptr;
    }
  } else {
    t = nullptr;
  }
  if (!t)
    ++dropped_;
  // The marker lasts only as long as blocks bring a progress value; any block without one removes
  // it.
  if (!marker)
    plot_->DeleteMarker(0);
  return true;
}

// ---- dimensions and slices ----

void TFrameView::ComputeDimensions() {
  maxStreams_ = 0;
  dimCount_ = 0;
  dimSize_ = {1, 1, 1, 1};
  for (const STraceDescriptor &d : slots_)
    if (d.Source)
      maxStreams_ = std::max(maxStreams_, int(d.Source->size()));
  // Rebuilt from remembered_, which grows but is never shortened here, so choices for streams now
  // absent are kept.
  selection_.assign(size_t(maxStreams_), false);
  if (remembered_.size() < selection_.size())
    remembered_.resize(selection_.size(), false);
  for (size_t i = 0; i < selection_.size(); ++i)
    selection_[i] = remembered_[i];
  if (maxStreams_ != 0)
    for (const STraceDescriptor &d : slots_) {
      if (!d.Source)
        continue;
      for (size_t i = 0; i < selection_.size() && i < d.Source->size(); ++i) {
        const SDataStream *s = (*d.Source)[i].get();
        if (!selection_[i] || !s)
          continue;
        // Only selected streams count, and each dimension takes the largest size found: 100 x 20
        // and 50 x 30 together give 100 x 30.
        dimCount_ = std::max(dimCount_, Rank(*s));
        for (int k = 0; k < Rank(*s); ++k)
          dimSize_[size_t(k)] = std::max(dimSize_[size_t(k)], int(s->dims[size_t(k)]));
      }
    }
  RebuildAxisControls();
  if (dimCount_ > 0)
    xChoice_ = std::clamp(xChoice_, 0, dimCount_ - 1);
}

std::array<int, 4> TFrameView::GetAxisState() const {
  return {xChoice_, GetSlicePosition(0), GetSlicePosition(1), GetSlicePosition(2)};
}

int TFrameView::GetSlicePosition(int i) const {
  if (i < 0 || i > 2 || !TrackBars[i])
    return 0;
  // The bars run upside down: with Max 19, value 19 is slice 0 and value 0 is slice 19. Every
  // write to a bar must use the same inversion.
  return TrackBars[i]->Max() - TrackBars[i]->Value();
}

void TFrameView::SetAxes(int xChoice, int p0, int p1, int p2) {
  const int x = dimCount_ > 0 ? std::clamp(xChoice, 0, dimCount_ - 1) : 0;
  // With no dimensions the requested choice is kept unclamped, so it survives a period without
  // data.
  xChoice_ = dimCount_ > 0 ? x : xChoice;
  // X comes first and the rest follow in ascending order: X = 2 gives {2, 0, 1, 3}. Track bar i
  // then belongs to order_[i + 1].
  order_[0] = x;
  for (int d = 0, j = 1; d < 4; ++d)
    if (d != x)
      order_[size_t(j++)] = d;
  const SDataStream *st = FirstTraceStream();
  if (maxStreams_ != 0 && dimCount_ > 1 && st) {
    const int k = std::max(1, Rank(*st));
    for (int i = 0; i < 3; ++i) {
      int32_t code = 0;
      if (i + 1 < dimCount_ && i + 1 < k)
        if (SVariable *v = st->GetBindingObject(order_[size_t(i + 1)]))
          code = v->GetAxisType();
      if (i + 1 < dimCount_ && code == 0)
        code = -1; // a dimension without a binding: shown, named by its number
      SetSliceAxisImage(i, code);
    }
    for (int i = 0; i < 3; ++i)
      TrackBars[i]->SetEnabled(false);
    // The bars count as unbound while their limits and positions change; RestoreSlicePositions
    // binds them again once they are consistent.
    UnbindTrackBars();
    for (int i = 1; i < dimCount_; ++i)
      TrackBars[i - 1]->SetMax(std::max(0, dimSize_[size_t(order_[size_t(i)])] - 1));
    if (SVariable *v = st->GetBindingObject(x)) {
      plot_->LabelX = v->GetName();
      btnVisualAxis->SetImageIndex(AxisImageIndex(v->GetAxisType()));
    } else {
      plot_->LabelX = std::to_string(x + 1);
    }
  }
  RestoreSlicePositions(p0, p1, p2);
}

void TFrameView::RestoreSlicePositions(int p0, int p1, int p2) {
  if (maxStreams_ != 0 && dimCount_ > 1) {
    const int p[3] = {p0, p1, p2};
    for (int i = 0; i + 1 < dimCount_ && i < 3; ++i) {
      STrackBar *b = TrackBars[i];
      // Max must already be set for the new dimensions, since the saved position is clamped to it
      // before being inverted.
      b->SetPos(b->Max() - std::clamp(p[i], 0, b->Max()));
      b->SetEnabled(true);
    }
    BindTrackBars();
  }
  // Runs even when there are no slices to restore, because SetAxes depends on it to load and draw
  // the traces.
  RebuildTraces(true);
}

void TFrameView::SelectLongestDimension() {
  int best = 0;
  // The strict comparison lets the lowest dimension win a tie. A change of axis resets all slice
  // positions to 0.
  for (int d = 1; d < 4; ++d)
    if (dimSize_[size_t(d)] > dimSize_[size_t(best)])
      best = d;
  if (best != order_[0] || xChoice_ != best)
    SetAxes(best, 0, 0, 0);
}

void TFrameView::SyncWithExperiment(const SAxisIndexes &indices) {
  if (!follow_ || viewMode_ != vmRun)
    return;
  // The first trace that has data and a local source decides the positions; later ones are not
  // consulted. A live trace qualifies once its first block has been read.
  for (const auto &t : traces_) {
    if (!t->HasData || !t->Slot.Source || t->Slot.Source->empty())
      continue;
    const SStreamList &src = *t->Slot.Source;
    const SDataStream *stream = src[std::min(size_t(std::max(t->StreamIndex, 0)), src.size() - 1)].get();
    if (!stream)
      return;
    bool moved = false;
    for (int i = 1; i < Rank(*stream) && i < 4; ++i) {
      const uint32_t c = AxisCode(*stream, order_[size_t(i)]);
      if (c > 3)
        break;
      if (indices[c] != GetSlicePosition(i - 1)) {
        STrackBar *b = TrackBars[i - 1];
        b->SetPos(b->Max() - indices[c]);
        moved = true;
      }
    }
    if (moved && trackBarsBound_)
      UpdateView();
    return;
  }
}

void TFrameView::UnbindTrackBars() { trackBarsBound_ = false; }
void TFrameView::BindTrackBars() { trackBarsBound_ = true; }

// ---- the main window's view-port operations ----

void TFrameView::SetTraceSource(SExperiment *experiment, int32_t slot, bool editor) {
  if (!experiment) {
    // A null experiment empties the slot but keeps it, so the other slots retain their numbers.
    SetTraceSource("", nullptr, slot, false);
    return;
  }
  // The slot stores a pointer to the experiment's own stream list, so RemoveExperiment must be
  // called before the experiment is destroyed.
  SetTraceSource(experiment->GetTitle(), &experiment->GetStreams(), slot, editor);
}

bool TFrameView::ShowsExperiment(const SExperiment *experiment) const {
  // The cast is there only to reach the stream list, whose address is compared and not modified.
  return experiment && FindTrace(&const_cast<SExperiment *>(experiment)->GetStreams()) >= 0;
}

void TFrameView::RemoveExperiment(const SExperiment *experiment) {
  if (experiment)
    RemoveSource(&const_cast<SExperiment *>(experiment)->GetStreams());
}

void TFrameView::SetViewMode(int32_t mode, SExperiment *experiment) {
  SetViewMode(mode, experiment ? &experiment->GetStreams() : nullptr);
}

SFloatRect TFrameView::GetScreenBoundBox() const { return plot_->GetPrimaryBoundBox(); }

void TFrameView::SetScreenBoundBox(const SFloatRect &box) {
  SPlotLock lock(*plot_);
  plot_->SetScreenBoundBox(box);
}

void TFrameView::SyncWithExperiment(SExperiment &experiment) {
  SAxisIndexes indices{};
  // The order must match the axis codes used to index the result: signal, X, Y, Z. A transient
  // axis stands in for a missing signal axis, and any other missing axis gives position 0.
  const int32_t types[4] = {atSignal, atX, atY, atZ};
  for (int i = 0; i < 4; ++i) {
    SAxis *a = experiment.sweepAxes.FindAxis(types[i], false);
    if (!a && i == 0)
      a = experiment.sweepAxes.FindAxis(atTransient, false);
    indices[size_t(i)] = a ? a->position : 0;
  }
  SyncWithExperiment(indices);
}
