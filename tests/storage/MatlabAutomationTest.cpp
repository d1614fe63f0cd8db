// The MATLAB automation stand-in against GNU Octave: commands and their errors, byte and
// matrix variables, time-outs that end the child, and a peer that is switched off or missing.
#include "storage/MatlabAutomation.h"

#include "core/CVException.h"

#include <gtest/gtest.h>

#include "platform/win/Windows.h"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool HaveOctave() { return std::system("command -v octave-cli > /dev/null 2>&1") == 0; }

class MatlabAutomation : public ::testing::Test {
protected:
  void SetUp() override { saved_ = GetMatlabAutomationSettings(); }
  void TearDown() override { SetMatlabAutomationSettings(saved_); }
  std::unique_ptr<SMatlabAutomation> Peer(int callTimeoutMs = 60000) {
    if (!HaveOctave())
      return nullptr;
    SMatlabAutomationSettings s;
    s.callTimeoutMs = callTimeoutMs;
    SetMatlabAutomationSettings(s);
    return CreateMatlabAutomation();
  }
  SMatlabAutomationSettings saved_;
};

#define REQUIRE_OCTAVE(peer)                                                                  \
  if (!HaveOctave())                                                                          \
    GTEST_SKIP() << "octave-cli is not installed: the MATLAB peer is not tested";           \
  ASSERT_NE(peer, nullptr) << "octave-cli is installed but did not start"

TEST_F(MatlabAutomation, NoPeerWhenSwitchedOffOrMissing) {
  SMatlabAutomationSettings s;
  s.program = "";
  SetMatlabAutomationSettings(s);
  EXPECT_EQ(CreateMatlabAutomation(), nullptr);
  s.program = "/nonexistent/octave-cli";
  SetMatlabAutomationSettings(s);
  EXPECT_EQ(CreateMatlabAutomation(), nullptr);
}

TEST_F(MatlabAutomation, CommandsRunAndErrorsComeBackMarked) {
  auto peer = Peer();
  REQUIRE_OCTAVE(peer);
  EXPECT_EQ(peer->Execute("a = 2 + 2;"), "");
  EXPECT_NE(peer->Execute("a").find("a = 4"), std::string::npos);
  // Quotes, newlines and a would-be sentinel are data, not control text.
  EXPECT_EQ(peer->Execute("disp('it''s'); disp(\"x\\ny\")"), "it's\nx\ny\n");
  const std::string err = peer->Execute("error('custom failure %d', 7)");
  EXPECT_EQ(err.rfind("??? ", 0), 0u) << err;
  EXPECT_NE(err.find("custom failure 7"), std::string::npos);
  // The peer is still usable after an error.
  EXPECT_NE(peer->Execute("disp(a * 2)").find('8'), std::string::npos);
}

TEST_F(MatlabAutomation, BytesGoInExactAndMatricesComeBackInColumnOrder) {
  auto peer = Peer();
  REQUIRE_OCTAVE(peer);
  std::string bytes;
  for (int i = 0; i < 300; ++i)
    bytes += char(i * 7);
  peer->PutWorkspaceData("X", "base", bytes);
  long sum = 0;
  for (unsigned char c : bytes)
    sum += c;
  const std::string out = peer->Execute("printf('%d %d %s', numel(X), sum(double(X)), class(X))");
  EXPECT_EQ(out, std::to_string(bytes.size()) + " " + std::to_string(sum) + " uint8");

  peer->Execute("M = [1 2; 3 4; 5 6.25] / 3;");
  SWorkspaceValue v;
  peer->GetWorkspaceData("M", "base", v);
  ASSERT_EQ(v.dims, (std::vector<std::size_t>{3, 2}));
  EXPECT_EQ(v.elementType, 5);
  const double expect[] = {1 / 3.0, 3 / 3.0, 5 / 3.0, 2 / 3.0, 4 / 3.0, 6.25 / 3.0};
  ASSERT_EQ(v.values.size(), 6u);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(v.values[i], expect[i]) << i; // exact, not near

  peer->Execute("C = zeros(2, 3, 4);");
  peer->GetWorkspaceData("C", "base", v);
  EXPECT_EQ(v.dims.size(), 3u);
}

// The put file is rewritten in place: a shorter image after a longer one must not keep the
// longer one's tail, and names of every padding length must read back.
TEST_F(MatlabAutomation, SuccessivePutsOfDifferentSizesAndNamesReadBackExact) {
  auto peer = Peer();
  REQUIRE_OCTAVE(peer);
  const struct {
    const char *name;
    std::size_t size;
  } cases[] = {{"Big", 100001}, {"X", 5}, {"X", 0}, {"Abcdefgh", 8}, {"Abcdefghi", 4097}, {"X", 3}};
  for (const auto &c : cases) {
    std::string bytes;
    long sum = 0, weighted = 0;
    for (std::size_t i = 0; i < c.size; ++i) {
      bytes += char(i * 131 + c.size);
      sum += static_cast<unsigned char>(bytes.back());
      weighted += long(i % 7) * static_cast<unsigned char>(bytes.back());
    }
    peer->PutWorkspaceData(c.name, "base", bytes);
    const std::string n = c.name;
    const std::string out =
        peer->Execute("printf('%d %d %d %d %s', size(" + n + ", 1), size(" + n + ", 2), sum(double(" + n +
                      ")), sum(mod(0:numel(" + n + ") - 1, 7) .* double(" + n + ")), class(" + n + "))");
    EXPECT_EQ(out, "1 " + std::to_string(c.size) + " " + std::to_string(sum) + " " +
                       std::to_string(weighted) + " uint8")
        << c.name << " " << c.size;
  }
}

