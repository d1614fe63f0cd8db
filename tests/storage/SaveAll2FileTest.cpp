// Saving an experiment by format codes: which files a mask writes, the data state after it,
// unwritable targets, and that a failed save leaves an earlier file intact with no temporary
// file behind.
#include "experiment/Experiment.h"
#include "storage/SaveFormat.h"
#include "tests/storage/SaveFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>
#include <sstream>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace savefixture;
namespace fs = std::filesystem;

namespace {

std::set<std::string> Files(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

class SaveAll2File : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Load(e, in));
    e.SetDataState(1);
  }
  TempDir in, out;
  SExperiment e;
};

} // namespace

TEST_F(SaveAll2File, MaskTable) {
  const struct {
    const char *what;
    uint32_t mask;
    bool asTemplate;
    std::set<std::string> files;
    int32_t state; // after the save, from 1
  } cases[] = {
      {"mask 0 writes nothing and keeps the state", 0, false, {}, 1},
      {"header only holds no data", sfHeader, false, {"s.exp"}, 1},
      {"template 1", sfHeader, true, {"s.tpl"}, 1},
      {"template 3: no data file for a template", sfHeader | sfBinary, true, {"s.tpl"}, 1},
      {"template 33: the MAT file holds the data", sfHeader | sfMat, true, {"s.tpl", "s.mat"}, 0},
      {"header and data", sfHeader | sfBinary, false, {"s.exp", "s.d01"}, 0},
      {"codes 4 and 8 are not written here", sfStreamed | sfTdms | sfAscii, false, {"s.dat"}, 0},
      {"everything", sfFormatMask, false, {"s.exp", "s.d01", "s.dat", "s.mat"}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    e.SetDataState(1);
    EXPECT_TRUE(e.SaveAll2File(dir.File("s"), Format(c.mask), c.asTemplate));
    EXPECT_EQ(Files(dir.Path()), c.files);
    EXPECT_EQ(e.dataState, c.state);
  }
}

TEST_F(SaveAll2File, FileNamesFromTheBaseName) {
  fs::create_directory(out.File("run.2026"));
  EXPECT_TRUE(e.SaveAll2File(out.File("run.2026/scan"), Format(sfHeader), false));
  EXPECT_TRUE(e.SaveAll2File(out.File("run.2026/other.txt"), Format(sfHeader | sfBinary), false));
  EXPECT_EQ(Files(out.File("run.2026")), (std::set<std::string>{"scan.exp", "other.exp", "other.d01"}));
}

TEST_F(SaveAll2File, UnwritableFolderFailsLoudlyAndKeepsTheState) {
  std::vector<std::string> folders{out.File("missing")};
  if (geteuid() != 0) { // root writes into any folder
    folders.push_back(out.File("locked"));
    fs::create_directory(folders.back());
    fs::permissions(folders.back(), fs::perms::owner_read | fs::perms::owner_exec);
  }
  for (const std::string &folder : folders) {
    SCOPED_TRACE(folder);
    SaveLog log;
    EXPECT_FALSE(e.SaveAll2File(folder + "/s", Format(sfBinary), false));
    EXPECT_EQ(e.dataState, 1);
    EXPECT_EQ(log.Texts(), "SExperiment|2|SaveAll2File:Can not open file for writing. " + folder + "/s.d01\n");
    // A header that cannot be written stops the save before any other file.
    log.lines.clear();
    EXPECT_FALSE(e.SaveAll2File(folder + "/s", Format(sfHeader | sfBinary | sfMat), false));
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(e.dataState, 1);
  }
  if (folders.size() > 1)
    fs::permissions(out.File("locked"), fs::perms::owner_all);
  EXPECT_EQ(Files(out.Path()), folders.size() > 1 ? std::set<std::string>{"locked"} : std::set<std::string>{});
}

TEST_F(SaveAll2File, FullDiskFailsAndKeepsTheEarlierFile) {
  // A file size limit stands in for a full disk: writes beyond it fail (EFBIG).
  TempDir::Write(out.File("s.d01"), "earlier");
  TempDir::Write(out.File("s.mat"), "earlier");
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 200;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  SaveLog log;
  const bool saved = e.SaveAll2File(out.File("s"), Format(sfBinary | sfMat), false);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);
  EXPECT_EQ(e.dataState, 1);
  EXPECT_EQ(TempDir::Read(out.File("s.d01")), "earlier");
  EXPECT_EQ(TempDir::Read(out.File("s.mat")), "earlier");
  EXPECT_EQ(Files(out.Path()), (std::set<std::string>{"s.d01", "s.mat"}));
  EXPECT_NE(log.Texts().find("writing. " + out.File("s.d01")), std::string::npos) << log.Texts();
  EXPECT_NE(log.Texts().find("writing. " + out.File("s.mat")), std::string::npos) << log.Texts();
}

