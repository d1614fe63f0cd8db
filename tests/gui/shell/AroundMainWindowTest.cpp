// The windows around the main window on the in-process engine of examples/: chat, the network
// monitor and the client actions, the DDI and Plugins menus, the "ini" page, help and
// reference data, the device grid's two events, and the script editor.
#include "tests/gui/shell/MainWindowHarness.h"

#include "components/Plot1D.h"
#include "core/MessageIds.h"
#include "gui/shell/ChatForm.h"
#include "gui/shell/NetMonitorForm.h"
#include "gui/shell/ScriptEditorForm.h"
#include "gui/views/FormInfo.h"
#include "net/Server.h"
#include "platform/vcl/CommonDialogs.h"
#include "platform/vcl/Messages.h"
#include "platform/vcl/OpenDialog.h"
#include "tests/gui/shell/ShellInput.h"
#include "tests/support/MatchesReference.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

using namespace shelltest;

namespace {

std::string ItemText(const SDecodedFrame &f, int32_t tag) {
  const SDecodedItem *i = f.Find(tag);
  return i ? i->Bytes : std::string("<none>");
}


// The key goes to the editor widget inside the memo, so it takes the same way as a key pressed by
// a user.
void KeyOnMemo(TMemo *memo, int key, const QString &text = {}) { Key(memo->TextEdit(), key, {}, text); }

// Binary mode keeps carriage returns as they are, which the check for LF line ends depends on.
std::string ReadAll(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// --- chat and monitor ------------------------------------------------------------------------

TEST(ChatAndMonitor, ChatSendsNicknameAndWholeTextAndShowsWhatComesBack) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  w.ActionChat->Execute();
  // The main window keeps its child windows in numbered slots; a slot is null while its window is
  // closed.
  auto *chat = dynamic_cast<TFormChat *>(w.Children[TFormCorvane::chChat]);
  ASSERT_NE(chat, nullptr);
  EXPECT_TRUE(w.ActionChat->Checked());
  EXPECT_EQ(chat->Caption(), "Corvane Chat");
  chat->EditNickname->SetText("Ann");
  chat->MemoSend->SetText("first line\nsecond line");
  h.ClearSent();
  // Return sends the whole memo, both lines as one text, and doesn't add a line break to it.
  KeyOnMemo(chat->MemoSend, Qt::Key_Return, "\r");
  auto sent = h.SentOf(tcpChatMessage);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(ItemText(sent[0], 0), "Ann");
  EXPECT_EQ(ItemText(sent[0], 1), "first line\nsecond line");
  EXPECT_EQ(chat->MemoSend->Text(), "");
  // Enter on an empty box still sends an empty text.
  KeyOnMemo(chat->MemoSend, Qt::Key_Return, "\r");
  sent = h.SentOf(tcpChatMessage);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(ItemText(sent[1], 1), "");
  // Nothing is shown before the engine relays it; then each message is one entry.
  ASSERT_TRUE(h.PumpUntil([&] { return chat->MemoReceive->Lines().Count() >= 3; }));
  // Three lines make up two entries: the first message covers two of them, and the empty one still
  // shows its nickname.
  EXPECT_EQ(chat->MemoReceive->Text(), "Ann: first line\nsecond line\nAnn: ");
  chat->ButtonClearClick(nullptr);
  EXPECT_EQ(chat->MemoReceive->Text(), "");
  // A line from the engine is one entry; markup is shown as typed.
  w.Client->PushIncoming(new STCPIPSerialBlock(tcpChatMessage, 0, std::string("Bob"), 1, std::string("<b>x</b>\ny")));
  ASSERT_TRUE(h.PumpUntil([&] { return chat->MemoReceive->Text().find("Bob") != std::string::npos; }));
  EXPECT_NE(chat->MemoReceive->Text().find("Bob: <b>x</b>\ny"), std::string::npos) << chat->MemoReceive->Text();
  // Saved with LF line ends.
  const std::string file = (h.Folder / "chat.log").string();
  // Stands in for the file dialog: it fills in the name and returns true, as if the user had
  // accepted.
  TSaveDialog::SetHook([&](TSaveDialog &d) {
    EXPECT_EQ(d.Title, "Save messages to ...");
    d.FileName = file;
    return true;
  });
  chat->ButtonSaveClick(nullptr);
  // The hook refers to local variables of this test, so it has to be taken out before they go.
  TSaveDialog::SetHook({});
  EXPECT_EQ(ReadAll(file), chat->MemoReceive->Text() + "\n");
  EXPECT_EQ(ReadAll(file).find('\r'), std::string::npos);
  EXPECT_TRUE(MatchesReference(chat->Widget()->grab().toImage(), "chat", "tests/gui/shell/data"));
  // Closing asks the main window to free it.
  chat->Close();
  ::ProcessMessages();
  // The slot is emptied while messages are processed, not inside Close itself. From here on the
  // chat pointer must not be used.
  EXPECT_EQ(w.Children[TFormCorvane::chChat], nullptr);
  EXPECT_FALSE(w.ActionChat->Checked());
}

TEST(ChatAndMonitor, AChatLineOpensAClosedWindow) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  ASSERT_EQ(w.Children[TFormCorvane::chChat], nullptr);
  // A message that arrives while the chat is closed has to open the window and still be shown in
  // it, not be lost.
  w.Client->PushIncoming(new STCPIPSerialBlock(tcpChatMessage, 0, std::string("Eve"), 1, std::string("hello")));
  ASSERT_TRUE(h.PumpUntil([&] { return w.Children[TFormCorvane::chChat] != nullptr; }));
  auto *chat = static_cast<TFormChat *>(w.Children[TFormCorvane::chChat]);
  EXPECT_EQ(chat->MemoReceive->Text(), "Eve: hello");
  EXPECT_TRUE(w.ActionChat->Checked());
}

