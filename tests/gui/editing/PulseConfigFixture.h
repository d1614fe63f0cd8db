// Shared by the pulse configuration window's tests: the window on a copy of a ".cfp" fixture, a
// second copy that plays the engine (it reads each sent edit with its own reader and echoes what
// changed into the window's copy, as the engine and the command interpreter do), the sent
// messages decoded by the independent item-tree decoder, and the tree as text.
#pragma once
#include "gui/editing/EditSend.h"
#include "gui/editing/PulseConfigForm.h"
#include "ppl/PulseConfig.h"
#include "tests/gui/editing/DialogFixture.h"
#include "tests/gui/shell/ShellInput.h"

#include <QApplication>
#include <QComboBox>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace cfptest {

inline const std::string kExamples = CORVANE_SOURCE_DIR "/examples";
inline const std::string kData = CORVANE_SOURCE_DIR "/tests/gui/editing/data";

class PulseConfigWindow : public ::testing::Test {
protected:
  void SetUp() override {
    expedit::SetSink([this](std::unique_ptr<SDataBlock> m) { sent.push_back(std::move(m)); });
  }
  void TearDown() override {
    w.reset();
    expedit::SetSink(nullptr);
  }

  // The window shown on the fixture (the engine's copy read from the same file), then given
  // the level as the main window does.
  void Open(const std::string &folder, const std::string &file, int level = 3) {
    gui.Load(folder, folder, file);
    gui.ClearChanged();
    engine.Load(folder, folder, file);
    engine.ClearChanged();
    w = std::make_unique<TFormPulseConfig>(nullptr);
    w->PulseConfig = &gui;
    w->Show();
    QApplication::processEvents();
    w->SetAccessLevel(level);
  }
  void OpenLarge(int level = 3) { Open(kData, "pulseconfig-large.cfp", level); }
  void OpenExample(int level = 3) { Open(kExamples, "xband.cfp", level); }

  // The engine applies every edit sent so far; what changed comes back into the window's copy
  // and the window brings it in. The sent list is emptied.
  void Echo() {
    for (const auto &m : sent) {
      if (m->MessageType != tcpSetParsCFP)
        continue;
      SSerialBlock b;
      b.Data = m->Payload;
      engine.ReadSerialBlock(b);
    }
    sent.clear();
    SSerialBlock echo;
    engine.WriteSerialBlock(echo, true);
    engine.ClearChanged();
    gui.ReadSerialBlock(echo);
    w->UpdateFromConfig();
    gui.ClearChanged();
    QApplication::processEvents();
  }

  // The sent messages as the decoder prints them, without the frame lines.
  std::string Sent() {
    std::vector<const SDataBlock *> frames;
    for (const auto &m : sent)
      frames.push_back(m.get());
    if (frames.empty())
      return "";
    std::string tree = edittest::DecodeTree(frames), out;
    std::size_t at = 0;
    while (at < tree.size()) {
      std::size_t end = tree.find('\n', at);
      if (end == std::string::npos)
        end = tree.size();
      const std::string line = tree.substr(at, end - at);
      if (line.rfind("frame ", 0) == 0)
        out += "|";
      else
        out += line.substr(line.find_first_not_of(' ')) + ";";
      at = end + 1;
    }
    return out;
  }
  // The last message alone (the arrow keys that reach an entry send at each step).
  std::string LastSent() {
    if (sent.empty())
      return "";
    std::unique_ptr<SDataBlock> last = std::move(sent.back());
    sent.clear();
    sent.push_back(std::move(last));
    return Sent().substr(1);
  }
  std::vector<int32_t> SentTypes() const {
    std::vector<int32_t> t;
    for (const auto &m : sent)
      t.push_back(m->MessageType);
    return t;
  }

  // One line per node: its depth in blanks, its text.
  std::vector<std::string> Tree() const {
    std::vector<std::string> lines;
    auto walk = [&](auto &self, TTreeNode *n) -> void {
      lines.push_back(std::string(std::size_t(n->Level()) * 2, ' ') + n->Text());
      for (int i = 0; i < n->Count(); ++i)
        self(self, n->Item(i));
    };
    for (TTreeNode *r : w->TreeViewCFP->Roots())
      walk(walk, r);
    return lines;
  }
  TTreeNode *Node(const std::string &command, int pattern = -1) const {
    TTreeNode *root = w->TreeViewCFP->Roots().at(0);
    for (int i = 0; i < root->Count(); ++i)
      if (root->Item(i)->Text() == command)
        return pattern < 0 ? root->Item(i) : root->Item(i)->Item(pattern);
    return nullptr;
  }
  void Select(TTreeNode *n) {
    shelltest::ClickNode(w->TreeViewCFP, n);
    QApplication::processEvents();
  }

  // The user picks entry i of a drop-down list with the arrow keys.
  static void Choose(TComboBox *c, int i) {
    QComboBox *box = c->ComboBox();
    box->setFocus();
    while (box->currentIndex() < i)
      Key(box, Qt::Key_Down);
    while (box->currentIndex() > i)
      Key(box, Qt::Key_Up);
    QApplication::processEvents();
  }
  static void Press(TControl *c) {
    shelltest::Click(c);
    QApplication::processEvents();
  }

  SPulseConfig gui, engine;
  std::unique_ptr<TFormPulseConfig> w;
  std::vector<std::unique_ptr<SDataBlock>> sent;
  edittest::LogLines log;
};

} // namespace cfptest
