// The scope's processing of received traces: reading and units, stored baseline, the complex
// signal with tail baseline, phase and window, the zero-filled spectrum, the magnitude trace
// and the measurement; and the handlers of the Fourier and measure panels.
#include "gui/views/FormScope.h"

#include "components/SpinEdit.h"
#include "core/PlotTraceStream.h"
#include "core/SignalMath.h"
#include "core/ValueWithUnit.h"
#include "streams/DataTransfer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string_view>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Both factors turn a step in Hz into a field step and must keep the ratio of 10000 gauss to one
// tesla: a step of 2.802 MHz becomes 1 G or 0.0001 T.
constexpr double kHzPerGauss = 2.802e6;
constexpr double kHzPerTesla = 2.802e10;

// Grows a trace to n points keeping its values; false when the memory cannot be had.
bool Grow(SPlotTraceWithAllocate &t, uint32_t n) { return t.capacity >= n ? (t.count = n, true) : t.Reallocate(n); }

} // namespace

// RequestIds and desc_ share their index. The result points into desc_, and ProcessTrace relies on
// that when it gets the channel number by subtracting pointers.
TFormScope::SScopeTraceDescriptor *TFormScope::FindTrace(int32_t requestId) {
  for (int i = 0; i < 4; ++i)
    if (RequestIds[size_t(i)] == requestId)
      return &desc_[size_t(i)];
  return nullptr;
}

int TFormScope::PendingCount() const { return (pending_[0] != 0) + (pending_[1] != 0); }

// The capacity is raised only after all four buffers have grown, so a failed allocation is tried
// again on the next call. Growing keeps the contents, which matters when channel 0's samples
// already wait in inRe_ for channel 1.
bool TFormScope::EnsureCapacity(std::size_t n) {
  if (capacity_ >= n)
    return true;
  try {
    for (auto *v : {&inRe_, &inIm_, &outRe_, &outIm_})
      v->resize(n);
  } catch (const std::bad_alloc &) {
    return false;
  }
  capacity_ = n;
  return true;
}

// Only reads the trace, refreshes what depends on its header and stamps it as pending; the signal
// processing waits for RedrawIfRequired. A failed read returns before the stamp, so it never
// queues the channel.
bool TFormScope::ProcessTrace(const SDataTransferRequest &header, const std::string &payload, std::size_t dataOffset) {
  SScopeTraceDescriptor *d = FindTrace(header.RequestId);
  if (!d || d->CurrentSelection == 0)
    return false;
  const int idx = int(d - desc_.data());
  // pending_ has slots for channels 0 and 1 only. The offset test must come before remove_prefix,
  // which is undefined past the end; an offset equal to the size leaves an empty stream.
  if (idx > 1 || dataOffset > payload.size())
    return false;
  SPlotLock lock(*plot_);
  std::string_view stream(payload);
  stream.remove_prefix(dataOffset);
  SCompressionParameters params;
  const bool read = ReadPlotTrace(stream, d->Trace, params, false);
  // Done before the result of the read is tested, so that the plot's dataset follows the trace's
  // arrays on the failure path too.
  RepointDataset(*plot_, idx, d->Trace);
  if (!read)
    return false;
  d->Params = params;
  d->Received = true;
  // Units.
  if (params.Format & ptfFirstText)
    storedX_[size_t(idx)] = params.FirstText;
  if (params.Format & ptfSecondText)
    storedY_[size_t(idx)] = params.SecondText;
  static const char *const kAxisUnits[3] = {"Hz", "G", "T"};
  // In the Fourier stage the axis shows the frequency or field unit, while the received unit stays
  // in storedX_ for FFTStageClick to restore.
  d->Trace.xUnit = stage_ == stFFT ? kAxisUnits[std::clamp(AxisUnit, 0, 2)] : storedX_[size_t(idx)];
  desc_[2].Trace.xUnit = d->Trace.xUnit;
  if (params.Format & ptfSecondText)
    d->Trace.yUnit = storedY_[size_t(idx)];
  // Amplitude limits.
  if (params.Format & ptfFurtherValues) {
    markers_[2].y = params.FurtherValues[0];
    markers_[3].y = params.FurtherValues[1];
    plot_->SetMarker(markers_[2], 2, true);
    plot_->SetMarker(markers_[3], 3, true);
  }
  // Window edits follow the source length; markers the decimation.
  if (params.Count != lastCount_) {
    lastCount_ = params.Count;
    const double n = double(std::clamp<int64_t>(params.Count, 0, 2147483647));
    for (SSpinEdit *e : {EditIntFirst, EditBL1First, EditBL2First})
      e->SetMaxValue(n);
    // The width limit is one less than the count: 1000 source points allow a start up to 1000 and
    // a width up to 999. The lower bound of 0 covers an empty trace.
    for (SSpinEdit *e : {EditIntWidth, EditBL1Width, EditBL2Width})
      e->SetMaxValue(std::max(0.0, n - 1));
  }
  const int64_t step = int64_t(uint32_t(params.Step));
  if (step != lastStep_) {
    lastStep_ = step;
    SetWindowMarkers(0, true);
  }
  if (pending_[size_t(idx)] != 0)
    ++droppedTraces_;
  // Stamps start at 1 because 0 means that nothing is pending. A newer trace overwrites the stamp,
  // so the channel is processed once, in the order of its latest arrival.
  pending_[size_t(idx)] = ++arrivals_;
  return true;
}

