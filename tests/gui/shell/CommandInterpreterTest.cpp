// The main window's command interpreter: each message type, pushed into the GUI client's
// incoming queue as the engine (or the window itself) would, and what it changes: the access
// level, the lines in the log, the blocks the window sends back.
#include "tests/gui/shell/MainWindowHarness.h"

#include "core/MailBox.h"
#include "core/MessageIds.h"
#include "gui/shell/CommandInterpreter.h"
#include "net/Server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// The payload is set byte for byte, without items or Finalize, which allows unknown types and
// lengths that no serializer would produce.
SDataBlock *Raw(int32_t type, const std::string &payload) {
  auto *b = new SDataBlock(type);
  b->Payload = payload;
  return b;
}

// A transfer header as the engine writes it: little-endian int32 words, the request id at 0
// and the kind at 8, the rest zero; then the trace bytes.
std::string UpdatePayload(int32_t id, int32_t kind, std::size_t extra = 16) {
  // 96 bytes of header plus the trace bytes. For id 130 byte 0 is 0x82; for kind 256 byte 8 is 0
  // and byte 9 is 1, so the kind is lost if just its lowest byte is read.
  std::string p(96 + extra, '\0');
  for (int k = 0; k < 4; ++k) {
    p[std::size_t(k)] = char((uint32_t(id) >> (8 * k)) & 0xFF);
    p[std::size_t(8 + k)] = char((uint32_t(kind) >> (8 * k)) & 0xFF);
  }
  return p;
}

// A tcpClientState as an in-process engine would send it.
SDataBlock *FromEngine(SCommunicationInterface *engine, int32_t tag, int32_t value) {
  auto *b = new STCPIPSerialBlock(tcpClientState, tag, value);
  // The sender is what separates this block from the client's own link-state message: the same
  // type and items without it do disconnect, as TheLinkEndFromTheClientsReaderDisconnects shows.
  b->SenderInterface = engine;
  return b;
}

// Closes a case: it is pushed behind the case's block, so once its text is in the log that block
// has been interpreted. The text is the same for every case, which is why the log has to be
// cleared between them.
SDataBlock *Marker() {
  SMessage m;
  m.Text = "marker after the case";
  m.Sender = "Test";
  m.Level = mlNotice;
  auto *b = new STCPIPSerialBlock(tcpLogMessage);
  SerializeMessage(m, *b);
  b->Finalize();
  return b;
}

// One row of the table. Make receives the window because some blocks are built from its client.
// The Sent fields have defaults, so a row that expects no reply can leave them out.
struct SCase {
  const char *Name;
  std::function<SDataBlock *(TFormCorvane &w)> Make;
  std::function<void(TFormCorvane &w)> Before; // optional
  int32_t Level;                // the access level afterwards (it starts at 1)
  std::string Line;             // the one line the case logs; empty: none
  int32_t SentType = -1;        // the one block the window sends back; -1: none
  int32_t SentTag = -1, SentValue = 0;
};

} // namespace

