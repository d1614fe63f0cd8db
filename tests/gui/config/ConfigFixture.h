// The configuration window on a small image of its own: "System" idle with one property, a
// suspended "Bridge" whose properties cover the node texts, kinds and editors (a property
// named with a "-", a list, a read-only and a no-access one), two outputs and two keys; a
// three-row type catalogue. The window sends into a recording client; the sent frames are
// read by the independent item-tree decoder.
#pragma once
#include "core/DataBlock.h"
#include "components/SpinEdit.h"
#include "gui/config/SpectrometerConfigurationForm.h"
#include "gui/shell/FTPBrowser.h"
#include "model/SpecImage.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Form.h"
#include "tests/components/SmallFixture.h"
#include "tests/gui/editing/EditFixture.h"
#include "tests/gui/shell/ShellInput.h"

#include <QComboBox>

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace cfgtest {

class RecordingClient : public SCommunicationInterface {
public:
  void Send(SDataBlock *block) override { sent.emplace_back(block); }
  // The window's own incoming queue (the access-level requests).
  void PushIncoming(SDataBlock *block) override { pushed.emplace_back(block); }
  std::vector<std::unique_ptr<SDataBlock>> sent, pushed;
};

// The tree of what the client was sent, by the independent decoder (and forgets it).
inline std::string SentTree(RecordingClient &client) {
  std::vector<const SDataBlock *> frames;
  for (const auto &b : client.sent)
    frames.push_back(b.get());
  std::string tree = frames.empty() ? std::string() : edittest::DecodeTree(frames);
  client.sent.clear();
  return tree;
}

// A combo box entry chosen from its list, as the user's click in the open list does.
inline void Choose(TComboBox *c, int index) {
  QComboBox *box = c->ComboBox();
  box->setCurrentIndex(index);
  emit box->activated(index);
  QApplication::processEvents();
}

inline std::unique_ptr<SPropImage> Prop(const std::string &name, int32_t access, const std::string &unit = "V") {
  auto p = std::make_unique<SPropImage>();
  p->Name = name;
  p->Unit = unit;
  p->AccessFlags = access;
  p->LimitMinimum = -1000;
  p->LimitMaximum = 1000;
  p->Minimum = -100;
  p->Maximum = 100;
  p->Step = 0.5;
  p->Resolution = 0.01;
  p->SignificantDigit = -2;
  return p;
}

inline SDeviceImage &AddDevice(SSpecImage &s, const std::string &name, int32_t state) {
  auto d = std::make_unique<SDeviceImage>();
  d->Name = name;
  d->Index = s.GetDeviceCount();
  d->State = state;
  d->SetSpecImage(&s);
  s.Devices.push_back(std::move(d));
  return *s.Devices.back();
}

inline void AddProp(SDeviceImage &d, std::unique_ptr<SPropImage> p) {
  p->Index = d.GetPropCount();
  d.Properties.push_back(std::move(p));
}

inline void Fill(SSpecImage &s) {
  s.ConfigName = "Bench";
  SDeviceImage &system = AddDevice(s, "System", 4);
  AddProp(system, Prop("Shots", SPropImage::afRead | SPropImage::afWrite, ""));
  SDeviceImage &bridge = AddDevice(s, "Bridge", 3);
  AddProp(bridge, Prop("Freq", SPropImage::afRead | SPropImage::afWrite | SPropImage::afMultipleWrite |
                                   SPropImage::afMultipleRead, "Hz"));
  AddProp(bridge, Prop("Power", SPropImage::afWrite, "dB"));
  AddProp(bridge, Prop("Secret", 0));
  auto offset = Prop("Freq-Offset", SPropImage::afRead | SPropImage::afWrite, "Hz");
  offset->SetValue(12);
  AddProp(bridge, std::move(offset));
  auto mode = Prop("Mode", SPropImage::afRead | SPropImage::afWrite, "");
  mode->TypeFlags = SPropImage::tfList;
  for (const char *t : {"Low", "Mid", "High"})
    mode->AddListItem(t, "");
  mode->Value = 1;
  mode->StoredValue = 5;     // outside the list: entry 0
  mode->SecondStoredValue = 2;
  AddProp(bridge, std::move(mode));
  auto signal = Prop("Signal", SPropImage::afRead, "V");
  signal->Value = 0.25;
  AddProp(bridge, std::move(signal));
  bridge.Outputs.emplace_back("trace", 2048, false);
  bridge.Outputs.emplace_back("pulse", 0, true);
  bridge.Keys["Port"] = SConfigKey("Port", "COM1", "Serial port\n\nof the bridge");
  bridge.Keys["Rate"] = SConfigKey("Rate", "9600", "Baud rate");
  s.DeviceTypes.emplace_back("Sim", "Dummy", "Generic", "DUMMY");
  s.DeviceTypes.emplace_back("Acme", "Dummy", "Source", "ACME_SRC");
  s.DeviceTypes.emplace_back("Acme", "Scope", "Digitizer", "ACME_SCOPE");
}

// "kind data text" per node, two blanks deeper per level.
inline std::string TreeDump(TTreeView &tree) {
  std::string out;
  std::function<void(TTreeNode *, int)> walk = [&](TTreeNode *n, int depth) {
    out += std::string(std::size_t(depth) * 2, ' ') + std::to_string(n->ImageIndex()) + " " +
           std::to_string(n->Data()) + " " + n->Text() + "\n";
    for (int i = 0; i < n->Count(); ++i)
      walk(n->Item(i), depth + 1);
  };
  for (TTreeNode *r : tree.Roots())
    walk(r, 0);
  return out;
}

// A window of the configuration side opened on `spec`, sending into a recording client: its
// message boxes are recorded (with their caption when asked) and answered with boxAnswer, modal
// dialogs by `modal` (Cancel without one).
template <class TWindow> class WindowOnImage : public ::testing::Test {
protected:
  void Open(bool boxCaptions, auto imageFlag) {
    SetMessageBoxHook([this, boxCaptions](const std::string &text, TMsgDlgType, TMsgDlgButtons) {
      boxes.push_back(boxCaptions ? LastMessageBoxCaption() + ": " + text : text);
      return boxAnswer;
    });
    TForm::SetModalHook([this](TForm &f) { return modal ? modal(f) : mrCancel; });
    window = std::make_unique<TWindow>(nullptr, &client);
    window->SetSpecImage(&spec, imageFlag);
    window->Show();
    window->Widget()->activateWindow();
    QApplication::processEvents();
  }
  void TearDown() override {
    window.reset();
    SetMessageBoxHook(nullptr);
    TForm::SetModalHook(nullptr);
  }

  SSpecImage spec;
  RecordingClient client;
  std::unique_ptr<TWindow> window;
  std::vector<std::string> boxes;
  TModalResult boxAnswer = mrOk;
  std::function<TModalResult(TForm &)> modal;
};

class ConfigWindow : public WindowOnImage<TSpectrometerConfiguration> {
protected:
  void SetUp() override {
    Fill(spec);
    Open(true, 1);
  }
  TTreeView &Tree() { return *window->DeviceTreeView; }
  TTreeNode *Root() { return Tree().Roots().front(); }
  TTreeNode *DeviceNode(int i) { return Root()->Item(i); }
  // The node of a device's property or output by its text's start.
  TTreeNode *Child(TTreeNode *parent, const std::string &start) {
    for (int i = 0; i < parent->Count(); ++i)
      if (parent->Item(i)->Text().rfind(start, 0) == 0)
        return parent->Item(i);
    return nullptr;
  }
  void Select(TTreeNode *n) {
    Tree().SetSelected(n);
    QApplication::processEvents();
  }
  SPropImage &BridgeProp(int i) { return *spec.Devices[1]->Properties[std::size_t(i)]; }
  // The tree of what was sent since the last call (and forgets it).
  std::string Sent() { return SentTree(client); }
  // A broadcast: the image's changed parts shown, then the flags cleared, as the main window does.
  void Refresh() {
    window->SetSpecImage(&spec, 0);
    spec.ClearChanged();
    QApplication::processEvents();
  }
};

} // namespace cfgtest
