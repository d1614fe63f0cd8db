// The ASCII export (".dat"): a title line and rows of numbers, one row per point of the trace
// dimension, in one of three layouts by how the signal axis records its traces.
//
//   T     the trace streams (on the signal axis), T0 the first; P the other (point) streams
//   D0-3  T0's dims; B the number of T0's bindings
//   h     triggers per point of T0's first axis when it is a signal axis, else 1
//   F     that axis has more than one point and is an X, Y, Z or time axis
//   X     the row variable: bound to dimension 0 when h is 1 or F, else to dimension 1
//
//   layout 1 (h = 1)         rows m < D0: [X]  point values  trace values per n < D1
//   layout 2 (h > 1, F)      rows r < L:  [X]  per n, trace, trigger q: value at q L + r
//   layout 3 (h > 1, not F)  rows n < D1: [X]  per j < D2, m < D0: trace values
//
// Values are written in the shortest form that reads back exactly; the X column in the
// default stream form, divided by the factor of its prefix. Never normalised.
#include "core/ValueWithUnit.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "experiment/Variable.h"
#include "storage/ExperimentText.h"
#include "storage/SaveFormat.h"
#include "streams/DataStream.h"

#include <cmath>
#include <ostream>

namespace {

class SAsciiWriter {
public:
  SAsciiWriter(SExperiment &e, std::ostream &out, const SSaveFormat &format)
      : e_(e), out_(out), sep_(format.separator), options_(format.asciiOptions) {}

  void Write() {
    e_.UpdateSignalAxisText();
    for (auto &s : e_.streams)
      (s->onSignalAxis ? T_ : P_).push_back(s.get());
    if (T_.empty())
      return;
    t0_ = T_.front();
    for (SDataStream *p : P_)
      p->AlignToReference(t0_->dims, t0_->rank);
    D_ = t0_->dims;
    B_ = t0_->axes.size();
    if (B_ == 0)
      return;
    SAxis *first = t0_->axes[0].axis;
    const bool g = first && first->IsSignal();
    h_ = g ? std::max<int32_t>(first->triggers, 1) : 1;
    F_ = g && first->GetSize() > 1 &&
         ((first->GetType() & (atX | atY | atZ)) || first->GetType() == atTransient);
    L_ = g ? uint32_t(std::max<int32_t>(first->GetSize(), 0)) : 0;
    X_ = t0_->GetDimensionObject(h_ == 1 || F_ ? 0 : 1);
    if (!X_)
      return;
    if (options_ & 1)
      X_->Compile();
    const int prefix = GetPrefixIndex(X_->GetValue(0));
    if (prefix >= 0 && prefix <= 8 && prefix != unitprefix::NoPrefix) {
      prefixLetter_ = std::string(1, unitprefix::Letters[prefix]);
      factor_ = std::pow(10.0, 3 * prefix - 12);
    }
    if (options_ & 1)
      Title();
    if (h_ == 1)
      Layout1();
    else if (F_)
      Layout2();
    else
      Layout3();
  }

private:
  void Sep() { out_ << sep_; }
  void Gap() { out_ << sep_ << ' '; }
  void Value(const SDataStream &s, int64_t index) {
    if (index >= 0)
      s.WriteValue(out_, uint32_t(index), false);
  }
  void XValue(int32_t i) { out_ << exptext::NumberText(X_->GetValue(i) / factor_); }
  int64_t Index(const SDataStream &t, uint32_t m, uint32_t n, uint32_t j, uint32_t i) const {
    return t.OffsetOfDimensions({int32_t(m), int32_t(n), int32_t(j), int32_t(i)});
  }
  static int64_t PIndex(const SDataStream &p, uint32_t i, uint32_t j, uint32_t k) {
    return int64_t(p.alignedStrides[3]) * i + int64_t(p.alignedStrides[2]) * j + k;
  }
  std::string OValue(SVariable &o, uint32_t l) {
    return FormatValueWithUnit(o.GetValue(int32_t(l)), o.GetUnits(), fvAutoPrefix, o.digits, true);
  }
  void XTitle() {
    if (options_ & 2) {
      out_ << "X [" << prefixLetter_ << X_->GetUnits() << "]";
      Gap();
    }
  }