void TFormScope::RedrawIfRequired() {
  // The pending channels in the order their traces came.
  int order[2] = {0, 1};
  // Stamps of 7 for channel 0 and 5 for channel 1 give the order 1, 0. The swap also happens when
  // channel 1 alone is pending.
  if (pending_[1] != 0 && (pending_[0] == 0 || pending_[1] < pending_[0]))
    std::swap(order[0], order[1]);
  for (int idx : order)
    if (pending_[size_t(idx)] != 0) {
      // Cleared before processing, so a trace whose processing returns early is not tried again at
      // each tick.
      pending_[size_t(idx)] = 0;
      SPlotLock lock(*plot_);
      ProcessPending(idx);
    }
  if (plot_->isUpdateRequired())
    plot_->DrawAll(true);
}

void TFormScope::ProcessPending(int idx) {
  SScopeTraceDescriptor &d = desc_[size_t(idx)];
  SPlotTraceWithAllocate &t = d.Trace;
  const int64_t step0 = int64_t(uint32_t(desc_[0].Params.Step)), step1 = int64_t(uint32_t(desc_[1].Params.Step));
  // The smaller decimation of the channels received so far: steps 4 and 2 give 2, but 4 if only
  // the channel with step 4 has received. The floor of 1 protects the integer division by r below.
  const double r = double(std::max<int64_t>(1, std::min(desc_[0].Received ? step0 : step1, desc_[1].Received ? step1 : step0)));
  t.screenBox = plot_->GetScreenBoundBox(idx);

  // Stored baseline.
  if (StoredBaseline) {
    // One trace object stores both baselines, channel 0 in x and channel 1 in y. Growing it clears
    // both, so both channels must capture again.
    if (baseline_.count < t.count) {
      if (!Grow(baseline_, t.count))
        return;
      std::fill(baseline_.x, baseline_.x + baseline_.count, 0.0);
      std::fill(baseline_.y, baseline_.y + baseline_.count, 0.0);
      desc_[0].Capture = desc_[1].Capture = true;
    }
    double *base = idx == 0 ? baseline_.x : baseline_.y;
    if (d.Capture) {
      // The captured trace is also subtracted from itself just below, so it comes out as zeros;
      // later traces show their difference from it.
      std::copy(t.y, t.y + t.count, base);
      d.Capture = false;
    }
    for (uint32_t i = 0; i < t.count; ++i)
      t.y[i] -= base[i];
  }
  t.autoRange = d.Params.Scaled ? 0 : 2;
  if (t.count > 0) {
    t.dataBox = SFloatRect{t.x[0], t.x[t.count - 1], d.Params.Minimum, d.Params.Maximum};
  }
  if (stage_ == stOff)
    plot_->SetData(t, idx);

  const bool both = desc_[0].CurrentSelection != 0 && desc_[1].CurrentSelection != 0;
  // With two channels only the common length is used: 1000 and 800 points give 800. If the other
  // channel has no points yet, n is 0 and the stage is skipped.
  const int n = both ? int(std::min(desc_[0].Trace.count, desc_[1].Trace.count)) : int(t.count);
  SScopeTraceDescriptor &d0 = desc_[0];
  SScopeTraceDescriptor &d1 = desc_[1];
  if ((stage_ == stData || stage_ == stFFT) && n > 0) {
    // Preparation: the window of the trace that is processed.
    const int first = std::clamp(int(ApodizationFirst / int64_t(r)), 0, n - 1);
    // The window may not run past the trace: n = 1000, a width of 0.5 and first = 600 give 400
    // points, not 500.
    const int len = std::max(0, std::min(int(std::trunc(double(n) * ApodizationWidth)), n - first));
    static const int kZeroFill[5] = {1, 2, 4, 8, 16};
    const int zi = cbZeroFill->ItemIndex();
    const int z = zi >= 0 && zi < 5 ? kZeroFill[zi] : 2;
    // The transform length must be at least n, as n points are copied back later. If
    // LargestPowerOfTwo gives 512 for n = 1000, the default factor 2 makes L 2048.
    const int L = 2 * LargestPowerOfTwo(n) * z;
    if (!EnsureCapacity(std::size_t(L)))
      return;
    double *re = inRe_.data(), *im = inIm_.data();
    if (both) {
      // Channel 0 is the real part and channel 1 the imaginary part of one complex signal. Zeroing
      // up to L removes what a longer earlier window left behind.
      double *mine = idx == 0 ? re : im;
      std::copy(t.y + first, t.y + first + len, mine);
      std::fill(mine + len, mine + L, 0.0);
    } else {
      std::copy(t.y + first, t.y + first + len, re);
      std::fill(re + len, re + L, 0.0);
      std::fill(im, im + L, 0.0);
    }
    t.autoRange = 2;

    // With two channels, channel 0 only fills its buffer; the pass of channel 1 does the joint
    // work. A single channel goes straight through.
    if (!both || idx == 1) {
      // Only channel 2 chosen: the result still goes to descriptor 0, with channel 2's x.
      if (!both && idx == 1) {
        const bool grown = Grow(d0.Trace, uint32_t(n));
        RepointDataset(*plot_, 0, d0.Trace);
        if (!grown)
          return;
        std::copy(t.x, t.x + n, d0.Trace.x);
        d0.Trace.autoRange = 2;
      }
      if (len > 0) {
        if (TailChoice != 4) {
          static const double kFraction[4] = {1.0, 0.05, 0.10, 0.15};
          // With len = 400 and the 5 % choice, the last 20 points are averaged. At least one point
          // is taken, which keeps the division by m valid.
          const int m = int(std::trunc(std::max(1.0, double(len) * kFraction[std::clamp(TailChoice, 0, 3)])));
          const int from = TailChoice == 0 ? 0 : len - m;
          double sr = 0, si = 0;
          for (int i = from; i < len; ++i) {
            sr += re[i];
            si += im[i];
          }
          sr /= m;
          si /= m;
          for (int i = 0; i < len; ++i) {
            re[i] -= sr;
            im[i] -= si;
          }
        }
        // Angles up to 0.01 rad are skipped, so 0.5 degrees (0.0087 rad) changes nothing.
        if (std::fabs(Phase) > 0.01) {
          const double c = std::cos(Phase), s = std::sin(Phase);
          for (int i = 0; i < len; ++i) {
            // Both old values are needed for both results, so they are saved first. The signal
            // turns by minus Phase: at 90 degrees (1, 0) becomes (0, -1).
            const double a = re[i], b = im[i];
            re[i] = a * c + b * s;
            im[i] = -a * s + b * c;
          }
        }
        if (Window == 1)
          for (int i = 0; i < len; ++i) {
            // This is the falling half of a Hamming window of 2 * len points: the weight is near 1
            // at the first point and 0.0767 at the last.
            const double w = 0.53836 - 0.46164 * std::cos(2 * kPi * double(i + len) / double(2 * len - 1));
            re[i] *= w;
            im[i] *= w;
          }
      }
      bool shown = true;
      if (stage_ == stData) {
        std::copy(re, re + n, d0.Trace.y);
        if (both)
          std::copy(im, im + n, d1.Trace.y);
      } else {
        // The spectrum needs a time step.
        const double *x0 = d0.Trace.x;
        if (n < 2 || !(x0[1] != x0[0])) {
          shown = false;
        } else {
          double *ore = outRe_.data(), *oim = outIm_.data();
          FFT(re, im, ore, oim, L, false);
          // Puts zero frequency at index h, with negative frequencies from the end of the output
          // to its left. For n = 1000, index 500 is bin 0, 499 is bin L - 1 and 0 is bin L - 500;
          // bins further out are not shown.
          const int h = n / 2;
          double *y0 = d0.Trace.y, *y1 = d1.Trace.y;
          for (int i = 0; i < h; ++i) {
            if (both) {
              y0[h + i] = r * ore[i];
              y0[h - 1 - i] = r * ore[L - 1 - i];
              y1[h + i] = r * oim[i];
              y1[h - 1 - i] = r * oim[L - 1 - i];
            } else {
              y0[h + i] = r * std::hypot(ore[i], oim[i]);
              y0[h - 1 - i] = r * std::hypot(ore[L - 1 - i], oim[L - 1 - i]);
            }
          }
          // Must be computed before the loop below, because xs and x0 are the same array. A time
          // step of 1 ns with L = 2048 gives 488281.25 Hz, or about 0.174 G.
          double stepHz = 1.0 / (x0[1] - x0[0]) / double(L);
          if (AxisUnit == 1)
            stepHz /= kHzPerGauss;
          else if (AxisUnit == 2)
            stepHz /= kHzPerTesla;
          double *xs = d0.Trace.x;
          for (int i = 0; i < n; ++i)
            xs[i] = double(i - h) * stepHz;
          if (both)
            std::copy(xs, xs + n, d1.Trace.x);
        }
      }
      if (shown) {
        d0.Trace.count = uint32_t(n);
        d0.Trace.dataBox = SFloatRect{d0.Trace.x[0], d0.Trace.x[n - 1], 0, 0};
        plot_->SetData(d0.Trace, 0);
        if (both) {
          d1.Trace.count = uint32_t(n);
          d1.Trace.dataBox = SFloatRect{d0.Trace.x[0], d1.Trace.x[n - 1], 0, 0};
          plot_->SetData(d1.Trace, 1);
        }
      }
    }
  }
  // Magnitude of the two channels.
  SScopeTraceDescriptor &d2 = desc_[2];
  // Waits for channel 1's pass and works on the traces as the current stage left them, so in the
  // Fourier stage it is the magnitude of the spectrum.
  if (AbsMode && both && idx == 1) {
    const uint32_t m = std::min(d0.Trace.count, d1.Trace.count);
    const bool grown = m > 0 && Grow(d2.Trace, m);
    RepointDataset(*plot_, 2, d2.Trace);
    if (grown) {
      d2.Trace.screenBox = plot_->GetScreenBoundBox(2);
      for (uint32_t i = 0; i < m; ++i) {
        d2.Trace.x[i] = d0.Trace.x[i];
        d2.Trace.y[i] = std::hypot(d0.Trace.y[i], d1.Trace.y[i]);
      }
      d2.Trace.dataBox = SFloatRect{d2.Trace.x[0], d2.Trace.x[m - 1], 0, 0};
      plot_->SetData(d2.Trace, 2);
    }
  }
  // Measurement.
  if (rgMeasure->ItemIndex() > 0 && d0.Trace.count > 0) {
    if (AbsMode && both && idx == 1)
      Measure(d2.Trace, std::min<int>(n, int(d2.Trace.count)));
    else if (!AbsMode)
      Measure(d0.Trace, std::min<int>(n, int(d0.Trace.count)));
  }
}

