#include "core/MailBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Collects what the mailbox delivers.
class RecordingMailBox : public SMailBox {
public:
  std::vector<SMessage> got;
  std::mutex m; // guards got
  size_t Count() {
    std::lock_guard<std::mutex> l(m);
    return got.size();
  }

protected:
  void Deliver(const SMessage &msg) override {
    std::lock_guard<std::mutex> l(m);
    got.push_back(msg);
  }
};

int32_t Utc(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return static_cast<int32_t>(timegm(&tm));
}

class MailBoxFormat : public ::testing::Test {
protected:
  void SetUp() override {
    const char *tz = std::getenv("TZ");
    oldTz_ = tz ? tz : "";
    hadTz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string oldTz_;
  bool hadTz_ = false;
};

struct LineCase {
  int32_t level;
  uint32_t show;
  const char *sender;
  const char *text;
  const char *line;
};

TEST_F(MailBoxFormat, LinesByLevelAndShowFlags) {
  const int32_t t = Utc(2018, 3, 5, 9, 4, 5);
  const std::vector<LineCase> cases = {
      {2, 7, "Server", "boom", "E 5.3.18 9:04:05 Server: boom"},
      {2, 5, "Server", "boom", "E 9:04:05 Server: boom"},
      {0, 4, "Dev", "echo", "C Dev: echo"},
      {1, 0, "Dev", "careful", "W careful"},
      {4, 1, "Dev", "note", "N 9:04:05 note"},
      {3, 2, "X", "odd level", "5.3.18 odd level"},
      {9, 0, "X", "no letter", "no letter"},
  };
  SMailBox mb;
  for (const auto &c : cases) {
    mb.SetShowFlags(c.show);
    SMessage m{t, c.text, c.sender, c.level};
    EXPECT_EQ(mb.FormatMessage(m), c.line);
  }
  mb.SetShowFlags(3);
  SMessage late{Utc(2009, 12, 31, 23, 59, 1), "t", "s", 0};
  EXPECT_EQ(mb.FormatMessage(late), "C 31.12.09 23:59:01 t");
}

TEST(MailBox, FilterByPriorityAndExceptions) {
  RecordingMailBox mb;
  mb.SetExceptions({"Scope"});
  EXPECT_TRUE(mb.PassesFilter("Scope", 1));
  EXPECT_FALSE(mb.PassesFilter("scope", 1)) << "case-sensitive";
  EXPECT_FALSE(mb.PassesFilter("Other", 1));
  EXPECT_TRUE(mb.PassesFilter("Other", 4)) << "a notice always passes";
  EXPECT_TRUE(mb.PassesFilter("Other", 2));
  mb.SetPriority(9); // only the low three bits count
  EXPECT_EQ(mb.GetPriority(), 1);
  mb.Post("Other", 1, "w %d", 1);
  mb.Post("Other", 0, "echo");
  ASSERT_EQ(mb.Count(), 1u);
  EXPECT_EQ(mb.got[0].Text, "w 1");
  EXPECT_EQ(mb.got[0].Sender, "Other");
}

TEST(MailBox, DisplayOffStillDeliversErrors) {
  RecordingMailBox mb;
  mb.SetPriority(0);
  mb.SetDisplay(false);
  mb.Post("S", 0, "echo");
  mb.Post("S", 1, "warn");
  mb.Post("S", 4, "notice");
  mb.Post("S", 2, "error");
  ASSERT_EQ(mb.Count(), 1u);
  EXPECT_EQ(mb.got[0].Text, "error");
}

TEST(MailBox, LongAndPercentTexts) {
  RecordingMailBox mb;
  std::string huge(32000, 'a');
  huge[5] = '%';
  huge[6] = 's'; // would crash if used as a format without arguments
  mb.Post("S", 2, "%s", "x"); // ordinary formatting
  mb.AddMessage("S", 2, "");
  mb.Post("S", 2, huge.c_str()); // NOLINT: a format of 32000 characters is taken verbatim
  std::string longText(70000, 'b');
  mb.Post("S", 2, "%s!", longText.c_str());
  ASSERT_EQ(mb.Count(), 4u);
  EXPECT_EQ(mb.got[0].Text, "x");
  EXPECT_EQ(mb.got[2].Text, huge);
  EXPECT_EQ(mb.got[3].Text.size(), 70001u) << "a long formatted text is kept whole";
}

TEST(MailBox, StopOnErrorSetsStopRequest) {
  RecordingMailBox mb;
  mb.SetPriority(0);
  mb.SetStopOnError(true);
  mb.Post("S", 1, "warn");
  EXPECT_FALSE(mb.TestFlags(1));
  mb.Post("S", 2, "err");
  EXPECT_TRUE(mb.TestFlags(1));
  mb.ClearFlags(1);
  EXPECT_FALSE(mb.TestFlags(1));
  mb.SetStopOnError(false);
  mb.Post("S", 2, "err");
  EXPECT_FALSE(mb.TestFlags(1));
  mb.SetFlags(512 | 256);
  EXPECT_TRUE(mb.TestFlags(512));
  mb.ClearFlags(256);
  EXPECT_TRUE(mb.TestFlags(512));
  EXPECT_FALSE(mb.TestFlags(256));
}

TEST(MailBox, LogFileAppendsOneLinePerMessage) {
  char dir[] = "/tmp/corvane-log-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/server.log";
  SMailBox mb;
  mb.SetShowFlags(4);
  mb.SetLogFile("");
  EXPECT_FALSE(mb.IsLogToFile());
  mb.WriteToLogFile(SMessage{0, "dropped", "S", 2});
  mb.SetLogFile(file);
  EXPECT_TRUE(mb.IsLogToFile());
  mb.WriteToLogFile(SMessage{0, "one", "S", 2});
  mb.WriteToLogFile(SMessage{0, "two", "T", 1});
  std::ifstream in(file);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "E S: one\nW T: two\n");
  mb.SetLogFile(std::string(dir) + "/missing/x.log");
  mb.WriteToLogFile(SMessage{0, "lost", "S", 2}); // silently lost
  unlink(file.c_str());
  rmdir(dir);
}

