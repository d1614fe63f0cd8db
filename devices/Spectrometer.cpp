/*
 * Keeps the instrument going from its empty configuration to the unload: it builds devices by type
 * name, moves them between statuses through a table of actions, deletes them once their commands
 * have ended, and exchanges the image and the pulse configuration with clients as one item list.
 * Device threads and client transfers meet on the same data, so nested locks follow one order:
 * PulseCS, the image lock CS, the devices' command locks, then their value locks. What changes is
 * marked in Changed and ChangeFlags and noted in Status. Base methods that this class overrides
 * are called by qualified name, which keeps the overrides from calling themselves.
 */
#include "devices/Spectrometer.h"

#include "core/CVException.h"
#include "core/IniFileEx.h"
#include "core/MailBox.h"
#include "core/TextHelpers.h"
#include "devices/DeviceInterface.h"
#include "devices/DeviceThread.h"
#include "devices/DeviceTimeBase.h"
#include "devices/DeviceTypeTable.h"
#include "devices/DummyDevice.h"
#include "devices/DummyDeviceSc.h"
#include "devices/SystemDevice.h"
#include "model/DeviceName.h"

#include <cctype>
#include <chrono>
#include <cxxabi.h>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <typeinfo>

using consoleparserspc::CNFunctionArguments;
using consoleparserspc::SRValue;

