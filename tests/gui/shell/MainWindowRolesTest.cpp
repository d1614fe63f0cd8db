// The main window across network roles: the in-process engine kept, listening or deleted, the
// client linked over loopback to the engine of this process or to a headless one, and an
// unreachable engine.
#include "tests/gui/shell/HeadlessEngine.h"
#include "tests/gui/shell/MainWindowHarness.h"
#include "tests/gui/shell/ShellInput.h"

#include "core/MessageIds.h"
#include "gui/shell/OptionsForm.h"
#include "net/Server.h"

#include <QComboBox>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// The announcement's types in order, from the first peer item to the plug-in request.
std::vector<int32_t> AnnouncementTypes() {
  std::vector<int32_t> t(12, tcpPeerThreadConfig);
  for (int32_t x : {tcpInfoCFGCFPfile, tcpInfoTPLEXPfile, tcpInfoExpDaemon, tcpInfoBatch, tcpInfoPlugins})
    t.push_back(x);
  return t;
}

std::vector<int32_t> Types(const std::vector<SDecodedFrame> &sent) {
  std::vector<int32_t> t;
  for (const SDecodedFrame &f : sent)
    t.push_back(f.Type);
  return t;
}

void Server(SOptionsStore &o) {
  o.SetIntValue(115, 1);
  o.SetStringValue(117, "127.0.0.1");
  o.SetIntValue(116, 0); // the engine takes a free port
}

} // namespace

TEST(MainWindowSpineThreaded, FromServerToNoNetworkTheEngineStaysAndTheWindowAnnouncesItselfAgain) {
  SMainWindowHarness h(Server, false);
  TFormCorvane &w = *h.Window;
  ASSERT_NE(w.Engine, nullptr);
  EXPECT_TRUE(w.Engine->IsTcpActive());
  EXPECT_EQ(w.NetworkRole, nrServer);
  EXPECT_TRUE(w.Client->IsConnected());
  EXPECT_FALSE(w.NETConnectClientAction->Enabled());
  EXPECT_TRUE(w.NETDisconnectClientAction->Enabled());
  EXPECT_EQ(Types(h.Decoded()), AnnouncementTypes());
  EXPECT_TRUE(h.PumpUntil([&] { return w.Caption().rfind("Corvane Server [", 0) == 0; }));
  SServer *engine = w.Engine.get();
  h.ClearSent();
  w.Options->SetIntValue(115, 0);
  w.ApplyOptions();
  EXPECT_EQ(w.Engine.get(), engine);
  EXPECT_FALSE(w.Engine->IsTcpActive());
  EXPECT_FALSE(w.Client->IsConnected());
  EXPECT_EQ(w.NetworkRole, nrNoNetwork);
  EXPECT_EQ(Types(h.Decoded()), AnnouncementTypes());
  // In process the engine answers before Send returns.
  EXPECT_TRUE(h.PumpUntil([&] { return w.DaemonImage.GetState() == 4; }));
}

TEST(MainWindowSpineThreaded, FromServerToClientTheEngineGoesAndAHeadlessOneIsReachedOverLoopback) {
  SHeadlessEngine engine;
  ASSERT_GT(engine.Port, 0);
  SMainWindowHarness h(Server, false);
  TFormCorvane &w = *h.Window;
  h.ClearSent();
  w.Options->SetIntValue(115, 2);
  w.Options->SetIntValue(116, engine.Port);
  w.ApplyOptions();
  EXPECT_EQ(w.Engine, nullptr);
  EXPECT_EQ(w.NetworkRole, nrClient);
  ASSERT_TRUE(w.Client->IsConnected());
  const auto sent = h.Decoded();
  ASSERT_EQ(Types(sent), AnnouncementTypes());
  EXPECT_EQ(sent[1].Find(1)->Int(), w.InstanceNumber);
  EXPECT_EQ(sent[11].Find(24)->Int(), 1);
  EXPECT_EQ(w.Caption().rfind("Corvane Client [", 0), 0u) << w.Caption();
  // The headless engine answers over TCP: its configuration name (none loaded) and its state.
  EXPECT_TRUE(h.PumpUntil([&] { return w.DaemonImage.GetState() == 4; }));
  w.Close();
  EXPECT_EQ(w.Client, nullptr);
}

