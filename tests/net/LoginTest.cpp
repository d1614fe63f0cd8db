// Logins and the access password: the levels granted with and without a password, the reply,
// the hash file (its name, mode, atomic write, bad contents, a place clients can reach), the
// set-password routine fed from a pipe, and a compare whose time does not depend on where two
// hashes differ.
#include "core/DataBlock.h"
#include "core/MessageIds.h"
#include "net/AccessPassword.h"
#include "net/AccessTable.h"
#include "net/Server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The items go in before Finalize, which closes the block; the tests hand the result to
// ProcessBlock as it is.
STCPIPSerialBlock Message(int32_t type, const std::vector<SSerialBlock> &items) {
  STCPIPSerialBlock m(type);
  m.Pack(items);
  m.Finalize();
  return m;
}

// Binary mode keeps every byte, so the caller can compare the trailing newline too. A file that
// cannot be opened gives an empty text rather than an error, so a check that something is absent
// from the text means little unless the file is known to exist.
std::string ReadAll(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh folder for one test.
struct TempFolder {
  TempFolder() {
    char name[] = "/tmp/corvane-login-XXXXXX";
    // mkdtemp overwrites the six X characters in place and returns the same buffer, so name has to
    // be a writable array and not a string literal.
    path = mkdtemp(name);
  }
  ~TempFolder() {
    // The error_code overload reports failure without throwing; an exception leaving this
    // destructor would end the whole test program.
    std::error_code e;
    fs::remove_all(path, e);
  }
  fs::path path;
};

// Feeds text as a program's standard input.
int SetFromPipe(const std::string &options, const std::string &input, std::string &output) {
  // Mode "r" only reads the buffer, so casting away const leaves input unchanged.
  std::FILE *in = fmemopen(const_cast<char *>(input.data()), input.size(), "r");
  char *buffer = nullptr;
  std::size_t size = 0;
  std::FILE *out = open_memstream(&buffer, &size);
  const int status = SetAccessPassword(options, in, out);
  std::fclose(in);
  // buffer and size become valid when the memory stream is flushed or closed, so out is closed
  // before they are read.
  std::fclose(out);
  output.assign(buffer, size);
  // open_memstream allocates the buffer with malloc and leaves it to the caller, hence free and
  // not delete.
  free(buffer);
  return status;
}

// Runs a server with gui attached as its in-process peer, so replies and log lines both arrive in
// gui's incoming queue. Each test gets its own engine and folder, but rows inside one test share
// them and must reset what they depend on.
class Login : public ::testing::Test {
protected:
  void SetUp() override {
    engine.SetPeer(&gui);
    engine.SetPriority(mlEcho);
  }
  // The peer is detached while gui still exists; the engine should not keep a pointer to it during
  // destruction.
  void TearDown() override { engine.SetPeer(nullptr); }
  // Sends a login in-process; the level the reply grants (-1: no reply) and the log lines.
  int32_t Ask(int32_t type, const std::vector<SSerialBlock> &items, std::vector<std::string> *lines = nullptr) {
    STCPIPSerialBlock m = Message(type, items);
    // The null context stands for the in-process sender, so the login acts on engine.LocalContext.
    engine.ProcessBlock(m, nullptr);
    int32_t granted = -1;
    // The queue is emptied completely, so a reply or log line from this call cannot be counted by
    // the next one. PopIncoming hands over ownership, which the unique_ptr takes. With several
    // replies the last level wins.
    while (SDataBlock *raw = gui.PopIncoming()) {
      std::unique_ptr<SDataBlock> b(raw);
      STCPIPSerialBlock copy(*b);
      if (b->MessageType == tcpPeerThreadConfig) {
        FindIntItem(copy, 24, granted);
      } else if (b->MessageType == tcpLogMessage && lines) {
        SMessage msg;
        DeserializeMessage(msg, copy);
        lines->push_back(msg.Text);
      }
    }
    return granted;
  }
  // Takes the full path of hash, file and load, so the engine holds a password just as it would
  // from a file on disk. A failed ASSERT leaves this helper only, not the calling test. Repeated
  // calls overwrite the same file.
  void UsePassword(const std::string &text) {
    std::string error;
    const std::string hash = HashAccessPassword(text, error);
    ASSERT_FALSE(hash.empty()) << error;
    const fs::path file = folder.path / "corvane.access";
    ASSERT_TRUE(WriteAccessPasswordFile(file.string(), hash, error)) << error;
    ASSERT_TRUE(engine.SetAccessPasswordFile(file.string()));
  }
  TempFolder folder;
  SCommunicationInterface gui;
  SServer engine{nullptr, "/tmp", 1};
};

} // namespace

