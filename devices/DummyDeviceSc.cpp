/*
 * Turns the edges of a pulse program into rendered waveforms and hands them back as digitized
 * traces. LoadParameters sizes the output list, the shapes, the levels and the engine's channels
 * alike, so that one index serves them all. A sequence starts with SetOutputMode code 0, goes on
 * with a ProgramOutputs call for each edge and is closed by SendProgram; ReadChannels then copies
 * from the engine's sample arrays. Beside this runs a log of the calls, with record_ as its state,
 * from which ResumeOutputs can take up the previous sequence partway.
 */
#include "devices/DummyDeviceSc.h"

#include "core/MailBox.h"

#include <algorithm>
#include <cmath>

SDummyDeviceSc::SDummyDeviceSc(const std::string &name, SParameterFileLoader *file,
                               SDeviceInterface *registry)
    : SDigitalScope(name, file, registry) {
  Description = "Dummy device for Digital Scope";
  DriverVersion = "2.0";
  SetCapability(cpPulseOutputs);
  config_.DefineDataStyle(*this, file);
  CapabilityFlags = 0;
  Capacity.points = 1000000;
  Capacity.sequencesPerShot = 16384;
  Capacity.shots = 16384;
}

SDummyDeviceSc::~SDummyDeviceSc() { SDevice::Release(); }

// The base class has the first say; the configuration sees a key only when the base has left it
// unhandled.
void SDummyDeviceSc::ParseConfigKey(const std::string &name, std::string &value, bool &handled) {
  SDigitalScope::ParseConfigKey(name, value, handled);
  if (!handled)
    handled = config_.ParseConfigKey(*this, name, value);
}

std::string SDummyDeviceSc::GetInfo(int32_t kind, int32_t index) {
  return SDevice::GetInfo(kind, index) + config_.Info(kind, index);
}

void SDummyDeviceSc::CreateChannelProperties(int32_t count) {
  SDigitalScope::CreateChannelProperties(count);
  SDeviceProp *p = AddProperty("General", "Failure", "", SPropImage::afWrite);
  for (const char *item : {"Never", "Failure in 20%", "Failure in 1%"})
    p->AddListItem(item, "");
}

void SDummyDeviceSc::SetupProperty(SDeviceProp &property, int32_t typeCode, int32_t channel) {
  SDigitalScope::SetupProperty(property, typeCode, channel);
  if (typeCode != tcSampling)
    return;
  property.SetUnit("s");
  property.SetRange(2.5e-10, 1e-8, true);
  property.SetSteps(2.5e-10, 1e-9, 6);
  property.Value = property.Clamp(1.6e-8);
}

int32_t SDummyDeviceSc::LoadParameters(SParameterFileLoader *file) {
  ClearProperties();
  Outputs.clear();
  config_.LoadParameterKeys(*this, file); // their properties go again with the rebuild below
  const std::vector<std::string> names = config_.LoadChannelKeys(*this, file, false);
  SetChannelNames(names);

  outputCount_ = static_cast<int32_t>(Outputs.size());
  // A log kept from before the reload would refer to outputs and engine steps that are rebuilt
  // here, so it is dropped.
  record_ = SRecord::kNone;
  // Both arrays get one entry per output, which is why the check against outputCount_ in
  // ProgramOutput is enough to index them.
  shapes_.assign(Outputs.size(), SPulseEventShape());
  active_.assign(Outputs.size(), 0);
  engine_.ClearChannels();
  for (int32_t i = 0; i < outputCount_; ++i)
    engine_.SetChannel(i, SAWGChannel::kAnalog, 0.0f);
  engine_.AllocateMemory(kSamples, kSamples);
  engine_.SetBlockParameters(kBlockAlignment, kBlockUnit, kMinimumGap);
  engine_.SetSampleTime(1e-9L);
  engine_.SetReservedSequences(kReservedSequences);
  // "Sampling" shows the period the engine renders with, so traces carry the right step.
  for (int32_t i : FindPropertiesOfType(tcSampling))
    GetProperty(i)->Value = GetChannelSetting(csSampling, -1);

  SetState(4);
  return SDevice::LoadParameters(file);
}

