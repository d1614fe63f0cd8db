/*
 * Supplies the base behaviour of an instrument: most operations become SInputCommand objects that
 * EnqueueOnThread hands to the device's command thread, where DoCommand does the work. Trigger and
 * ApplyShutDownValues skip the queue and run their commands on the caller's thread; the command
 * lock in ExecuteCommand keeps such a command apart from one already running. CommandMask decides
 * whether arm, finish, data, program and trigger commands are issued at all. Output programming is
 * counted as edges per output, starting afresh when SetOutputMode enables it.
 */
#include "devices/Device.h"

#include "core/MailBox.h"
#include "core/ParameterFileLoader.h"
#include "devices/DeviceThread.h"
#include "platform/rtl/SysUtils.h"

#include <cstdio>
#include <sstream>

SDevice::SDevice(const std::string &name, SParameterFileLoader *, SDeviceInterface *registry)
    : registry_(registry), acquisition_(std::make_unique<SSingleAcquisition>()) {
  workingDevice_ = true;
  Name = Trim(name);
  SetState(0); // nothing is queued: there is no thread yet
}

SDevice::~SDevice() = default;

void SDevice::SetState(int32_t state) {
  int32_t previous = 0;
  {
    // The run sets states on its own thread while the service tick writes the image's changes
    // and clears their marks under the value locks: a state set in between, cleared unsent,
    // would leave the clients showing the old state.
    std::lock_guard<std::mutex> g(valueLock_);
    previous = State;
    SDeviceImage::SetState(state);
  }
  // Queued after the value lock is released, since valueLock_ is the innermost lock and queueing
  // takes threadLock_ and the thread's own.
  QueueCommand(SInputCommand(this, cmStateChange, 0, skNone, static_cast<double>(previous),
                             nullptr, false));
}

void SDevice::ReportState() {
  if (State <= 3)
    GetMailBox()->Post(Name.c_str(), mlWarning, "%s", StateName(State));
}

// Start and Stop cast the properties to SDeviceProp without a check, which relies on the images
// being created here.
std::unique_ptr<SPropImage> SDevice::NewPropImage() { return std::make_unique<SDeviceProp>(this); }

int32_t SDevice::ReadFromBlock(SSerialBlock &block) {
  std::lock_guard<std::recursive_mutex> command(commandLock_);
  return SDeviceImage::ReadFromBlock(block);
}

std::string SDevice::GetInfo(int32_t kind, int32_t index) {
  std::ostringstream s;
  switch (kind) {
  case 0: {
    std::lock_guard<std::mutex> g(threadLock_); // the thread stays while its name is read
    SDeviceThread *thread = thread_.load(std::memory_order_relaxed);
    s << Description << "  (" << TypeName << ")\n"
      << "Driver ver. " << DriverVersion << ". State: " << StateName(State) << ","
      << (IsCancelled() ? "do not " : "") << "accept commands,"
      << "thread (" << (thread ? thread->GetName() : std::string()) << ") "
      << (!thread ? "disconnected" : thread->IsAccepting() ? "active" : "stopped") << ".\n"
      << "--------------------";
    break;
  }
  case 1: {
    const SDeviceProp *p = GetProperty(index);
    if (!p)
      break;
    s << p->Name << "@" << Name;
    if (!p->IsWritable()) {
      s << " Input. Last value " << FormatValue(*p, p->GetValue()) << ". ";
      break;
    }
    s << " = " << FormatValue(*p, p->GetValue()) << ". ";
    if (p->IsList()) {
      s << "Range: ";
      for (std::size_t i = 0; i < p->ListTexts.size(); ++i)
        s << (i ? ", " : "") << p->ListTexts[i];
      s << ".";
    } else {
      // -1e300 and 1e300 mark an unset limit, which is left out of the text.
      if (p->Minimum != -1e300)
        s << "Range: " << FormatValue(*p, p->GetMinLimit()) << " - ";
      if (p->Maximum != 1e300)
        s << FormatValue(*p, p->GetMaxLimit()) << ". ";
    }
    switch (p->TypeFlags & SDeviceProp::tfStartUpMask) {
    case 0: s << " Not modified at start up. "; break;
    case SDeviceProp::tfStartUpFromDevice: s << " Load from device at start up. "; break;
    case SDeviceProp::tfStartUpLoadValue:
      s << " Set to load value "
        << FormatValue(*p, p->ToDeviceUnits(SPropImage::kDeviceUnits, p->StoredValue,
                                            SPropImage::kDisplayUnits))
        << " at start up. ";
      break;
    default: break;
    }
    break;
  }
  case 2:
    if (index < 0 || index >= static_cast<int32_t>(Outputs.size()))
      break;
    s << Name << ":   " << Outputs[index].Name << ", (" << Outputs[index].Size << " pulses).";
    break;
  default: break;
  }
  return s.str();
}

void SDevice::EnumConfigKeys(SParameterFileLoader &receiver) {
  for (const auto &[name, key] : Keys)
    receiver.WriteString(Name, name, key.Value);
}