namespace {

const char *const kSender = "Spectrometer";

std::string Upper(std::string s) {
  // The cast to unsigned char matters: toupper is undefined for a negative char other than EOF.
  for (auto &c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The readable class name of an exception.
std::string ClassName(const std::exception &e) {
  const char *mangled = typeid(e).name();
  int status = 0;
  // The demangler allocates its result with malloc, so the text is copied into the string first
  // and then freed. When it fails the mangled name is returned instead, and freeing null does
  // nothing.
  char *plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && plain ? plain : mangled;
  std::free(plain);
  return name;
}

// One row of limits and steps for a built-in image; SetUpBuiltInImages finds the image by the
// code, so the order of the rows carries no meaning there.
struct SBuiltInSetUp {
  int32_t code;
  const char *unit;
  double increment, resolution;
  int32_t digit;
  double step, minimum, maximum;
};

// Each code here must have a built-in image, since the set-up dereferences the lookup without a
// test.
constexpr SBuiltInSetUp kBuiltIns[6] = {
    {-7, "s", 1e-6, 1e-7, -7, 1e-6, 1e-6, 1e5},     // repetition time
    {-2, "s", 1e-9, 1e-10, -9, 1e-9, -1e5, 1e5},    // time
    {-3, "", 1e-9, 1e-10, -10, 1e-9, -1000, 1000},  // real and any other type
    {-6, "", 1, 1, 0, 1, -65536, 65536},            // integer, boolean
    {-4, "Hz", 1, 1, 0, 1000, -1e10, 1e10},         // frequency
    {-5, "deg", 0.1, 0.1, -1, 1, -360, 360},        // phase
};

// Row = current status, column = requested status.
constexpr int8_t kStatusTable[8][8] = {
    {1, 0, 0, 0, 2, 0, 0, 0}, // 0 Disabled
    {4, 1, 0, 0, 3, 0, 0, 0}, // 1 ComError
    {4, 0, 1, 0, 3, 0, 0, 0}, // 2 Error
    {4, 0, 0, 1, 1, 0, 0, 0}, // 3 Suspended
    {4, 0, 0, 1, 1, 1, 1, 0}, // 4 Idle
    {0, 0, 0, 0, 1, 1, 1, 0}, // 5 Idle request
    {0, 0, 0, 0, 1, 1, 1, 0}, // 6 Tune
    {0, 0, 0, 0, 0, 0, 0, 0}, // 7 Run
};

// Indexed by the same status numbers as the rows and columns of kStatusTable; a new status needs
// an entry in both and wider bounds in StatusAction and StatusName.
constexpr const char *kStatusNames[8] = {"Disabled", "ComError", "Error", "Suspended",
                                         "Idle", "Idle request", "Tune", "Run"};


} // namespace

// ---- object and lifecycle ----

int32_t SSpectrometer::BuiltInItem(int32_t code) {
  // The item number is the code's position in kBuiltInItemCodes added to siBuiltInFirst. An
  // unknown code gives -1, which must not reach Changed as an index.
  for (int k = 0; k < 6; ++k)
    if (kBuiltInItemCodes[k] == code)
      return siBuiltInFirst + k;
  return -1;
}

SSpectrometer::SSpectrometer() {
  // CreateDevice takes vendor and model from DeviceTypes, so the table is filled before a load can
  // create devices.
  FillDeviceTypes();
  SetUpBuiltInImages();
  LoadConfiguration("", "", "");
}

SSpectrometer::~SSpectrometer() {
  try {
    UnloadConfiguration();
  } catch (...) {
    // The unload logs its own failures; nothing may leave a destructor.
  }
}

void SSpectrometer::SetUpBuiltInImages() {
  for (const SBuiltInSetUp &b : kBuiltIns) {
    SPropImage &image = *GetPropImage(kBuiltInDevice, b.code);
    image.SetUnit(b.unit);
    image.SetSteps(b.increment, b.resolution, b.digit);
    // Step is separate from the increment handed to SetSteps: the frequency row has an increment
    // of 1 Hz but a Step of 1000 Hz.
    image.Step = b.step;
    image.TypeFlags = 0;
    image.SetRange(b.minimum, b.maximum, true);
  }
}

// Works in stages: shut-down values while the device threads still exist, then the threads, the
// devices, the run state and name, and last the interface. A failure in the device stage is logged
// and the later stages still run.
void SSpectrometer::UnloadConfiguration() {
  try {
    for (auto &image : Devices)
      if (auto *d = dynamic_cast<SDevice *>(image.get()))
        d->ApplyShutDownValues(nullptr);
    if (interface_) {
      // New commands are shut out before the threads are ended, so that none arrives for a thread
      // that is going.
      interface_->SetAcceptCommands(false);
      interface_->TerminateThreads();
    }
    // TerminateThreads has joined every thread: no command of these devices runs any more, so
    // nothing is left to settle. The devices go outside the lock (their destructors may still
    // talk to their threads).
    std::vector<std::unique_ptr<SDeviceImage>> gone;
    {
      std::lock_guard<TCriticalSection> guard(CS);
      gone.swap(Devices);
      // Marks the device count as changed, so the next changed-only write tells clients that the
      // list is empty.
      Changed[siDeviceCount] = 1;
    }
    gone.clear();
  } catch (const std::exception &e) {
    GetMailBox()->Post(kSender, mlError, "Error '%s' during configuration unloading. Device deletion.",
                       e.what());
  }
  SetRunState(rsUnloaded);
  {
    std::lock_guard<TCriticalSection> guard(CS);
    ConfigName.clear();
  }
  try {
    // The shared thread belongs to the interface and goes with it.
    sharedThread_ = nullptr;
    // Devices are constructed with a raw pointer to the interface, so it is released after they
    // have been destroyed.
    interface_.reset();
    GetMailBox()->Post(kSender, mlNotice, "%s", "Configuration is unloaded.");
  } catch (const std::exception &e) {
    GetMailBox()->Post(kSender, mlError,
                       "Error '%s' during configuration unloading: Interface unloading.", e.what());
  }
}

std::string SSpectrometer::ConfigurationFileName() const { return configPath_; }

bool SSpectrometer::RefusedWhileRunning(const char *what, const std::string &name) {
  if (GetRunState() != rsRunning)
    return false;
  // The two texts only fill the message, as in "Deletion of device X is refused: the devices are
  // running."
  GetMailBox()->Post(kSender, mlError, "%s %s is refused: the devices are running.", what,
                     name.c_str());
  return true;
}

// ---- image slots ----

std::unique_ptr<SDeviceImage> SSpectrometer::NewDevice(const std::string &name,
                                                       const std::string &typeName, int32_t) {
  std::unique_ptr<SDevice> device;
  const std::string path = ConfigurationFileName();
  if (path.empty()) {
    device = CreateDevice(name, typeName, nullptr, false);
  } else {
    SIniFileEx file(path);
    // The file lives only until the end of this block, so a device must not keep the pointer. With
    // initialise false, CreateDevice leaves the device at status 0 without loading its parameters;
    // an unknown type comes back as null.
    device = CreateDevice(name, typeName, &file, false);
  }
  return device;
}

bool SSpectrometer::QuiesceDevice(SDevice &device) {
  if (!interface_)
    return true;
  // The nominal wait goes through DeviceWaitMs, and the steady clock keeps the limit independent
  // of changes to the system time.
  const auto limit = std::chrono::milliseconds(DeviceWaitMs(kDeleteWaitMs));
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    bool running = false;
    // DiscardCommandsOf stands left of the || so that it is called for each thread, even after an
    // earlier one reported a running command. Every pass discards again, which also removes
    // commands queued since the last one.
    for (int32_t i = 0; i < interface_->GetThreadCount(); ++i)
      if (SDeviceThread *t = interface_->GetThread(i))
        running = t->DiscardCommandsOf(&device) || running;
    // Tested before the time limit, so a command that ends just at the limit still counts as
    // ended.
    if (!running)
      return true;
    if (std::chrono::steady_clock::now() - start > limit)
      return false;
    DeviceSleep(1);
  }
}

bool SSpectrometer::RefusesDeviceName(const std::string &name) {
  if (IsValidDeviceName(name))
    return false;
  GetMailBox()->Post(kSender, mlError, "Device name '%s' is refused: %s", name.c_str(),
                     kDeviceNameRuleText);
  Status |= smFailed;
  return true;
}

bool SSpectrometer::RefusesDelete(int32_t position) {
  SDevice *device = GetDevice(position);
  // An empty position or an image that is no working device is not refused; DeleteDevice has its
  // own null test and does nothing then.
  if (!device)
    return false;
  if (RefusedWhileRunning("Deletion of device", device->Name))
    return true;
  if (position == 0) {
    // Device 0 is always "System"; the run loop and the per-point operations rely on it.
    GetMailBox()->Post(kSender, mlError, "Device %s cannot be deleted.", device->Name.c_str());
    return true;
  }
  return false;
}

// The order is: ask for status 0, cancel, drain the threads, detach the thread, remove the device,
// then perhaps remove its thread. On a time-out the cancel mark is taken back and the device stays
// in the list, though status 0 has already been asked for.
void SSpectrometer::DeleteDevice(int32_t position) {
  SDevice *device = GetDevice(position);
  if (!device || RefusesDelete(position))
    return;
  GetMailBox()->Post(kSender, mlNotice, "Device %s is being deleted.", device->Name.c_str());
  RequestDeviceStatus(device, 0);
  // From here on nothing new is queued for it; what is queued goes, and a command it is
  // running is waited for.
  device->Cancel();
  if (!QuiesceDevice(*device)) {
    device->ClearCancelled();
    GetMailBox()->Post(kSender, mlError, "Device %s is not deleted: its command does not end.",
                       device->Name.c_str());
    return;
  }
  // A put-off status request may still reach the device after it left the list: with no
  // thread it queues nothing, whatever becomes of its thread below.
  SDeviceThread *own = device->GetDeviceThread();
  // The thread pointer was saved first, because the device is destroyed by the next call and can
  // no longer be asked for it.
  device->SetDeviceThread(nullptr);
  SSpecImage::DeleteDevice(position);
  // The thread the factory gave the device goes too, unless another device still uses it.
  if (own && interface_ && own != sharedThread_ && interface_->HasThread(own)) {
    // The device has already left the list, so a match found here means another device shares the
    // thread and it must stay.
    bool used = false;
    for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
      if (SDevice *d = GetDevice(i))
        used = used || d->GetDeviceThread() == own;
    if (!used)
      interface_->RemoveThread(own);
  }
}

void SSpectrometer::ReportThreads() {
  if (interface_)
    interface_->ReportThreads();
}

std::string SSpectrometer::PropertyFieldValue(const std::string &reference) {
  std::lock_guard<TCriticalSection> guard(CS);
  std::string deviceName, propertyName;
  SplitPropertyName(reference, deviceName, propertyName);
  SDevice *d = GetDevice(IndexOfDevice(deviceName));
  if (!d)
    return SSpecImage::PropertyFieldValue(reference);
  // The image lock is already held, so the order is the one WithDevicesHeld uses. A name without a
  // working device is answered by the base under the image lock alone.
  std::lock_guard<std::recursive_mutex> command(d->CommandLock());
  std::lock_guard<std::mutex> value(d->ValueLock());
  return SSpecImage::PropertyFieldValue(reference);
}

void SSpectrometer::SetDeviceStatus(SDeviceImage *device, int32_t status) {
  // Sends the image's status requests through the transition table; ChangeDeviceStatus then calls
  // the base's setter, so this does not loop.
  ChangeDeviceStatus(device, status);
}

// Takes all the command locks before the first value lock. They are released in reverse order when
// the function returns or `f` throws. The value locks are plain mutexes, so `f` must not take one
// again; the command locks are recursive.
template <class F> void SSpectrometer::WithDevicesHeld(F &&f) {
  std::lock_guard<TCriticalSection> guard(CS);
  std::vector<std::unique_lock<std::recursive_mutex>> commands;
  std::vector<std::unique_lock<std::mutex>> values;
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
    if (SDevice *d = GetDevice(i))
      commands.emplace_back(d->CommandLock());
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
    if (SDevice *d = GetDevice(i))
      values.emplace_back(d->ValueLock());
  f();
}

void SSpectrometer::WriteHeldItems(STCPIPSerialBlock &message, bool changedOnly) {
  WriteMessageItems(message, changedOnly, [&](SSerialWriter &items) {
    WriteItems(items, changedOnly);
    // The pulse configuration's items follow the image's in the same list.
    SSerialBlock pulse;
    // The pulse configuration can only write a block of its own, so that block is unpacked and its
    // items are added one by one under their own tags. `pulse` must outlive the loop that reads
    // its views.
    SPulseConfig::WriteSerialBlock(pulse, changedOnly);
    std::vector<SSerialView> pulseItems;
    pulse.Unpack(pulseItems);
    for (const SSerialView &it : pulseItems)
      items.Add(it.Tag, it.Data);
  });
}

void SSpectrometer::WriteToBlock(STCPIPSerialBlock &message, bool changedOnly) {
  // Device threads change property values inside their commands: no command runs while the
  // values are read.
  WithDevicesHeld([&] { WriteHeldItems(message, changedOnly); });
  // Finishing touches only the message, so the devices are already free to go on.
  message.Finalize();
}

void SSpectrometer::WriteAllAndClearChanged(STCPIPSerialBlock &message) {
  WithDevicesHeld([&] {
    WriteHeldItems(message, false);
    // The base versions are needed here: this class's own ClearChanged would enter WithDevicesHeld
    // again and lock the value mutexes a second time on the same thread.
    SSpecImage::ClearChanged();
    SPulseConfig::ClearChanged();
  });
  message.Finalize();
}

int32_t SSpectrometer::ApplyParameters(STCPIPSerialBlock &message) {
  // The image half runs before PulseCS is taken, so only the pulse half waits for a sequence being
  // built.
  const int32_t imageMask = SSpecImage::ApplyParameters(message);
  return imageMask | ApplyPulseParameters(message);
}

int32_t SSpectrometer::ApplyPulseParameters(STCPIPSerialBlock &message) {
  // The pulse half waits for a sequence being built.
  std::lock_guard<TCriticalSection> pulse(PulseCS);
  std::lock_guard<TCriticalSection> guard(CS);
  // The old values are kept because the mask tells that time-base items arrived, not that a value
  // differs; the built-in images are touched only on a real difference.
  const long double dwell = DwellTime, repMin = RepTimeMin, repMax = RepTimeMax;
  const bool keep = KeepDwellTime;
  const int32_t before = ChangedMask;
  // The mask is emptied so that the read starts afresh, and the earlier bits are merged back
  // afterwards: with 4 before and 1 from the read it ends as 5.
  ChangedMask = 0;
  const int32_t pulseMask = ReadSerialBlock(message);
  ChangedMask |= before;
  if (pulseMask & cmTimeBase) {
    if (DwellTime != dwell || KeepDwellTime != keep) {
      // A kept dwell time becomes the grid of the time image: 2e-7 gives an increment and a
      // resolution of 2e-7. Without it the steps return to 1e-9 and 1e-10, the values in
      // kBuiltIns, which must stay in step with these.
      SPropImage &time = *GetPropImage(kBuiltInDevice, -2);
      if (KeepDwellTime)
        time.SetSteps(static_cast<double>(DwellTime), static_cast<double>(DwellTime),
                      SignificantDigit);
      else
        time.SetSteps(1e-9, 1e-10, SignificantDigit);
      // ChangeFlags starts at kFirstItem, so an item id is reduced by it to give the index.
      for (int id : {66, 67, 77})
        ChangeFlags[id - kFirstItem] = 1;
      Changed[BuiltInItem(-2)] = 1;
    }
    if (RepTimeMin != repMin || RepTimeMax != repMax) {
      GetPropImage(kBuiltInDevice, -7)
          ->SetRange(static_cast<double>(RepTimeMin), static_cast<double>(RepTimeMax), true);
      Changed[BuiltInItem(-7)] = 1;
    }
  }
  return pulseMask;
}

void SSpectrometer::ClearChanged() {
  WithDevicesHeld([&] {
    SSpecImage::ClearChanged();
    SPulseConfig::ClearChanged();
  });
}

SRValue SSpectrometer::DoTextCommand(std::string path, CNFunctionArguments &args,
                                     std::ostream &out) {
  // The image is asked first with the full path; the commands below are tried only when it answers
  // with an error. For these the first field is cut off: "puls.x" gives the key PULS and leaves
  // "x" for the pulse configuration.
  SRValue result = SSpecImage::DoTextCommand(path, args, out);
  std::string rest = path;
  const std::string key = Upper(ExtractDotField(rest));
  if (result.Type == consoleparserspc::vtError) {
    if (key == "INTERFACE" || key == "INTF")
      return interface_ ? interface_->DoTextCommand(rest, args, out) : result;
    if (key == "PULSE" || key == "PULS") {
      std::unique_lock<TCriticalSection> pulse(PulseCS);
      SRValue r = SPulseConfig::DoCommand(rest, args, out);
      // The pulse lock is dropped before the image lock is taken, as only Status is still to be
      // set. Any pulse command that succeeds sets smConfiguration, even one that merely reads.
      pulse.unlock();
      if (r.Type != consoleparserspc::vtError) {
        std::lock_guard<TCriticalSection> guard(CS);
        Status |= smConfiguration;
      }
      return r;
    }
    if (key == "SAFEPULSESTATE" || key == "SAFESTATE") {
      // Outputs are declared before the devices are asked for their safe state. Status above 3
      // means Idle, Idle request, Tune or Run; disabled, failed and suspended devices are passed
      // over.
      DeclareOutputs();
      for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
        if (SDevice *d = GetDevice(i); d && d->GetStatus() > 3)
          d->ApplySafePulseState();
      return SRValue(int32_t{1});
    }
    return result;
  }
  if (key == "LIST" || key == "HELP") {
    out << std::endl << "SAFEpulseSTATE()";
    return SRValue(int32_t{1});
  }
  return result;
}

SRValue SSpectrometer::DoCommand(std::string path, CNFunctionArguments &args, std::ostream &out) {
  // Commands arriving through the pulse configuration's slot get the whole instrument's command
  // set; DoTextCommand reaches the base by its qualified name, so the two do not call each other
  // endlessly.
  return DoTextCommand(std::move(path), args, out);
}

// ---- factory and type table ----

void SSpectrometer::FillDeviceTypes() {
  // Cleared first, so that filling again does not double the rows.
  DeviceTypes.clear();
  AppendDeviceTypeRows(DeviceTypes);
}

std::unique_ptr<SDevice> SSpectrometer::CreateDevice(const std::string &name,
                                                     const std::string &typeName,
                                                     SParameterFileLoader *file, bool initialise) {
  // No store reads as an empty one.
  SParameterFileLoader none;
  SParameterFileLoader *store = file ? file : &none;
  std::unique_ptr<SDevice> device;
  if (typeName == "DUMMY") {
    device = std::make_unique<SDummyDevice>(name, store, interface_.get());
  } else if (typeName == "DUMMYSC") {
    device = std::make_unique<SDummyDeviceSc>(name, store, interface_.get());
  } else {
    GetMailBox()->Post(kSender, mlError, "Create. Unknown device '%s'.", typeName.c_str());
    return nullptr;
  }
  device->SetSpecImage(this);
  device->TypeName = typeName;
  // Model and vendor of the type's first row, so a saved configuration names them.
  for (const auto &row : DeviceTypes)
    if (row.TypeName == typeName) {
      device->Vendor = row.Vendor;
      device->Model = row.Model;
      break;
    }
  // Without initialise the device is always disabled. With it, a store that lacks the entry means
  // enabled.
  const bool disabled = initialise ? store->ReadBool(name, "IsDisabled", false) : true;
  // The thread is assigned before the early return for disabled devices, because the later reload
  // in ChangeDeviceStatus does not assign one.
  if (interface_)
    device->SetDeviceThread(interface_->NewThread(tpNormal));
  if (disabled) {
    device->SetState(0);
    return device;
  }
  // A failed load does not lose the device: it is returned at status 0, where it can be enabled
  // again later.
  try {
    device->LoadParameters(store);
  } catch (const std::exception &e) {
    GetMailBox()->Post("SDeviceInterface", mlError, "Device initialization exception %s: %s.",
                       ClassName(e).c_str(), e.what());
    device->SetState(0);
  } catch (...) {
    GetMailBox()->Post("SDeviceInterface", mlError, "%s",
                       "Device initialization failed. Unknown exception.");
    device->SetState(0);
  }
  return device;
}

// ---- status transitions ----

int32_t SSpectrometer::StatusAction(int32_t current, int32_t requested) {
  if (current < 0 || current > 7 || requested < 0 || requested > 7)
    return -1;
  // For example, Disabled to Idle (0, 4) gives 2, a reload; Idle to Disabled (4, 0) gives 4,
  // release and set; from Run each request gives 0, refused.
  return kStatusTable[current][requested];
}

const char *SSpectrometer::StatusName(int32_t status) {
  return status >= 0 && status <= 7 ? kStatusNames[status] : "";
}

void SSpectrometer::ChangeDeviceStatus(SDeviceImage *image, int32_t status) {
  if (!image)
    return;
  const int32_t current = image->GetStatus();
  auto *device = dynamic_cast<SDevice *>(image);
  switch (StatusAction(current, status)) {
  case saRefuse:
    GetMailBox()->Post(kSender, mlWarning,
                       "Device %s: The change from status %s to status %s is not allowed",
                       image->Name.c_str(), StatusName(current), StatusName(status));
    break;
  case saSet:
    SSpecImage::SetDeviceStatus(image, status);
    break;
  case saReload:
    if (!device)
      break;
    // No status is set here after the reload; the device has the one that LoadParameters leaves. A
    // failed load is logged and goes no further.
    try {
      // The load rebuilds the properties, outputs and sequences that commands queued before
      // the device was disabled still use on its thread: none of them runs meanwhile (each
      // runs under the command lock), and no image of it is written for clients.
      std::lock_guard<TCriticalSection> guard(CS);
      std::lock_guard<std::recursive_mutex> command(device->CommandLock());
      const std::string path = ConfigurationFileName();
      if (path.empty()) {
        SParameterFileLoader none;
        device->LoadParameters(&none);
      } else {
        SIniFileEx file(path);
        device->LoadParameters(&file);
      }
    } catch (const std::exception &e) {
      GetMailBox()->Post(kSender, mlError, "Device %s: parameters are not loaded. %s",
                         image->Name.c_str(), e.what());
    }
    break;
  case saStop:
    if (device)
      device->Stop();
    break;
  // The device is released before the new status is recorded; an image that is no working device
  // just takes the status.
  case saReleaseAndSet:
    if (device)
      device->Release();
    SSpecImage::SetDeviceStatus(image, status);
    break;
  default: // outside 0..7: nothing
    break;
  }
}

// ---- devices and small services ----

SDevice *SSpectrometer::GetDevice(int32_t index) const {
  SDeviceImage *image = SSpecImage::GetDevice(index);
  // The static cast relies on IsWorkingDevice being true only for objects derived from SDevice; a
  // new image class must keep to that.
  return image && image->IsWorkingDevice() ? static_cast<SDevice *>(image) : nullptr;
}

SSystemDevice *SSpectrometer::GetSystemDevice() const {
  return dynamic_cast<SSystemDevice *>(SSpecImage::GetDevice(0));
}

SPropImage *SSpectrometer::FindDeviceProperty(const std::string &text) const {
  const std::size_t at = text.find('@');
  if (at == std::string::npos)
    return nullptr;
  // The cut is at the first "@", so "Power@Amp@2" asks for property "Power" of device "Amp@2".
  const SDevice *device = GetDevice(IndexOfDevice(text.substr(at + 1)));
  if (!device)
    return nullptr;
  return device->FindProperty(text.substr(0, at));
}

bool SSpectrometer::CollectDeviceChanges() {
  bool any = false;
  // The check stands left of the || so that each device is checked even after one has reported a
  // change.
  for (int32_t i = 0; i < SSpecImage::GetDeviceCount(); ++i)
    if (SDevice *d = GetDevice(i))
      any = d->CheckPropertiesChanged() || any;
  if (any) {
    // The image lock is taken for the Status bit alone, not while the devices are being checked.
    std::lock_guard<TCriticalSection> guard(CS);
    Status |= smDeviceValue;
  }
  return any;
}
