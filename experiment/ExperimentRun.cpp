// Run-time side of the experiment: streams from the sweep axes, positions, the axis range the
// run loop steps together and the compilation report.
#include "core/ValueWithUnit.h"
#include "streams/DataStream.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "experiment/Parameter.h"
#include "experiment/Variable.h"

#include <algorithm>
#include <vector>

namespace {
constexpr int32_t kKindDecision = 2;
constexpr int32_t kDecisionStreamBase = 1000;
constexpr int32_t kSweepBits = atX | atY | atZ;

bool IsStepped(const SAxis *a) {
  return a->GetSize() > 1 && ((a->GetType() & kSweepBits) != 0 || a->GetType() == atTransient);
}
} // namespace

void SExperiment::BuildStreams() {
  std::vector<SDataHeader> headers;
  sweepAxes.BuildDataHeaders(headers, true);
  if (streams.size() > headers.size())
    DeleteStreams(headers.size());
  while (streams.size() < headers.size())
    streams.push_back(std::make_unique<SDataStream>());
  SAxis *signalAxis = sweepAxes.FindAxis(atSignal, false);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    SDataStream &s = *streams[i];
    const SDataHeader &h = headers[i];
    s.SetStoragePath(storagePath);
    s.AssignHeader(h);
    s.SetElementType(h.onSignalAxis ? timeFormat : SDataStream::kDouble);
    if (s.onSignalAxis && signalAxis) {
      if (signalAxis->GetType() == atTransient)
        s.SetXUnit("s");
      else if (signalAxis->GetType() == atFFT)
        s.SetXUnit("Hz");
    }
  }
  // A run's acquisition engine evaluates these conditions on the device threads and the run
  // reads their results: a rebuild that finds the same conditions (a rebind during a run) keeps
  // the list as it is.
  std::vector<SDecisionStream> decisions;
  for (SAxis *axis : sweepAxes) {
    for (SVariable *v : *axis) {
      if (v->kind != kKindDecision)
        continue;
      auto *d = dynamic_cast<SDecision *>(v);
      if (!d)
        continue;
      decisions.emplace_back(static_cast<const SCondition &>(*d));
      v->streamIndex = kDecisionStreamBase - 1 + static_cast<int32_t>(decisions.size());
    }
  }
  const bool same = std::equal(decisions.begin(), decisions.end(), decisionStreams.begin(),
                               decisionStreams.end(),
                               [](const SCondition &a, const SCondition &b) { return a.SameCondition(b); });
  if (!same) {
    const auto evaluating = LockDecisions();
    decisionStreams = std::move(decisions);
  }
}

void SExperiment::DeleteStreams(std::size_t first) {
  if (first < streams.size())
    streams.resize(first);
}

SDataStream *SExperiment::GetStream(unsigned index) const {
  return index < streams.size() ? streams[index].get() : nullptr;
}

void SExperiment::SetStoragePath(const std::string &path) {
  storagePath = path;
  for (auto &s : streams)
    s->SetStoragePath(path);
}

void SExperiment::SetTimeFormat(int32_t format) {
  if (format == timeFormat)
    return;
  for (auto &s : streams)
    s->SetElementType(format);
  timeFormat = format;
}

void SExperiment::UpdateSignalAxisText() {
  if (streams.empty())
    return;
  const SDataStream &s = *streams.front();
  const std::string text = FormatValueWithUnit(0.0, s.xUnit, fvAutoPrefix, -10, true) +
                           " step " +
                           FormatValueWithUnit(s.dwellTime, s.xUnit, fvAutoPrefix, -10, true);
  sweepAxes.SetSignalUnits(text, s.xUnit);
}

std::string SExperiment::GetTitle() const {
  if (headerFileName.empty())
    return name;
  // The extension is taken from the file name only: a '.' in a folder name is no extension.
  const std::size_t slash = headerFileName.find_last_of("/\\");
  const std::size_t dot = headerFileName.rfind('.');
  std::string stem = headerFileName;
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    stem.resize(dot);
  return name + " (" + stem + ")";
}

void SExperiment::PrepareStreams(int32_t runState, int32_t bufferPoints, bool bufferFlag) {
  dataState = 2;
  uint32_t offset = 0;
  for (auto &sp : streams) {
    SDataStream &s = *sp;
    s.AllocateMemory(false);
    s.AllocateBuffers(bufferPoints > 0 ? static_cast<uint32_t>(bufferPoints) : s.traceLength,
                      bufferFlag);
    s.Clear();
    s.SetDwellTime(1.0);
    s.globalOffset = offset;
    offset += s.total;
  }
  SetStreamState(runState);
}

void SExperiment::SetStreamState(int32_t state) {
  for (auto &s : streams)
    s->SetStorageMode(static_cast<uint32_t>(state));
  streamRunState = state;
}

void SExperiment::ReleaseStreams() {
  for (auto &s : streams)
    if (s->HasData())
      s->FreeArrays();
}

void SExperiment::CollectAxisValues(std::vector<int32_t> &positions) const {
  positions.clear();
  for (const SAxis *a : sweepAxes)
    positions.push_back(a->position);
}