TEST_F(Login, LevelsGrantedWithAndWithoutAPassword) {
  struct Row {
    const char *what;
    bool password;
    // start is the level in force before the message, level the one asked for in item 24.
    int32_t start, level;
    const char *text; // null: no item 25
    // granted is what the reply says, after what the context holds. They agree in every row,
    // because a refusal also answers with the level now in force.
    int32_t granted, after;
    const char *warning; // part of the one warning, or null for none
  };
  // Two kinds of refusal differ here. With a password set, a wrong or missing one drops the client
  // to 0, even from 3. With no password set, or for a level that does not exist, the old level
  // stays: start 2 asking for 4 is answered with 2.
  const std::vector<Row> rows = {
      {"Observer at once", false, 1, 0, nullptr, 0, 0, nullptr},
      {"Basic at once", false, 0, 1, nullptr, 1, 1, nullptr},
      {"Basic ignores a password", true, 0, 1, "wrong", 1, 1, nullptr},
      {"no password set refuses Advanced", false, 1, 2, "s3cret", 1, 1, "no access password is set"},
      {"no password set refuses Expert", false, 1, 3, "", 1, 1, "no access password is set"},
      {"the right password gives Expert", true, 1, 3, "s3cret", 3, 3, nullptr},
      {"the right password gives Advanced", true, 0, 2, "s3cret", 2, 2, nullptr},
      {"a wrong password gives Observer", true, 3, 3, "s3cre", 0, 0, "the password for access level 3 is wrong"},
      {"a missing password gives Observer", true, 1, 2, nullptr, 0, 0, "the password for access level 2 is wrong"},
      {"the case counts", true, 1, 3, "S3CRET", 0, 0, "is wrong"},
      {"a level past Expert is refused", true, 2, 4, "s3cret", 2, 2, "access level 4 does not exist"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // Drops the password left by the row before, so the rows do not depend on their order.
    engine.SetAccessPasswordFile("");
    if (row.password) {
      UsePassword("s3cret");
    }
    // Written directly, since a login could not reach level 3 in a row without a password.
    engine.LocalContext->AccessLevel = row.start;
    std::vector<SSerialBlock> items{SSerialBlock(24, row.level)};
    if (row.text)
      items.emplace_back(25, std::string(row.text));
    std::vector<std::string> lines;
    EXPECT_EQ(Ask(tcpPeerThreadConfig, items, &lines), row.granted);
    EXPECT_EQ(engine.LocalContext->AccessLevel.load(), row.after);
    // An ASSERT, because lines[0] is read below and must exist.
    ASSERT_EQ(lines.size(), row.warning ? 1u : 0u);
    if (row.warning) {
      EXPECT_NE(lines[0].find(row.warning), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("Client '' (in-process)"), std::string::npos) << lines[0];
      EXPECT_EQ(lines[0].find("s3cret"), std::string::npos) << "the password is in no log line";
    }
  }
}

TEST_F(Login, OnlyThePeerConfigurationLogsIn) {
  UsePassword("s3cret");
  // Level 1 lets the next check tell an ignored login from both a grant, which would give 3, and a
  // wrong password, which would give 0.
  engine.LocalContext->AccessLevel = 1;
  EXPECT_EQ(Ask(tcpDataUpdateRequest, {SSerialBlock(24, 3), SSerialBlock(25, std::string("s3cret"))}), -1);
  EXPECT_EQ(engine.LocalContext->AccessLevel.load(), 1);
  // The other items of a login are applied as ever.
  EXPECT_EQ(Ask(tcpPeerThreadConfig, {SSerialBlock(2, std::string("Main form")), SSerialBlock(24, 3),
                                      SSerialBlock(25, std::string("s3cret"))}),
            3);
  // The name travelled in the same message as the login, so handling items 24 and 25 does not
  // swallow item 2.
  EXPECT_EQ(engine.LocalContext->ClientNameText(), "Main form");
  // In-process refusals never close anything: the sixth is answered like the first.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(Ask(tcpPeerThreadConfig, {SSerialBlock(24, 3), SSerialBlock(25, std::string("x"))}), 0);
}

TEST_F(Login, TheHashFile) {
  // Just the last extension of the file name is replaced. Dots in folder names and a leading dot
  // do not count, so "/a.b/corvane" and ".corvane" get the ending appended, while
  // "lab.settings.ini" loses ".ini" alone.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"/etc/corvane/corvane.ini", "/etc/corvane/corvane.access"},
      {"corvane.ini", "corvane.access"},
      {"/a.b/corvane", "/a.b/corvane.access"},
      {"/home/op/.corvane", "/home/op/.corvane.access"},
      {"lab.settings.ini", "lab.settings.access"},
  };
  for (const auto &[options, access] : names)
    EXPECT_EQ(AccessPasswordPath(options), access) << options;

  std::string error;
  const std::string hash = HashAccessPassword("s3cret", error);
  // "$y$" is the crypt prefix of yescrypt. rfind with position 0 can match at the start only,
  // which makes it a prefix test.
  ASSERT_EQ(hash.rfind("$y$", 0), 0u) << hash;
  // Because the salt changes, two hashes of one password never serve for comparison; a check has
  // to go through VerifyAccessPassword.
  EXPECT_NE(HashAccessPassword("s3cret", error), hash) << "a fresh salt each time";
  const fs::path file = folder.path / "corvane.access";
  // Two writes in a row, so that the contents, mode and folder checks below look at a file that
  // replaced an existing one.
  ASSERT_TRUE(WriteAccessPasswordFile(file.string(), "$y$old", error)) << error;
  ASSERT_TRUE(WriteAccessPasswordFile(file.string(), hash, error)) << error;
  EXPECT_EQ(ReadAll(file), hash + "\n");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask removes the file type bits; 0600 leaves reading and writing to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // This count has to come before the bad files below, which are created in the same folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1)
      << "no temporary file is left";
  std::string read;
  ASSERT_TRUE(ReadAccessPasswordFile(file.string(), read, error)) << error;
  // The newline that ends the file is not part of the hash that is read back.
  EXPECT_EQ(read, hash);
  EXPECT_TRUE(VerifyAccessPassword("s3cret", read));
  EXPECT_FALSE(VerifyAccessPassword("s3cret ", read));
  EXPECT_FALSE(VerifyAccessPassword("", read));
  EXPECT_FALSE(VerifyAccessPassword("s3cret", ""));
  EXPECT_FALSE(VerifyAccessPassword("s3cret", "$1$abc$notyescrypt"));
  // A missing parent folder makes the write fail; it is not created on the way.
  EXPECT_FALSE(WriteAccessPasswordFile((folder.path / "no" / "such.access").string(), hash, error));

  // Bad files set no password, with one error line, and levels 2 and 3 stay refused.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"empty", ""}, {"clear text", "s3cret\n"}, {"another method", "$6$salt$hash\n"}};
  for (const auto &[what, text] : bad) {
    SCOPED_TRACE(what);
    const fs::path p = folder.path / (what + ".access");
    std::ofstream(p) << text;
    EXPECT_FALSE(engine.SetAccessPasswordFile(p.string()));
    EXPECT_FALSE(engine.HasAccessPassword());
  }
  // A file that does not exist is treated like one with bad contents: the call fails and no
  // password is set.
  EXPECT_FALSE(engine.SetAccessPasswordFile((folder.path / "missing.access").string()));
  EXPECT_FALSE(engine.HasAccessPassword());

  // A hash file inside a folder that clients can list is refused.
  engine.DataFolder = folder.path.string();
  EXPECT_FALSE(engine.SetAccessPasswordFile(file.string()));
  EXPECT_FALSE(engine.HasAccessPassword());
  // The hash file is unchanged and now lies beside the data folder instead of in it, so its place
  // alone decides the result.
  engine.DataFolder = (folder.path / "data").string();
  EXPECT_TRUE(engine.SetAccessPasswordFile(file.string()));
  EXPECT_TRUE(engine.HasAccessPassword());
}

