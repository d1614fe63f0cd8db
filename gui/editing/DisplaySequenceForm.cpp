/*
 * Shows the channel sequences of one model twice: as a timing diagram with a row per channel, and
 * as a time line that brackets the part the diagram shows. ReceiveSequence feeds the model,
 * repeats the delay check and invalidates both paint boxes; the controls change the model's view
 * or delay limit and invalidate the pictures that depend on it. The sequences are drawn only in
 * the paint handlers, which hold lock_ for the whole paint, as receiving and checking do while
 * they work on the channels.
 */
#include "gui/editing/DisplaySequenceForm.h"

#include "components/ControlSetup.h"
#include "components/PlotTransform.h"
#include "core/AxisStep.h"
#include "core/DataBlock.h"
#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "core/ValueWithUnit.h"
#include "net/CommunicationInterface.h"

#include <QComboBox>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

using namespace seqview;

namespace {

// TColor keeps blue in the high byte, then green, then red, so 0x00FFFF is blue 0, green 255 and
// red 255: yellow.
constexpr TColor kYellow = 0x00FFFF, kFuchsia = 0xFF00FF, kAqua = 0xFFFF00, kTeal = 0x808000;

int ReceiveCounter = 0; // shared by every display; GUI thread only

void LogError(SCommunicationInterface *client, const char *format, const std::string &what) {
  // Through the GUI client when it is the program's mailbox, else the process log.
  SMailBox *box = dynamic_cast<SMailBox *>(client);
  // The cast also yields null for a null client, so a display without one still logs through the
  // process mailbox. With neither at hand the text is dropped.
  if (!box)
    box = GetMailBox();
  if (box)
    box->Post("SequenceForm", 4, format, what.c_str());
}

// The pixels per pixel of what the canvas paints on.
double DeviceRatio(TCanvas &c) {
  // Falls back to 1 when the canvas has no painter or the painter has no device.
  QPainter *p = c.Painter();
  return p && p->device() ? p->device()->devicePixelRatio() : 1;
}

} // namespace

