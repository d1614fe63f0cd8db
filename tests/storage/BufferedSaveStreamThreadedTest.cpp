// The buffered save stream's core: stage announcements, the file destination for chunks and
// complete files, name confinement, ordered delivery and the drain at shut-down.
#include "storage/BufferedSaveStream.h"

#include "core/ByteCoding.h"
#include "core/MailBox.h"
#include "platform/win/Windows.h"
#include "storage/MatlabAutomation.h"
#include "tests/core/TempDir.h"
#include "tests/storage/LockedLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Files(const std::string &dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : std::filesystem::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file())
      names.push_back(std::filesystem::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

SStreamBuffer Chunk(const SFileID &file, int32_t serial, int32_t format, std::vector<float> values) {
  SStreamBuffer b(file, "Signal", serial, 1e-9, SStreamBuffer::kToFile | SStreamBuffer::kDuringScan);
  b.format = format;
  b.Allocate(int32_t(values.size() * 4));
  std::memcpy(b.data, values.data(), values.size() * 4);
  return b;
}

SStreamBuffer CompleteFile(const SFileID &file, uint32_t stage, int32_t format, const std::string &bytes) {
  SStreamBuffer b(file, "", 0, 0, SStreamBuffer::kToFile | SStreamBuffer::kCompleteFile | stage);
  b.format = format;
  b.Allocate(int32_t(bytes.size()));
  std::memcpy(b.data, bytes.data(), bytes.size());
  return b;
}

class SaveStreamThreaded : public ::testing::Test {
protected:
  void SetUp() override {
    file.rootFolder = dir.Path();
    file.directory = dir.File("run/2026");
    file.nameTemplate = "echo";
    file.index = 7;
  }
  LockedLog log;
  TempDir dir;
  SFileID file;
};

// The destinations each stage event reaches show its flag word: the file makes the folder,
// the data server (nothing listens on its port) and MATLAB (no peer can be made) turn off for
// the run once an event reaches them.
TEST_F(SaveStreamThreaded, OpenAndCloseQueueTheStageEvents) {
  const struct {
    const char *what;
    uint32_t openFlags, closeFlags;
    uint64_t queued;
    bool toFile, toServer, toMatlab;
  } cases[] = {
      {"during scan to a file: opened and closed", 0x100100, 0x100100, 2, true, false, false},
      {"during scan to MATLAB alone: still announced", 0x100400, 0x100400, 2, false, false, true},
      {"during scan to every destination", 0x100700, 0x100700, 2, true, true, true},
      {"during scan without a destination: nothing", 0x100000, 0, 0, false, false, false},
      {"end of scan to a file only: a serial, no event", 0x200100, 0x200100, 0, false, false, false},
      {"end of scan to a file and MATLAB: no event", 0x200500, 0x200500, 0, false, false, false},
      {"end of scan to the data server: opened and closed", 0x200200, 0x200200, 2, false, true, false},
      {"end of scan to a file and the data server: only the data server hears", 0x200300, 0x200300, 2, false,
       true, false},
      {"end of scan to every destination: only the data server hears", 0x200700, 0x200700, 2, false, true,
       false},
      {"end of experiment to a file: opened; its end goes to no one", 0x400100, 0x400100, 1, true, false, false},
      {"end of experiment to the data server: opened and closed", 0x400200, 0x400200, 2, false, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.File("run"));
    SBufferedSaveStream s;
    s.SeedSerials(5);
    SInterfaceTCPIPOptions o;
    o.host = "127.0.0.1";
    o.port = 1; // nothing listens there
    s.SetConnectionOptions(o);
    s.SetMatlabFactory([] { return std::unique_ptr<SMatlabAutomation>(); });
    s.Reset();
    s.Open(c.openFlags, file);
    s.Close(c.closeFlags);
    EXPECT_EQ(s.QueuedCount(), c.queued);
    if (c.openFlags & 0x200000) {
      EXPECT_NE(s.serialEndOfScan, 0);
    }
    EXPECT_TRUE(s.WaitUntilSent(5000));
    EXPECT_EQ(std::filesystem::exists(file.directory), c.toFile) << log.Texts();
    EXPECT_EQ(s.ServerOff(), c.toServer) << log.Texts();
    EXPECT_EQ(s.MatlabOff(), c.toMatlab) << log.Texts();
    if (!(c.openFlags & SStreamBuffer::kDuringScan)) {
      EXPECT_TRUE(Files(dir.File("run")).empty()) << "the files of the stage come whole, later";
    }
  }
  EXPECT_FALSE(log.Has("Can not open")) << log.Texts();
}

TEST_F(SaveStreamThreaded, DuringScanChunksAppendTdmsSegmentsAndD02Records) {
  SBufferedSaveStream s;
  s.Open(0x100100, file);
  std::vector<float> thousand(1000, 0.5f);
  s.Push(Chunk(file, 1, 8, thousand));
  s.Push(Chunk(file, 2, 4, {1.0f, 2.0f}));
  s.Close(0x100100);
  ASSERT_TRUE(s.WaitUntilDelivered(5000));
  ASSERT_FALSE(s.scanFileName.empty());
  EXPECT_EQ(Files(dir.Path()), (std::vector<std::string>{"run/2026/" +
                                                          std::filesystem::path(s.scanFileName).filename().string()}));
  EXPECT_NE(s.scanFileName.find("echoS"), std::string::npos);
  EXPECT_EQ(s.scanFileName.substr(s.scanFileName.size() - 5), ".tdms");
  const std::string bytes = ReadAll(s.scanFileName);
  ASSERT_GE(bytes.size(), 28u);
  EXPECT_EQ(bytes.substr(0, 4), "TDSm");
  const int64_t next = int64_t(corvane::GetU64(bytes.data() + 12));
  const int64_t raw = int64_t(corvane::GetU64(bytes.data() + 20));
  EXPECT_EQ(next - raw, 4000); // the chunk's 1000 single-precision values
  const std::size_t segment = std::size_t(28 + next);
  // Announced as 1000 values in its raw-data index.
  const std::string meta = bytes.substr(28, std::size_t(raw));
  uint64_t count = 0;
  for (std::size_t i = 0; i + 20 <= meta.size(); ++i)
    if (corvane::GetU32(meta.data() + i) == 20 && corvane::GetU32(meta.data() + i + 4) == 9) {
      count = corvane::GetU64(meta.data() + i + 12);
      break;
    }
  EXPECT_EQ(count, 1000u);
  // The format 4 chunk follows: its serial index and its 8 bytes.
  ASSERT_EQ(bytes.size(), segment + 4 + 8);
  EXPECT_EQ(corvane::GetI32(bytes.data() + segment), 2);
  EXPECT_TRUE(log.Has("In Scan: '" + s.scanFileName + "' is opened."));
  EXPECT_TRUE(log.Has("In Scan: " + s.scanFileName + " is closed."));
}

// The process's file-size limit while it lives, so a write past it fails (EFBIG) part-way.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    IgnoreFileSizeSignal();
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit cut = saved_;
    cut.rlim_cur = bytes;
    ok = setrlimit(RLIMIT_FSIZE, &cut) == 0;
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
  bool ok = false;

private:
  rlimit saved_{};
};