TEST(ChatAndMonitor, MonitorHistoriesAndModes) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  w.NetworkMonitor->Execute();
  auto *m = dynamic_cast<TFormNetworkMonitor *>(w.Children[TFormCorvane::chNetworkMonitor]);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(w.Client->GetNetworkMonitor(), m);
  // With the timer off, an interval ends only when the test triggers it, so the figures don't
  // depend on how fast the test runs.
  m->Timer1->SetEnabled(false);
  // The newest value sits at the end of each history, and older values move towards the front.
  const int last = TFormNetworkMonitor::kPoints - 1;
  // The link's own traffic is counted: stop counting it by detaching for the exact figures.
  w.Client->SetNetworkMonitor(nullptr);
  // Two transfers add up to 400 bytes and are shown as 200 bytes per second; the 50 bytes received
  // are shown as 25. The transfers are counted as they come, 2 and 1.
  m->AddSentBytes(100);
  m->AddSentBytes(300);
  m->AddReceivedBytes(50);
  m->Timer1->Trigger();
  EXPECT_EQ(m->SentBytesPerSecond()[last], 200);
  EXPECT_EQ(m->SentTransfers()[last], 2);
  EXPECT_EQ(m->ReceivedBytesPerSecond()[last], 25);
  EXPECT_EQ(m->ReceivedTransfers()[last], 1);
  EXPECT_EQ(m->Times()[last], 0);
  // A quiet interval: the newest points are 0, the older ones moved on.
  m->Timer1->Trigger();
  // Zero here proves that the counters are emptied at each interval; otherwise the 400 bytes would
  // be counted again.
  EXPECT_EQ(m->SentBytesPerSecond()[last], 0);
  EXPECT_EQ(m->ReceivedBytesPerSecond()[last], 0);
  EXPECT_EQ(m->SentBytesPerSecond()[last - 1], 200);
  EXPECT_EQ(m->Times()[last], 2);
  EXPECT_EQ(m->Times()[last - 1], 1);
  EXPECT_EQ(m->Plot->GetData(0).yUnit, "bytes/s");
  EXPECT_EQ(m->Plot->GetData(0).y[last], 0);
  EXPECT_TRUE(m->ButtonMonitorInfo->Down());
  // One button switches between the two modes: down shows bytes, up shows transfers. The plot
  // changes to the other history at once, without waiting for the next interval.
  Click(m->ButtonMonitorInfo);
  EXPECT_EQ(m->Mode(), TFormNetworkMonitor::mdTransfers);
  EXPECT_EQ(m->Plot->GetData(0).yUnit, "#/s");
  EXPECT_EQ(m->Plot->GetData(0).y[last - 1], 2);
  EXPECT_FALSE(m->ButtonMonitorInfo->Down());
  EXPECT_TRUE(MatchesReference(m->Widget()->grab().toImage(), "network-monitor", "tests/gui/shell/data"));
  // Chosen again: detached and freed.
  w.Client->SetNetworkMonitor(m);
  w.NetworkMonitor->Execute();
  ::ProcessMessages();
  EXPECT_EQ(w.Children[TFormCorvane::chNetworkMonitor], nullptr);
  EXPECT_EQ(w.Client->GetNetworkMonitor(), nullptr);
  EXPECT_FALSE(w.NetworkMonitor->Checked());
}

