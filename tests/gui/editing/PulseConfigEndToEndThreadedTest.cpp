// The pulse configuration window end to end: the main window with its in-process engine on a
// copy of examples/ (xband.cfg and xband.cfp). The window opens from the main window's action;
// a channel's lead, a pattern renamed and a pattern made shaped with a new shape code go to the
// engine and come back through its echo into the tree and the grid; Save as writes the ".cfp",
// which Python's configparser reads with the changed keys.
#include "gui/editing/PulseConfigForm.h"

#include "components/SpinEdit.h"
#include "gui/shell/FTPBrowser.h"
#include "net/Server.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/ToolBar.h"
#include "tests/core/TempDir.h"
#include "tests/gui/shell/MainWindowHarness.h"
#include "tests/gui/shell/ShellInput.h"

#include <QApplication>
#include <QComboBox>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

class PulseConfigEndToEndThreaded : public ::testing::Test {
protected:
  PulseConfigEndToEndThreaded()
      : h([this](SOptionsStore &o) {
          // The engine's folders are a copy, so that saving leaves examples/ as it is.
          for (const auto &e : fs::directory_iterator(CORVANE_SOURCE_DIR "/examples"))
            if (e.is_regular_file())
              fs::copy_file(e.path(), fs::path(dir.Path()) / e.path().filename());
          for (int folder : {1, 2, 5, 6})
            o.SetStringValue(folder, dir.Path());
        }) {}

  void SetUp() override {
    ASSERT_TRUE(h.WaitConfiguration());
    ASSERT_TRUE(h.PumpUntil([&] { return !h.Window->PulseConfig.Commands.empty(); }));
    // Expert, as a login would grant it (the login itself is the access tests' matter); the
    // main window hands its level on to the pulse window.
    h.Window->Engine->LocalContext->AccessLevel = 3;
    h.Window->PulseConfigAction->Execute();
    w = dynamic_cast<TFormPulseConfig *>(h.Window->Children[TFormCorvane::chPulseConfig]);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetAccessLevel(), 1);
    h.Window->SetAccessLevel(3);
    EXPECT_EQ(w->GetAccessLevel(), 3);
    w->SetBounds(0, 0, 1000, 640);
    QApplication::processEvents();
  }
  TTreeNode *Node(const std::string &command, int pattern = -1) {
    TTreeNode *root = w->TreeViewCFP->Roots().at(0);
    for (int i = 0; i < root->Count(); ++i)
      if (root->Item(i)->Text() == command)
        return pattern < 0 ? root->Item(i) : (pattern < root->Item(i)->Count() ? root->Item(i)->Item(pattern) : nullptr);
    return nullptr;
  }
  void Select(TTreeNode *n) {
    ASSERT_NE(n, nullptr);
    shelltest::ClickNode(w->TreeViewCFP, n);
    QApplication::processEvents();
  }
  SPattern *Pulse() {
    SPulseCommand *mw = h.Window->PulseConfig.FindCommand("mw");
    return mw && !mw->Patterns.empty() ? &mw->Patterns[0] : nullptr;
  }

  TempDir dir;
  SMainWindowHarness h;
  TFormPulseConfig *w = nullptr;
};

} // namespace