TFormDisplaySequence::TFormDisplaySequence(TComponent *owner, long double dwellTime,
                                           SCommunicationInterface *client)
    : TPanel(owner), model_(dwellTime), client_(client), indicator_(clLime) {
  SetBounds(0, 0, 600, 400);
  Panel1 = new TPanel(this);
  Panel1->SetParent(this);
  Panel1->SetBounds(0, 330, 600, 70);
  Panel1->SetAlign(alBottom);
  imgTimeLine = new TPaintBox(this);
  imgTimeLine->SetParent(Panel1);
  imgTimeLine->SetBounds(0, 0, 600, 30);
  imgTimeLine->SetAlign(alTop);
  imgTimeLine->OnPaint = [this](TObject *s) { imgTimeLinePaint(s); };
  ScrollBarOffset = new TScrollBar(this);
  ScrollBarOffset->SetParent(Panel1);
  ScrollBarOffset->SetBounds(0, 30, 600, 17);
  ScrollBarOffset->SetAlign(alTop);
  ScrollBarOffset->SetRange(0, 20000);
  ScrollBarOffset->OnChange = [this](TObject *s) { ScrollBarOffsetChange(s); };
  ToolRow = new TPanel(this);
  ToolRow->SetParent(Panel1);
  ToolRow->SetBounds(0, 47, 600, 23);
  ToolRow->SetAlign(alClient);
  ReceiveIndicator = new TPaintBox(this);
  ReceiveIndicator->SetParent(ToolRow);
  ReceiveIndicator->SetBounds(4, 3, 16, 16);
  // The colour is read at paint time, so ReceiveSequence only has to set indicator_ and invalidate
  // the box.
  ReceiveIndicator->OnPaint = [this](TObject *) {
    TCanvas &c = *ReceiveIndicator->Canvas();
    c.Brush.Color = indicator_;
    c.Brush.Style = bsSolid;
    c.Pen.Color = clBlack;
    c.Pen.Width = 1;
    c.Ellipse(0, 0, ReceiveIndicator->Width(), ReceiveIndicator->Height());
  };
  Button1 = new TButton(this);
  Button1->SetParent(ToolRow);
  Button1->SetCaption("+");
  Button1->SetBounds(22, 1, 21, 21);
  Button1->OnClick = [this](TObject *s) { Button1Click(s); };
  Label2 = new TLabel(this);
  Label2->SetParent(ToolRow);
  Label2->SetCaption("Channels");
  Label2->SetLeft(47);
  Label2->SetTop(4);
  ComboShowChannel = new TComboBox(this);
  ComboShowChannel->SetParent(ToolRow);
  ComboShowChannel->SetStyle(csDropDownList);
  ComboShowChannel->Items().Add("Virtual");
  ComboShowChannel->Items().Add("Physical");
  ComboShowChannel->SetItemIndex(0);
  ComboShowChannel->SetBounds(98, 1, 64, 21);
  ComboShowChannel->OnChange = [this](TObject *s) { ComboShowChannelChange(s); };
  Label1 = new TLabel(this);
  Label1->SetParent(ToolRow);
  Label1->SetCaption("Min. delay");
  Label1->SetLeft(166);
  Label1->SetTop(4);
  const double dwell = static_cast<double>(dwellTime);
  EditClashValue = CreateSpinEdit(ToolRow, 232, 1, 63, 21);
  EditClashValue->SetValueExt(dwell, L"s", 0, 100 * dwell, dwell, dwell, 0);
  EditClashValue->SetHint("Minimum correct delay between pulses");
  EditClashValue->OnValueModified = [this](TObject *s) { EditClashValueValueModified(s); };
  ScrollBarResolution = new TScrollBar(this);
  ScrollBarResolution->SetParent(ToolRow);
  ScrollBarResolution->SetBounds(300, 3, 290, 17);
  ScrollBarResolution->SetRange(1, 2000);
  ScrollBarResolution->SetPosition(1);
  ScrollBarResolution->OnChange = [this](TObject *s) { ScrollBarResolutionChange(s); };

  memErrorMessage = new TMemo(this);
  memErrorMessage->SetParent(this);
  memErrorMessage->SetBounds(0, 270, 600, 60);
  memErrorMessage->SetAlign(alBottom);
  memErrorMessage->SetReadOnly(true);
  TFont red = *memErrorMessage->Font();
  red.Color = clRed;
  red.Style = fsBold;
  memErrorMessage->SetFont(red);
  memErrorMessage->Hide();
  imgDiagram = new TPaintBox(this);
  imgDiagram->SetParent(this);
  imgDiagram->SetAlign(alClient);
  imgDiagram->OnPaint = [this](TObject *s) { imgDiagramPaint(s); };

  // The handlers were attached after the controls got their first values, so the model and
  // channelView_ take those values from the controls here.
  model_.MinDelay = static_cast<long double>(EditClashValue->GetValue());
  model_.SetResolution(ScrollBarResolution->Position());
  channelView_ = ComboShowChannel->ItemIndex();
}

TFormDisplaySequence::~TFormDisplaySequence() = default;

// A failed receive is logged and the remaining steps still run, so the error text, the delay marks
// and both pictures are refreshed either way.
void TFormDisplaySequence::ReceiveSequence(SSerialBlock &block) {
  ++ReceiveCounter;
  indicator_ = ReceiveCounter % 2 ? clLime : kTeal;
  ReceiveIndicator->Invalidate();
  std::string text, failure;
  bool ok;
  {
    // The scope ends before CheckDelays is called, because that method takes the same lock itself.
    std::lock_guard<TCriticalSection> g(lock_);
    ok = model_.Receive(block, text, failure);
  }
  if (!ok)
    LogError(client_, "Error '%s' during sequence transfer.", failure);
  // An empty text means no error to show: the memo is hidden and cleared, so the text of an
  // earlier sequence doesn't stay behind.
  if (!text.empty()) {
    memErrorMessage->SetText(text);
    memErrorMessage->Show();
  } else if (memErrorMessage->Visible()) {
    memErrorMessage->Hide();
    memErrorMessage->SetText("");
  }
  CheckDelays();
  imgDiagram->Invalidate();
  imgTimeLine->Invalidate();
}

void TFormDisplaySequence::CheckDelays() {
  std::lock_guard<TCriticalSection> g(lock_);
  model_.CheckDelays();
}

void TFormDisplaySequence::Button1Click(TObject *) {
  // Without a client the button does nothing.
  if (client_)
    client_->Send(new STCPIPSerialBlock(tcpSetParsCFG, 34, int32_t(2)));
}

void TFormDisplaySequence::ScrollBarResolutionChange(TObject *) {
  model_.SetResolution(ScrollBarResolution->Position());
  // Both boxes are invalidated because the time line's brackets depend on the resolution as well.
  imgDiagram->Invalidate();
  imgTimeLine->Invalidate();
}