TEST(ChatAndMonitorThreaded, CountsFromAThreadWhileTheMonitorComesAndGoes) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  std::atomic<bool> go{true};
  // Counts bytes on a second thread while the main thread opens and closes the monitor, so a count
  // can come in at any point of attaching or freeing it. The loop has a limit and also ends when
  // go turns false.
  std::thread reader([&] {
    for (int i = 0; i < 10000 && go; ++i)
      w.Client->AddReceivedBytes(i % 97);
  });
  for (int round = 0; round < 20; ++round) {
    // Choosing the action opens the monitor, and choosing it again closes it. Messages are
    // processed after each so that the closed window is really freed before the next round.
    w.NetworkMonitor->Execute(); // opens
    ::ProcessMessages();
    w.NetworkMonitor->Execute(); // asks to close
    ::ProcessMessages();
  }
  go = false;
  // The thread uses the client, so it has to end before the harness goes; destroying a std::thread
  // that was not joined ends the program.
  reader.join();
  EXPECT_EQ(w.Client->GetNetworkMonitor(), nullptr);
}

TEST(ChatAndMonitor, ClientActionsAskTheEngineAndQueueLinkRequestsLocally) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  h.ClearSent();
  w.NETUpdateClient->Execute();
  std::vector<int32_t> types;
  for (const SDecodedFrame &f : h.Decoded())
    types.push_back(f.Type);
  // Three requests in this order and nothing else: the configuration, the experiment, and the
  // state of the experiment daemon.
  EXPECT_EQ(types, (std::vector<int32_t>{tcpInfoCFGCFPfile, tcpInfoTPLEXPfile, tcpInfoExpDaemon}));
  h.ClearSent();
  ASSERT_TRUE(w.Engine);
  // The in-process link counts as not connected for the actions' states: enable them here.
  w.NETDisconnectClientAction->SetEnabled(true);
  w.NETDisconnectClientAction->Execute();
  // Execute only queues the request, so the role is unchanged straight afterwards and changes once
  // messages are pumped.
  EXPECT_EQ(w.NetworkRole, nrNoNetwork); // the request waits for the pump
  ASSERT_TRUE(h.PumpUntil([&] { return w.NetworkRole == nrNotConnected; }));
  EXPECT_EQ(w.Client->GetPeer(), nullptr);
  w.NETConnectClientAction->SetEnabled(true);
  w.NETConnectClientAction->Execute();
  // Connecting again brings back nrNoNetwork, which is the role the window had with the engine in
  // its own process.
  ASSERT_TRUE(h.PumpUntil([&] { return w.NetworkRole == nrNoNetwork; }));
  h.Tap();
  EXPECT_TRUE(h.SentOf(tcpClientState).empty()); // never sent to the engine
}

// --- menus ------------------------------------------------------------------------------------

namespace {
// Stands in for the real windows in both the direct control and the plugin tables. It keeps the id
// it was given, so a test can see which number the main window handed out.
TCVNetForm *TestWindow(TFormCorvane &owner, const TFormCorvane::SGUIDirectControl &, int32_t id) {
  auto *f = new TCVNetForm(&owner);
  f->WindowId = id;
  return f;
}
} // namespace

TEST(MainMenus, DirectControlsBuildTheDDIMenuAndOpenTheirWindowsOnce) {
  SMainWindowHarness h;
  // The devices come with the configuration, so the test has to wait for it before it can change
  // them.
  ASSERT_TRUE(h.WaitConfiguration());
  TFormCorvane &w = *h.Window;
  ASSERT_GE(w.SpecImage.GetDeviceCount(), 2);
  // DirectControl is the key by which a window is looked up. DirectControl2, where it is set, is
  // the name shown in the menu: the first entry reads "Field form", the second falls back to
  // "OTHER form".
  w.SpecImage.Devices[0]->DirectControl = "FIELDFSWEEP";
  w.SpecImage.Devices[0]->DirectControl2 = "Field";
  w.SpecImage.Devices[1]->DirectControl = "OTHER";
  w.RebuildDirectControls();
  EXPECT_EQ(w.DDIMenu->Caption, "DDI");
  ASSERT_EQ(w.DDIMenu->Count(), 2);
  EXPECT_EQ(w.DDIMenu->Items(0)->Caption, "Field form, " + w.SpecImage.GetDeviceName(w.SpecImage.Devices[0]->Index));
  EXPECT_EQ(w.DDIMenu->Items(1)->Caption, "OTHER form, " + w.SpecImage.GetDeviceName(w.SpecImage.Devices[1]->Index));
  // Without a window for the type nothing opens; with one, the first click opens it.
  w.DirectControlWindows.erase("FIELDFSWEEP");
  // An entry without a registered window can be clicked without harm; its window pointer stays
  // null and it can still open once a window is registered.
  w.DDIMenu->Items(0)->Click();
  EXPECT_EQ(w.DirectControls[0].Window, nullptr);
  w.DirectControlWindows["FIELDFSWEEP"] = TestWindow;
  w.DDIMenu->Items(0)->Click();
  ASSERT_NE(w.DirectControls[0].Window, nullptr);
  EXPECT_EQ(w.DirectControls[0].Window->WindowId, 100);
  EXPECT_TRUE(w.DirectControls[0].Window->Visible());
  // The second click hides the window and keeps it, so the pointer stays valid.
  w.DDIMenu->Items(0)->Click();
  EXPECT_FALSE(w.DirectControls[0].Window->Visible());
  w.DDIMenu->Items(1)->Click();
  EXPECT_EQ(w.DirectControls[1].Window, nullptr);
  // Ids go up in steps of ten and are used up only by a window that opens: one window took 100,
  // and the two clicks that opened nothing took none.
  EXPECT_EQ(w.NextWindowId, 110);
  // A new configuration rebuilds the menu and frees the open window.
  const TComponentRef<TCVNetForm> open(w.DirectControls[0].Window);
  w.RebuildDirectControls();
  EXPECT_FALSE(open.Alive());
}

