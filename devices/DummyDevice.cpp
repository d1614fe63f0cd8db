/*
 * Simulates an instrument by recording the output edges a run programs and computing noisy traces
 * from them when data is requested. LoadParameters lays out the fixed properties, then the user's,
 * then the channel inputs, which pair by position with the outputs. RequestRead marks an output
 * for recording, SetOutputMode empties the lists of a sequence and ProgramOutputs fills them; the
 * start command forgets the marks. DataCommand first plays out the faults the user selected, then
 * calls PropertyTraces and ChannelTraces. The sine counter and line position are shared between
 * devices, hence atomic.
 */
#include "devices/DummyDevice.h"

#include "core/MailBox.h"
#include "devices/DeviceTimeBase.h"
#include "platform/win/Windows.h"

#include <algorithm>
#include <cmath>

namespace {
// Shared by every simulated device of the process, advanced by their command threads.
std::atomic<int32_t> sineCounter{1};
std::atomic<int32_t> linePosition{0};

// C = (C + 1) mod 256; returns the new position.
int32_t AdvanceLinePosition() {
  int32_t c = linePosition.load(std::memory_order_relaxed);
  int32_t next = 0;
  do {
    // Computed inside the loop because a failed exchange reloads c with the value another thread
    // stored. Position 255 is followed by 0.
    next = (c + 1) % 256;
  } while (!linePosition.compare_exchange_weak(c, next, std::memory_order_relaxed));
  return next;
}

// The absorption line and its dispersion-like partner at line position c.
double Absorption(int32_t c) {
  // The height is 1 at position 128 and falls to 0.5 at 118 and 138.
  const double d = c - 128;
  return 100.0 / (d * d + 100.0);
}
double Dispersion(int32_t c) {
  // Zero at position 128, with extremes of -0.5 at 118 and 0.5 at 138.
  const double d = c - 128;
  return d * 10.0 / (d * d + 100.0);
}

// trunc(seconds / dwell), kept inside [lo, hi]. An edge programmed on a sample boundary stays
// there although its time difference is not exact in binary (20 ns / 1 ns gives 19.999...).
int64_t PointOf(long double seconds, double dwell, int64_t lo, int64_t hi) {
  // The tolerance is a millionth of the quotient, and at least a millionth of a sample. It lifts
  // 19.99999999 to 20 but leaves 19.99 at 19.
  const long double q = seconds / dwell;
  const long double x = std::trunc(q + 1e-6L * std::max(1.0L, std::fabs(q)));
  if (!(x > lo))
    return lo; // also NaN
  if (x > hi)
    return hi;
  return static_cast<int64_t>(x);
}

// Sequence indexes a run may address; anything beyond is a faulty caller.
constexpr uint32_t kMaxSequenceIndex = 1u << 20;

struct SFixedProperty {
  const char *name;
  const char *unit;
  double maximum, increment, resolution;
  int32_t digit;
  double value;
  const char *items[4]; // a list property when the first is set
};

// The row order is the index order: LoadParameters adds the rows in turn, and the code below uses
// the dp constants as property indexes. Moving a row without its constant would redirect commands.
const SFixedProperty kFixed[SDummyDevice::dpFixedCount] = {
    {"Delay", "s", 10, 0.01, 0.001, -3, 0.01, {}},
    {"DwellTime", "s", 1, 1e-9, 1e-9, -9, 0, {}},
    {"StartDelay", "s", 1, 1e-9, 1e-9, -9, 0, {}},
    {"No Responce", "", 0, 0, 0, 0, 0, {"Never", "Stack in 20%", "Stack in 1%", "Always"}},
    {"Crash", "", 0, 0, 0, 0, 0, {"Never", "Crash in 20%", "Crash in 1%"}},
    {"Failure", "", 0, 0, 0, 0, 0, {"Never", "Failure in 20%", "Failure in 1%"}},
};
} // namespace

int32_t SDummyDevice::GetSineCounter() { return sineCounter.load(); }
int32_t SDummyDevice::GetLinePosition() { return linePosition.load(); }