// Mode 1 finds the maximum, 2 the minimum, and 3 the maximum with its width at half height. The
// width is the x distance between the points nearest to half the peak on each side.
void TFormScope::Measure(const SPlotTrace &t, int n) {
  const int mode = rgMeasure->ItemIndex();
  if (mode < 1 || mode > 3) {
    eMeasureX->SetText("---");
    eMeasureY->SetText("---");
    return;
  }
  if (n < 1 || !t.y || !t.x)
    return;
  const bool minimum = mode == 2;
  const int i0 = minimum ? IndexOfMin(t.y, n) : IndexOfMax(t.y, n);
  int left = 0, right = i0;
  if (mode == 3) {
    const double half = 0.5 * t.y[i0];
    left = i0 > 0 ? IndexOfNearest(t.y, i0, half) : 0;
    // The search starts at the peak, so its result is relative and i0 is added back.
    right = i0 + IndexOfNearest(t.y + i0, n - i0, half);
  }
  // A 64-point window around the coarse extremum, kept inside the trace.
  const int s = std::max(0, std::min(i0 - 32, n - 64));
  const int count = std::min(n, s + 64) - s;
  const int k = std::max(0, cbSmooth->ItemIndex());
  // The filter length is odd by construction; no selection counts as index 0 and gives length 1.
  SavitzkyGolayFilter(t.y, s, count, smooth_, 2 * k + 1, 0);
  const int j = minimum ? IndexOfMin(smooth_, count) : IndexOfMax(smooth_, count);
  // The smoothed curve only locates the extremum. The value shown comes from the unsmoothed trace,
  // and j must be offset by s.
  const double X = t.x[s + j], Y = t.y[s + j];
  eMeasureX->SetText(FormatValueWithUnit(X, t.xUnit, fvAutoPrefix, -6, true));
  if (mode == 3)
    eMeasureY->SetText(FormatValueWithUnit(t.x[right] - t.x[left], t.xUnit, fvAutoPrefix, -6, true));
  else
    eMeasureY->SetText(FormatValueWithUnit(Y, t.yUnit, fvAutoPrefix, -6, true));
}