TEST(MailBox, PostSaveTime) {
  RecordingMailBox mb;
  mb.SetPriority(7); // bypasses the filter anyway
  mb.PostSaveTime(1, "run.exp", 3725.5);
  mb.PostSaveTime(0, "x", 59);
  mb.PostSaveTime(3, "y", 61);
  ASSERT_EQ(mb.Count(), 3u);
  EXPECT_EQ(mb.got[0].Text, "Exp: run.exp (1h 2m 5.5s)");
  EXPECT_EQ(mb.got[0].Sender, "Save");
  EXPECT_EQ(mb.got[0].Level, 4);
  EXPECT_EQ(mb.got[1].Text, "Error: x (59s)");
  EXPECT_EQ(mb.got[2].Text, ": y (1m 1s)");
}

TEST(MailBox, RepeatsWithinASpanAreLoggedOnceAndCountedAtItsEnd) {
  RecordingMailBox mb;
  mb.SetPriority(0);
  mb.SetDisplay(true);
  mb.Post("Field", mlError, "Value %g is out of range.", 1e308); // before the span: logged
  mb.BeginRepeatCount();
  for (int i = 0; i < 256; ++i) {
    mb.Post("Field", mlError, "Value %g is out of range.", 1e308);
    mb.Post("Field", mlWarning, "Value %g is out of range.", 1e308); // another level: its own
    mb.Post("Scope", mlNotice, "Point done."); // notices and echoes are never counted
  }
  mb.Post("Field", mlError, "Once only.");
  mb.BeginRepeatCount(); // a nested span ends with the outer one
  mb.Post("Field", mlError, "Once only.");
  mb.EndRepeatCount();
  EXPECT_EQ(mb.Count(), 1u + 1u + 1u + 256u + 1u);
  mb.EndRepeatCount();
  mb.Post("Field", mlError, "Once only."); // after the span: logged again
  std::vector<std::string> errors;
  for (const SMessage &m : mb.got)
    if (m.Level != mlNotice)
      errors.push_back(m.Sender + "|" + std::to_string(m.Level) + "|" + m.Text);
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "Field|2|Value 1e+308 is out of range.",
                        "Field|2|Value 1e+308 is out of range.",
                        "Field|1|Value 1e+308 is out of range.",
                        "Field|2|Once only.",
                        "Field|2|Value 1e+308 is out of range. (255 more times)",
                        "Field|1|Value 1e+308 is out of range. (255 more times)",
                        "Field|2|Once only. (1 more time)",
                        "Field|2|Once only.",
                    }));
  mb.EndRepeatCount(); // an end without a span does nothing
  EXPECT_EQ(mb.Count(), 1u + 1u + 1u + 256u + 1u + 3u + 1u);
}