SDummyDevice::SDummyDevice(const std::string &name, SParameterFileLoader *file,
                           SDeviceInterface *registry)
    : SDevice(name, file, registry) {
  Description = "Dummy device";
  DriverVersion = "2.0";
  SetCapability(cpTrigger | cpPulseOutputs);
  config_.DefineDataStyle(*this, file);
}

SDummyDevice::~SDummyDevice() { Release(); }

void SDummyDevice::ParseConfigKey(const std::string &name, std::string &value, bool &handled) {
  handled = config_.ParseConfigKey(*this, name, value);
}

std::string SDummyDevice::GetInfo(int32_t kind, int32_t index) {
  return SDevice::GetInfo(kind, index) + config_.Info(kind, index);
}

int32_t SDummyDevice::LoadParameters(SParameterFileLoader *file) {
  ClearProperties();
  Outputs.clear();
  sequences_.clear();
  for (const SFixedProperty &f : kFixed) {
    SDeviceProp *p = AddProperty("General", f.name, f.unit, SPropImage::afWrite);
    if (f.items[0]) {
      // Unused places in the array are null and are skipped; "Crash" and "Failure" have three
      // choices where "No Responce" has four.
      for (const char *item : f.items)
        if (item)
          p->AddListItem(item, "");
    } else {
      p->SetSteps(f.increment, f.resolution, f.digit);
      p->SetRange(0.0, f.maximum, true);
    }
    p->Value = f.value;
  }
  config_.LoadParameterKeys(*this, file);
  // Taken after the user's properties and before the inputs, so that subtracting it turns a
  // property index into an input number. Nothing may add a property between these calls.
  firstInput_ = GetPropCount();
  inputCount_ = static_cast<int32_t>(config_.LoadChannelKeys(*this, file, true).size());
  outputCount_ = static_cast<uint32_t>(Outputs.size());
  // One record per output, including the two scope outputs: two channel keys give two inputs but
  // four records.
  sequences_.resize(outputCount_);
  // DoCommand does little more than store settings below state 4, so the device accepts commands
  // from here on.
  SetState(4);
  return SDevice::LoadParameters(file);
}

void SDummyDevice::RequestRead(int32_t index, int32_t unused, const SRunSettings &request) {
  SDevice::RequestRead(index, unused, request);
  // The input's number also selects the output whose edges ProgramOutputs will record for it.
  if (IsChannelInput(index))
    sequences_[static_cast<std::size_t>(index - firstInput_)].traceRequested = true;
}

void SDummyDevice::PrepareRun(SCounterEvent *) {
  const int32_t n = std::max(GetRunSettings().sequencesPerShot, 0);
  // Resizing keeps the events in lists that already exist; emptying them is left to SetOutputMode.
  for (SSequences &s : sequences_)
    s.eventLists.resize(static_cast<std::size_t>(n));
}

void SDummyDevice::SetOutputMode(int32_t sequenceCode, uint32_t sequenceIndex, bool enable) {
  SDevice::SetOutputMode(sequenceCode, sequenceIndex, enable);
  if (!IsOutputProgrammingEnabled() || sequenceCode != 0)
    return;
  if (sequenceIndex > kMaxSequenceIndex) {
    GetMailBox()->Post(Name.c_str(), mlError, "Sequence index %u is out of range.", sequenceIndex);
    return;
  }
  for (SSequences &s : sequences_) {
    // Makes room for an index beyond what PrepareRun allowed for, since ProgramOutputs drops edges
    // that have no list.
    if (s.eventLists.size() <= sequenceIndex)
      s.eventLists.resize(std::size_t(sequenceIndex) + 1);
    // Without this, programming the same sequence again would append its edges to the old ones.
    s.eventLists[sequenceIndex].clear();
  }
}

void SDummyDevice::SetOutputLevel(int32_t output, int32_t level) {
  if (output < 0 || static_cast<std::size_t>(output) >= sequences_.size())
    return;
  // Both levels are set together, so an output without edges stays flat. A level other than 1
  // counts as low.
  sequences_[static_cast<std::size_t>(output)].startLevel = level == 1;
  sequences_[static_cast<std::size_t>(output)].endLevel = level == 1;
}