// ---- handlers of the Fourier and measure panels ----

void TFormScope::FFTStageClick(TObject *sender) {
  // A sender other than the two named buttons switches the stage off.
  stage_ = sender == btnFFTOn ? stFFT : sender == btnFFTData ? stData : stOff;
  if (auto *b = dynamic_cast<TSpeedButton *>(sender))
    b->SetDown(true);
  SPlotLock lock(*plot_);
  if (stage_ == stFFT) {
    EditFFTWidth->SetValue(ApodizationWidth);
    plot_->LabelX = "Frequency";
  } else {
    // Outside the Fourier stage the magnitude dataset is removed and the received units return to
    // all four descriptors.
    plot_->DeleteDataset(2);
    plot_->LabelX = "Time";
    for (int i = 0; i < 4; ++i) {
      desc_[size_t(i)].Trace.xUnit = storedX_[size_t(i)];
      desc_[size_t(i)].Trace.yUnit = storedY_[size_t(i)];
    }
  }
  cbFFTUnitChange(cbFFTUnit);
}

void TFormScope::ComboFFTWindowChange(TObject *) { Window = std::max(0, ComboFFTWindow->ItemIndex()); }

void TFormScope::cbFFTblChange(TObject *) {
  const int i = cbFFTbl->ItemIndex();
  // No selection, like the last entry, gives 4, which skips the tail subtraction.
  TailChoice = i >= 0 && i <= 3 ? i : 4;
}

void TFormScope::cbFFTUnitChange(TObject *) {
  const int i = cbFFTUnit->ItemIndex();
  AxisUnit = i == 0 ? 0 : i == 1 ? 1 : 2;
}

void TFormScope::EditFFTPhase0ValueModified(TObject *) { Phase = EditFFTPhase->GetValue() * kPi / 180.0; }

void TFormScope::EditFFTFirstPointValueModified(TObject *) {
  ApodizationFirst = int32_t(std::trunc(EditFFTFirst->GetValue()));
}

void TFormScope::EditFFTWindowWidthValueModified(TObject *) { ApodizationWidth = EditFFTWidth->GetValue(); }

// Clears the old reading; the next processed trace fills the fields again if a measurement is
// chosen.
void TFormScope::rgMeasureClick(TObject *) {
  eMeasureX->SetText("---");
  eMeasureY->SetText("---");
}
