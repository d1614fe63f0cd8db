// The main window's pump: messages for a window handle reach only that window, bad messages
// cost one log line, and the status line follows the log.
#include "tests/gui/shell/MainWindowHarness.h"

#include "core/MailBox.h"
#include "core/MessageIds.h"

#include <gtest/gtest.h>

namespace {

// Stands in for a real child window: it keeps only the request tag of each block it is given, so a
// test can tell which blocks were routed here without decoding them.
class TTestDirectWindow : public TCVNetForm {
public:
  explicit TTestDirectWindow(TComponent *owner) : TCVNetForm(owner) {}
  void ProcessBlock(SDataBlock &b) override { Got.push_back(b.RequestTag); }
  std::vector<int32_t> Got;
};

// Builds a log line as a serialized block, ready for PushIncoming. The message has to be written
// before Finalize, and the handle decides the receiver: left at 0, the block goes to the main
// window.
SDataBlock *LogBlock(const std::string &text, int32_t level, int32_t handle = 0) {
  SMessage m;
  m.Text = text;
  m.Sender = "Test";
  m.Level = level;
  auto *b = new STCPIPSerialBlock(tcpLogMessage);
  SerializeMessage(m, *b);
  b->Finalize();
  b->Handle = handle;
  return b;
}

} // namespace

TEST(MessagePump, AMessageForAWindowHandleReachesOnlyThatWindow) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  // The condition never holds, so this runs the pump for 50 ms and lets the start-up lines arrive
  // before the line count is taken.
  h.PumpUntil([] { return false; }, 50);
  auto *a = new TTestDirectWindow(nullptr);
  auto *b = new TTestDirectWindow(nullptr);
  w.DirectControls = {{"A", "", "", -1, a, nullptr}, {"B", "", "", -1, b, nullptr}};
  const int lines = w.LogList->Lines().Count();
  auto *toA = LogBlock("for a", mlNotice, int32_t(a->Handle()));
  toA->RequestTag = 1;
  w.Client->PushIncoming(toA);
  // A window that has closed: its handle is no longer in the list; dropped without a line.
  auto *closed = new TTestDirectWindow(nullptr);
  // The handle has to be read while the window still exists; the number then outlives it and
  // addresses nobody.
  const int32_t gone = int32_t(closed->Handle());
  delete closed;
  auto *toGone = LogBlock("for nobody", mlNotice, gone);
  toGone->RequestTag = 2;
  w.Client->PushIncoming(toGone);
  // The main window's own handle and 0 go to the main window.
  w.Client->PushIncoming(LogBlock("for the main window", mlNotice, int32_t(w.Handle())));
  w.Client->PushIncoming(LogBlock("for everyone", mlNotice));
  // A single run has to deliver all four queued blocks, since the checks below follow without
  // further pumping.
  w.ProcessMessages();
  EXPECT_EQ(a->Got, std::vector<int32_t>{1});
  EXPECT_TRUE(b->Got.empty());
  EXPECT_FALSE(h.LogHas("for a"));
  EXPECT_FALSE(h.LogHas("for nobody"));
  EXPECT_TRUE(h.LogHas("for the main window"));
  EXPECT_TRUE(h.LogHas("for everyone"));
  // Four blocks went in, but only the two for the main window may add a line; the other two must
  // not even leave an error line.
  EXPECT_EQ(w.LogList->Lines().Count(), lines + 2);
}

TEST(MessagePump, AMalformedMessageCostsOneLineAndTheRestArrives) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  h.PumpUntil([] { return false; }, 50);
  // Two raw bytes under a log message type: the type is known, so the failure comes from reading
  // the payload.
  auto *bad = new SDataBlock(tcpLogMessage);
  bad->Payload = "\x01\x02";
  w.Client->PushIncoming(bad);
  w.Client->PushIncoming(LogBlock("after the bad one", mlNotice));
  h.PumpUntil([&] { return h.LogHas("command processing."); }, 2000);
  EXPECT_TRUE(h.LogHas("after the bad one"));
  // The lines are counted rather than searched, because a message reported twice would also
  // satisfy a search.
  int errors = 0;
  for (const std::string &l : h.LogLines())
    errors += l.find("Error 'malformed log line' during 'tcpLogMessage' command processing.") != std::string::npos;
  EXPECT_EQ(errors, 1) << ::testing::PrintToString(h.LogLines());
}

TEST(MessagePump, TheStatusLineShowsTheLastLineAndKeepsAnErrorRed) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  h.PumpUntil([] { return false; }, 50);
  w.Client->PushIncoming(LogBlock("something failed", mlError));
  w.Client->PushIncoming(LogBlock("a notice", mlNotice));
  // Both blocks are handled in this one run, the error first, so the later notice has had its
  // chance to replace the text and must not have done so.
  w.ProcessMessages();
  EXPECT_EQ(w.eErrStBar->Text(), "something failed");
  EXPECT_EQ(w.eErrStBar->Color(), clRed);
  w.eErrStBar->OnDblClick(w.eErrStBar);
  EXPECT_EQ(w.eErrStBar->Text(), "");
  // The same notice that was held back by the error is shown now, which proves that the double
  // click released the hold and did not just blank the text.
  w.Client->PushIncoming(LogBlock("a notice", mlNotice));
  w.ProcessMessages();
  EXPECT_EQ(w.eErrStBar->Text(), "a notice");
  // Sixty runs later the notice is gone.
  for (int i = 0; i < 60; ++i)
    w.ProcessMessages();
  EXPECT_EQ(w.eErrStBar->Text(), "");
}