TEST_F(SaveStreamThreaded, AChunkTornByAFileSizeLimitIsCutBackAndTheNextOnesFollowWhole) {
  for (const int32_t format : {8, 4}) {
    SCOPED_TRACE(format == 8 ? "TDMS segments" : "d02 records");
    TempDir own;
    SFileID f = file;
    f.rootFolder = own.Path();
    f.directory = own.Path();
    SBufferedSaveStream s;
    s.Open(0x100100, f);
    const auto chunk = [&](int serial) {
      return Chunk(f, serial, format, std::vector<float>(1000, float(serial)));
    };
    s.Push(chunk(1));
    s.Push(chunk(2));
    ASSERT_TRUE(s.WaitUntilDelivered(5000));
    const auto before = std::filesystem::file_size(s.scanFileName);
    {
      // Room for half of the third chunk only; then the room comes back.
      FileSizeLimit limit(before + 2000);
      ASSERT_TRUE(limit.ok);
      s.Push(chunk(3));
      ASSERT_TRUE(s.WaitUntilDelivered(5000));
    }
    EXPECT_EQ(std::filesystem::file_size(s.scanFileName), before) << "the torn chunk is cut off";
    s.Push(chunk(4));
    s.Push(chunk(5));
    s.Close(0x100100);
    ASSERT_TRUE(s.WaitUntilDelivered(5000));
    std::vector<int> serials;
    if (format == 8) {
      const std::string dump = own.File("dump.txt");
      ASSERT_EQ(std::system((std::string(CORVANE_PYTHON) + " " CORVANE_SOURCE_DIR "/tests/interop/read_tdms.py '" +
                             s.scanFileName + "' > '" + dump + "'")
                                .c_str()),
                0)
          << ReadAll(dump);
      std::istringstream in(ReadAll(dump));
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("property serial_idx u32 ", 0) == 0)
          serials.push_back(std::stoi(line.substr(24)));
        if (line.rfind("data /'streams'/'Signal' single 1000 ", 0) == 0) {
          EXPECT_EQ(std::stod(line.substr(37)), double(serials.back())) << "the chunk's values, whole";
        }
      }
    } else {
      const std::string bytes = ReadAll(s.scanFileName);
      ASSERT_EQ(bytes.size() % 4004, 0u);
      for (std::size_t at = 0; at < bytes.size(); at += 4004) {
        serials.push_back(corvane::GetI32(bytes.data() + at));
        float v;
        std::memcpy(&v, bytes.data() + at + 4 + 3996, 4);
        EXPECT_EQ(v, float(serials.back())) << "the record's last value";
      }
    }
    EXPECT_EQ(serials, (std::vector<int>{1, 2, 4, 5}));
  }
}

