// The spectrometer's run-time side: property access and values for the run loop, the per-step
// operations of an acquisition on every device, and the device thread modes.
#include "core/CVException.h"
#include "core/MailBox.h"
#include "devices/DeviceInterface.h"
#include "devices/DeviceThread.h"
#include "devices/Spectrometer.h"
#include "experiment/Variable.h"

#include <mutex>
#include <vector>

namespace {
// The sender name under which log lines from this code reach the mailbox.
constexpr const char *kSender = "Spectrometer";

// The gate for the per-step loops below. A null device counts as inactive, so callers need no null
// test of their own; a status of 4 passes and 3 does not.
bool IsActive(const SDevice *d) { return d && d->GetStatus() > 3; }
} // namespace

// ---- properties and values ----

SPropImage *SSpectrometer::GetPropertyImage(int32_t device, int32_t property) const {
  const SDevice *d = GetDevice(device);
  return d ? d->GetPropImage(property) : nullptr;
}

// An unknown device or property gives 0, which a caller testing for a flag reads as "not
// permitted" rather than as an error.
int32_t SSpectrometer::GetPropertyAccess(int32_t device, int32_t property) const {
  const SPropImage *p = GetPropertyImage(device, property);
  return p ? p->AccessFlags : 0;
}

void SSpectrometer::SaveDeviceProperty(SParameterFileLoader *file, int32_t device,
                                       int32_t property, bool full) {
  if (SDevice *d = GetDevice(device))
    d->SaveProperty(file, property, full);
}

SDataIndex *SSpectrometer::GetPropertyDataIndex(SVariable &variable, int32_t slot) {
  return GetDeviceDataIndex(variable.deviceIndex, variable.propertyIndex, slot);
}

// Callers must expect null: it comes back for a missing device or property, a negative slot, and
// also for a device that is cancelled at the moment, as during AbortDevices.
SDataIndex *SSpectrometer::GetDeviceDataIndex(int32_t device, int32_t property, int32_t slot) {
  SDevice *d = GetDevice(device);
  if (!d || d->IsCancelled() || !d->GetProperty(property) || slot < 0)
    return nullptr;
  return d->EnsureDataIndex(property, slot);
}

void SSpectrometer::ClearDataIndexes(SVariable &variable) {
  if (SDevice *d = GetDevice(variable.deviceIndex))
    d->ClearDataIndices(variable.propertyIndex);
}

// There is no activity test here, unlike SetDeviceValue2, so the value reaches a device in
// whatever status it has.
void SSpectrometer::SetDeviceValue(int32_t device, int32_t property, double value, uint8_t mode,
                                   SCounterEvent *counter) {
  if (device == kBuiltInDevice) {
    // The built-in device takes only property -7. The value is remembered in repTime_ and passed
    // to every existing device, while mode and counter play no part; any other built-in property
    // is ignored without a message.
    if (property != -7)
      return;
    repTime_ = value;
    for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
      if (SDevice *d = GetDevice(i))
        d->SetRepTime(value);
    return;
  }
  if (SDevice *d = GetDevice(device))
    d->SetPropertyValue(property, value, mode, counter, 0);
}

// Copies the address fields out of the variable, so SetTargetValue can work without it. The bound
// state is sampled here too, and a later change of the variable does not reach the copy.
SVariableTarget::SVariableTarget(const SVariable &variable)
    : device(variable.deviceIndex), property(variable.propertyIndex),
      command(variable.commandIndex), pattern(variable.patternIndex),
      element(variable.shapeElement), bound(variable.IsBound()) {}

void SSpectrometer::SetTargetValue(const SVariableTarget &target, double value, uint8_t mode,
                                   SCounterEvent *counter) {
  if (!target.bound)
    return;
  if (target.device == kDeviceShapeParameter) {
    // A shape edit waits until the sequence being built is finished.
    std::lock_guard<TCriticalSection> guard(PulseCS);
    SetShapeValue(target.command, target.pattern, target.property, target.element, value);
  } else {
    SetDeviceValue(target.device, target.property, value, mode, counter);
  }
}

void SSpectrometer::SetVariableValue(SVariable &variable, double value, uint8_t mode,
                                     SCounterEvent *counter) {
  SetTargetValue(SVariableTarget(variable), value, mode, counter);
  // Reached even when the target was unbound or its device missing, since both cases return
  // quietly; only an exception from the write leaves the variable pending.
  variable.pending = false;
}

void SSpectrometer::SetDeviceValue2(int32_t device, int32_t property, double value,
                                    int32_t count, SCounterEvent *counter) {
  if (SDevice *d = GetDevice(device); IsActive(d))
    d->SetPropertyValue2(property, value, counter, count);
}

