// Shared by the device grid and device-control panel tests: a spectrometer image of three
// devices with hidden, read-only, list and scaled properties, the configuration message that
// carries it whole, and the small messages that change it afterwards.
#pragma once
#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "gui/editing/ExperimentEditMessage.h"
#include "model/DeviceImage.h"
#include "model/PropImage.h"
#include "model/SpecImage.h"

#include <memory>
#include <string>
#include <vector>

namespace devgridtest {

constexpr int32_t kHidden = 0x2;

inline std::unique_ptr<SPropImage> Prop(const std::string &name, int32_t access, const std::string &unit,
                                        double value, double minimum = 0, double maximum = 100) {
  auto p = std::make_unique<SPropImage>();
  p->Name = name;
  p->Unit = unit;
  p->AccessFlags = access;
  p->SetSteps(1, 0.1, -1);
  p->Step = 1;
  p->SetRange(minimum, maximum, true);
  p->SetValueQuiet(value);
  return p;
}

inline std::unique_ptr<SPropImage> ListProp(const std::string &name, const std::vector<std::string> &items,
                                            double value) {
  auto p = Prop(name, 3, "", 0, 0, static_cast<double>(items.size()) - 1);
  p->TypeFlags = SPropImage::tfList;
  for (const std::string &t : items)
    p->AddListItem(t, "");
  p->SetValueQuiet(value);
  return p;
}

// A field in tesla shown in gauss (1 G = 1e-4 T).
inline std::unique_ptr<SPropImage> ScaledField(double tesla) {
  auto p = Prop("Field", 3, "T", 0, 0, 2);
  p->TypeFlags = SPropImage::tfConversion | SPropImage::tfLinear;
  p->DisplayUnit = "G";
  p->SetSteps(1e-4, 1e-5, -5);
  p->Step = 1;
  p->SetLinearConversion(1e-4, 0);
  p->SetValueQuiet(tesla);
  return p;
}

inline std::unique_ptr<SDeviceImage> Device(const std::string &name, std::vector<std::unique_ptr<SPropImage>> props) {
  auto d = std::make_unique<SDeviceImage>();
  d->Name = name;
  for (std::size_t j = 0; j < props.size(); ++j) {
    props[j]->Index = static_cast<int32_t>(j);
    d->Properties.push_back(std::move(props[j]));
  }
  return d;
}

// System: Scans; a hidden Trace and a read-only Counter get no row.
// Source: Attenuation (dB), Mode (CW, Pulse, Off; Pulse chosen), read-only Power.
// Magnet: the scaled Field at 0.35 T (3500 G), Sweep (G).
inline void FillThree(SSpecImage &s) {
  std::vector<std::unique_ptr<SPropImage>> system;
  system.push_back(Prop("Scans", 3, "", 4, 1, 1000));
  auto trace = Prop("Trace", 3, "", 0);
  trace->TypeFlags = kHidden;
  system.push_back(std::move(trace));
  system.push_back(Prop("Counter", 1, "", 0));
  std::vector<std::unique_ptr<SPropImage>> source;
  source.push_back(Prop("Attenuation", 3, "dB", 20, 0, 60));
  source.push_back(ListProp("Mode", {"CW", "Pulse", "Off"}, 1));
  source.push_back(Prop("Power", 1, "W", 0.2, 0, 1));
  std::vector<std::unique_ptr<SPropImage>> magnet;
  magnet.push_back(ScaledField(0.35));
  magnet.push_back(Prop("Sweep", 3, "G", 100, 0, 10000));
  s.Devices.push_back(Device("System", std::move(system)));
  s.Devices.push_back(Device("Source", std::move(source)));
  s.Devices.push_back(Device("Magnet", std::move(magnet)));
  for (int i = 0; i < s.GetDeviceCount(); ++i)
    s.Devices[static_cast<std::size_t>(i)]->Index = i;
}

// The whole image as the engine sends a loaded configuration.
inline STCPIPSerialBlock WholeMessage(SSpecImage &s) {
  STCPIPSerialBlock m(tcpSetParsCFG);
  s.WriteToBlock(m, false);
  return m;
}

inline STCPIPSerialBlock Message(const std::vector<SSerialBlock> &items) {
  STCPIPSerialBlock m(tcpSetParsCFG);
  m.Pack(items);
  m.Finalize();
  return m;
}

// Items of one property of one device, addressed by names.
inline STCPIPSerialBlock PropertyMessage(const std::string &device, const std::string &property,
                                         const std::vector<SSerialBlock> &items) {
  return Message({SSerialBlock(11, device),
                  expedit::Nested(13, {SSerialBlock(11, property), expedit::Nested(12, items)})});
}

} // namespace devgridtest