void SExperiment::SetPositions(const std::vector<int32_t> &positions) {
  std::size_t i = 0;
  for (SAxis *a : sweepAxes) {
    if (i >= positions.size())
      break;
    a->SetPosition(positions[i++]);
  }
}

void SExperiment::ResetPositions(SAxis *endAxis, int mode) {
  if (mode == 0) {
    for (SAxis *a : sweepAxes) {
      if (a == endAxis)
        break;
      if (a->GetType() == kParameterAxis)
        continue;
      a->SetCurrentRepetition(0);
      a->SetPosition(0);
    }
  } else if (mode == 1) {
    for (SAxis *a : sweepAxes) {
      if (a->GetType() == kParameterAxis)
        continue;
      a->SetCurrentRepetition(a->repetitions - 1);
      a->SetPosition(a->GetSize() - 1);
    }
  }
}

SAxisRange SExperiment::FindAxisRange(SAxis *startAxis) const {
  SAxisRange r;
  if (sweepAxes.GetCount() == 0)
    return r;
  r.last = sweepAxes.GetAxis(0);
  int previousStepped = 0;
  int found = 0;
  bool reached = startAxis == nullptr; // no start axis: from the first one
  for (SAxis *a : sweepAxes) {
    if (a->GetType() == kParameterAxis)
      break;
    if (a == startAxis)
      reached = true;
    const bool stepped = IsStepped(a);
    if (reached) {
      if (found == 0) {
        if (stepped) {
          r.last = a;
          found = 1;
        }
      } else if (stepped) {
        break;
      } else {
        r.last = a;
      }
    }
    r.count += previousStepped;
    previousStepped = stepped ? 1 : 0;
  }
  const int n = sweepAxes.GetCount();
  for (int i = 0; i < n; ++i)
    if (sweepAxes.GetAxis(i) == r.last) {
      r.next = i + 1 < n ? sweepAxes.GetAxis(i + 1) : nullptr;
      break;
    }
  for (SAxis *a : sweepAxes) {
    if (IsStepped(a))
      ++r.index;
    if (a == r.last)
      break;
  }
  if (r.last && (r.last->GetType() & atSignal))
    r.last = n > 1 ? sweepAxes.GetAxis(1) : nullptr;
  return r;
}

void SExperiment::GetCurrentIndices(int32_t &signal, int32_t &x, int32_t &y, int32_t &z) const {
  signal = x = y = z = 0;
  for (SAxis *a : sweepAxes) {
    const int32_t t = a->GetType();
    int32_t *field = (t & atSignal) ? &signal
                     : (t & atX)      ? &x
                     : (t & atY)      ? &y
                     : (t & atZ)      ? &z
                                      : nullptr;
    if (field)
      *field = a->PositionToIndex(a->position);
  }
}

namespace {
// One line per thing of the experiment that keeps it from running: the program, then each
// variable of the sweep and set-up axes that is unbound, does not compile or is invalid. With
// `targets` an unbound variable's line names the target it could not be bound to.
std::string CompilationLines(SExperiment &e, bool targets) {
  std::string text;
  if (!e.programCompiled)
    text += "PPL: Compilation failed.\n";
  auto report = [&](SAxisVector &list, const char *prefix, const char *syntax) {
    for (SAxis *axis : list) {
      for (SVariable *v : *axis) {
        const std::string &n = v->GetName();
        if (!v->IsBound()) {
          text += std::string(prefix) + n + "' assignement failed";
          if (targets)
            text += v->target.empty() ? std::string(" (no target)") : " (" + v->target + ")";
          text += ".\n";
          continue;
        }
        SParameter *p = SAxis::AsParameter(v);
        if (!p)
          continue;
        if (!p->IsCompiledAndBound())
          text += std::string(prefix) + n + syntax;
        else if (!p->IsValid())
          text += std::string(prefix) + n + "' validation failed.\n";
      }
    }
  };
  report(e.sweepAxes, "Exp: '", "' syntax or expression error.\n");
  report(e.setupAxes, "Setup: '", "' syntax error.\n");
  return text;
}
} // namespace

void SExperiment::ReportCompilation() {
  errorText = CompilationLines(*this, false);
  itemFlags[sidErrorEx] = 1;
  status |= esVisible;
}

std::string SExperiment::NotReadyText(bool streamsMustHoldData) {
  SExperimentLock guard(*this);
  std::string lines = CompilationLines(*this, true);
  if (GetTriggers() <= 0)
    lines += "No triggers per point.\n";
  if (streamsMustHoldData)
    for (const auto &s : streams)
      if (!s->IsAllocated())
        lines += "Stream '" + s->name + "' holds no data.\n";
  // One line: the reasons after each other.
  std::string text;
  for (char c : lines)
    text += c == '\n' ? ' ' : c;
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

int32_t SExperiment::FindDecisionResult() const {
  for (const auto &d : decisionStreams)
    if (d.result != 0)
      return d.result;
  return 0;
}