void SSpectrometer::SetVariableValue2(SVariable &variable, double value, int32_t count,
                                      SCounterEvent *counter) {
  SetDeviceValue2(variable.deviceIndex, variable.propertyIndex, value, count, counter);
}

void SSpectrometer::SetDeviceArray(int32_t device, int32_t property, const SDataIndex &array,
                                   SCounterEvent *counter) {
  if (SDevice *d = GetDevice(device))
    d->SetPropertyArray(property, array, counter, 0);
}

void SSpectrometer::SetVariableArray(SVariable &variable, const SDataIndex &array,
                                     SCounterEvent *counter) {
  SetDeviceArray(variable.deviceIndex, variable.propertyIndex, array, counter);
}

void SSpectrometer::ReadDeviceValue(SVariable &variable, const SRunSettings &settings,
                                    SCounterEvent *counter, bool acquisition) {
  ReadPropertyValue(variable.deviceIndex, variable.propertyIndex, settings, counter, acquisition);
}

void SSpectrometer::ReadPropertyValue(int32_t device, int32_t property,
                                      const SRunSettings &settings, SCounterEvent *counter,
                                      bool acquisition) {
  SDevice *d = GetDevice(device);
  if (!IsActive(d))
    return;
  // Both bits are set before the read is requested, so the device has them when it handles the
  // request. StartDevices clears them again.
  if (acquisition)
    d->SetCapability(cpArm | cpGetData);
  d->RequestRead(property, 0, settings);
  (void)counter;
}

void SSpectrometer::SetSequencePerRun(const SRunSettings &settings) {
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i) {
    SDevice *d = GetDevice(i);
    if (!d)
      continue;
    // The settings are written and then read back, because a device may store something other than
    // what it was given. If 8 shots are asked for and the device keeps 4, the comparison fails and
    // the run is refused.
    d->SetSettings(settings);
    const SRunSettings &stored = d->GetRunSettings();
    if (stored.points != settings.points || stored.multiplier != settings.multiplier ||
        stored.sequencesPerShot != settings.sequencesPerShot || stored.shots != settings.shots) {
      // The device is named only in this log line, as the exception carries just the function
      // name. Devices handled before the throw keep the new settings; nothing is rolled back.
      GetMailBox()->Post(kSender, mlError,
                         "SetSequencePerRun:Device %s can't make specified number of "
                         "sequences/repeats or their combination per run.",
                         d->Name.c_str());
      throw CVException("Spectrometer:SetSequencePerRun");
    }
  }
}

// ---- per-step operations ----

void SSpectrometer::StartDevices(bool tune, int32_t runArgument, SCounterEvent *counter) {
  runArgument_ = runArgument;
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i) {
    SDevice *d = GetDevice(i);
    if (!IsActive(d))
      continue;
    // Leftovers of an earlier abort or read are removed before Start, so the device does not begin
    // the run cancelled or with the arm and data bits still set.
    d->ClearCancelled();
    d->ClearCapability(cpArm | cpGetData);
    d->Start(tune ? 6 : 7, counter);
  }
  // Set after the loop, so an exception from a device's Start leaves the run state unchanged.
  SetRunState(rsRunning);
}

// This loop and the similar ones down to ResetDevices visit devices in index order and test the
// status afresh on each call. A device that falls to status 3 or lower in one step is therefore
// skipped in the next, and an exception from one device keeps the later ones from being called.
void SSpectrometer::PrepareDevices(SCounterEvent *counter) {
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
    if (SDevice *d = GetDevice(i); IsActive(d))
      d->PrepareRun(counter);
}

void SSpectrometer::ProgramDevicesAtOnce(SCounterEvent *counter) {
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
    if (SDevice *d = GetDevice(i); IsActive(d))
      d->ProgramAtOnce(counter);
}

void SSpectrometer::ArmDevices(double shotGroupTime, SCounterEvent *counter) {
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
    if (SDevice *d = GetDevice(i); IsActive(d))
      d->Arm(counter, shotGroupTime);
}

void SSpectrometer::FinishDevices(SCounterEvent *counter) {
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
    if (SDevice *d = GetDevice(i); IsActive(d))
      d->Finish(counter);
}

void SSpectrometer::TriggerDevices(SCounterEvent *counter) {
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
    if (SDevice *d = GetDevice(i); IsActive(d))
      d->Trigger(counter);
}