// Element types and shapes, read into one value again and again: nothing of an earlier,
// larger read stays behind.
TEST_F(MatlabAutomation, ReadBackTypesIntoAReusedValue) {
  auto peer = Peer();
  REQUIRE_OCTAVE(peer);
  const struct {
    const char *make;
    std::vector<std::size_t> dims;
    int type;
    std::vector<double> values;
  } cases[] = {
      {"V = reshape(1:12000, 40, 300) / 4;", {40, 300}, 5, {}},
      {"V = [7 -3 65536];", {1, 3}, 5, {7, -3, 65536}}, // whole numbers, stored compactly
      {"V = [0.5; 2];", {2, 1}, 5, {0.5, 2}},
      {"V = [];", {0, 0}, 0, {}},
      {"V = uint8([1 2 3]);", {1, 3}, 17, {}},
      {"V = true(2, 2);", {2, 2}, 17, {}},
      {"V = [1 + 2i, 3];", {1, 2}, 0, {}},
      {"V = 'abc';", {1, 3}, 0, {}},
      {"V = int16([1 2]);", {1, 2}, 0, {}},
      {"V = 2.5;", {1, 1}, 5, {2.5}},
  };
  SWorkspaceValue v;
  for (const auto &c : cases) {
    peer->Execute(c.make);
    peer->GetWorkspaceData("V", "base", v);
    EXPECT_EQ(v.dims, c.dims) << c.make;
    EXPECT_EQ(v.elementType, c.type) << c.make;
    if (c.dims == std::vector<std::size_t>{40, 300}) {
      ASSERT_EQ(v.values.size(), 12000u);
      EXPECT_EQ(v.values[0], 0.25);
      EXPECT_EQ(v.values[40], 41 / 4.0); // column order
      EXPECT_EQ(v.values[11999], 3000.0);
    } else {
      EXPECT_EQ(v.values, c.values) << c.make;
    }
  }
}

std::size_t ExchangeFolders() {
  std::size_t n = 0;
  if (DIR *d = ::opendir(GetPrivateTempFolder().c_str())) {
    while (const dirent *e = ::readdir(d))
      n += std::string(e->d_name).rfind("matlab-", 0) == 0;
    ::closedir(d);
  }
  return n;
}

TEST_F(MatlabAutomation, ExchangeFilesGoWithThePeer) {
  const std::size_t before = ExchangeFolders();
  {
    auto peer = Peer();
    REQUIRE_OCTAVE(peer);
    peer->PutWorkspaceData("X", "base", std::string(1000, 'a'));
    SWorkspaceValue v;
    peer->GetWorkspaceData("X", "base", v);
    EXPECT_EQ(ExchangeFolders(), before + 1);
    // A failed read in between leaves nothing behind that would keep the folder.
    EXPECT_THROW(peer->GetWorkspaceData("neverDefined", "base", v), CVException);
  }
  EXPECT_EQ(ExchangeFolders(), before);
}

// A temporary-file cleaner may remove the exchange folder while the peer runs: the next calls
// make it again instead of failing from then on.
TEST_F(MatlabAutomation, ExchangeFolderRemovedBehindItsBackIsMadeAgain) {
  auto peer = Peer();
  REQUIRE_OCTAVE(peer);
  peer->PutWorkspaceData("X", "base", "abc");
  std::vector<std::string> folders;
  if (DIR *d = ::opendir(GetPrivateTempFolder().c_str())) {
    while (const dirent *e = ::readdir(d))
      if (std::string(e->d_name).rfind("matlab-", 0) == 0)
        folders.push_back(GetPrivateTempFolder() + "/" + e->d_name);
    ::closedir(d);
  }
  ASSERT_EQ(folders.size(), 1u);
  for (const char *f : {"/put.mat", "/get.mat"})
    ::unlink((folders[0] + f).c_str());
  ASSERT_EQ(::rmdir(folders[0].c_str()), 0);
  peer->PutWorkspaceData("X", "base", "defg");
  EXPECT_EQ(peer->Execute("printf('%s', char(X))"), "defg");
  SWorkspaceValue v;
  peer->Execute("M = [1 2];");
  peer->GetWorkspaceData("M", "base", v);
  EXPECT_EQ(v.values, (std::vector<double>{1, 2}));
}

