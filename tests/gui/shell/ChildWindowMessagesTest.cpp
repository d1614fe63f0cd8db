// The messages child windows post to the main window when they close: each code frees (or
// switches off) its window and unchecks the action that opened it.
#include "tests/gui/shell/MainWindowHarness.h"

#include "core/MessageIds.h"
#include "gui/editing/DisplaySequenceForm.h"
#include "platform/vcl/Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Posts through the message queue and then drains it, so the handler's effects are visible on
// return. A failed ASSERT leaves only this helper; the calling test goes on.
void Post(TFormCorvane &w, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  ASSERT_TRUE(PostMessage(w.Handle(), msg, wParam, lParam));
  ::ProcessMessages();
}

// A window of the DDI list: it counts what it gets.
class TTestDirectWindow : public TCVNetForm {
public:
  explicit TTestDirectWindow(TComponent *owner) : TCVNetForm(owner) {}
  void ProcessBlock(SDataBlock &b) override { Got.push_back(b.MessageType); }
  std::vector<int32_t> Got;
};

// The totals are atomic because the threaded test below adds received bytes on the reader thread
// while the monitor belongs to the main one.
class SCountingMonitor : public SNetworkTraffic {
public:
  void AddSentBytes(int64_t n) override { sent += n; }
  void AddReceivedBytes(int64_t n) override { received += n; }
  std::atomic<int64_t> sent{0}, received{0};
};

} // namespace

TEST(ChildWindowMessages, EachCodeFreesItsWindowAndUnchecksItsAction) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  const struct {
    int32_t code;
    TFormCorvane::SChild child;
    TAction *action;
  } cases[] = {{cwcSpectrometerConfig, TFormCorvane::chSpectrometerConfig, w.DeviceConfig},
               {cwcPulseConfig, TFormCorvane::chPulseConfig, w.PulseConfigAction},
               {cwcChat, TFormCorvane::chChat, w.ActionChat},
               {cwcCalibrations, TFormCorvane::chCalibrations, w.OptionCalibration},
               {cwcScriptEditor, TFormCorvane::chScriptEditor, w.ScriptEditor},
               {cwcReferenceData, TFormCorvane::chReferenceData, w.HelpInfo}};
  for (const auto &c : cases) {
    auto *child = new TForm(nullptr);
    // The reference turns false once the form is destroyed, so the test can detect the deletion
    // without touching a freed pointer. The form has no owner, so it is the message handler that
    // must delete it.
    const TComponentRef<TForm> alive(child);
    w.Children[c.child] = child;
    c.action->SetChecked(true);
    // The others stay.
    auto *other = new TForm(nullptr);
    const TComponentRef<TForm> otherAlive(other);
    // The bystander sits in the chat slot, except when chat is the case under test; then it moves
    // to the script editor's slot so the two never collide.
    const auto otherSlot = c.child == TFormCorvane::chChat ? TFormCorvane::chScriptEditor : TFormCorvane::chChat;
    w.Children[otherSlot] = other;
    h.ClearSent();
    Post(w, WM_CHILDWINDOW, 0, c.code);
    EXPECT_FALSE(alive) << "code " << c.code;
    EXPECT_EQ(w.Children[c.child], nullptr);
    EXPECT_FALSE(c.action->Checked()) << "code " << c.code;
    EXPECT_TRUE(otherAlive) << "code " << c.code;
    // The slot is emptied before the delete, so the main window is not left with a dangling
    // pointer for the next case.
    w.Children[otherSlot] = nullptr;
    delete other;
    EXPECT_TRUE(h.Decoded().empty()) << "code " << c.code;
  }
}

TEST(ChildWindowMessages, TheSequenceCodeDeletesTheViewerAndEndsItsSubscription) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  w.SequenceWindow->Execute();
  ASSERT_NE(w.SequenceDisplay, nullptr);
  const TComponentRef<TFormDisplaySequence> alive(w.SequenceDisplay);
  // Drops whatever opening the viewer sent, so the two messages counted below come from closing it
  // alone.
  h.ClearSent();
  Post(w, WM_CHILDWINDOW, 0, cwcSequence);
  EXPECT_FALSE(alive);
  EXPECT_EQ(w.SequenceDisplay, nullptr);
  EXPECT_FALSE(w.SequenceWindow->Checked());
  const auto sent = h.Decoded();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Type, tcpPeerThreadConfig);
  EXPECT_EQ(sent[0].Find(0)->Int(), 0xFFFF);
  EXPECT_EQ(sent[1].Find(2)->Bytes, "Sequence Form");
}

TEST(ChildWindowMessages, TheIgnoredCodesAndMessagesChangeNothing) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  auto *chat = new TForm(nullptr);
  const TComponentRef<TForm> alive(chat);
  w.Children[TFormCorvane::chChat] = chat;
  w.ActionChat->SetChecked(true);
  // A valid child code under the other message id: the chat window and its action must both
  // survive it.
  Post(w, WM_CHILDWINDOW_IGNORED, 0, cwcChat); // 201 is swallowed
  Post(w, WM_CHILDWINDOW, 0, 55);              // no such code
  Post(w, WM_CHILDWINDOW, 0, 0x10000 | 55);    // only the low word counts
  EXPECT_TRUE(alive);
  EXPECT_TRUE(w.ActionChat->Checked());
  // The same high bit as above, now over a real code. The low word is cwcChat, so the window goes,
  // which shows that the high word is masked off and not a reason to reject the message.
  Post(w, WM_CHILDWINDOW, 0, 0x10000 | cwcChat);
  EXPECT_FALSE(alive);
}