  void Title() {
    if (B_ == 1) {
      XTitle();
      for (SDataStream *p : P_)
        if (p->alignShift == 0) {
          out_ << p->name << " [" << p->unit << "]";
          Sep();
        }
      if (T_.size() == 1)
        out_ << "Y [" << t0_->unit << "]";
      else
        for (SDataStream *t : T_)
          out_ << " " << t->name << "[" << t->unit << "]";
      out_ << "\n";
      return;
    }
    SVariable *o = t0_->GetDimensionObject(1);
    if (h_ == 1 || B_ != 2) {
      if (!o)
        return;
      XTitle();
      bool firstItem = true;
      for (uint32_t l = 0; l < D_[1]; ++l)
        for (int32_t k = 0; k < h_; ++k)
          for (SDataStream *t : T_) {
            if (!firstItem)
              Gap();
            firstItem = false;
            out_ << " " << t->name << "/" << OValue(*o, l);
          }
      out_ << "\n";
      return;
    }
    XTitle();
    bool firstItem = true;
    if (F_) {
      if (o)
        for (uint32_t l = 0; l < D_[1]; ++l)
          for (SDataStream *t : T_)
            for (int32_t q = 0; q < h_; ++q) {
              if (!firstItem)
                Gap();
              firstItem = false;
              out_ << t->name << std::to_string(q) << "/" << OValue(*o, l);
            }
    } else {
      for (SDataStream *t : T_)
        for (int32_t q = 0; q < h_; ++q)
          out_ << " " << t->name << std::to_string(q) << "[" << t->unit << "]";
    }
    out_ << "\n";
  }

  // The lines of the point streams that follow T0's dimensions 1 to 3.
  void PointLines(uint32_t i, uint32_t j) {
    for (std::size_t k = 0; k < P_.size(); ++k) {
      const SDataStream &p = *P_[k];
      if (p.alignShift != 1)
        continue;
      out_ << std::to_string(k);
      Sep();
      for (uint32_t n = 0; n < D_[1]; ++n) {
        Value(p, PIndex(p, i, j, n));
        Sep();
      }
      out_ << "\n";
    }
  }

  void TraceValues(uint32_t m, uint32_t n, uint32_t j, uint32_t i) {
    for (std::size_t k = 0; k < T_.size(); ++k) {
      Value(*T_[k], Index(*T_[k], m, n, j, i));
      if (k + 1 < T_.size())
        Sep();
    }
  }

  void Layout1() {
    for (uint32_t i = 0; i < D_[3]; ++i)
      for (uint32_t j = 0; j < D_[2]; ++j) {
        PointLines(i, j);
        for (uint32_t m = 0; m < D_[0]; ++m) {
          if (options_ & 2) {
            XValue(int32_t(m));
            Gap();
          }
          for (SDataStream *p : P_)
            if (p->alignShift == 0) {
              Value(*p, PIndex(*p, i, j, m));
              Sep();
            }
          for (uint32_t n = 0; n < D_[1]; ++n) {
            if (n)
              Gap();
            TraceValues(m, n, j, i);
          }
          out_ << "\n";
        }
      }
  }

  void Layout2() {
    for (uint32_t i = 0; i < D_[3]; ++i)
      for (uint32_t j = 0; j < D_[2]; ++j) {
        PointLines(i, j);
        for (uint32_t r = 0; r < L_; ++r) {
          if (options_ & 2)
            XValue(int32_t(r));
          for (uint32_t n = 0; n < D_[1]; ++n)
            for (SDataStream *t : T_)
              for (int32_t q = 0; q < h_; ++q) {
                Gap();
                Value(*t, Index(*t, uint32_t(q) * L_ + r, n, j, i));
              }
          out_ << "\n";
        }
      }
  }

  void Layout3() {
    for (uint32_t i = 0; i < D_[3]; ++i)
      for (uint32_t n = 0; n < D_[1]; ++n) {
        if (options_ & 2) {
          XValue(int32_t(n));
          Gap();
        }
        bool firstGroup = true;
        for (uint32_t j = 0; j < D_[2]; ++j)
          for (uint32_t m = 0; m < D_[0]; ++m) {
            if (!firstGroup)
              Gap();
            firstGroup = false;
            TraceValues(m, n, j, i);
          }
        out_ << "\n";
      }
  }

  SExperiment &e_;
  std::ostream &out_;
  char sep_;
  int32_t options_;
  std::vector<SDataStream *> T_, P_;
  SDataStream *t0_ = nullptr;
  std::array<uint32_t, 4> D_{};
  std::size_t B_ = 0;
  int32_t h_ = 1;
  bool F_ = false;
  uint32_t L_ = 0;
  SVariable *X_ = nullptr;
  std::string prefixLetter_;
  double factor_ = 1.0;
};

} // namespace

bool SExperiment::WriteAscii(std::ostream &out, const SSaveFormat &format) {
  SExperimentLock guard(*this);
  SAsciiWriter(*this, out, format).Write();
  return static_cast<bool>(out);
}