TEST_F(PulseConfigEndToEndThreaded, EditsComeBackThroughTheEchoAndSaveWritesTheFile) {
  EXPECT_EQ(w->Caption(), "Pulse configuration [X-band two-pulse echo]");
  // A channel's lead, typed into the grid's editor.
  Select(Node("mw", 0));
  ASSERT_EQ(w->PageControl->ActivePageIndex(), TFormPulseConfig::pgTable);
  const int n = w->StateColumns();
  const TRect cell = w->dgChannels->CellRect(n + 2, 1);
  shelltest::ClickAt(w->dgChannels->Widget(), cell.Left + cell.Width() / 2, cell.Top + cell.Height() / 2);
  QApplication::processEvents();
  ASSERT_EQ(w->ShownEditor(), w->GridSpinEdit);
  shelltest::TypeInto(w->GridSpinEdit, "5 ns");
  ASSERT_TRUE(h.PumpUntil([&] { return Pulse() && std::fabs(double(Pulse()->Channels[0].Lead) - 5e-9) < 1e-15; }))
      << "the lead did not come back; level " << h.Window->AccessLevel << "; sent " << h.Frames.size() << "; log "
      << [&] { std::string l; for (auto &x : h.LogLines()) l += x + "\n"; return l; }();
  EXPECT_EQ(w->CellText(n + 2, 1), "5 ns");

  // The pattern renamed on the command page.
  Select(Node("mw"));
  w->Comm_ListBoxPattern->SetItemIndex(0);
  w->Comm_EditPatternName->SetText("burst");
  shelltest::Click(w->Comm_ButtonRenamePattern);
  ASSERT_TRUE(h.PumpUntil([&] { return Pulse() && Pulse()->GetName() == "burst"; })) << "no rename came back";
  ASSERT_NE(Node("mw", 0), nullptr);
  EXPECT_EQ(Node("mw", 0)->Text(), "burst  2 channel(s), 1 state(s)");
  EXPECT_EQ(w->Comm_ListBoxPattern->Items()[0], "burst");

  // Made shaped, then a shape code chosen on its shape page.
  shelltest::Click(w->cbPattShape);
  ASSERT_TRUE(h.PumpUntil([&] { return Pulse() && Pulse()->PatternType == ptShape; })) << "the type did not come back";
  EXPECT_EQ(Node("mw", 0)->Text(), "burst   shaped pulse");
  Select(Node("mw", 0));
  ASSERT_EQ(w->PageControl->ActivePageIndex(), TFormPulseConfig::pgShape);
  QComboBox *box = w->cbPattShapeType->ComboBox();
  box->setFocus();
  while (box->currentIndex() < psSincModulated)
    Key(box, Qt::Key_Down);
  QApplication::processEvents();
  ASSERT_TRUE(h.PumpUntil([&] { return Pulse() && Pulse()->ShapeKind == psSincModulated; }))
      << "the shape code did not come back";
  EXPECT_EQ(w->cbPattShapeType->ItemIndex(), psSincModulated);
  EXPECT_EQ(w->lbSelShapeProp->Items().Count(), 4);

  // Save as: the browser is answered with a new name; the engine writes the file.
  h.ModalAnswer = [](TForm &f) {
    auto *b = dynamic_cast<TSimpleFTPBrowser *>(&f);
    if (!b)
      return mrCancel;
    b->MemoFileName->SetText("changed.cfp");
    b->Accept();
    return b->ModalResult();
  };
  w->ButtonSaveAsConfigClick(w->ButtonSaveAsConfig);
  const fs::path saved = fs::path(dir.Path()) / "changed.cfp";
  ASSERT_TRUE(h.PumpUntil([&] { return fs::exists(saved) && fs::file_size(saved) > 0; }, 10000)) << "nothing saved";
  h.PumpUntil([] { return false; }, 200); // the write finishes
  const std::string out = dir.File("ini.txt");
  const std::string cmd = std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR + "/tests/interop/read_ini.py " +
                          saved.string() + " > " + out + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << TempDir::Read(out);
  const std::string ini = TempDir::Read(out);
  EXPECT_NE(ini.find("mw|arguments|burst"), std::string::npos) << ini;
  EXPECT_NE(ini.find("mw/burst|patterntype|2"), std::string::npos) << ini;
  EXPECT_NE(ini.find("mw/burst|pulseshape|8"), std::string::npos) << ini;
  EXPECT_NE(ini.find("mw/burst|leads|5e-06 ms,0 ms"), std::string::npos) << ini; // the writer keeps ms
  // Load: the browser lists the engine's folder; the file chosen there is the one named.
  std::string listed;
  h.ModalAnswer = [&listed](TForm &f) {
    auto *b = dynamic_cast<TSimpleFTPBrowser *>(&f);
    if (!b)
      return mrCancel;
    b->FormShow(b);
    // Pulse configurations are listed by their names; the node's data is its path's index.
    for (TTreeNode *n : b->TreeView->Roots()) {
      const intptr_t i = n->Data();
      const std::string path = i >= 0 && std::size_t(i) < b->Paths.size() ? b->Paths[std::size_t(i)] : "";
      listed += n->Text() + "=" + path + " ";
      if (path == "changed.cfp")
        b->TreeView->SetSelected(n);
    }
    b->Accept();
    return b->ModalResult();
  };
  h.ClearSent();
  w->ButtonLoadConfigClick(w->ButtonLoadConfig);
  h.ModalAnswer = {};
  std::vector<SDecodedFrame> loads;
  for (const SDecodedFrame &f : h.Decoded())
    if (f.Type == tcpLoadCFGCFPfile)
      loads.push_back(f);
  ASSERT_EQ(loads.size(), 1u) << "listed: " << listed;
  ASSERT_EQ(loads[0].Items.size(), 2u);
  EXPECT_EQ(loads[0].Items[0].Int(), 257);
  EXPECT_EQ(loads[0].Items[1].Bytes, "changed.cfp");
  ASSERT_TRUE(h.PumpUntil([&] { return h.Window->PulseConfig.GetFileName().find("changed.cfp") != std::string::npos; }))
      << h.Window->PulseConfig.GetFileName();
  ASSERT_TRUE(h.PumpUntil([&] { return Node("mw", 0) && Node("mw", 0)->Text() == "burst   shaped pulse"; }));
  // The example itself is untouched.
  EXPECT_EQ(TempDir::Read(CORVANE_SOURCE_DIR "/examples/xband.cfp").find("burst"), std::string::npos);
}