TEST(MainMenus, PluginWindowsTakeIdsInTheOrderTheyOpen) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  w.PluginWindows["sweep_plugin"] = TestWindow;
  w.PluginWindows["varonull_plugin"] = TestWindow;
  // The second text of each entry is the key into PluginWindows and the third is the name in the
  // menu. "misc" has no window registered, so its entry is listed but opens nothing.
  w.RebuildPluginControls({{"dip", "sweep_plugin", "Sweep"}, {"null", "varonull_plugin", "Null"}, {"x", "misc", "X"}});
  ASSERT_EQ(w.PluginsMenu->Count(), 3);
  EXPECT_EQ(w.PluginsMenu->Items(0)->Caption, "Sweep plugin");
  // Clicked out of order on purpose: the second entry opens first and takes 100, and the first
  // entry then takes 110.
  w.PluginsMenu->Items(1)->Click();
  w.PluginsMenu->Items(0)->Click();
  w.PluginsMenu->Items(2)->Click();
  ASSERT_TRUE(w.PluginControls[0].Window && w.PluginControls[1].Window);
  EXPECT_EQ(w.PluginControls[1].Window->WindowId, 100);
  EXPECT_EQ(w.PluginControls[0].Window->WindowId, 110);
  EXPECT_EQ(w.PluginControls[2].Window, nullptr);
  // Two more clicks on one entry: hidden, shown; its id stays.
  w.PluginsMenu->Items(0)->Click();
  EXPECT_FALSE(w.PluginControls[0].Window->Visible());
  w.PluginsMenu->Items(0)->Click();
  EXPECT_TRUE(w.PluginControls[0].Window->Visible());
  EXPECT_EQ(w.PluginControls[0].Window->WindowId, 110);
}