TEST_F(Login, SetPasswordFromAPipe) {
  // No options file is created here; its path just determines where the hash file goes.
  const std::string options = (folder.path / "corvane.ini").string();
  const fs::path access = folder.path / "corvane.access";
  std::string output;
  struct Row {
    const char *what, *input;
    int status;
    const char *message;
  } refused[] = {
      {"the entries differ", "one\ntwo\n", 1, "differ"},
      {"an empty password", "\n\n", 1, "empty"},
      {"one line only", "one\n", 1, "not given twice"},
      {"nothing", "", 1, "not given twice"},
  };
  for (const Row &row : refused) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(SetFromPipe(options, row.input, output), row.status);
    EXPECT_NE(output.find(row.message), std::string::npos) << output;
    // A refused entry must leave nothing behind. The rows can share the folder because none of
    // them creates the file.
    EXPECT_FALSE(fs::exists(access));
  }
  EXPECT_EQ(SetFromPipe("", "a\na\n", output), 1);
  // The carriage return is cut off with the line end while the inner space stays, as the check
  // against "pass word" below shows.
  ASSERT_EQ(SetFromPipe(options, "pass word\r\npass word\r\n", output), 0) << output;
  EXPECT_EQ(output.find("pass word"), std::string::npos) << "the password is not echoed";
  std::string hash, error;
  ASSERT_TRUE(ReadAccessPasswordFile(access.string(), hash, error)) << error;
  EXPECT_TRUE(VerifyAccessPassword("pass word", hash));
  EXPECT_EQ(ReadAll(access).find("pass word"), std::string::npos);
  // A second setting replaces the first.
  ASSERT_EQ(SetFromPipe(options, "other\nother\n", output), 0);
  ASSERT_TRUE(ReadAccessPasswordFile(access.string(), hash, error));
  EXPECT_FALSE(VerifyAccessPassword("pass word", hash));
  EXPECT_TRUE(VerifyAccessPassword("other", hash));
}