void TFormDisplaySequence::ScrollBarOffsetChange(TObject *) {
  model_.SetOffsetPosition(ScrollBarOffset->Position());
  imgDiagram->Invalidate();
  imgTimeLine->Invalidate();
}

void TFormDisplaySequence::ComboShowChannelChange(TObject *) {
  channelView_ = ComboShowChannel->ItemIndex();
  // Only the diagram has channel labels, so the time line needs no repaint.
  imgDiagram->Invalidate();
}

void TFormDisplaySequence::EditClashValueValueModified(TObject *) {
  model_.MinDelay = static_cast<long double>(EditClashValue->GetValue());
  // The clash marks depend on the limit, so they are worked out anew before the diagram is
  // repainted; the time line shows no clashes.
  CheckDelays();
  imgDiagram->Invalidate();
}

void TFormDisplaySequence::imgTimeLinePaint(TObject *) {
  std::lock_guard<TCriticalSection> g(lock_);
  try {
    PaintTimeLine(*imgTimeLine->Canvas(), imgTimeLine->Width(), imgTimeLine->Height());
  } catch (const std::exception &e) {
    // The exception ends here instead of leaving the paint handler; what was painted before it
    // stays on the canvas.
    LogError(client_, "Error '%s' during sequence visualization.", e.what());
  }
}

void TFormDisplaySequence::imgDiagramPaint(TObject *) {
  std::lock_guard<TCriticalSection> g(lock_);
  try {
    PaintDiagram(*imgDiagram->Canvas(), imgDiagram->Width(), imgDiagram->Height());
  } catch (const std::exception &e) {
    LogError(client_, "Error '%s' during sequence visualization.", e.what());
  }
}

void TFormDisplaySequence::PaintTimeLine(TCanvas &c, int w, int h) {
  c.Brush.Color = clBlack;
  c.Brush.Style = bsSolid;
  c.FillRect(TRect{0, 0, w, h});
  ticks_.Begin(w, h, DeviceRatio(c));
  ticks_.Line(kYellow, 2, kMargin, 21, w - kMargin, 21);
  const STimeAxis a = model_.TimeLineAxis(w);
  if (!a.Valid) {
    // The layer has to be put on the canvas before this return too, or the axis line would be
    // missing.
    ticks_.DrawOn(c);
    return; // no sequence yet, or no room: the axis line only
  }
  // One tick per pixel column that holds an edge.
  std::vector<uint8_t> seen(static_cast<std::size_t>(std::max(0, w)), 0);
  for (const SVirtChannel &ch : model_.Channels)
    for (const SChannelEvent &e : ch.Events) {
      // Special events and states other than up and down are no edges and get no tick.
      const int s = e.StateOf();
      if ((static_cast<uint32_t>(e.State) & ceSpecial) || (s != sbUp && s != sbDown))
        continue;
      // Edges that fall on one column give one tick: if two edges both map to x = 40, the first
      // sets seen[40] and draws, the second is skipped. The range test must come first, as x is
      // the index into seen.
      const int x = a.X(e.Time);
      if (x < 0 || x >= w || seen[static_cast<std::size_t>(x)])
        continue; // outside the box, or drawn already
      seen[static_cast<std::size_t>(x)] = 1;
      ticks_.Line(kYellow, 1, x, 21, x, 10);
    }
  ticks_.DrawOn(c);
  // ViewFor gets this box's width here and the diagram's width in PaintDiagram, so the brackets
  // match the diagram while both boxes are equally wide.
  const SView v = model_.ViewFor(w);
  const int x1 = a.X(v.Start), x2 = a.X(v.End);
  c.Pen = TPen{clWhite, 1, psSolid, pmCopy};
  // Left bracket, open to the right: with x1 = 50 and h = 30 it runs (51,5), (49,7), (49,23),
  // (51,25). The right one mirrors it around x2.
  c.Polyline(std::vector<TPoint>{{x1 + 1, 5}, {x1 - 1, 7}, {x1 - 1, h - 7}, {x1 + 1, h - 5}});
  c.Polyline(std::vector<TPoint>{{x2 - 1, 5}, {x2 + 1, 7}, {x2 + 1, h - 7}, {x2 - 1, h - 5}});
}