TEST(MainMenus, GridEventsSendThePropertyChangeAndTheNewParameter) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  h.ClearSent();
  // The numbers travel at different depths: 3 as item 10 of the frame, 7 as item 10 inside item
  // 13, and the value as item 9 inside item 12 of that.
  w.DevPropertyPropertyChanged(nullptr, 3, 7, 1.25);
  auto sent = h.SentOf(tcpSetParsCFG);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Find(10)->Int(), 3);
  const auto inner = NestedItems(sent[0].Find(13));
  ASSERT_NE(ItemIn(inner, 10), nullptr);
  EXPECT_EQ(ItemIn(inner, 10)->Int(), 7);
  const auto value = NestedItems(ItemIn(inner, 12));
  ASSERT_NE(ItemIn(value, 9), nullptr);
  double v = 0;
  // The value is sent as the eight raw bytes of a double. The size is checked first because memcpy
  // below reads eight bytes whatever the length.
  ASSERT_EQ(ItemIn(value, 9)->Bytes.size(), 8u);
  std::memcpy(&v, ItemIn(value, 9)->Bytes.data(), 8);
  EXPECT_EQ(v, 1.25);

  struct Case {
    // The place chosen for the new parameter decides which item the edit is sent under and which
    // axis code it carries: place 0 goes under item 9 with axis 256, places 1 and 2 go under item
    // 10 with a code of their own.
    int32_t placement, panel, axis;
  };
  for (const Case &c : {Case{0, 9, 256}, Case{1, 10, 0x100001}, Case{2, 10, 0x100002}}) {
    SCOPED_TRACE(c.placement);
    h.ClearSent();
    // The state decides whether an edit may be sent: 4 lets it through, while 6, used at the end
    // of this test, stands for a running experiment and blocks it.
    w.DaemonImage.SetState(4);
    w.DeviceEditFrameAddParameter(nullptr, "Frequency", "MW", "9.5 GHz", c.placement);
    sent = h.SentOf(tcpEditTPLEXPfile);
    ASSERT_EQ(sent.size(), 1u);
    const auto axis = NestedItems(sent[0].Find(c.panel));
    ASSERT_NE(ItemIn(axis, 2), nullptr);
    EXPECT_EQ(ItemIn(axis, 2)->Int(), c.axis);
    const auto body = NestedItems(ItemIn(axis, 4));
    ASSERT_NE(ItemIn(body, 19), nullptr);
    EXPECT_EQ(ItemIn(body, 19)->Int(), 0);
    const auto var = NestedItems(ItemIn(body, 22));
    // Checked together, because the lines below use the pointers and a missing item would crash
    // the test instead of failing it.
    ASSERT_TRUE(ItemIn(var, 1) && ItemIn(var, 0) && ItemIn(var, 48) && ItemIn(var, 58));
    EXPECT_EQ(ItemIn(var, 1)->Int(), 1);
    EXPECT_EQ(ItemIn(var, 0)->Bytes, "Frequency");
    // The name and the device are joined with "@", so "Frequency" on "MW" becomes "Frequency@MW",
    // while item 0 holds the plain name.
    EXPECT_EQ(ItemIn(var, 48)->Bytes, "Frequency@MW");
    EXPECT_EQ(ItemIn(var, 58)->Bytes, "9.5 GHz");
  }
  // While an experiment runs nothing is sent.
  h.ClearSent();
  w.DaemonImage.SetState(6);
  w.DeviceEditFrameAddParameter(nullptr, "Frequency", "MW", "1", 0);
  EXPECT_TRUE(h.SentOf(tcpEditTPLEXPfile).empty());
}

TEST(MainMenus, IniPageAsksForTheConfigurationTextsAndShowsTheLocalOptionsFile) {
  SMainWindowHarness h;
  ASSERT_TRUE(h.WaitConfiguration());
  TFormCorvane &w = *h.Window;
  QComboBox *box = w.ComboBoxIni->ComboBox();
  h.ClearSent();
  // The operator steps through the entries with the arrow key.
  box->setFocus();
  for (int entry = 0; entry < 3; ++entry) {
    // The box starts with nothing selected, so the first key press lands on entry 0. Each step is
    // a selection of its own and sends one request.
    Key(box, Qt::Key_Down);
    ASSERT_EQ(w.ComboBoxIni->ItemIndex(), entry);
  }
  const auto asked = h.SentOf(tcpFTPfile_request);
  ASSERT_EQ(asked.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // The tag repeats the entry number, while item 0 holds the kind of file asked for. The two
    // differ for the third entry: tag 2, kind 4.
    EXPECT_EQ(asked[size_t(i)].Tag, i);
    const int32_t kinds[3] = {0, 1, 4};
    EXPECT_EQ(asked[size_t(i)].Find(0)->Int(), kinds[i]);
  }
  EXPECT_EQ(ItemText(asked[0], 1), w.SpecImage.ConfigFileName);
  // For the engine's own options file the window sends an empty name.
  EXPECT_EQ(ItemText(asked[2], 1), "");
  // "Server" shows the engine's options file, or says it names none.
  const std::string engineFile = w.Engine->OptionsFile;
  // The engine may run with or without an options file, so both outcomes are accepted, each with
  // its own check.
  if (engineFile.empty()) {
    EXPECT_TRUE(h.PumpUntil([&] { return h.LogHas("The engine names no options file."); }));
    EXPECT_EQ(w.MemoIniView->Text(), "");
  } else {
    const std::string text = ReadAll(engineFile);
    EXPECT_TRUE(h.PumpUntil([&] { return !w.MemoIniView->Text().empty(); }));
    EXPECT_EQ(w.MemoIniView->Text(), text);
  }
  // "Client": the window's own options file from the disk; a missing one empties the memo.
  Key(box, Qt::Key_Down);
  EXPECT_EQ(w.EditIniFileName->Text(), w.Options->GetStringValue(3));
  // An opening bracket is enough to show that the text of an options file has been loaded,
  // whatever its sections hold.
  EXPECT_NE(w.MemoIniView->Text().find("["), std::string::npos);
  w.Options->SetStringValue(3, (h.Folder / "missing.ini").string());
  // The file is read when the entry is selected, so the test leaves the entry and comes back to
  // make the window look for the missing file.
  Key(box, Qt::Key_Up);
  Key(box, Qt::Key_Down);
  EXPECT_EQ(w.MemoIniView->Text(), "");
}