void SSpectrometer::GetDataAll(double shotGroupTime, SCounterEvent *counter) {
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
    if (SDevice *d = GetDevice(i); IsActive(d))
      d->GetData(counter, shotGroupTime);
}

void SSpectrometer::ResetDevices(bool soft, SCounterEvent *counter) {
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
    if (SDevice *d = GetDevice(i); IsActive(d))
      d->Reset(counter, soft);
}

// The threshold is lower than in the other steps: a device at status 2 is passed over by
// StartDevices but still stopped here.
void SSpectrometer::StopDevices() {
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
    if (SDevice *d = GetDevice(i); d && d->GetStatus() > 0)
      d->Stop();
  runArgument_ = 0;
  SetRunState(rsLoaded);
}

// Cancelling comes first, so the devices are already marked when their threads are taken down.
// Ends in thread mode 2, whatever the mode was before.
void SSpectrometer::AbortDevices() {
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
    if (SDevice *d = GetDevice(i); IsActive(d))
      d->Cancel();
  // Commands are refused while the threads are being exchanged, and accepted again only once
  // SetThreadMode has returned.
  if (interface_)
    interface_->SetAcceptCommands(false);
  SetThreadMode(2);
  if (interface_)
    interface_->SetAcceptCommands(true);
  // Needed when mode 2 was already set: SetThreadMode then returns at once and the flags from the
  // first loop would stay. After a real change ApplyThreadMode has cleared them already.
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
    if (SDevice *d = GetDevice(i); IsActive(d))
      d->ClearCancelled();
}

// ---- thread modes ----

void SSpectrometer::SetThreadMode(int32_t mode) {
  // An unchanged mode does nothing; only a direct call of ApplyThreadMode rebuilds the threads for
  // the same mode.
  if (mode == threadMode_ || mode < 0 || mode > 2)
    return;
  ApplyThreadMode(mode);
}

// Mode 0 gives all devices one shared queue run by the caller, mode 1 one shared running thread,
// mode 2 a thread for each device. Three devices thus use one thread object in modes 0 and 1, and
// three in mode 2.
void SSpectrometer::ApplyThreadMode(int32_t mode) {
  threadMode_ = mode;
  const int32_t count = SSpecImage::GetDeviceCount();
  // Every device takes commands again afterwards, one cancelled before (by an abort) too: a
  // device left cancelled would drop its stored values on a later reload without a word.
  for (int32_t i = 0; i < count; ++i)
    if (SDevice *d = GetDevice(i))
      d->Cancel();
  // Shared by both exits, so the early return without an interface does not leave devices
  // cancelled.
  auto clear = [&] {
    for (int32_t i = 0; i < count; ++i)
      if (SDevice *d = GetDevice(i))
        d->ClearCancelled();
  };
  if (!interface_) {
    sharedThread_ = nullptr;
    clear();
    return;
  }
  interface_->TerminateThreads();
  SDeviceThread *shared = nullptr;
  if (mode != 2) {
    shared = interface_->MainThread(threadPriority_);
    if (mode == 0) {
      // Stopped before it runs a command, yet still accepting under its own name: its queue
      // is worked off by ProcessCommands on the caller's thread.
      shared->Terminate();
      // Wake lets a thread that sleeps on its queue notice the termination, without which WaitFor
      // could block. Once WaitFor returns, ProcessCommands no longer competes with the thread for
      // the queue.
      shared->Wake();
      shared->WaitFor();
    }
  }
  // Stored after the wait above, so in mode 0 ProcessCommands first sees the thread when it has
  // ended.
  sharedThread_ = shared;
  for (int32_t i = 0; i < count; ++i) {
    SDevice *d = GetDevice(i);
    if (!d)
      continue;
    // Read before SetDeviceThread replaces it. The old pointer may no longer be registered, hence
    // the HasThread test before its queue is touched.
    SDeviceThread *previous = d->GetDeviceThread();
    SDeviceThread *next = shared;
    if (!next) {
      next = interface_->NewThread(threadPriority_);
      next->SetName(d->Name);
    }
    d->SetDeviceThread(next);
    // Only this device's own queued commands move: a shared old thread held others' too.
    if (previous && previous != next && interface_->HasThread(previous))
      SDeviceThread::MoveCommandsOf(*next, *previous, d);
  }
  // Comes after the loop because the old threads hold the queued commands until these are moved.
  // The devices are released last, with their new threads in place.
  interface_->RemoveTerminatedThreads();
  clear();
}

// Does nothing in mode 2 or without an interface, where the shared thread is null.
void SSpectrometer::ProcessCommands() {
  if (SDeviceThread *t = sharedThread_)
    t->ProcessPass();
}
