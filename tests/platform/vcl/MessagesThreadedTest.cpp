// The one hand-off to the GUI thread: messages posted from worker threads reach the windows that
// still exist and are dropped for those that closed; the layer's entry points refuse other
// threads.
#include "VclFixture.h"

#include "platform/vcl/Messages.h"
#include "platform/vcl/StdCtrls.h"

#include <array>
#include <atomic>
#include <memory>
#include <random>
#include <thread>

namespace {

class Receiver : public TWinControl {
public:
  using TWinControl::TWinControl;
  void Dispatch(TMessage &m) override {
    if (m.Msg == WM_APP + 7)
      sum += m.LParam;
  }
  long long sum = 0;
};

} // namespace

class Recorder : public TWinControl {
public:
  using TWinControl::TWinControl;
  void Dispatch(TMessage &m) override { got.push_back(m); }
  std::vector<TMessage> got;
};

TEST(ToolkitMessages, PostedMessagesArriveByWindowOldestFirst) {
  Recorder a(nullptr), b(nullptr);
  EXPECT_NE(a.Handle(), b.Handle());
  EXPECT_EQ(a.Handle(), a.Handle());
  EXPECT_FALSE(PostMessage(HWND(0), WM_APP + 200, 0, 110)); // no window: nothing is posted
  EXPECT_TRUE(PostMessage(a.Handle(), WM_APP + 200, 0, 110));
  EXPECT_TRUE(PostMessage(&b, WM_APP + 1, 7, -3));
  EXPECT_TRUE(PostMessage(a.Handle(), WM_APP + 200, 0, 50));
  EXPECT_TRUE(a.got.empty()) << "posted, not sent";
  ProcessMessages();
  ASSERT_EQ(a.got.size(), 2u);
  EXPECT_EQ(a.got[0].Msg, 0x80C8u);
  EXPECT_EQ(a.got[0].LParam, 110);
  EXPECT_EQ(a.got[1].LParam, 50);
  ASSERT_EQ(b.got.size(), 1u);
  EXPECT_EQ(b.got[0].WParam, 7u);
  EXPECT_EQ(b.got[0].LParam, -3);
}

TEST(PostMessageThreaded, FourThreadsPostToTwentyWindowsThatOpenAndClose) {
  constexpr int kWindows = 20, kThreads = 4, kPerThread = 3000;
  std::array<std::unique_ptr<Receiver>, kWindows> windows;
  std::array<std::atomic<HWND>, kWindows> handles;
  for (int i = 0; i < kWindows; ++i) {
    windows[i] = std::make_unique<Receiver>(nullptr);
    handles[i] = windows[i]->Handle();
  }
  std::atomic<long long> accepted{0};
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t));
      for (int n = 0; n < kPerThread; ++n) {
        const HWND h = handles[rng() % kWindows].load();
        if (PostMessage(h, WM_APP + 7, 0, 1))
          ++accepted;
      }
      --running;
    });
  // Meanwhile the GUI thread closes windows and opens new ones, and runs its loop.
  long long closedSum = 0;
  std::mt19937 rng(99);
  while (running > 0) {
    const int i = static_cast<int>(rng() % kWindows);
    const HWND old = windows[i]->Handle();
    ProcessMessages();
    closedSum += windows[i]->sum;
    windows[i] = std::make_unique<Receiver>(nullptr);
    handles[i] = windows[i]->Handle();
    EXPECT_FALSE(PostMessage(old, WM_APP + 7, 0, 1)) << "a closed window's messages are dropped";
  }
  for (auto &t : threads)
    t.join();
  ProcessMessages();
  long long delivered = closedSum;
  for (auto &w : windows)
    delivered += w->sum;
  EXPECT_LE(delivered, accepted.load());
  EXPECT_GT(delivered, 0);
}

TEST(PostMessageThreaded, QueuedCallsRunOnTheGuiThreadInOrder) {
  Receiver w(nullptr);
  const HWND h = w.Handle();
  std::vector<int> order;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i)
      QueueCall(h, [&order, i] {
        EXPECT_TRUE(InGuiThread());
        order.push_back(i);
      });
  });
  worker.join();
  ProcessMessages();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(GuiThreadCheckThreaded, AnEntryPointCalledFromAWorkerIsRefused) {
  std::vector<std::string> refused;
  SetWrongThreadHook([&](const char *where) { refused.push_back(where); });
  TEdit edit(nullptr);
  int changes = 0;
  edit.OnChange = [&](TObject *) { ++changes; };
  std::thread worker([&] {
    edit.SetText("from a worker");
    edit.SetBounds(0, 0, 10, 10);
  });
  worker.join();
  SetWrongThreadHook(nullptr);
  EXPECT_EQ(refused, (std::vector<std::string>{"TEdit::SetText", "SetBounds"}));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(edit.Text(), "");
  EXPECT_EQ(edit.Width(), 121);
}