TEST(MainMenus, ReferenceDataOpensOnceAndGoesOnItsCode) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  EXPECT_TRUE(w.HelpInfo->Enabled());
  EXPECT_EQ(w.HelpInfo->ShortCut(), "Ctrl+R");
  w.HelpInfo->Execute();
  TForm *ref = w.Children[TFormCorvane::chReferenceData];
  ASSERT_NE(dynamic_cast<TFormRefData *>(ref), nullptr);
  EXPECT_TRUE(w.HelpInfo->Checked());
  // Choosing the action again keeps the open window, unlike the network monitor, which closes on
  // the second choice.
  w.HelpInfo->Execute();
  EXPECT_EQ(w.Children[TFormCorvane::chReferenceData], ref);
  ref->Close(); // its close asks the main window
  ::ProcessMessages();
  EXPECT_EQ(w.Children[TFormCorvane::chReferenceData], nullptr);
  EXPECT_FALSE(w.HelpInfo->Checked());
}

TEST(MainMenus, HelpOpensTheFileBesideTheProgramOrOnlyAWebManual) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  std::vector<std::string> opened;
  // Takes the place of the call that opens an address, so the test records what would be opened
  // and starts no other program.
  w.OpenUrl = [&](const std::string &url) {
    opened.push_back(url);
    return true;
  };
  const std::string chm = w.ProgramPath + ".chm";
  // Any content will do, since the test checks which path is opened and not what is in the file.
  // It is removed later so that help has to fall back to the address in the options.
  std::ofstream(chm) << "help";
  w.HelpHelp->Execute();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find("corvane.chm"), std::string::npos);
  EXPECT_TRUE(h.PumpUntil([&] { return h.LogHas("help file loaded."); }));
  std::filesystem::remove(chm);
  opened.clear();
  int refusals = 0, notices = 0;
  // Five addresses with three outcomes: the https one is opened, the next three are refused
  // because they are not web addresses, and the empty one gives the notice that no address is set.
  for (const char *address : {"https://example.org/m", "file:///bin/sh", "javascript:x", "/usr/bin/xterm", ""}) {
    // Appended straight to the file on disk, so the help action has to read the address when it is
    // chosen and not rely on one loaded earlier.
    std::ofstream(w.Options->IniFileName, std::ios::app) << "\n[Installation]\nManualAddress=" << address << "\n";
    const std::size_t before = h.LogLines().size();
    w.HelpHelp->Execute();
    // The condition is never true, so this pumps until the limit runs out and gives late log lines
    // time to arrive.
    h.PumpUntil([] { return false; }, 40);
    for (std::size_t i = before; i < h.LogLines().size(); ++i) {
      refusals += h.LogLines()[i].find("is not an http") != std::string::npos;
      notices += h.LogLines()[i].find("No address of the on-line manual") != std::string::npos;
    }
    // Keep only the one section for the next address.
    std::string text = ReadAll(w.Options->IniFileName);
    // The section was appended last, so cutting from its heading to the end removes it and nothing
    // else. Left in, it would stand ahead of the next address.
    text.erase(text.find("\n[Installation]"));
    std::ofstream(w.Options->IniFileName, std::ios::trunc) << text;
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/m"}));
  EXPECT_EQ(refusals, 3);
  EXPECT_EQ(notices, 1);
}

// --- script editor ------------------------------------------------------------------------------

class ScriptEditor : public ::testing::Test {
protected:
  // Opens the editor through the main window's action, so the tests run on the same window that
  // the main window keeps in its slot.
  void SetUp() override {
    h.Window->ScriptEditor->Execute();
    e = dynamic_cast<TFormScriptEditor *>(h.Window->Children[TFormCorvane::chScriptEditor]);
    ASSERT_NE(e, nullptr);
  }
  // The hooks belong to the dialog classes and outlive the test, and some of them refer to its
  // variables, so they are taken out whatever the outcome.
  void TearDown() override {
    TOpenDialog::SetHook({});
    TSaveDialog::SetHook({});
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> c;
    for (int i = 0; i < e->PageControl->PageCount(); ++i)
      c.push_back(e->PageControl->Pages(i)->Caption());
    return c;
  }
  void OpenFile(const std::string &path) {
    // The path is copied into the hook because the hook stays in place after this method returns.
    TOpenDialog::SetHook([path](TOpenDialog &d) {
      d.FileName = path;
      return true;
    });
    e->OpenFileAction->Execute();
  }
  // The text of each console command in the order sent. An empty command shows up as an empty
  // string, so it is counted too.
  std::vector<std::string> ConsoleTexts() const {
    std::vector<std::string> t;
    for (const SDecodedFrame &f : h.SentOf(tcpConsoleCommand))
      t.push_back(ItemText(f, 0));
    return t;
  }