void SDevice::Start(int32_t state, SCounterEvent *counter) {
  // A device at state 2 or below keeps its state, but the start command is still queued for it.
  if (State > 2)
    SetState(state);
  // RequestRead replaces the whole request, so a request made before Start loses its acquisition
  // flag here; requests for the run have to follow.
  for (auto &p : Properties)
    static_cast<SDeviceProp &>(*p).ReadRequest.acquisition = 0;
  QueueCommand(SInputCommand(this, cmStart, 0, skNone, 0.0, counter, true));
}

void SDevice::RequestRead(int32_t index, int32_t, const SRunSettings &request) {
  SDeviceProp *p = GetProperty(index);
  if (!p)
    return;
  if (p->AccessFlags & SPropImage::afRead)
    p->ReadRequest = request;
  else
    GetMailBox()->Post(Name.c_str(), mlError, "Trying to read from write-only property.");
}

void SDevice::Stop() {
  {
    // A client's stop out of an error state comes while commands queued before the error may
    // still route their traces through these indices on the device's thread.
    std::lock_guard<std::recursive_mutex> command(commandLock_);
    for (auto &p : Properties)
      static_cast<SDeviceProp &>(*p).DataIndices.clear();
  }
  if (State >= 3)
    SetState(4);
}

void SDevice::SetPropertyValue(int32_t index, double value, uint8_t tag, SCounterEvent *counter,
                               int32_t subKind) {
  if (IsCancelled())
    return;
  SDeviceProp *p = GetProperty(index);
  if (!p)
    return;
  {
    // Set on the caller's thread while the image may be read for clients (see ValueLock).
    std::lock_guard<std::mutex> g(valueLock_);
    p->SetDisplayValue(value);
  }
  // The property shows the value as given, while the command carries it converted to device units
  // and clamped.
  const double v =
      p->Clamp(p->ToDeviceUnits(SPropImage::kDisplayUnits, value, SPropImage::kDeviceUnits));
  // Cancellation was tested on entry, hence the false: a cancel arriving since then does not drop
  // the command for a value already stored.
  EnqueueOnThread(SInputCommand(this, index, tag, subKind ? subKind : skSet, v, counter, true), false);
}

void SDevice::SetPropertyValue2(int32_t, double, SCounterEvent *, int32_t) {}

void SDevice::SetPropertyArray(int32_t index, const SDataIndex &dataIndex, SCounterEvent *counter,
                               int32_t subKind) {
  if (IsCancelled())
    return;
  SDeviceProp *p = GetProperty(index);
  if (!p)
    return;
  p->DataIndices.assign(1, dataIndex);
  EnqueueOnThread(SInputCommand(this, index, 0, subKind ? subKind : skGet, 0.0, counter, true), false);
}

void SDevice::Arm(SCounterEvent *counter, double value) {
  // A device with both capabilities gets two commands in this order, and only the first carries
  // the value; with neither, nothing is queued.
  if (TestCommandMask(cpArm))
    QueueCommand(SInputCommand(this, cmArm, 0, skNone, value, counter, true));
  if (TestCommandMask(cpArmSecond))
    QueueCommand(SInputCommand(this, cmArmSecond, 0, skNone, 0.0, counter, true));
}

void SDevice::Finish(SCounterEvent *counter) {
  if (TestCommandMask(cpFinish))
    QueueCommand(SInputCommand(this, cmFinish, 0, skNone, 0.0, counter, true));
}

void SDevice::GetData(SCounterEvent *counter, double value) {
  if (TestCommandMask(cpGetData))
    QueueCommand(SInputCommand(this, cmGetData, 0, skNone, value, counter, true));
}

void SDevice::Reset(SCounterEvent *counter, bool soft) {
  // Unlike the commands around it, a reset is queued without asking CommandMask.
  QueueCommand(
      SInputCommand(this, soft ? cmSoftReset : cmHardReset, 0, skNone, 0.0, counter, true));
}

void SDevice::SendProgram(int32_t, int32_t, SCounterEvent *counter, bool send) {
  // Counted before the send test: while programming is enabled, a call with send false or to a
  // device without cpSendProgram moves the serial as well.
  if (outputEnabled_)
    ++programSerial_;
  if (send && TestCommandMask(cpSendProgram))
    QueueCommand(SInputCommand(this, cmSendProgram, 0, skNone, 0.0, counter, true));
}

void SDevice::ProgramAtOnce(SCounterEvent *counter) {
  if (TestCommandMask(cpProgramAtOnce))
    QueueCommand(SInputCommand(this, cmProgramAtOnce, 0, skNone, 0.0, counter, true));
}

void SDevice::Trigger(SCounterEvent *counter) {
  if (!TestCommandMask(cpTrigger))
    return;
  SInputCommand command(this, cmTrigger, 0, skNone, 0.0, counter, true);
  // Waits for a command running on the device thread. Cancellation is not tested on this path, and
  // an exception from DoCommand reaches the caller.
  ExecuteCommand(command, true);
}

int32_t SDevice::SetMarker(int32_t first, int32_t second) {
  marker_ = true;
  marker1_ = first;
  marker2_ = second;
  return first;
}

void SDevice::DoCommand(SInputCommand &, bool) {}