// The open exchange files of read-backs: the links in /proc/self/fd to a "get.mat".
int OpenReadBackFiles() {
  int n = 0;
  if (DIR *d = ::opendir("/proc/self/fd")) {
    while (const dirent *e = ::readdir(d)) {
      char target[4096];
      const ssize_t len = ::readlinkat(dirfd(d), e->d_name, target, sizeof target - 1);
      if (len > 0 && std::string(target, std::size_t(len)).find("/get.mat") != std::string::npos)
        ++n;
    }
    ::closedir(d);
  }
  return n;
}

// A read-back's file stays open only until the next command has gone to the peer, whether the
// read succeeded or failed; one over 64 MB is closed at once; none is left when the peer goes.
TEST_F(MatlabAutomation, AReadBacksFileIsClosedByTheNextCommandAndALargeOneAtOnce) {
  {
    auto peer = Peer();
    REQUIRE_OCTAVE(peer);
    SWorkspaceValue v;
    peer->Execute("M = rand(300, 200); B = zeros(3000, 3000); C = {1};");
    peer->GetWorkspaceData("M", "base", v);
    EXPECT_EQ(OpenReadBackFiles(), 1);
    peer->GetWorkspaceData("C", "base", v);
    EXPECT_EQ(OpenReadBackFiles(), 1) << "the last read's file only";
    peer->Execute("x = 1;");
    EXPECT_EQ(OpenReadBackFiles(), 0);
    peer->GetWorkspaceData("B", "base", v);
    EXPECT_EQ(v.values.size(), 9000000u);
    EXPECT_EQ(OpenReadBackFiles(), 0) << "72 MB is not kept";
    EXPECT_THROW(peer->GetWorkspaceData("neverDefined", "base", v), CVException);
    peer->GetWorkspaceData("M", "base", v);
  }
  EXPECT_EQ(OpenReadBackFiles(), 0);
}

TEST_F(MatlabAutomation, RefusedNamesWorkspacesAndMissingVariables) {
  auto peer = Peer();
  REQUIRE_OCTAVE(peer);
  SWorkspaceValue v;
  EXPECT_THROW(peer->PutWorkspaceData("X; system('true')", "base", "a"), CVException);
  EXPECT_THROW(peer->GetWorkspaceData("M", "caller", v), CVException);
  EXPECT_THROW(peer->GetWorkspaceData("neverDefined", "base", v), CVException);
}

TEST_F(MatlabAutomation, HungCommandIsKilledAndTheNextCallGetsAFreshPeer) {
  auto peer = Peer(2000);
  REQUIRE_OCTAVE(peer);
  peer->Execute("kept = 1;");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(peer->Execute("pause(30)"), CVException);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  // A fresh child: it answers, and the old workspace is gone.
  EXPECT_EQ(peer->Execute("printf('%d', exist('kept'))"), "0");
}

} // namespace

// A read-back file is checked before the library reads it or memory is sized from it: a
// damaged one (a structure claiming a table of gigabytes, a matrix claiming 21 million values in
// 183 bytes) fails its read with the reason, and the peer stays usable. The fuzz target's fake
// peer writes the file.
TEST_F(MatlabAutomation, DamagedReadBackFileIsRefusedWithTheReason) {
  const std::string reply = GetPrivateTempFolder() + "/fake-matlab-reply";
  ::setenv("CORVANE_FAKE_REPLY", reply.c_str(), 1);
  SMatlabAutomationSettings s;
  s.program = CORVANE_SOURCE_DIR "/fuzz/fake-matlab-peer";
  s.callTimeoutMs = 20000;
  SetMatlabAutomationSettings(s);
  auto peer = CreateMatlabAutomation();
  ASSERT_NE(peer, nullptr);
  const struct {
    const char *file; // under fuzz/corpus/
    std::size_t skip; // the target's selector byte
    const char *why;
  } cases[] = {
      {"fuzz_matheader/regress-struct-table-beyond-memory", 0,
       "Variable x was not read: a structure claims"},
      {"fuzz_matlabpeer/regress-double-dims-beyond-file", 1,
       "Variable x was not read: it claims 21495814 values in a file of 183 bytes."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(std::system(("tail -c +" + std::to_string(c.skip + 1) + " " CORVANE_SOURCE_DIR
                           "/fuzz/corpus/" + c.file + " > " + reply)
                              .c_str()),
              0);
    SWorkspaceValue value;
    try {
      peer->GetWorkspaceData("x", "base", value);
      ADD_FAILURE() << "the damaged file was read";
    } catch (const CVException &e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
    EXPECT_TRUE(value.values.empty());
  }
  ASSERT_EQ(std::system(("printf 'x = 4' > " + reply).c_str()), 0);
  EXPECT_EQ(peer->Execute("disp(x)"), "x = 4");
  ::unlink(reply.c_str());
  ::unsetenv("CORVANE_FAKE_REPLY");
}