  SMainWindowHarness h{{}, false};
  TFormScriptEditor *e = nullptr;
};

TEST_F(ScriptEditor, TabNamesStayUnique) {
  e->FileNewAction->Execute();
  e->FileNewAction->Execute();
  EXPECT_EQ(Captions(), (std::vector<std::string>{"NewScript.txt", "NewScript copy1.txt", "NewScript copy2.txt"}));
  // The tab's name is made from its caption: "ts" in front, and an "A" where the dot was, since a
  // component name can't contain a dot.
  EXPECT_EQ(e->PageControl->Pages(0)->Name(), "tsNewScriptAtxt");
  EXPECT_EQ(e->ActiveMemo()->Name(), "m" + e->PageControl->Pages(2)->Name());
  std::filesystem::create_directories(h.Folder / "one");
  std::filesystem::create_directories(h.Folder / "two");
  // Two files with the same name in different folders, one with CRLF line ends and one with LF, to
  // test the tab names and the reading of both.
  std::ofstream(h.Folder / "one" / "a.txt") << "x = 1;\r\ny = 2;\r\n";
  std::ofstream(h.Folder / "two" / "a.txt") << "z = 3;\n";
  OpenFile((h.Folder / "one" / "a.txt").string());
  OpenFile((h.Folder / "two" / "a.txt").string());
  EXPECT_EQ(Captions()[3], "a.txt");
  EXPECT_EQ(Captions()[4], "a copy1.txt");
  EXPECT_EQ(e->PageControl->Pages(3)->Hint(), (h.Folder / "one" / "a.txt").string());
  EXPECT_EQ(e->ActiveMemo()->Text(), "z = 3;");
  e->PageControl->SetActivePage(e->PageControl->Pages(3));
  // The CRLF pairs are read as single line breaks and the one at the end is dropped. The next
  // check makes sure that this conversion alone doesn't count as a change by the user.
  EXPECT_EQ(e->ActiveMemo()->Text(), "x = 1;\ny = 2;");
  EXPECT_FALSE(e->Modified(e->PageControl->Pages(3)));
  e->FileCloseAction->Execute(); // unchanged: no question
  EXPECT_TRUE(h.Boxes.empty());
  // Closing the tab freed its name, so the file gets "a.txt" again although "a copy1.txt" is still
  // open.
  OpenFile((h.Folder / "one" / "a.txt").string());
  EXPECT_EQ(Captions().back(), "a.txt");
  // A cancelled dialog opens nothing.
  TOpenDialog::SetHook([](TOpenDialog &) { return false; });
  const std::size_t tabs = Captions().size();
  e->OpenFileAction->Execute();
  EXPECT_EQ(Captions().size(), tabs);
}

TEST_F(ScriptEditor, F5AndF9SendTheExactTextAtExpertOnly) {
  TMemo *memo = e->ActiveMemo();
  ASSERT_NE(memo, nullptr);
  memo->SetText("x = 6*7;\ny = x;");
  e->SetAccessLevel(3);
  h.ClearSent();
  KeyOnMemo(memo, Qt::Key_F5);
  QTextCursor c = memo->TextEdit()->textCursor();
  c.setPosition(0);
  // The selection runs across the line break. Qt's text cursor marks a break with its own
  // separator character in selected text, so the "\n" expected below shows that it is turned back
  // before sending.
  c.setPosition(int(std::strlen("x = 6*7;\ny")), QTextCursor::KeepAnchor);
  memo->TextEdit()->setTextCursor(c);
  KeyOnMemo(memo, Qt::Key_F9);
  // With no selection F9 sends an empty command and not the whole script. Together with F5 on an
  // empty memo, that accounts for the two empty strings expected at the end.
  c.clearSelection();
  memo->TextEdit()->setTextCursor(c);
  KeyOnMemo(memo, Qt::Key_F9);
  memo->SetText("");
  KeyOnMemo(memo, Qt::Key_F5);
  EXPECT_EQ(ConsoleTexts(), (std::vector<std::string>{"x = 6*7;\ny = x;", "x = 6*7;\ny", "", ""}));
  // At Basic the engine would refuse: the keys send nothing.
  e->SetAccessLevel(1);
  h.ClearSent();
  KeyOnMemo(memo, Qt::Key_F5);
  KeyOnMemo(memo, Qt::Key_F9);
  EXPECT_FALSE(e->ScriptExecuteAction->Enabled());
  EXPECT_TRUE(ConsoleTexts().empty());
  // Without a tab nothing happens.
  e->SetAccessLevel(3);
  // The text was changed above, so closing asks whether to save; this answer lets the tab go
  // without a file dialog.
  h.BoxAnswer = mrNo; // the changed script goes unsaved
  e->FileCloseAction->Execute();
  ASSERT_EQ(e->PageControl->PageCount(), 0);
  // With no tab there is no active memo. These three actions must cope with that, and the first
  // must send nothing even at Expert.
  e->ScriptExecuteAction->Execute();
  e->FileSaveAsAction->Execute();
  e->FileCloseAction->Execute();
  EXPECT_TRUE(ConsoleTexts().empty());
}