// Returns the setting read back from the engine rather than the argument, so the caller gets the
// period actually in effect. Kinds other than csSampling change nothing and give 0.
double SDummyDeviceSc::ApplyChannelSetting(int32_t kind, int32_t channel, double value) {
  if (kind == csSampling)
    engine_.SetSampleTime(value);
  return GetChannelSetting(kind, channel);
}

double SDummyDeviceSc::GetChannelSetting(int32_t kind, int32_t) {
  return kind == csSampling ? static_cast<double>(engine_.samplePeriod) : 0.0;
}

void SDummyDeviceSc::SetOutputMode(int32_t sequenceCode, uint32_t sequenceIndex, bool enable) {
  SDevice::SetOutputMode(sequenceCode, sequenceIndex, enable);
  if (!enable)
    return;
  switch (sequenceCode) {
  case -1000:
    // A new program starts with each output outside a pulse and with an emptied engine, to which
    // the reserved slots 0 to 2 are added again.
    std::fill(active_.begin(), active_.end(), uint8_t(0));
    engine_.Reset();
    for (int32_t slot = 0; slot < kReservedSequences; ++slot)
      engine_.AddGlobalSequence(slot);
    break;
  case -1001: engine_.ComputeUsedMemory(); break;
  case 0:
    // The limit keeps the cast from turning a huge unsigned index negative: 4000000000 becomes
    // 1073741823.
    engine_.BeginSequence(static_cast<int32_t>(std::min<uint32_t>(sequenceIndex, INT32_MAX / 2)));
    std::fill(active_.begin(), active_.end(), uint8_t(0));
    // The record of a complete sequence stays until the new one's first call.
    resumable_ = record_ == SRecord::kComplete || (record_ == SRecord::kBegun && resumable_);
    // Set after resumable_, which is worked out from the old state. Beginning twice without a call
    // between therefore keeps the earlier log usable.
    record_ = SRecord::kBegun;
    break;
  default: break;
  }
}

// Inline into ProgramOutputs, its only caller: one call less for every edge.
[[gnu::always_inline]] inline int32_t SDummyDeviceSc::ProgramOutput(int32_t eventCode, int32_t output,
                                      const long double &time, int32_t edgeType,
                                      const SPulseEventShape *shape) {
  // This code moves the engine's time origin and returns before any edge is counted, so the output
  // and edge type are ignored.
  if (eventCode == -2003) {
    engine_.SetTimeOrigin(time);
    return 1;
  }
  if (eventCode <= -2000 && eventCode >= -2002)
    return -1;
  // Counting comes before the checks below, so event code -1 and edges of the trigger output are
  // still counted though they add no event to the engine.
  const int32_t r = CountOutputEdge(output, edgeType); // what SDevice::ProgramOutputs does
  if (r < 1 || eventCode == -1)
    return r;
  // The trigger output is not rendered. Its rising edge gives the engine the time offset, and its
  // other edges have no effect beyond the count.
  if (output == config_.TriggerOutput) {
    if (edgeType == etOn)
      engine_.SetTimeOffset(time);
    return r;
  }
  if (output < 0 || output >= outputCount_)
    return -1;
  const std::size_t o = static_cast<std::size_t>(output);
  // A shape is taken over at the rising edge and stays current until replaced. The first such edge
  // also sets the time origin if that is still negative and the event code is not.
  if (shape && edgeType == etOn) {
    if (engine_.GetTimeOrigin() < 0 && eventCode >= 0)
      engine_.SetTimeOrigin(time);
    shapes_[o] = *shape;
  }
  // Kind and leading parameters are forced here whatever shape was passed: sinc for the signal
  // output, square for the others above 0. Output 0 keeps the passed shape unless it is the signal
  // output.
  if (output == config_.SignalOutput) {
    shapes_[o].Kind = psSinc;
    shapes_[o].Pars[0] = 0.5;
    shapes_[o].Pars[1] = 1.0;
  } else if (output > 0) {
    shapes_[o].Kind = psSquare;
    shapes_[o].Pars[0] = 1.0;
  }
  // The stretch that ends at this edge takes the shape that was current during it.
  static const SPulseEventShape kNoPulse;
  // For a pulse from 1 us to 3 us, the rising edge closes the stretch before 1 us with kNoPulse,
  // and the falling edge closes the stretch from 1 to 3 us with the output's shape. This is why
  // active_ changes after the call.
  engine_.AddEvent(output, time, active_[o] ? shapes_[o] : kNoPulse);
  if (edgeType == etOn)
    active_[o] = 1;
  else if (edgeType == etOff)
    active_[o] = 0;
  return 1;
}