void TFormDisplaySequence::PaintDiagram(TCanvas &c, int w, int h) {
  c.Brush.Color = clBlack;
  c.Brush.Style = bsSolid;
  c.FillRect(TRect{0, 0, w, h});
  // At least one row, so that an empty model doesn't divide by zero.
  const int n = std::max<int>(1, static_cast<int>(model_.Channels.size()));
  // The 35 pixels at the bottom are kept for the time labels. With h = 275 and two channels rowH
  // is 240 / 2 = 120; the first channel's low level lies at y = 240 and the second's at 120, so
  // channels stack upwards.
  const int rowH = (h - 35) / n;
  c.Font = *Font();
  c.Font.Color = clWhite;
  // Channel base lines and the widest label.
  int labelWidth = 0;
  auto label = [&](const SVirtChannel &ch) { return channelView_ ? ch.HardChannelText : ch.Name; };
  for (std::size_t i = 0; i < model_.Channels.size(); ++i) {
    // The dotted line runs a tenth of a row below the low level, at 252 for a level of 240 and a
    // row of 120, so the signal doesn't cover it.
    const int y = static_cast<int>(std::trunc(h - 35 - static_cast<double>(i) * rowH + 0.1 * rowH));
    c.Pen.Color = clWhite;
    c.Pen.Width = 1;
    c.Pen.Style = psDot;
    c.MoveTo(kMargin, y);
    c.LineTo(w - kMargin, y);
    labelWidth = std::max(labelWidth, c.TextWidth(label(model_.Channels[i])));
  }
  // The axis needs the widest label, which is why the loop above measures all labels before any
  // time is mapped to a pixel.
  const STimeAxis a = model_.DiagramAxis(w, labelWidth);
  if (a.Valid) {
    // Time grid.
    const SView v = model_.ViewFor(w);
    double first = 0, step = 1;
    NiceAxisStep(static_cast<double>(v.Start), static_cast<double>(v.End), first, step);
    c.Pen.Style = psDot;
    c.Pen.Color = clWhite;
    c.Brush.Style = bsClear;
    for (double t = first; t < static_cast<double>(v.End);) {
      // Repeated adding leaves a rounding residue where t should be 0; snapping anything within a
      // quarter step keeps such a residue out of the label.
      if (std::fabs(t) < step / 4)
        t = 0;
      const int x = a.X(t);
      c.MoveTo(x, 10);
      c.LineTo(x, h - 10);
      const std::string text = FormatValueWithUnit(t, "s", 1, -9, false);
      const int tw = c.TextWidth(text) + 7, th = static_cast<int>(1.4 * c.TextHeight(text));
      const int top = h - 4 - th;
      if (h - 4 > 1 && top < h)
        c.TextOut(x - tw / 2 + 3, top + 3, text);
      const double next = t + step;
      // Written as a negated comparison so that a NaN, for which next > t is false, ends the loop
      // as well as a zero step.
      if (!(next > t))
        break; // the step no longer moves t forward
      t = next;
    }
    c.Brush.Style = bsSolid;
    // Channels: only the events inside the view, with the level carried in. Their thousands of
    // short lines go onto one layer laid over the grid in one step.
    lines_.Begin(w, h, DeviceRatio(c));
    const long double tLeft = a.TimeAt(0), tRight = a.TimeAt(w);
    for (std::size_t i = 0; i < model_.Channels.size(); ++i) {
      const SVirtChannel &ch = model_.Channels[i];
      // Traces runs parallel to Channels and must have an entry for each channel.
      const SChannelTrace &tr = model_.Traces[i];
      const int yb = static_cast<int>(std::trunc(h - 35 - static_cast<double>(i) * rowH));
      // Negative, as y grows downwards: with rowH = 120, dh is -84, so a low level at 240 has its
      // high level at 156 and ym at 240 - 42 - 5 = 193.
      const int dh = static_cast<int>(std::trunc(-0.7 * rowH));
      const int ym = yb + dh / 2 - 5;
      std::size_t k = SSequenceModel::FirstAtOrAfter(ch, tLeft);
      // k equals the event count when the channel's events all lie left of the box, so HighBefore
      // must hold one entry more than there are events.
      bool high = tr.HighBefore[k];
      // The first line starts at the last event before the box, or at time zero, but not left of
      // the margin, when there is none.
      int px = k == 0 ? std::max(kMargin, a.X(0)) : a.X(ch.Events[k - 1].Time);
      auto level = [&] { return high ? yb + dh : yb; };
      for (; k < ch.Events.size(); ++k) {
        const SChannelEvent &e = ch.Events[k];
        const int x = a.X(e.Time);
        const uint32_t st = static_cast<uint32_t>(e.State);
        // A special event leaves the level as it is. Its blue mark stops 10 pixels short of both
        // levels, at 230 and 166 for levels of 240 and 156.
        if (st & ceSpecial) {
          lines_.Line(kYellow, 1, px, level(), x, level());
          lines_.Line(clBlue, 1, x, yb - 10, x, yb + dh + 10);
        } else {
          // The first match decides the colour: too long, sequence error, another error mark, then
          // clash. An edge with both an error and a clash shows the error.
          const uint32_t err = st & ceErrorMarks;
          TColor col = kYellow;
          if (err & ceTooLong)
            col = clRed;
          else if (err & ceSeqError)
            col = kFuchsia;
          else if (err)
            col = clBlue;
          else if (tr.ClashAt[k])
            col = kAqua;
          // Marks for an edge that doesn't change the level never use the signal's yellow, so they
          // stand out even without an error.
          const TColor col2 = col == kYellow ? kFuchsia : col;
          int s = e.StateOf();
          // On a channel with Polarity() set, up and down swap before the comparison with high,
          // which is the level as drawn.
          if (ch.Polarity() && (s == sbUp || s == sbDown))
            s = s == sbUp ? sbDown : sbUp;
          if (s == sbUp && !high) {
            lines_.Line(kYellow, 2, px, yb, x, yb);
            lines_.Line(col, 1, x, yb, x, yb + dh);
            high = true;
          } else if (s == sbUp) {
            // Up while already high: the level goes on, and a circle at the low level with an
            // arrow up marks the edge. Down while already low mirrors this below, with the arrow
            // pointing down.
            lines_.Line(kYellow, 2, px, yb + dh, x, yb + dh);
            lines_.Ellipse(col2, 1, x - 3, yb - 8, x + 4, yb - 1);
            lines_.Line(col2, 1, x, yb - 5, x, ym);
            lines_.Polyline(col2, 1, {{x - 3, ym + 5}, {x, ym}, {x + 4, ym + 5}});
          } else if (s == sbDown && high) {
            // The high stretch turns red only when too long is the sole error mark; with a second
            // mark just the edge is coloured.
            lines_.Line(err == ceTooLong ? clRed : kYellow, 2, px, yb + dh, x, yb + dh);
            lines_.Line(col, 1, x, yb + dh, x, yb);
            high = false;
          } else if (s == sbDown) {
            lines_.Line(kYellow, 2, px, yb, x, yb);
            lines_.Ellipse(col2, 1, x - 3, ym - 3, x + 4, ym + 4);
            lines_.Line(col2, 1, x, yb - 5, x, ym);
            lines_.Polyline(col2, 1, {{x - 3, yb - 10}, {x, yb - 5}, {x + 4, yb - 10}});
          } else {
            lines_.Line(kYellow, 2, px, level(), x, level());
          }
        }
        px = x;
        // Tested after drawing, so the first event beyond the right edge still closes the line
        // that crosses it.
        if (e.Time > tRight)
          break; // the rest lies right of the box
      }
      // After the last event the level is held up to the right margin; a channel without events
      // gets its whole line here.
      if (px < w - kMargin)
        lines_.Line(kYellow, 2, px, level(), w - kMargin, level());
    }
    lines_.DrawOn(c);
  }
  // Labels, on black, coloured by what the channel's events hold.
  c.Brush.Color = clBlack;
  c.Brush.Style = bsSolid;
  for (std::size_t i = 0; i < model_.Channels.size(); ++i) {
    const SVirtChannel &ch = model_.Channels[i];
    const SChannelTrace &tr = model_.Traces[i];
    const int yb = static_cast<int>(std::trunc(h - 35 - static_cast<double>(i) * rowH));
    const int y = static_cast<int>(std::trunc(yb - rowH / 2.0));
    const bool duty = (ch.CheckFlags & 1) != 0;
    // An error mark or the duty flag outranks a clash, and the duty flag also puts a percent sign
    // at the right edge.
    c.Font.Color = (tr.Word & ceErrorMarks) || duty ? clRed : tr.Clash ? kAqua : clWhite;
    c.TextOut(1, y, label(ch));
    if (duty)
      c.TextOut(w - 15, y, "%");
  }
}