TEST_F(ScriptEditor, TheWindowsLevelReachesTheOpenEditor) {
  // Opened at Basic: running is off until the window's level rises to Expert, and off again
  // when it drops.
  EXPECT_FALSE(e->ScriptExecuteAction->Enabled());
  // Goes up and down so that both directions are tested. Level 2 is in the list because Advanced
  // is not enough to run scripts.
  for (auto [level, on] : {std::pair{3, true}, {2, false}, {3, true}, {0, false}}) {
    h.Window->SetAccessLevel(level);
    EXPECT_EQ(e->ScriptExecuteAction->Enabled(), on) << level;
    EXPECT_EQ(e->ScriptSelectionExecuteAction->Enabled(), on) << level;
  }
}

TEST_F(ScriptEditor, ChangedTabsAskBeforeTheirTextIsLost) {
  TMemo *memo = e->ActiveMemo();
  ASSERT_NE(memo, nullptr);
  memo->TextEdit()->setFocus();
  // Typed through the widget, as a user would, because it is the change by typing that has to mark
  // the tab as modified.
  Type(memo->TextEdit(), "a");
  EXPECT_TRUE(e->Modified(e->PageControl->Pages(0)));
  // Cancel keeps the tab; No drops it.
  h.BoxAnswer = mrCancel;
  e->FileCloseAction->Execute();
  ASSERT_EQ(h.Boxes.size(), 1u);
  EXPECT_EQ(h.Boxes[0], "Save changes to 'NewScript.txt'?");
  EXPECT_EQ(e->PageControl->PageCount(), 1);
  h.BoxAnswer = mrNo;
  e->FileCloseAction->Execute();
  EXPECT_EQ(e->PageControl->PageCount(), 0);
  // Two changed tabs: the window asks once, Yes saves both, then it goes.
  for (int i = 0; i < 2; ++i) {
    // All tabs are closed at this point, so the names start again at "NewScript.txt" and the
    // second tab becomes "NewScript copy1.txt".
    e->FileNewAction->Execute();
    Type(e->ActiveMemo()->TextEdit(), "b");
  }
  // This third tab must be missing from the question and must not be saved; that is why two files
  // are expected and not three.
  e->FileNewAction->Execute(); // unchanged
  int saved = 0;
  // Each call takes the next name, s1.txt and then s2.txt, so the counter also shows how often a
  // file was asked for.
  TSaveDialog::SetHook([&](TSaveDialog &d) {
    d.FileName = (h.Folder / ("s" + std::to_string(++saved) + ".txt")).string();
    return true;
  });
  h.Boxes.clear();
  h.BoxAnswer = mrYes;
  e->Close();
  ASSERT_EQ(h.Boxes.size(), 1u);
  EXPECT_EQ(h.Boxes[0], "Save changes to 'NewScript.txt', 'NewScript copy1.txt'?");
  EXPECT_EQ(saved, 2);
  // A new script starts with some lines of its own, "help();" among them, and the saved file holds
  // those together with what was typed.
  EXPECT_NE(ReadAll((h.Folder / "s1.txt").string()).find("help();"), std::string::npos);
  ::ProcessMessages();
  EXPECT_EQ(h.Window->Children[TFormCorvane::chScriptEditor], nullptr);
  EXPECT_FALSE(h.Window->ScriptEditor->Checked());
}

TEST_F(ScriptEditor, CaretPositionAndPicture) {
  TMemo *memo = e->ActiveMemo();
  QTextCursor c = memo->TextEdit()->textCursor();
  c.setPosition(int(std::strlen("help();\n.sp")));
  memo->TextEdit()->setTextCursor(c);
  // Shift changes neither the text nor the caret, but it is a key event, which makes the editor
  // bring its status bar up to date.
  Key(memo->TextEdit(), Qt::Key_Shift);
  EXPECT_EQ(e->StatusBar->PanelText(0), "line: 1, pos: 3");
  EXPECT_EQ(e->StatusBar->PanelText(1), "0,0");
  e->Show();
  ::ProcessMessages();
  EXPECT_TRUE(MatchesReference(e->Widget()->grab().toImage(), "script-editor", "tests/gui/shell/data"));
}