TEST(CommandInterpreter, EachTypeChangesWhatItNamesAndLogsAtMostOneLine) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  ASSERT_TRUE(w.Engine);
  h.PumpUntil([] { return false; }, 100);
  // Captured by value in the rows below; w.Engine keeps the object alive as long as the harness.
  SCommunicationInterface *engine = w.Engine.get();

  // The unknown-command line prints the type in hexadecimal and the length in decimal: type 42
  // with 300 bytes gives "Code 2a. Length 300." A data update of 95 bytes is one short of the
  // 96-byte header. The plug-in case sends exactly 96, which is enough to read the id, so it is
  // answered with a request carrying that id under item 7.
  const std::vector<SCase> cases = {
      {"type 41 is unknown", [](TFormCorvane &) { return Raw(41, "abc"); }, {}, 1,
       "Unknown command. Code 29. Length 3."},
      {"type 42 is unknown", [](TFormCorvane &) { return Raw(42, std::string(300, 'x')); }, {}, 1,
       "Unknown command. Code 2a. Length 300."},
      {"type 0 is unknown", [](TFormCorvane &) { return Raw(tcpUndefined, ""); }, {}, 1,
       "Unknown command. Code 0. Length 0."},
      {"type 25 has no handler", [](TFormCorvane &) { return Raw(tcpRevertTPLEXPfile, "12"); }, {}, 1,
       "Unknown command. Code 13. Length 2."},
      {"the engine grants Expert",
       [](TFormCorvane &) { return new STCPIPSerialBlock(tcpPeerThreadConfig, 24, int32_t(3)); }, {}, 3, ""},
      {"the engine grants Observer",
       [](TFormCorvane &) { return new STCPIPSerialBlock(tcpPeerThreadConfig, 24, int32_t(0)); }, {}, 0, ""},
      {"type 2 without item 24 leaves the level",
       [](TFormCorvane &) { return new STCPIPSerialBlock(tcpPeerThreadConfig, 0, int32_t(0xFFFF)); }, {}, 1, ""},
      {"a data update shorter than its header",
       [](TFormCorvane &) { return Raw(tcpDataUpdate, std::string(95, '\0')); }, {}, 1,
       "A data update of 95 bytes is shorter than its transfer header and is dropped."},
      {"a scope id of kind 0 is withdrawn",
       [](TFormCorvane &) { return Raw(tcpDataUpdate, UpdatePayload(45, 0)); }, {}, 1, "", tcpDataUpdateRequest, 7,
       45},
      {"an unclaimed plug-in id is withdrawn",
       [](TFormCorvane &) { return Raw(tcpDataUpdate, UpdatePayload(130, 256, 0)); }, {}, 1, "",
       tcpDataUpdateRequest, 7, 130},
      {"a level request from the engine changes nothing",
       [engine](TFormCorvane &) { return FromEngine(engine, 1, 0); },
       {}, 1, "A link-state message from the engine is ignored."},
      {"a disconnect from the engine changes nothing",
       [engine](TFormCorvane &) { return FromEngine(engine, 0, 0); },
       {}, 1, "A link-state message from the engine is ignored."},
      {"the window's own Observer request",
       [](TFormCorvane &w) { return NewLocalClientState(w.Client, 1, 0); }, {}, 0, "", tcpPeerThreadConfig, 24, 0},
      {"the window's own connect while connected does nothing",
       [](TFormCorvane &w) { return NewLocalClientState(w.Client, 0, 1); }, {}, 1, ""},
      {"queue finished with \"Empty queue\" on",
       [](TFormCorvane &) {
         // With option 103 on, the finishing message must bring one tcpEditBatch block back,
         // holding 0 under item 1.
         return new STCPIPSerialBlock(tcpGeneralInfo, 0, int32_t(7), 1, std::string("Queue execution is finished."));
       },
       [](TFormCorvane &w) { w.Options->SetBoolValue(103, true); }, 1, "", tcpEditBatch, 1, 0},
      {"queue finished with \"Empty queue\" off",
       [](TFormCorvane &) {
         // The same message as in the row above. The option is switched off explicitly because the
         // cases share one window and the previous row left it on.
         return new STCPIPSerialBlock(tcpGeneralInfo, 0, int32_t(7), 1, std::string("Queue execution is finished."));
       },
       [](TFormCorvane &w) { w.Options->SetBoolValue(103, false); }, 1, ""},
      {"general information without its text does nothing",
       [](TFormCorvane &) { return new STCPIPSerialBlock(tcpGeneralInfo, 0, int32_t(7)); },
       [](TFormCorvane &w) { w.Options->SetBoolValue(103, true); }, 1, ""},
  };

  for (const SCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Earlier rows change the level, so each case starts again from 1, the value the Level column
    // is written against.
    w.SetAccessLevel(1);
    if (c.Before)
      c.Before(w);
    // Placed after the level and the Before step, so a block sent by either is not taken for the
    // answer to the case. The log position is noted at the same point for the same reason.
    h.ClearSent();
    const std::size_t before = h.LogLines().size();
    w.Client->PushIncoming(c.Make(w));
    w.Client->PushIncoming(Marker());
    ASSERT_TRUE(h.PumpUntil([&] { return h.LogHas("marker after the case"); }, 3000));
    // A line the case logged goes through the log sink and arrives a tick later.
    h.PumpUntil([] { return false; }, 30);
    EXPECT_EQ(w.AccessLevel, c.Level);
    std::vector<std::string> added;
    const std::vector<std::string> lines = h.LogLines();
    // Starts at the noted position. The marker is logged under "Test", so the filter on the
    // window's own name leaves it out as well.
    for (std::size_t i = before; i < lines.size(); ++i)
      if (lines[i].find(" Corvane: ") != std::string::npos) // the window's lines, not the engine's
        added.push_back(lines[i]);
    if (c.Line.empty()) {
      EXPECT_TRUE(added.empty()) << ::testing::PrintToString(added);
    } else {
      ASSERT_EQ(added.size(), 1u) << ::testing::PrintToString(added);
      EXPECT_NE(added[0].find(c.Line), std::string::npos) << added[0];
    }
    std::vector<SDecodedFrame> sent;
    // Log traffic is left out, so what remains is the one reply a row may name.
    for (const SDecodedFrame &f : h.Decoded())
      if (f.Type != tcpLogMessage)
        sent.push_back(f);
    if (c.SentType < 0) {
      // The text after << is evaluated only when the check fails, that is when sent has an entry,
      // so sent[0] is not read from an empty list.
      EXPECT_TRUE(sent.empty()) << sent.size() << " sent, first of type " << sent[0].Type;
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].Type, c.SentType);
      const SDecodedItem *item = sent[0].Find(c.SentTag);
      // An ASSERT, because the next line reads through the pointer.
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->Int(), c.SentValue);
    }
    // Nothing else is lost: the marker arrived exactly once.
    int markers = 0;
    for (const std::string &l : lines)
      markers += l.find("marker after the case") != std::string::npos;
    // Without this the next case's wait would find the old marker and end before its own block was
    // interpreted. The lines were copied beforehand, so the count just made does not depend on the
    // memo.
    w.LogList->Lines().Clear();
    EXPECT_EQ(markers, 1);
  }
}