int32_t SDummyDeviceSc::ProgramOutputs(int32_t eventCode, int32_t output, long double time,
                                       int32_t edgeType, const SPulseEventShape *shape) {
  // The old log is cleared at the first call and not when the sequence begins, because
  // ResumeOutputs may still want it in between.
  if (record_ == SRecord::kBegun) {
    record_ = SRecord::kBuilding;
    resumable_ = false;
    calls_.clear();
    called_.assign(Outputs.size(), 0);
    calledCount_ = 0;
  }
  // A shape is copied into the output's current one, which the record does not keep.
  const bool recording =
      record_ == SRecord::kBuilding && !shape && Outputs.size() <= std::size_t(INT16_MAX);
  record_ = SRecord::kNone; // and so it stays when the call throws
  const int32_t r = ProgramOutput(eventCode, output, time, edgeType, shape);
  // A call with a shape skips this block and leaves record_ at kNone, which ends the log for the
  // rest of the sequence.
  if (recording) {
    int32_t edges = 0, lastType = 0, distinct = calledCount_;
    uint8_t active = 0;
    const bool known = output >= 0 && static_cast<std::size_t>(output) < called_.size();
    if (known) {
      const std::size_t o = static_cast<std::size_t>(output);
      edges = GetEdgeCount(output);
      lastType = GetLastEdgeType(output);
      active = o < active_.size() ? active_[o] : 0;
      if (lastType < INT8_MIN || lastType > INT8_MAX)
        return r; // not kept: the sequence is not taken up
      // Calls on outputs 2, 5, 2 store distinct as 1, 2, 2. ResumeOutputs uses the number to know
      // when its backward search is done.
      if (!called_[o]) {
        called_[o] = 1;
        distinct = ++calledCount_;
      }
    }
    record_ = SRecord::kBuilding;
    // Written in place, field by field (a record put together aside and copied in as a
    // whole is read back before its parts have left the store queue).
    SCall &call = calls_.emplace_back();
    call.edges = edges;
    call.steps = static_cast<uint32_t>(engine_.StepCount());
    call.output = static_cast<int16_t>(known ? output : -1);
    call.distinct = static_cast<int16_t>(distinct);
    call.lastType = static_cast<int8_t>(lastType);
    call.active = active;
  }
  return r;
}

// Holds only between the beginning of a sequence and its first call, with a complete log and an
// unchanged number of outputs. Keeping 0 calls needs nothing from the engine.
bool SDummyDeviceSc::CanResumeOutputs(std::size_t calls) const {
  if (record_ != SRecord::kBegun || !resumable_ || calls > calls_.size() || !IsOutputProgrammingEnabled() ||
      called_.size() != Outputs.size())
    return false;
  return calls == 0 || engine_.CanResume(calls_[calls - 1].steps);
}

bool SDummyDeviceSc::ResumeOutputs(std::size_t calls) {
  if (!CanResumeOutputs(calls))
    return false;
  // The state stays kBegun, so the next ProgramOutputs call starts a fresh log.
  if (calls == 0)
    return true;
  const SCall &last = calls_[calls - 1];
  // The engine goes first: if it refuses, the device's edge records, levels and log are still
  // untouched.
  if (!engine_.Resume(last.steps))
    return false;
  // Each output's record is the one its last kept call left (edges and levels start cleared).
  seen_.assign(Outputs.size(), 0);
  int32_t left = last.distinct;
  // Going backwards, the first entry met for an output is its latest. With kept calls on 2, 5, 2,
  // distinct is 2: the last call restores output 2, the middle one output 5, and the search stops
  // before the first.
  for (std::size_t j = calls; j-- > 0 && left > 0;) {
    const SCall &c = calls_[j];
    if (c.output < 0 || seen_[static_cast<std::size_t>(c.output)])
      continue;
    const std::size_t o = static_cast<std::size_t>(c.output);
    seen_[o] = 1;
    --left;
    RestoreEdges(c.output, c.edges, c.lastType);
    if (o < active_.size())
      active_[o] = c.active;
  }
  calls_.resize(calls);
  called_.swap(seen_); // the outputs the kept calls reached, all of them found above
  calledCount_ = last.distinct;
  // Further calls are appended to the kept ones as if all had just been programmed.
  record_ = SRecord::kBuilding;
  resumable_ = false;
  return true;
}