void SDevice::ExecuteCommand(SInputCommand &command, bool final) {
  // The lock is recursive, so a DoCommand may execute a further command of its own device without
  // blocking itself.
  std::lock_guard<std::recursive_mutex> g(commandLock_);
  DoCommand(command, final);
}

void SDevice::QueueCommand(const SInputCommand &command) { EnqueueOnThread(command, true); }

void SDevice::EnqueueOnThread(const SInputCommand &command, bool unlessCancelled) {
  // Held until Enqueue returns, so SetDeviceThread cannot swap the thread while a command is being
  // put on it. The lock also orders the pointer, which makes a relaxed load enough.
  std::lock_guard<std::mutex> g(threadLock_);
  SDeviceThread *thread = thread_.load(std::memory_order_relaxed);
  if (thread && !(unlessCancelled && IsCancelled()))
    thread->Enqueue(command);
}

std::string SDevice::CommandName(int32_t code) const {
  switch (code) {
  case cmEmpty: return "EmptyCommand";
  case cmArm: return "ArmDevCommand";
  case cmGetData: return "GetDataCommand";
  case cmTrigger: return "TriggerCommand";
  case cmSendProgram: return "SendProgram2Device";
  case cmProgramAtOnce: return "ProgramDeviceAtOnce";
  default: break;
  }
  // Fixed names come first, then the range below cmUserCommands, and property indices last. A code
  // none of them covers is printed in hex: cmStateChange, -200, gives 0xffffff38.
  if (code < cmUserCommands)
    return "UserCommands";
  if (const SDeviceProp *p = GetProperty(code))
    return p->Name;
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<uint32_t>(code));
  return text;
}

// Outputs.

SOutputImage &SDevice::AddOutput(const std::string &name, int32_t pulseLimit) {
  const bool noLimit = pulseLimit < 1;
  Outputs.emplace_back(name, noLimit ? SOutputImage::kDefaultSize : pulseLimit, noLimit);
  edges_.resize(Outputs.size());
  return Outputs.back();
}

void SDevice::RestoreEdges(int32_t output, int32_t count, int32_t lastType) {
  // An unknown output is ignored. CountOutputEdge judges the next edge by these two values, so
  // they have to be a pair that earlier programming left.
  if (SEdges *e = Edges(output)) {
    e->count = count;
    e->lastType = lastType;
  }
}

void SDevice::SetOutputMode(int32_t, uint32_t sequenceIndex, bool enable) {
  sequenceIndex_ = sequenceIndex;
  outputEnabled_ = enable;
  // Clears the counts and matches the records to the outputs; disabling keeps the old counts
  // readable.
  if (enable) {
    edges_.assign(Outputs.size(), SEdges{});
  }
}

void SDevice::SetOutputLevel(int32_t, int32_t) {}

int32_t SDevice::ProgramOutputs(int32_t, int32_t output, long double, int32_t edgeType,
                                const SPulseEventShape *) {
  // The limit is in pulses of two edges each: with a Size of 2, on, off, on, off bring the count
  // to 4, and as 4 / 2 reaches 2, a fifth edge returns 0. Below the limit, two on edges in a row
  // are refused as an overlap.
  return CountOutputEdge(output, edgeType);
}

int32_t SDevice::RefuseEdge(int32_t output, bool overlap) {
  if (overlap)
    GetMailBox()->Post(Name.c_str(), mlError, "Output %i, overlap of pulses", output);
  else
    GetMailBox()->Post(Name.c_str(), mlError, "Addressing of non exist channel (%i).", output);
  return -1;
}

int32_t SDevice::SetAdjustablePulses(int32_t eventCode, int32_t output, long double time,
                                     int32_t edgeType) {
  const int32_t r = ProgramOutputs(eventCode, output, time, edgeType, nullptr);
  if (r <= 0)
    return r;
  GetMailBox()->Post(Name.c_str(), mlError, "Adjustable pulse feature is not supported.");
  return -1;
}

// Shut-down and change detection.

void SDevice::ApplyShutDownValues(SCounterEvent *counter) {
  if (State < 2)
    return;
  for (std::size_t i = 0; i < Properties.size(); ++i) {
    const auto &p = *Properties[i];
    if ((p.TypeFlags & SDeviceProp::tfShutDownMask) != SDeviceProp::tfShutDownValue)
      continue;
    // The property index serves as the command code, and the stored value goes in unconverted, so
    // it is taken as device units like the values SetPropertyValue sends.
    SInputCommand command(this, static_cast<int32_t>(i), 1, skSet, p.SecondStoredValue, counter,
                          true);
    // Executed directly, so the command runs even with no device thread or after a cancel.
    ExecuteCommand(command, true);
  }
}

bool SDevice::CheckPropertiesChanged() {
  // The run sets property values (and their status words) under the value lock.
  std::lock_guard<std::mutex> values(valueLock_);
  for (const auto &p : Properties)
    if (p->Status != 0) {
      // The first hit settles the answer. When nothing changed, Status is left as it was rather
      // than cleared.
      Status |= 1;
      return true;
    }
  return false;
}