TEST(MailBox, DeferredRingReleasesMarkerFirstThenOldest) {
  RecordingMailBox mb;
  mb.SetPriority(0);
  mb.SetDeferred(true);
  for (int i = 0; i < 3; ++i)
    mb.Post("S", 0, "m%d", i);
  EXPECT_EQ(mb.Count(), 0u);
  mb.ReleaseFastBuffer();
  ASSERT_EQ(mb.Count(), 4u);
  EXPECT_EQ(mb.got[0].Text, "ReleaseFastBuffer");
  EXPECT_EQ(mb.got[0].Sender, "SMailBox");
  EXPECT_EQ(mb.got[1].Text, "m0");
  EXPECT_EQ(mb.got[3].Text, "m2");
}

TEST(MailBox, MessageItemsRoundTrip) {
  SMessage m{1234567, "text", "Server", 2};
  SSerialBlock b(0);
  SerializeMessage(m, b);
  SMessage back;
  EXPECT_TRUE(DeserializeMessage(back, b));
  EXPECT_EQ(back.Time, 1234567);
  EXPECT_EQ(back.Text, "text");
  EXPECT_EQ(back.Sender, "Server");
  EXPECT_EQ(back.Level, 2);

  SSerialBlock bad(0);
  bad.Pack({SSerialBlock(1, "kept"), SSerialBlock(0, "ab"), SSerialBlock(2, "never")});
  SMessage part;
  EXPECT_FALSE(DeserializeMessage(part, bad));
  EXPECT_EQ(part.Text, "kept");
  EXPECT_EQ(part.Sender, "");
}

TEST(MailBox, GlobalMailBoxFallsBackToDefault) {
  RecordingMailBox mb;
  SMailBox *def = GetMailBox();
  ASSERT_NE(def, nullptr);
  SetMailBox(&mb);
  GetMailBox()->Post("S", 2, "to mine");
  SetMailBox(nullptr);
  EXPECT_EQ(GetMailBox(), def);
  EXPECT_EQ(mb.Count(), 1u);
}

TEST(MailBoxThreaded, PostersWhileSettingsChange) {
  RecordingMailBox mb;
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < 8; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i)
        mb.Post(t % 2 ? "Scope" : "Dev", i % 3, "thread %d line %d", t, i);
    });
  std::thread settings([&] {
    int k = 0;
    while (!stop.load()) {
      mb.ClearExceptions();
      mb.AddException("Scope");
      mb.SetExceptions({"Dev", "Other"});
      mb.SetPriority(k++ % 3);
      mb.SetShowFlags(static_cast<uint32_t>(k % 8));
      mb.SetDisplay(k % 2);
      (void)mb.FormatMessage(SMessage{0, "x", "y", 1});
    }
  });
  for (auto &p : posters)
    p.join();
  stop = true;
  settings.join();
  // Every error passes the filter and is delivered whatever the settings were.
  size_t errors = 0;
  for (const auto &m : mb.got)
    errors += m.Level == 2;
  EXPECT_EQ(errors, 8u * 166u);
}

} // namespace
