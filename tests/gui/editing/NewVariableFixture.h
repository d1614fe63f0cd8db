// A spectrometer image and pulse configuration for the new-variable picker's tests: two devices
// with properties of every access, outputs, two aliases (one whose target is gone) and a command
// with a shaped pattern.
#pragma once
#include "model/DeviceImage.h"
#include "model/SpecImage.h"
#include "ppl/PulseConfig.h"

#include <memory>

namespace newvartest {

inline std::unique_ptr<SPropImage> Prop(const std::string &name, int32_t access, const std::string &unit = "dB") {
  auto p = std::make_unique<SPropImage>();
  p->Name = name;
  p->Unit = unit;
  p->AccessFlags = access;
  p->SetRange(0, 60, true);
  p->SetValueQuiet(20);
  return p;
}

inline void Fill(SSpecImage &s, bool aliases = true) {
  auto source = std::make_unique<SDeviceImage>();
  source->Name = "Source";
  source->Properties.push_back(Prop("Attenuation", 3));
  source->Properties.push_back(Prop("Frequency", 3 | 0x200 | 0x400, "Hz"));
  source->Properties.push_back(Prop("Lock", 1 | 0x400));
  source->Properties.push_back(Prop("Mode", 2));
  source->Properties.push_back(Prop("Hidden", 0x100)); // neither readable nor writable
  source->Outputs.emplace_back("Trigger", 1, false);
  auto scope = std::make_unique<SDeviceImage>();
  scope->Name = "Scope";
  scope->Properties.push_back(Prop("Trace", 1 | 0x400, "V"));
  scope->Outputs.emplace_back("ch1", 1024, false);
  s.Devices.push_back(std::move(source));
  s.Devices.push_back(std::move(scope));
  for (int i = 0; i < s.GetDeviceCount(); ++i)
    s.Devices[static_cast<size_t>(i)]->Index = i;
  if (aliases) {
    s.Aliases["Att"] = SConfigKey("Att", "Attenuation@Source", "attenuator");
    s.Aliases["Gone"] = SConfigKey("Gone", "Nothing@Nowhere", "removed");
  }
}

inline void Fill(SPulseConfig &pc) {
  SPulseCommand *c = pc.AddCommand("C");
  SPattern shaped;
  shaped.Name = "P";
  shaped.PatternType = ptShape;
  for (const char *n : {"p", "w"}) {
    SPropImage sp;
    sp.Name = n;
    shaped.ShapeParameters.push_back(sp);
  }
  SPattern plain;
  plain.Name = "Q";
  c->Patterns.push_back(plain);
  c->Patterns.push_back(shaped);
}

} // namespace newvartest