int32_t SDummyDevice::ProgramOutputs(int32_t eventCode, int32_t output, long double time,
                                     int32_t edgeType, const SPulseEventShape *shape) {
  if (eventCode != -1 && eventCode != 0)
    return -1;
  const int32_t r = SDevice::ProgramOutputs(eventCode, output, time, edgeType, shape);
  // The base decides whether the edge is accepted; one it does not answer with 1 is not recorded.
  if (r != 1 || output < 0 || static_cast<std::size_t>(output) >= sequences_.size())
    return r;
  SSequences &s = sequences_[static_cast<std::size_t>(output)];
  // An output nobody reads needs no edge list. The trigger and signal outputs are recorded
  // regardless, because the traces of other channels depend on them.
  const bool wanted =
      s.traceRequested || output == config_.TriggerOutput || output == config_.SignalOutput;
  if (wanted && (edgeType == etOn || edgeType == etOff) && GetSequenceIndex() < s.eventLists.size())
    s.eventLists[GetSequenceIndex()].push_back({edgeType == etOn, time});
  return r;
}

int32_t SDummyDevice::Choice(int32_t property) const {
  const SDeviceProp *p = GetProperty(property);
  return p ? p->GetRoundedValue() : 0;
}

bool SDummyDevice::Chance(int32_t choice) {
  // The numbers are positions in the "Crash" and "Failure" lists. Choice 0 returns false without
  // drawing a random number.
  if (choice == 1)
    return random_.NextUnit() < 0.2;
  if (choice == 2)
    return random_.NextUnit() < 0.01;
  return false;
}

void SDummyDevice::StoreValue(int32_t property, double value) {
  SDeviceProp *p = GetProperty(property);
  if (!p)
    return;
  if (p->IsList())
    p->SelectItem(value);
  else
    p->SetValue(value);
}

void SDummyDevice::DoCommand(SInputCommand &command, bool) {
  const int32_t code = command.code;
  // Stored ahead of the state check, so these settings can be changed below state 4 too. The delay
  // is left out because its command also waits.
  if (code >= dpDwellTime && code <= dpFailure)
    StoreValue(code, command.value);
  if (State < 4)
    return;
  switch (code) {
  case cmStart:
    // Requests made before the start command are forgotten here, so reads have to be requested
    // after it to be recorded.
    for (SSequences &s : sequences_)
      s.traceRequested = false;
    random_.Reseed();
    return;
  case cmSendProgram: DeviceSleep(20); return;
  case cmTrigger:
  case cmArm:
  case cmSoftReset:
  case cmHardReset: return;
  case dpDelay: {
    const SDeviceProp *p = GetProperty(dpDelay);
    // NaN waits for no time, and the clamp keeps the wait within the property's range: 0.01 s
    // sleeps for 10 ms.
    const double v = std::isnan(command.value) || !p ? 0.0 : p->Clamp(command.value);
    Sleep(static_cast<uint32_t>(std::trunc(v * 1000.0)));
    // The property takes its new value once the wait is over.
    StoreValue(dpDelay, command.value);
    return;
  }
  case cmGetData: DataCommand(command); return;
  default: break;
  }
  if (code < 1 || !GetProperty(code))
    return;
  if (command.subKind == skSet) {
    StoreValue(code, command.value);
  } else if (command.subKind == skGet) {
    double v = 0.0;
    switch (config_.DataStyle) {
    case SDummyConfig::dsRand: v = random_.Next(); break;
    case SDummyConfig::dsLast: v = GetProperty(code)->Value; break;
    case SDummyConfig::dsSignal:
      // The absorption line at the current position, with the noise of a trace value.
      v = random_.NextUnit() + Absorption(linePosition.load(std::memory_order_relaxed)) - 0.5;
      break;
    default: {
      const double s = sineCounter.fetch_add(1, std::memory_order_relaxed);
      const double k = readCounter_++;
      const double c = std::cos(6.28 * s);
      // The inner angle is at most 0.03, so the value stays within 0.03 of 2.0. As 6.28 is
      // slightly less than a full turn, the cosine drifts slowly from one read to the next.
      v = c * std::sin(0.03 * c * std::sin(k)) + 2.0;
      break;
    }
    }
    PutData(code, 0, &v, 1, GetAcquisition(), dfDouble);
  }
}