TEST_F(SaveAll2File, OtherFormatsAreStillWrittenWhenOneFails) {
  // A folder where the ASCII file should be: that one file cannot be written.
  fs::create_directory(out.File("s.dat"));
  SaveLog log;
  EXPECT_FALSE(e.SaveAll2File(out.File("s"), Format(sfHeader | sfBinary | sfAscii), false));
  EXPECT_EQ(e.dataState, 1);
  EXPECT_EQ(Files(out.Path()), (std::set<std::string>{"s.exp", "s.d01", "s.dat"}));
  EXPECT_NE(log.Texts().find("Can not open file for writing. " + out.File("s.dat")), std::string::npos);
}

TEST_F(SaveAll2File, FailedSaveKeepsTheEarlierFileAndLeavesNoTemporaryFile) {
  TempDir::Write(out.File("s.d01"), "earlier");
  // A stream without data cannot give the values its shape record announces.
  e.streams[1]->FreeArrays();
  SaveLog log;
  EXPECT_FALSE(e.SaveAll2File(out.File("s"), Format(sfBinary), false));
  EXPECT_EQ(TempDir::Read(out.File("s.d01")), "earlier");
  EXPECT_EQ(Files(out.Path()), (std::set<std::string>{"s.d01"}));
  EXPECT_NE(log.Texts().find("stream \"Im\" has no values"), std::string::npos) << log.Texts();
  EXPECT_EQ(e.dataState, 1);
}

TEST_F(SaveAll2File, ReplacedFilesKeepTheirMode) {
  TempDir::Write(out.File("s.exp"), "old");
  chmod(out.File("s.exp").c_str(), 0640);
  ASSERT_TRUE(e.SaveAll2File(out.File("s"), Format(sfHeader | sfBinary), false));
  struct stat st {};
  ASSERT_EQ(stat(out.File("s.exp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(stat(out.File("s.d01").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_NE(TempDir::Read(out.File("s.exp")), "old");
}

TEST_F(SaveAll2File, SaveFormatToStreamWritesOneFormatAndKeepsTheState) {
  const SSaveFormat f = Format(sfHeader);
  for (int32_t code : {4, 64, 0}) {
    std::ostringstream s;
    EXPECT_FALSE(e.SaveFormatToStream(code, s, f)) << code;
    EXPECT_TRUE(s.str().empty()) << code;
  }
  std::ostringstream header, mat;
  EXPECT_TRUE(e.SaveFormatToStream(1, header, f));
  EXPECT_EQ(header.str().rfind("[general]\nversion = 1.1\n", 0), 0u);
  const auto before = Files(fs::current_path().string());
  EXPECT_TRUE(e.SaveFormatToStream(32, mat, f));
  EXPECT_EQ(mat.str().substr(0, 6), "MATLAB");
  EXPECT_GT(mat.str().size(), 1000u);
  EXPECT_EQ(Files(fs::current_path().string()), before) << "nothing in the working folder";
  EXPECT_EQ(e.dataState, 1);
}