TEST(LoginCompare, TakesTheSameTimeWhereverTheBytesDiffer) {
  // Long texts make a compare that stops at the first difference stand out by orders of
  // magnitude; the check allows wide noise.
  const std::string a(1 << 16, 'x');
  std::string first = a, last = a;
  first.front() = 'y';
  last.back() = 'y';
  EXPECT_FALSE(ConstantTimeEqual(a, first));
  EXPECT_FALSE(ConstantTimeEqual(a, last));
  // Texts of different length are unequal, here 65535 bytes against 65536.
  EXPECT_FALSE(ConstantTimeEqual(a, a.substr(1)));
  // The copy has its own storage, so equality is found from the bytes and not from a shared
  // address.
  EXPECT_TRUE(ConstantTimeEqual(a, std::string(a)));
  using Clock = std::chrono::steady_clock;
  std::vector<double> tFirst, tLast;
  for (int i = 0; i < 301; ++i)
    for (int which = 0; which < 2; ++which) {
      // The order swaps each round: round 0 times last and then first, round 1 first and then
      // last. Neither side always profits from a cache warmed by the other, and each gets 301
      // samples.
      const std::string &b = (i + which) % 2 ? first : last;
      const auto t0 = Clock::now();
      const bool equal = ConstantTimeEqual(a, b);
      const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
      // Checked after the clock is read, so the test framework's own time stays out of dt.
      EXPECT_FALSE(equal);
      (&b == &first ? tFirst : tLast).push_back(dt);
    }
  // Takes the vector by value because nth_element reorders it. With 301 samples the middle one has
  // index 150, and a few runs interrupted by the scheduler do not move it.
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  // A compare that stopped early would read one byte for first and 65536 for last, pushing the
  // ratio towards 0; one running from the back would push it far above 2.
  const double ratio = median(tFirst) / median(tLast);
  EXPECT_GT(ratio, 0.5) << "first " << median(tFirst) << " s, last " << median(tLast) << " s";
  EXPECT_LT(ratio, 2.0) << "first " << median(tFirst) << " s, last " << median(tLast) << " s";
}