TEST(CommandInterpreter, TheLinkEndFromTheClientsReaderDisconnects) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  h.PumpUntil([] { return false; }, 100);
  // Makes sure there is a link to lose; otherwise the missing peer at the end would prove nothing.
  ASSERT_NE(w.Client->GetPeer(), nullptr);
  // The engine's copy of the same block is ignored, the client's own one is not.
  w.Client->PushIncoming(FromEngine(w.Engine.get(), 0, 0));
  h.PumpUntil([&] { return h.LogHas("A link-state message from the engine is ignored."); }, 2000);
  // The ignored line has been waited for, so the engine's block is already dealt with when the
  // peer is found still there.
  EXPECT_NE(w.Client->GetPeer(), nullptr);
  w.Client->PushIncoming(new STCPIPSerialBlock(tcpClientState, 0, int32_t(0)));
  EXPECT_TRUE(h.PumpUntil([&] { return w.Client->GetPeer() == nullptr; }, 2000));
  EXPECT_EQ(w.NetworkRole, nrNotConnected);
}

namespace {

// The time defaults to 0 for callers that do not look at it; the save test passes one because it
// is printed in the saved files list.
SDataBlock *LogLine(const std::string &text, const std::string &sender, int32_t time = 0) {
  SMessage m;
  m.Text = text;
  m.Sender = sender;
  m.Level = mlNotice;
  m.Time = time;
  auto *b = new STCPIPSerialBlock(tcpLogMessage);
  SerializeMessage(m, *b);
  b->Finalize();
  return b;
}

} // namespace

TEST(CommandInterpreter, AFullLogMemoIsEmptiedBeforeTheNextLine) {
  // Option 171 is set to 100 through the harness's option hook, so a hundred lines are enough to
  // see the memo emptied.
  SMainWindowHarness h({[](SOptionsStore &o) { o.SetIntValue(171, 100); }}, false);
  TFormCorvane &w = *h.Window;
  h.PumpUntil([] { return false; }, 100);
  // Lines logged while the window started would count towards the limit, so the memo starts empty.
  w.LogList->Lines().Clear();
  for (int i = 1; i <= 99; ++i)
    w.Client->PushIncoming(LogLine("line " + std::to_string(i) + ".", "Test"));
  ASSERT_TRUE(h.PumpUntil([&] { return h.LogHas("line 99."); }, 3000));
  EXPECT_LE(w.LogList->Lines().Count(), 99);
  w.Client->PushIncoming(LogLine("line 100.", "Test"));
  ASSERT_TRUE(h.PumpUntil([&] { return h.LogHas("line 100."); }, 3000));
  // The previous line has gone while the new one is there, so the memo was emptied before the line
  // was added and not after it.
  EXPECT_FALSE(h.LogHas("line 99."));
  // Up to 3 lines and not exactly 1, which leaves room for a line or two from elsewhere.
  EXPECT_LE(w.LogList->Lines().Count(), 3) << "the 100th line arrives into an emptied memo";
}

TEST(CommandInterpreter, ASaveLineGoesToTheSavedFilesWithoutTheQueueFolder) {
  const char *oldTz = std::getenv("TZ");
  const std::string savedTz = oldTz ? oldTz : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // The zone is restored in a destructor because the ASSERT checks below can leave the test early.
  // The object is declared before the harness and so destroyed after it, which keeps UTC in force
  // until the window is gone.
  struct SRestoreTz {
    bool Had;
    std::string Value;
    ~SRestoreTz() {
      if (Had)
        ::setenv("TZ", Value.c_str(), 1);
      else
        ::unsetenv("TZ");
      ::tzset();
    }
  } restore{oldTz != nullptr, savedTz};
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  h.PumpUntil([] { return false; }, 100);
  w.mSaveFileList->Lines().Clear();
  // The folder is set with its closing slash; taking this text out of the message leaves the bare
  // file name "run1.exp".
  w.eQueueDir->SetText("/data/queue/");
  // 1970-01-02 03:04:05 UTC.
  w.Client->PushIncoming(LogLine("File '/data/queue/run1.exp'is saved.", "Save", 86400 + 3 * 3600 + 4 * 60 + 5));
  w.mScriptList->Lines().Clear();
  w.Client->PushIncoming(LogLine("a = 1;", ">"));
  // The sender begins with "Save" but is a different name, so this line must stay out of the saved
  // files. As the last one pushed, it is also the one to wait for.
  w.Client->PushIncoming(LogLine("not a save", "Saver"));
  ASSERT_TRUE(h.PumpUntil([&] { return h.LogHas("not a save"); }, 3000));
  ASSERT_EQ(w.mSaveFileList->Lines().Count(), 1);
  // The time sent is one day plus 10800 + 240 + 5 seconds. The day is dropped and the hour has no
  // leading zero, which gives "3:04:05".
  EXPECT_EQ(w.mSaveFileList->Lines()[0], "3:04:05 File 'run1.exp'is saved.");
  // A console command joins the command history unchanged, and only there.
  ASSERT_EQ(w.mScriptList->Lines().Count(), 1);
  EXPECT_EQ(w.mScriptList->Lines()[0], "a = 1;");
}
