// Shared by the instrument-window tests: a spectrometer image with a bridge ("RF"), a digitizer
// ("DP") and a magnet controller ("Field"), plug-in copies as the main window keeps them, the
// messages a window sends recorded and printed as item trees by the independent decoder, and
// clicks as real Qt mouse events.
#pragma once
#include "components/SpinEdit.h"
#include "core/DataBlock.h"
#include "model/DeviceImage.h"
#include "model/PropImage.h"
#include "model/SpecImage.h"
#include "tests/components/SmallFixture.h"
#include "tests/gui/editing/EditFixture.h"

#include <QApplication>
#include <QLineEdit>

#include <memory>
#include <string>
#include <vector>

namespace instrtest {

inline std::unique_ptr<SPropImage> Prop(const std::string &name, const std::string &unit, double minimum,
                                        double maximum, double value, const std::vector<std::string> &list = {}) {
  auto p = std::make_unique<SPropImage>();
  p->Name = name;
  p->Unit = unit;
  p->AccessFlags = SPropImage::afRead | SPropImage::afWrite;
  for (const std::string &item : list)
    p->AddListItem(item, "");
  if (!list.empty())
    p->TypeFlags |= SPropImage::tfList;
  p->SetRange(minimum, maximum, true);
  p->Step = list.empty() ? (maximum - minimum) / 100 : 1;
  p->SetValueQuiet(value);
  return p;
}

// RF: the bridge with every property the null-bridge window reads; DP: two inputs in volts.
inline void FillBridge(SSpecImage &s) {
  auto rf = std::make_unique<SDeviceImage>();
  rf->Name = "RF";
  rf->Properties.push_back(Prop("Frequency", "Hz", 8e9, 12e9, 9.5e9));
  rf->Properties.push_back(Prop("Mode", "", 0, 4, 2, {"Off", "Standby", "Operate", "Tune", "Monitor"}));
  rf->Properties.push_back(Prop("State", "", 0, 4095, 0));
  rf->Properties.push_back(Prop("Attenuator", "dB", 0, 60, 20));
  rf->Properties.push_back(Prop("AWGAttenuator", "dB", 0, 30, 10));
  rf->Properties.push_back(Prop("TxPower", "W", 0, 1, 0.2));
  rf->Properties.push_back(Prop("NullVCA", "V", -5, 5, 0));
  rf->Properties.push_back(Prop("NullPhase", "deg", 0, 360, 90));
  rf->Properties.push_back(Prop("RFSource", "", 0, 2, 2, {"AWG", "VCO", "RFSRC"}));
  rf->Properties.push_back(Prop("NullMode", "", 0, 2, 0, {"Rx", "Null", "Both"}));
  rf->Properties.push_back(Prop("AFCmon", "", -1, 1, 0));
  rf->Properties.push_back(Prop("PowerDetct", "mW", 0, 100, 1));
  rf->Properties.push_back(Prop("TxDetct", "dBm", -60, 60, 0));
  auto dp = std::make_unique<SDeviceImage>();
  dp->Name = "DP";
  dp->Properties.push_back(Prop("In0", "V", -1, 1, 0));
  dp->Properties.push_back(Prop("In1", "mV", -1, 1, 0));
  s.Devices.push_back(std::move(rf));
  s.Devices.push_back(std::move(dp));
  for (int i = 0; i < s.GetDeviceCount(); ++i)
    s.Devices[std::size_t(i)]->Index = i;
  s.ClearChanged();
}

// What a window sent, kept as sent.
struct SRecorder {
  std::vector<std::unique_ptr<STCPIPSerialBlock>> Sent;
  void operator()(STCPIPSerialBlock *m) { Sent.emplace_back(m); }
  // The decoder's tree of every message since the last Clear.
  std::string Tree() const {
    std::vector<const SDataBlock *> frames;
    for (const auto &m : Sent)
      frames.push_back(m.get());
    return frames.empty() ? std::string() : edittest::DecodeTree(frames);
  }
  void Clear() { Sent.clear(); }
  std::vector<int32_t> Types() const {
    std::vector<int32_t> t;
    for (const auto &m : Sent)
      t.push_back(m->MessageType);
    return t;
  }
};

// A left click in the middle of the control: press and release as Qt delivers them.
inline void Click(TControl *c) {
  QWidget *w = c->Widget();
  Press(w, w->width() / 2, w->height() / 2);
  Release(w, w->width() / 2, w->height() / 2);
  QApplication::processEvents();
}

// Types a value into a spin edit and commits it with Enter, as an operator does.
inline void Commit(SSpinEdit *e, const QString &text) {
  e->SetFocus();
  QApplication::processEvents();
  e->Edit()->LineEdit()->selectAll();
  QWidget *line = e->Edit()->LineEdit();
  Key(line, Qt::Key_Backspace);
  Type(line, text);
  Key(line, Qt::Key_Return);
  QApplication::processEvents();
}

} // namespace instrtest