TEST(ChildWindowMessages, TheScopeIsSwitchedOffAndTheMonitorDetachedBeforeItGoes) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  // Without a monitor the code only unchecks.
  w.NetworkMonitor->SetChecked(true);
  Post(w, WM_CHILDWINDOW, 0, cwcNetworkMonitor);
  EXPECT_FALSE(w.NetworkMonitor->Checked());

  SCountingMonitor traffic;
  auto *monitor = new TForm(nullptr);
  const TComponentRef<TForm> alive(monitor);
  w.Children[TFormCorvane::chNetworkMonitor] = monitor;
  // The counter and the window are separate objects here, so destroying the form cannot clear the
  // client's pointer by itself; the null checked below has to come from the handler.
  w.Client->SetNetworkMonitor(&traffic);
  w.NetworkMonitor->SetChecked(true);
  Post(w, WM_CHILDWINDOW, 0, cwcNetworkMonitor);
  EXPECT_FALSE(alive);
  EXPECT_EQ(w.Client->GetNetworkMonitor(), nullptr);
  EXPECT_FALSE(w.NetworkMonitor->Checked());

  w.ScopeWindow->SetChecked(true);
  Post(w, WM_CHILDWINDOW, 0, cwcScope); // no scope frame yet: only the action
  EXPECT_FALSE(w.ScopeWindow->Checked());
}

TEST(ChildWindowMessages, ADirectControlWindowNamedByItsIdGoesAloneWithoutAnIdAllGo) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  auto *a = new TTestDirectWindow(nullptr);
  auto *b = new TTestDirectWindow(nullptr);
  auto *c = new TTestDirectWindow(nullptr);
  // The ids are matched against wParam of the posted message, not against positions in the list.
  a->WindowId = 100;
  b->WindowId = 110;
  c->WindowId = 120;
  const TComponentRef<TForm> ra(a), rb(b), rc(c);
  w.DirectControls = {{"Field", "", "", -1, a, nullptr}, {"Bridge", "", "", -1, b, nullptr}, {"Gauss", "", "", -1, c, nullptr}};
  // Id 110 matches only the second window. Its entry stays in the list with a null Window, so the
  // other entries keep their places.
  Post(w, WM_CHILDWINDOW, 110, cwcDirectControl);
  EXPECT_TRUE(ra);
  EXPECT_FALSE(rb);
  EXPECT_TRUE(rc);
  EXPECT_EQ(w.DirectControls[1].Window, nullptr);
  // With wParam 0 the handler goes through the whole list, including the entry whose window is
  // already null, and frees the two that remain.
  Post(w, WM_CHILDWINDOW, 0, cwcDirectControl);
  EXPECT_FALSE(ra);
  EXPECT_FALSE(rc);
}

TEST(ChildWindowMessages, ThePasswordCodeAppliesTheLevelItNames) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  // The level travels in wParam. This first post finds no dialog in the slot and must still set
  // level 1; the second sets level 0 and also frees the dialog.
  Post(w, WM_CHILDWINDOW, 1, cwcPassword);
  EXPECT_EQ(w.AccessLevel, 1);
  auto *dialog = new TForm(nullptr);
  const TComponentRef<TForm> alive(dialog);
  w.Children[TFormCorvane::chPassword] = dialog;
  Post(w, WM_CHILDWINDOW, 0, cwcPassword);
  EXPECT_EQ(w.AccessLevel, 0);
  EXPECT_FALSE(alive);
}

// The link's reader thread counts bytes while the GUI thread attaches and detaches monitors.
TEST(ChildWindowMessagesThreaded, TheMonitorIsNeverReachedWhileItIsDetached) {
  // The client is shared by both threads without a lock in the test, so the guarding of the
  // monitor pointer has to happen inside the client.
  SGUIClientInterface client(nullptr);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    for (int i = 0; i < 10000; ++i)
      client.AddReceivedBytes(22);
    done = true;
  });
  int64_t seen = 0;
  // Each pass attaches a new monitor, detaches it and destroys it at the closing brace. Detaching
  // must therefore not return while the reader is still inside a call on that monitor, or the
  // reader would write to freed memory.
  while (!done) {
    auto monitor = std::make_unique<SCountingMonitor>();
    client.SetNetworkMonitor(monitor.get());
    client.AddSentBytes(1);
    client.SetNetworkMonitor(nullptr);
    seen += monitor->received;
    // Only this thread sends, once per pass while the monitor is attached, so the count is exactly
    // 1.
    EXPECT_EQ(monitor->sent, 1);
  }
  reader.join();
  // Only an upper bound holds: bytes that arrive while no monitor is attached go uncounted, and
  // the loop may not run at all if the reader finishes first. The most that can be seen is 10000
  // calls of 22 bytes, 220000.
  EXPECT_LE(seen, 10000 * 22);
}