void SDummyDeviceSc::SendProgram(int32_t sequenceCode, int32_t sequenceIndex,
                                 SCounterEvent *counter, bool send) {
  if (IsOutputProgrammingEnabled() && sequenceCode == 0) {
    // Without a call the log still holds the previous sequence; it is emptied so that it matches
    // the sequence being closed.
    if (record_ == SRecord::kBegun) {
      calls_.clear(); // an empty sequence
      resumable_ = false;
    }
    const bool complete = record_ == SRecord::kBuilding || record_ == SRecord::kBegun;
    // Should EndSequence throw, the log stays invalid; it becomes complete only after the engine
    // has closed the sequence.
    record_ = SRecord::kNone;
    engine_.EndSequence(sequenceIndex);
    if (complete)
      record_ = SRecord::kComplete;
  }
  SDevice::SendProgram(sequenceCode, sequenceIndex, counter, send);
}

void SDummyDeviceSc::DoCommand(SInputCommand &command, bool final) {
  SDigitalScope::DoCommand(command, final);
  if (command.code == cmStart)
    random_.Reseed();
  else if (command.code == cmSoftReset)
    GetMailBox()->Post(Name.c_str(), mlNotice, "%s", "ResetDeviceCommand");
  else if (command.code == cmHardReset)
    GetMailBox()->Post(Name.c_str(), mlNotice, "%s", "HardResetDeviceCommand");
}

void SDummyDeviceSc::ReadChannels(const std::vector<SScopeChannel> &channels) {
  const int32_t points = std::max(AcquisitionSettings.points, 0);
  // At least one shot is assumed, which keeps the division by the square root below defined.
  const double shots = std::max(AcquisitionSettings.shots, 1);
  // Trace sample i is the sample i periods after the trigger edge: the block's own place in
  // the sample arrays (its offset), not its memory address.
  int64_t offset = 0, length = 0;
  if (const auto *blocks = engine_.Blocks(0); blocks && !blocks->empty()) {
    offset = blocks->front().offset;
    length = blocks->front().length;
  }
  const float *sig = engine_.GetChannelData(config_.SignalOutput, false);
  SSingleAcquisition acquisition;
  acquisition.xStep = GetTypedValue(tcSampling, 0);
  // Noise width falls with the square root of the shots: 0.15 for one, 0.015 for 100. Subtracting
  // a / 2 below centres it, so a draw of half kMax adds nothing.
  const double a = 0.15 / std::sqrt(shots);
  std::vector<double> values(static_cast<std::size_t>(points));
  for (const SScopeChannel &c : channels) {
    const float *ch = engine_.GetChannelData(c.property, false);
    int64_t size = 0;
    if (ch && c.property >= 0 && std::size_t(c.property) < engine_.channels.size())
      size = engine_.channels[std::size_t(c.property)].bufferSize;
    // Samples stop at the block's end and at the end of the arrays; noise only beyond.
    const int64_t rendered =
        ch ? std::clamp<int64_t>(std::min<int64_t>(length, size - offset), 0, points) : 0;
    // With 1000 points and a block of 640 samples that fits the buffer, samples 0 to 639 carry
    // waveform plus noise and the other 360 noise alone. A missing channel or an offset past the
    // buffer gives 0 rendered samples.
    for (int64_t i = 0; i < points; ++i) {
      double v = a * random_.Next() / SRandomGenerator::kMax - a / 2;
      if (i < rendered) {
        const std::size_t q = std::size_t(offset + i);
        v += ch[q] + (sig ? sig[q] : 0.0f);
      }
      values[std::size_t(i)] = v;
    }
    PutDoubleData(c.property, 0, values.data(), points, acquisition);
  }
}
