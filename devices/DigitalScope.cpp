/*
 * Turns capability flags into a property list, and property writes, reads and acquisition commands
 * into calls on virtual operations that a derived class overrides. CreateChannelProperties tags
 * the properties with a type code and a channel, and ResolveChannels reads the tags back to find
 * which operation and channels a command concerns. For a run, PrepareRun gathers the requested
 * channels and queues the prepare command; DoCommand then merges their requests, configures the
 * hardware, arms it and waits for data. A property's index doubles as its command code, so
 * rebuilding the list changes what a code means.
 */
#include "devices/DigitalScope.h"

#include "core/CVException.h"
#include "core/MailBox.h"
#include "core/ValueWithUnit.h"
#include "platform/win/Windows.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {
// Indexed by the type codes 1 to 4; the empty entry 0 is padding that keeps the index free of a
// subtraction.
const char *const kSettingWords[5] = {"", "Scale", "Offset", "Coupling", "Bandwidth"};

// The flag bits of scale (1), offset (2), coupling (3) or bandwidth (4) start here.
uint32_t SettingBase(int32_t type) { return 1u << (4 * (type - 1)); }

std::string Upper(std::string s) {
  for (auto &c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// trunc(max(seconds, 0.2) x 1000) ms, kept inside 32 bits.
uint32_t TimeoutMs(double seconds) {
  // 0.8 s gives 800 and 0.05 s gives the floor of 200. With seconds as the first argument std::max
  // hands NaN through, and the negated test below then catches it; converting NaN or a value
  // beyond 32 bits would be undefined.
  const double ms = std::trunc(std::max(seconds, 0.2) * 1000.0);
  if (!(ms < 4294967295.0))
    return 4294967295u; // also NaN
  return static_cast<uint32_t>(ms);
}

std::string DelayText(double seconds) {
  return FormatValueWithUnit(seconds, "s", fvAutoPrefix, -3, true);
}
} // namespace

SDigitalScope::SDigitalScope(const std::string &name, SParameterFileLoader *file,
                             SDeviceInterface *registry)
    : SDevice(name, file, registry) {
  Description = "Digital oscilloscope base class.";
  DriverVersion = "0.0";
  // A to T makes 20 names, as many as kMaxChannels. A shorter list also limits the channels that
  // CreateChannelProperties makes.
  for (char c = 'A'; c <= 'T'; ++c)
    ChannelNames.emplace_back(1, c);
  Capacity.sequencesPerShot = 1;
  Capacity.shots = 1000000;
  DefineConfigKey(file, "ChannelMode", "ALL", "Set properties for all channels.\n ALL/EACH");
  DefineConfigKey(file, "Unit", "bit", "bit/V");
  DefineConfigKey(file, "AutoTriggerDelay", "800 ms", "The forced trigger delay in tune mode, s");
  DefineConfigKey(file, "AcqFailureDelay", "800 ms", "The forced trigger delay in run mode, s");
}

SDigitalScope::~SDigitalScope() = default;

// Writes the normalised form of what was stored back into value, so the key shows the setting in
// effect.
void SDigitalScope::ParseConfigKey(const std::string &name, std::string &value, bool &handled) {
  handled = false;
  if (name == "AutoTriggerDelay" || name == "AcqFailureDelay") {
    // The delay is kept as parsed. The 0.2 s floor is applied later, in TimeoutMs, to the sum of
    // the delay and the acquisition time.
    const double seconds = ParseValueOr(value, "s", 0.1);
    (name == "AutoTriggerDelay" ? AutoTriggerDelay : FailureDelay) = seconds;
    value = DelayText(seconds);
    handled = true;
  } else if (name == "ChannelMode") {
    ChannelMode = Upper(value) == "ALL" ? cmAll : cmEach;
    value = ChannelMode == cmAll ? "ALL" : "EACH";
    handled = true;
    // The mode decides whether settings exist per channel or once, so the list is rebuilt at once
    // with the present channel count. Property indexes taken before this call are stale.
    CreateChannelProperties(static_cast<int32_t>(ChannelCount));
  } else if (name == "Unit") {
    DataUnit = value == "V" ? duVolts : duBits;
    value = DataUnitText();
    handled = true;
  }
}

// The order of the make calls fixes the property indexes. Data properties are made in channel
// order, and PrepareRun relies on this when it takes the position among them as the channel
// number.
void SDigitalScope::CreateChannelProperties(int32_t count) {
  ClearProperties();
  const std::size_t wanted = count < 0 ? 0 : static_cast<std::size_t>(count);
  // A count of 3 with two names gives two channels, and a negative count gives none.
  ChannelCount = static_cast<uint32_t>(
      std::min({wanted, static_cast<std::size_t>(kMaxChannels), ChannelNames.size()}));
  auto make = [&](const char *group, const std::string &name, const std::string &unit,
                  int32_t access, int32_t type, int32_t channel) {
    // Setup goes through a virtual method so that a derived class can extend it; an override must
    // still set the type code and channel, or ResolveChannels cannot map the property.
    SDeviceProp *p = AddProperty(group, name, unit, access);
    SetupProperty(*p, type, channel);
  };
  const std::string unit = DataUnitText();
  auto settingUnit = [&](int32_t type, bool common) {
    if (type == tcOffset)
      return std::string("V");
    if (type == tcScale || common)
      return unit;
    return std::string();
  };
  const int32_t write = SPropImage::afWrite;

  if (CapabilityFlags & cfMode)
    make("Trigger", "Mode", "", write, tcMode, 0);
  for (uint32_t c = 0; c < ChannelCount; ++c) {
    const int32_t ch = static_cast<int32_t>(c);
    make("General", ChannelNames[c], unit, SPropImage::afRead, tcData, ch);
    if (ChannelMode != cmEach)
      continue;
    for (int32_t type = tcScale; type <= tcBandwidth; ++type) {
      // For coupling (type 3) the base is 0x100, so its three flags are 0x100, 0x200 and 0x400.
      // The product binds tighter than the & in the tests below.
      const uint32_t base = SettingBase(type);
      if ((CapabilityFlags & base * cfCanSet) && !(CapabilityFlags & base * cfOneForAll)) {
        make("General", ChannelNames[c] + " " + kSettingWords[type], settingUnit(type, false),
             write, type, ch);
        // Drops the mark that an earlier build in ALL mode may have left; with it, ResolveChannels
        // would spread a write for this one channel over all of them.
        CapabilityFlags &= ~(base * cfMadeCommon);
      }
    }
  }
  for (int32_t type = tcScale; type <= tcBandwidth; ++type) {
    const uint32_t base = SettingBase(type);
    // A one-for-all setting is made here in either mode. The default flags 0x3b1111 have none, so
    // ALL mode makes four common settings and EACH mode makes four per channel instead.
    if ((CapabilityFlags & base * cfOneForAll) ||
        (ChannelMode == cmAll && (CapabilityFlags & base * cfCanSet))) {
      make("General", kSettingWords[type], settingUnit(type, true), write, type, 0);
      CapabilityFlags |= base * cfMadeCommon;
    }
  }
  make("General", "Sampling", "s", write, tcSampling, 0);
  make("General", "TraceLength", "s", write, tcTraceLength, 0);
  if (CapabilityFlags & cfDelay)
    make("General", "Delay", "s", write, tcDelay, 0);
  if (CapabilityFlags & cfTrigger)
    make("Trigger", "Trigger", "", write, tcTrigger, 0);
  if (CapabilityFlags & cfTriggerCoupling)
    make("Trigger", "T_Coupling", "", write, tcTriggerCoupling, 0);
  if (CapabilityFlags & cfTriggerSlope)
    make("Trigger", "T_Slope", "", write, tcTriggerSlope, 0);
  if (CapabilityFlags & cfTriggerLevel)
    make("Trigger", "T_Level", "%", write, tcTriggerLevel, 0);
  // Properties added after this point belong to the derived class and are numbered tcExtra + 0,
  // tcExtra + 1 and so on, whatever type code they carry.
  FirstExtraProperty = GetPropCount();
}

void SDigitalScope::SetupProperty(SDeviceProp &property, int32_t typeCode, int32_t channel) {
  property.SetTypeCode(typeCode, channel);
}

bool SDigitalScope::CheckCapacity(const SRunSettings &settings) {
  // A request equal to the limit passes. The number of points is not checked here.
  if (settings.shots > Capacity.shots)
    throw CVException("Number of requested shots exceeds device capabilities.");
  if (settings.sequencesPerShot > Capacity.sequencesPerShot)
    throw CVException("Number of requested triggers exceeds device capabilities.");
  return true;
}

// Names beyond the twentieth stay in the list but get no channel.
void SDigitalScope::SetChannelNames(const std::vector<std::string> &names) {
  ChannelNames = names;
  CreateChannelProperties(static_cast<int32_t>(std::min<std::size_t>(names.size(), INT32_MAX)));
}

int32_t SDigitalScope::ResolveChannels(int32_t propertyIndex, std::vector<int32_t> &channels) const {
  channels.clear();
  const SDeviceProp *p = GetProperty(propertyIndex);
  if (!p)
    return -1;
  if (propertyIndex >= FirstExtraProperty)
    return tcExtra + (propertyIndex - FirstExtraProperty);
  const int32_t type = p->TypeCode;
  bool own = type == tcData; // a channel's data is read from that channel
  if (type >= tcScale && type <= tcBandwidth) {
    const uint32_t base = SettingBase(type);
    // A one-for-all setting is a single hardware operation, so it is issued once. A common
    // property that stands for separate channel settings is not "own", and its write goes to every
    // channel.
    own = (CapabilityFlags & base * cfOneForAll) || !(CapabilityFlags & base * cfMadeCommon);
  }
  if (own) {
    channels.push_back(p->ChannelIndex);
  } else {
    for (uint32_t c = 0; c < ChannelCount; ++c)
      channels.push_back(static_cast<int32_t>(c));
  }
  return type;
}

std::vector<int32_t> SDigitalScope::FindPropertiesOfType(int32_t typeCode) const {
  std::vector<int32_t> found;
  // The list may have shrunk since FirstExtraProperty was set, and the smaller bound keeps
  // GetProperty within it.
  const int32_t end = std::min(FirstExtraProperty, GetPropCount());
  for (int32_t i = 0; i < end; ++i)
    if (GetProperty(i)->TypeCode == typeCode)
      found.push_back(i);
  return found;
}

double SDigitalScope::GetTypedValue(int32_t typeCode, int32_t n) const {
  const std::vector<int32_t> found = FindPropertiesOfType(typeCode);
  if (n < 0 || static_cast<std::size_t>(n) >= found.size())
    return 0.0;
  return GetProperty(found[static_cast<std::size_t>(n)])->Value;
}

void SDigitalScope::PrepareRun(SCounterEvent *counter) {
  AnyChannelRequested = false;
  RequestedChannels.clear();
  const std::vector<int32_t> data = FindPropertiesOfType(tcData);
  for (std::size_t c = 0; c < data.size(); ++c) {
    if (!GetProperty(data[c])->ReadRequest.acquisition)
      continue;
    // The position counts unrequested channels too: if only the second channel is read, its entry
    // holds channel 1, not 0.
    RequestedChannels.push_back({static_cast<int32_t>(c), data[c]});
    AnyChannelRequested = true;
  }
  if (AnyChannelRequested)
    QueueCommand(SInputCommand(this, cmPrepare, 0, skNone, 0.0, counter, true));
}

void SDigitalScope::ComputeTimeouts() {
  // Multiplied as doubles so that large counts cannot overflow. Ten shots of one sequence at 0.1 s
  // are busy for 1 s, and with a delay of 0.8 s the time-out is 1800 ms.
  const double n = static_cast<double>(AcquisitionSettings.sequencesPerShot) *
                   static_cast<double>(AcquisitionSettings.shots);
  const double busy = n * static_cast<double>(GetRepTime());
  AutoTriggerTimeout = TimeoutMs(busy + AutoTriggerDelay);
  FailureTimeout = TimeoutMs(busy + FailureDelay);
}

void SDigitalScope::GetDataCommand(SInputCommand &command) {
  const int32_t r = WaitForAcquisition(500);
  if (r == 1) {
    ReadChannels(RequestedChannels);
  } else if (r == -1) {
    ControlAcquisition(caStop);
    throw CVException("Wait for acquisition exception.");
  } else {
    ComputeTimeouts();
    // The unsigned difference stays right when the tick count wraps round to zero.
    const uint32_t since = GetTickCount() - LastArmTime;
    if (State == 6) {
      if (since > AutoTriggerTimeout) {
        // Restarting the clock gives the forced trigger a full time-out of its own and limits the
        // warning to one per period.
        LastArmTime = GetTickCount();
        GetMailBox()->Post(Name.c_str(), mlWarning,
                           "Acquisition timeout. Check the trigger or increase AutoTriggerDelay "
                           "(now %s).",
                           DelayText(AutoTriggerDelay).c_str());
        ControlAcquisition(caForceTrigger);
      }
      command.processed = 0;
    } else if (State == 5) {
      // The command is not marked unprocessed here, so state 5 ends the wait instead of prolonging
      // it.
      ControlAcquisition(caStop);
    } else if (since > FailureTimeout) {
      ControlAcquisition(caStop);
      GetMailBox()->Post(Name.c_str(), mlWarning, "%s", "Acquisition failed.");
      RejectCurrentPoint();
    } else {
      command.processed = 0;
    }
  }
  ++AcquisitionCounter;
}

void SDigitalScope::SetCommand(SInputCommand &command, int32_t type,
                               const std::vector<int32_t> &channels) {
  double v = command.value;
  switch (type) {
  case tcScale:
  case tcOffset:
  case tcCoupling:
  case tcBandwidth:
    // The type + 1 maps tcScale..tcBandwidth onto csScale..csBandwidth, for example tcOffset 2 to
    // csOffset 3. The value returned for one channel is the request for the next, so the property
    // ends up showing what the last channel accepted.
    for (int32_t c : channels)
      v = ApplyChannelSetting(type + 1, c, v);
    break;
  case tcSampling:
    LastTimeBase = 0;
    v = ApplyChannelSetting(csSampling, -1, v);
    break;
  case tcTraceLength:
    LastTimeBase = 1;
    // In other states the length is just stored in the property. The points are those of the
    // latest prepare command.
    if (State == 6 || State == 7)
      v = ApplyTraceLength(v, AcquisitionSettings.points);
    break;
  case tcDelay: v = ApplyChannelSetting(csDelay, -1, v); break;
  case tcTrigger: v = ApplyChannelSetting(csTriggerSource, -1, v); break;
  case tcTriggerCoupling: v = ApplyChannelSetting(csTriggerCoupling, -1, v); break;
  case tcTriggerSlope: v = ApplyChannelSetting(csTriggerSlope, -1, v); break;
  case tcTriggerLevel: v = ApplyChannelSetting(csTriggerLevel, -1, v); break;
  case tcMode: v = ApplyTriggerMode(v); break;
  default:
    if (type >= tcExtra)
      v = ApplyExtraProperty(type, v);
    break;
  }
  // Stores the value the operation returned, which may differ from the one requested.
  SDeviceProp *p = GetProperty(command.code);
  if (p->IsList())
    p->SelectItem(v);
  else
    p->SetValue(v);
}

void SDigitalScope::DoCommand(SInputCommand &command, bool) {
  switch (command.code) {
  case cmPrepare: {
    SRunSettings settings;
    bool first = true;
    for (const SScopeChannel &c : RequestedChannels) {
      const SDeviceProp *p = GetProperty(c.property);
      if (!p)
        continue; // the properties were rebuilt since the run was prepared
      const SRunSettings &r = p->ReadRequest;
      if (first) {
        // The first request is copied whole, so fields not merged below come from the first
        // channel. Requests of 100 shots x 1000 points and 50 x 2000 merge into 100 x 2000.
        settings = r;
        first = false;
        continue;
      }
      settings.shots = std::max(settings.shots, r.shots);
      settings.points = std::max(settings.points, r.points);
      settings.sequencesPerShot = std::max(settings.sequencesPerShot, r.sequencesPerShot);
    }
    if (first)
      return;
    AcquisitionSettings = settings;
    // CheckCapacity throws on an excess, so the hardware keeps its previous set-up;
    // AcquisitionSettings already holds the new request by then.
    if (CheckCapacity(AcquisitionSettings))
      ConfigureAcquisition(RequestedChannels, AcquisitionSettings);
    return;
  }
  case cmForceTrigger: ControlAcquisition(caForceTrigger); return;
  case cmStopAcquisition: ControlAcquisition(caStop); return;
  case cmArm:
    if (AnyChannelRequested)
      ControlAcquisition(caArm);
    // Set after arming, so the time-outs do not include the time the arm call itself takes.
    LastArmTime = GetTickCount();
    return;
  case cmTrigger:
    if (AnyChannelRequested)
      ControlAcquisition(caForceTrigger);
    return;
  case cmStart: AcquisitionCounter = 1; return;
  case cmGetData: GetDataCommand(command); return;
  default: break;
  }
  // Codes from zero up are property indexes; a negative one that reaches this point is a command
  // this class does not act on.
  if (command.code < 0)
    return;
  std::vector<int32_t> channels;
  const int32_t type = ResolveChannels(command.code, channels);
  if (type < 0)
    return;
  if (command.subKind == skGet && type == tcData)
    ReadValue(channels.empty() ? 0 : channels.front(), command.code);
  else if (command.subKind == skSet)
    SetCommand(command, type, channels);
}