// The options dialog from its action: the operational mode chosen on its page with a key press,
// then Cancel or OK. Only OK rebuilds the link in the new role.
TEST(MainWindowSpineThreaded, TheOptionsDialogsOkWithAnotherRoleRebuildsTheLink) {
  SMainWindowHarness h([](SOptionsStore &o) {
    o.SetStringValue(117, "127.0.0.1");
    o.SetIntValue(116, 0);
  }, false);
  TFormCorvane &w = *h.Window;
  ASSERT_EQ(w.NetworkRole, nrNoNetwork);
  ASSERT_NE(w.Engine, nullptr);
  SServer *engine = w.Engine.get();
  auto answer = [&](TModalResult result) {
    TForm::SetModalHook([&](TForm &form) {
      form.Show();
      QApplication::processEvents();
      TFormOptionsNew &dialog = *w.Options;
      for (int i = 0; i < dialog.TreeView->Count(); ++i)
        if (dialog.TreeView->Node(i)->Data() == 115)
          shelltest::ClickNode(dialog.TreeView, dialog.TreeView->Node(i));
      EXPECT_EQ(dialog.CurrentIndex, 115);
      auto *mode = dialog.PageControl1->ActivePage()->Widget()->findChild<QComboBox *>();
      if (mode) {
        EXPECT_EQ(mode->currentText(), "No network");
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(mode, &down);
        EXPECT_EQ(mode->currentText(), "Server");
      } else {
        ADD_FAILURE() << "no mode box on the page";
      }
      form.Hide();
      return result;
    });
    w.OptionsDialog->Execute();
    TForm::SetModalHook({});
  };
  answer(mrCancel);
  EXPECT_EQ(w.Options->GetIntValue(115), 0);
  EXPECT_EQ(w.NetworkRole, nrNoNetwork);
  EXPECT_FALSE(w.Engine->IsTcpActive());
  h.ClearSent();
  answer(mrOk);
  EXPECT_EQ(w.Options->GetIntValue(115), 1);
  EXPECT_EQ(w.NetworkRole, nrServer);
  EXPECT_EQ(w.Engine.get(), engine);
  EXPECT_TRUE(w.Engine->IsTcpActive());
  EXPECT_TRUE(w.Client->IsConnected());
  EXPECT_EQ(Types(h.Decoded()), AnnouncementTypes());
}

TEST(MainWindowSpineThreaded, InTheClientRoleNoConfigurationIsLoadedAtStart) {
  SHeadlessEngine engine;
  ASSERT_GT(engine.Port, 0);
  SMainWindowHarness h([&](SOptionsStore &o) {
    o.SetIntValue(115, 2);
    o.SetStringValue(117, "127.0.0.1");
    o.SetIntValue(116, engine.Port);
  }); // start-up mode 2 with a history
  TFormCorvane &w = *h.Window;
  EXPECT_EQ(w.NetworkRole, nrClient);
  EXPECT_EQ(Types(h.Decoded()), AnnouncementTypes()) << "no configuration load";
}

TEST(MainWindowSpine, AnUnreachableEngineLeavesTheClientUnlinkedAndSendsNothing) {
  SMainWindowHarness h([](SOptionsStore &o) {
    o.SetIntValue(115, 2);
    o.SetStringValue(117, "127.0.0.1");
    o.SetIntValue(116, 1);
  });
  TFormCorvane &w = *h.Window;
  // Trying again costs at most the connect time-out and the challenge's wait.
  const auto start = std::chrono::steady_clock::now();
  w.NETConnectClientAction->Execute();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(w.NetworkRole, nrNotConnected);
  EXPECT_TRUE(h.Frames.empty());
  EXPECT_TRUE(w.NETConnectClientAction->Enabled());
  EXPECT_FALSE(w.NETDisconnectClientAction->Enabled());
  EXPECT_EQ(w.Caption(), "Corvane Client (Disconnected) Experiment") << "and the editor experiment's name";
}

TEST(MainWindowSpine, AHighLevelDropsToBasicOnANewLink) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  w.SetAccessLevel(3);
  h.ClearSent();
  w.ConnectClient(nrNoNetwork);
  const auto sent = h.Decoded();
  ASSERT_GE(sent.size(), 12u);
  EXPECT_EQ(sent[11].Find(24)->Int(), 1);
  EXPECT_EQ(w.AccessLevel, 1);
  EXPECT_TRUE(h.PumpUntil([&] { return h.LogHas("enter the password again"); }));
}