TEST_F(SaveStreamThreaded, CompleteFilesOfTheStagesAndTheirNumbers) {
  SBufferedSaveStream s;
  s.Reset();
  s.Push(CompleteFile(file, SStreamBuffer::kEndOfScan, 1, "first"));
  s.Push(CompleteFile(file, SStreamBuffer::kEndOfScan, 1, "second"));
  s.Push(CompleteFile(file, SStreamBuffer::kEndOfScan, 1, "third"));
  s.Push(CompleteFile(file, SStreamBuffer::kEndOfExperiment, 2, "final"));
  ASSERT_TRUE(s.WaitUntilDelivered(5000));
  // The end-of-scan files are numbered consecutively in the order of the scans; the
  // end-of-experiment file carries the run's index alone.
  const std::vector<std::string> expected = {"run/2026/000echoA007.exp", "run/2026/001echoA007.exp",
                                             "run/2026/002echoA007.exp", "run/2026/007echo.d01"};
  ASSERT_EQ(Files(dir.Path()), expected);
  EXPECT_EQ(ReadAll(dir.File(expected[0])), "first");
  EXPECT_EQ(ReadAll(dir.File(expected[1])), "second");
  EXPECT_EQ(ReadAll(dir.File(expected[2])), "third");
  EXPECT_EQ(ReadAll(dir.File(expected[3])), "final");
  EXPECT_TRUE(log.Has("Save|Exp: "));
  EXPECT_TRUE(log.Has("Save|Scan: "));
  // A new run numbers its end-of-scan files from the start again, and so goes on after the
  // files already there instead of replacing them.
  EXPECT_EQ(s.endOfScanCounter, 2);
  s.Reset();
  EXPECT_EQ(s.endOfScanCounter, 0);
  s.Push(CompleteFile(file, SStreamBuffer::kEndOfScan, 1, "next run"));
  ASSERT_TRUE(s.WaitUntilDelivered(5000));
  EXPECT_EQ(ReadAll(dir.File("run/2026/003echoA007.exp")), "next run");
  EXPECT_EQ(ReadAll(dir.File(expected[0])), "first");
}

TEST_F(SaveStreamThreaded, NamesThatLeaveTheRootAreRefusedAndLoseOnlyTheirBuffer) {
  SBufferedSaveStream s;
  SFileID bad = file;
  bad.directory = dir.File("run/../../escape");
  s.Push(CompleteFile(bad, SStreamBuffer::kEndOfExperiment, 1, "x"));
  SFileID badName = file;
  badName.nameTemplate = "../up";
  s.Push(CompleteFile(badName, SStreamBuffer::kEndOfExperiment, 1, "y"));
  s.Push(CompleteFile(file, SStreamBuffer::kEndOfExperiment, 1, "kept"));
  ASSERT_TRUE(s.WaitUntilDelivered(5000));
  const auto names = Files(dir.Path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(ReadAll(dir.File(names[0])), "kept");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.Path()).parent_path() / "escape"));
  EXPECT_TRUE(log.Has("is refused"));
}

TEST_F(SaveStreamThreaded, ChunksPushedFlatOutArriveInOrderAndQueuedOnesAreDrainedAtShutDown) {
  {
    SBufferedSaveStream s;
    s.Open(0x100100, file);
    for (int i = 0; i < 500; ++i)
      s.Push(Chunk(file, i, 4, {float(i)}));
    s.Close(0x100100);
    // No wait: the destructor delivers what is still queued.
  }
  ASSERT_FALSE(Files(dir.Path()).empty());
  const std::string path = dir.File(Files(dir.Path())[0]);
  const std::string bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), 500u * 8u);
  for (int i = 0; i < 500; ++i) {
    EXPECT_EQ(corvane::GetI32(bytes.data() + 8 * i), i);
    float v;
    std::memcpy(&v, bytes.data() + 8 * i + 4, 4);
    EXPECT_EQ(v, float(i));
  }
  EXPECT_FALSE(log.Has("were not saved"));
}

} // namespace