void SDummyDevice::DataCommand(SInputCommand &command) {
  // The cases are positions in the "No Responce" list. An unprocessed command returns before any
  // fault is drawn or data is stored.
  switch (Choice(dpNoResponse)) {
  case 1:
    if (random_.NextUnit() < 0.2)
      command.processed = 0;
    break;
  case 2:
    if (random_.NextUnit() < 0.01) {
      command.processed = 0;
      // The answer is stuck for a while; asking the device to go idle or cancelling it ends
      // the wait early.
      const uint32_t start = GetTickCount();
      const uint32_t wait = DeviceWaitMs(10000);
      // Sleeping in slices of at most 10 ms lets a change to state 5 or a cancel end the wait
      // promptly. The unsigned difference survives a wrap of the tick count.
      while (GetTickCount() - start < wait && State != 5 && !IsCancelled())
        Sleep(std::min<uint32_t>(10, wait));
    }
    break;
  case 3: command.processed = 0; break;
  default: break;
  }
  // State 5 overrides the simulated silence, so even the "Always" choice cannot hold up a device
  // that is going idle.
  if (State == 5)
    command.processed = 1;
  if (!command.processed)
    return;
  if (Chance(Choice(dpCrash)))
    throw SDummyCrash{};
  if (Chance(Choice(dpFailure))) {
    // The point is marked invalid and no trace is delivered for it.
    ClearPointValid();
    return;
  }
  PropertyTraces();
  ChannelTraces();
}

void SDummyDevice::PropertyTraces() {
  bool first = true; // the first trace of the command takes the absorption line
  std::vector<double> values;
  for (int32_t i = 0; i < GetPropCount(); ++i) {
    if (IsChannelInput(i))
      continue;
    SDeviceProp *p = GetProperty(i);
    const SRunSettings request = p->ReadRequest;
    if (!request.acquisition)
      continue;
    const int32_t points = std::max(request.points, 0);
    // Advanced once per requested property, not per trace, so its traces in this command share one
    // line position.
    const int32_t c = AdvanceLinePosition();
    // Widened to 64 bits before multiplying, as two large 32-bit counts would overflow. The loop
    // also stops at INT32_MAX because the trace number is passed on as 32 bits.
    const int64_t traces =
        int64_t(std::max(request.multiplier, 0)) * std::max(request.sequencesPerShot, 0);
    values.assign(static_cast<std::size_t>(points), 0.0);
    for (int64_t t = 0; t < traces && t <= INT32_MAX; ++t) {
      const double level = first ? Absorption(c) : Dispersion(c);
      first = false;
      for (double &v : values) {
        switch (config_.DataStyle) {
        case SDummyConfig::dsRand: v = random_.Next(); break;
        case SDummyConfig::dsSignal: v = random_.NextUnit() + level - 0.5; break;
        case SDummyConfig::dsLast: v = p->Value; break;
        default:
          // A period takes about 160 points (6.28 / 0.03925), and values run from 0 to 1. The
          // shared counter continues the phase from one trace into the next.
          v = 0.5 * std::sin(0.03925 * sineCounter.fetch_add(1, std::memory_order_relaxed)) + 0.5;
          break;
        }
      }
      PutData(i, static_cast<int32_t>(t), values.data(), points, GetAcquisition(), dfDouble);
    }
  }
}

void SDummyDevice::ChannelTraces() {
  const SDeviceProp *dwellProperty = GetProperty(dpDwellTime);
  const SDeviceProp *startProperty = GetProperty(dpStartDelay);
  // The property starts at 0, and the floor of 1 ns keeps the divisions by the dwell time finite.
  const double dwell = std::max(dwellProperty ? dwellProperty->Value : 0.0, 1e-9);
  const long double startDelay = startProperty ? startProperty->Value : 0.0;
  SSingleAcquisition acquisition;
  acquisition.xStep = dwell;
  acquisition.lowerBound = -0.1;
  acquisition.upperBound = 1.1;
  acquisition.unitText = "a.u.";
  // Returned by reference for an output or sequence without events, so the loops below need no
  // checks; it has to outlive them.
  const std::vector<SEvent> none;
  auto list = [&](int32_t output, int32_t s) -> const std::vector<SEvent> & {
    if (output < 0 || static_cast<std::size_t>(output) >= sequences_.size())
      return none;
    const auto &lists = sequences_[static_cast<std::size_t>(output)].eventLists;
    return static_cast<std::size_t>(s) < lists.size() ? lists[static_cast<std::size_t>(s)] : none;
  };
  // High samples lie between 0.95 and 1.05, low ones between -0.05 and 0.05.
  auto noisy = [&](bool high) { return (high ? 1.0 : 0.0) - 0.05 + 0.1 * random_.NextUnit(); };

  std::vector<double> values;
  for (int32_t k = 0; k < inputCount_; ++k) {
    const int32_t property = firstInput_ + k;
    const SDeviceProp *p = GetProperty(property);
    if (!p || !p->ReadRequest.acquisition)
      continue;
    const SRunSettings request = p->ReadRequest;
    const int64_t points = std::max(request.points, 0);
    const SSequences &output = sequences_[static_cast<std::size_t>(k)];
    for (int32_t s = 0; s < request.sequencesPerShot; ++s) {
      // Time zero of the trace. A trigger edge at 100 ns with a start delay of 20 ns puts the
      // first sample at 120 ns.
      long double t0 = startDelay;
      for (const SEvent &e : list(config_.TriggerOutput, s))
        if (e.on)
          t0 += e.time;
      values.assign(static_cast<std::size_t>(points), 0.0);
      bool level = output.startLevel;
      int64_t n = 0;
      // The point index moves forward through this loop without going back, so the edges are
      // expected in time order.
      for (const SEvent &e : list(k, s)) {
        // An edge before time zero fills no points but still changes the level with which the
        // trace begins.
        if (e.time >= t0)
          for (const int64_t end = PointOf(e.time - t0, dwell, 0, points); n < end; ++n)
            values[static_cast<std::size_t>(n)] = noisy(level);
        level = e.on;
      }
      // The rest of the trace takes the output's end level, whatever the last edge was.
      for (; n < points; ++n)
        values[static_cast<std::size_t>(n)] = noisy(output.endLevel);

      // The signal output's pulses become Lorentzian lines of height half the shot count.
      int64_t start = 0;
      for (const SEvent &e : list(config_.SignalOutput, s)) {
        if (e.on) {
          // An edge before time zero gives 0. The upper limit lies far beyond the trace so that a
          // late pulse adds nothing, yet leaves room to add start and end without overflow.
          start = PointOf(e.time - t0, dwell, 0, INT64_MAX / 4);
        } else if (e.time >= t0) {
          const int64_t end = PointOf(e.time - t0, dwell, 0, points);
          // An eighth of the pulse length is the half width at half height. A pulse of 80 points
          // gives w = 10, and with 100 shots a = 5000, so the line peaks at 5000 / 100 = 50 in the
          // middle of the pulse. An empty pulse has w = 0, but then the loop does not run and
          // nothing is divided by zero.
          const double w = double(end - start) * 0.125;
          const double a = double(request.shots) * w * w * 0.5;
          const double m = double(end + start) * 0.5;
          for (int64_t i = start; i < end; ++i)
            values[static_cast<std::size_t>(i)] += a / (w * w + (double(i) - m) * (double(i) - m));
        }
      }
      PutData(property, s, values.data(), static_cast<int32_t>(points), acquisition, dfDouble);
    }
  }
}
