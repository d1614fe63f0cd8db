// The README's main job on a small field sweep: the example client runs the experiment on the
// simulated spectrometer through the engine's messages and saves it; the saved header and
// ".d01" load back through our loader and render the same data, numpy reads the ".d01", SciPy's
// loadmat the ".mat", and both hold what the run wrote into its ASCII file. Each run writes new,
// numbered files; bad arguments, a bad output folder and a failed load stop it before anything
// is measured; a save that fails (a file-size limit) is reported, never taken for success.
#include "experiment/Experiment.h"
#include "storage/SaveFormat.h"
#include "streams/DataStream.h"
#include "tests/support/TextNumbers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kSource = CORVANE_SOURCE_DIR;

std::string ReadFile(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string SmallFieldSweep() {
  std::string text = ReadFile(kSource + "/examples/fieldsweep.exp");
  const std::string from = "sweep0 = X,256,1,B";
  const auto at = text.find(from);
  if (at != std::string::npos)
    text.replace(at, from.size(), "sweep0 = X,16,1,B");
  return text;
}

class TempFolder {
public:
  TempFolder() {
    char pattern[] = "/tmp/corvane-run-example-XXXXXX";
    const char *made = mkdtemp(pattern);
    path = made ? made : "";
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path.empty()) {
      fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
      for (const auto &e : fs::recursive_directory_iterator(path, ec))
        if (e.is_directory(ec))
          fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
      fs::remove_all(path, ec);
    }
  }
  fs::path path;
};

// The examples folder with a small field sweep, and an output folder beside it.
class ExampleRun : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path.empty());
    fs::create_directories(examples);
    fs::copy_file(kSource + "/examples/xband.cfg", examples / "xband.cfg");
    fs::copy_file(kSource + "/examples/xband.cfp", examples / "xband.cfp");
    std::ofstream(examples / "small.exp") << SmallFieldSweep();
  }

  struct Result {
    int status = -1; // exit status; above 128 when ended by a signal
    std::string printed;
  };
  // Runs the client with these arguments after the four standard ones; `prefix` goes before
  // the command in a subshell ("ulimit -f 8;", "setpriv ..."), whose output reaches the log
  // through a pipe, so a file-size limit does not cut the log.
  Result Run(const std::string &args = "120", const std::string &prefix = "", const fs::path *output = nullptr) {
    const fs::path log = dir.path / "log.txt", status = dir.path / "status.txt";
    const fs::path &o = output ? *output : out;
    const std::string cmd = "( " + prefix + " '" + std::string(CORVANE_RUN_EXAMPLE) + "' '" + examples.string() +
                            "' xband.cfg small.exp '" + o.string() + "' " + args + "; echo $? > '" +
                            status.string() + "' ) 2>&1 | cat > '" + log.string() + "'";
    Result r;
    if (std::system(cmd.c_str()) != 0)
      return r;
    r.printed = ReadFile(log);
    const std::string code = ReadFile(status);
    r.status = code.empty() ? -1 : std::atoi(code.c_str());
    return r;
  }
  static std::vector<std::string> Names(const fs::path &folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder dir;
  const fs::path examples = dir.path / "examples", out = dir.path / "out";
};

std::vector<std::string> RunNames(const std::string &base) {
  std::vector<std::string> names;
  for (const char *ext : {".d01", ".dat", ".exp", ".mat", ".tdms"})
    names.push_back(base + ext);
  return names;
}

} // namespace

TEST_F(ExampleRun, AFieldSweepRunsAndItsFilesLoadBack) {
  const Result run = Run();
  const std::string &printed = run.printed;
  ASSERT_EQ(run.status, 0) << printed;
  EXPECT_NE(printed.find("Experiment is finished. Duration:"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("failed"), std::string::npos) << printed;
  // Sampled while the run goes on: some line of the first scan, and the last point at the end.
  EXPECT_NE(printed.find("progress: scan 1 of 2, point "), std::string::npos) << printed;
  EXPECT_NE(printed.find("progress: scan 2 of 2, point 16 of 16,"), std::string::npos) << printed;
  const fs::path base = out / "small-001";
  EXPECT_NE(printed.find("Saved: " + base.string() + ".exp, " + base.string() + ".d01, " + base.string() +
                         ".dat, " + base.string() + ".mat, " + base.string() + ".tdms\n"),
            std::string::npos)
      << printed;
  ASSERT_EQ(Names(out), RunNames("small-001")) << printed;

  // Header and data through our loader: 16 points, 2 scans, and the same ".d01" again. The
  // header carries the program's version as the main window saves it.
  SExperiment loaded;
  ASSERT_TRUE(loaded.Load(base.string() + ".exp", true));
  ASSERT_EQ(loaded.streams.size(), 1u);
  EXPECT_EQ(loaded.streams[0]->total, 16u);
  EXPECT_EQ(loaded.streams[0]->GetScans(), 2);
  const std::string header = ReadFile(base.string() + ".exp");
  EXPECT_NE(header.find("demon = 0.1.0\n"), std::string::npos) << header.substr(0, 400);
  const std::string d01 = ReadFile(base.string() + ".d01");
  std::ostringstream again;
  SSaveFormat format;
  ASSERT_TRUE(loaded.SaveFormatToStream(2, again, format));
  EXPECT_EQ(again.str(), d01);

  // numpy reads the ".d01", loadmat the ".mat"; both hold the run's values, which the ASCII
  // file has after its title line, beside the field of each point.
  const fs::path numpyOut = dir.path / "d01.txt", matOut = dir.path / "mat.txt";
  ASSERT_EQ(std::system((std::string(CORVANE_PYTHON) + " " + kSource + "/tests/interop/read_d01.py '" +
                         base.string() + ".d01' > '" + numpyOut.string() + "'")
                            .c_str()),
            0);
  ASSERT_EQ(std::system((std::string(CORVANE_PYTHON) + " " + kSource + "/tests/interop/read_mat.py '" +
                         base.string() + ".mat' > '" + matOut.string() + "'")
                            .c_str()),
            0);
  const std::vector<double> numpy = LineValues(ReadFile(numpyOut), "values", 1);
  const std::vector<double> mat = LineValues(ReadFile(matOut), "data 0", 5);
  const std::string dat = ReadFile(base.string() + ".dat");
  const std::string title = dat.substr(0, dat.find('\n'));
  EXPECT_TRUE(Numbers(title).empty()) << "a title line first: " << title;
  const std::vector<double> columns = Numbers(dat.substr(title.size()));
  ASSERT_EQ(numpy.size(), 16u);
  ASSERT_EQ(mat.size(), 16u) << ReadFile(matOut);
  ASSERT_EQ(columns.size(), 32u) << dat;
  bool varies = false;
  for (std::size_t i = 0; i < 16; ++i) {
    const double field = columns[2 * i], value = columns[2 * i + 1];
    EXPECT_NEAR(field, 3.352 + 0.001 * double(i), 1e-9) << "kG, as the title says: " << title;
    EXPECT_NEAR(numpy[i], value, 1e-6 * (1 + std::fabs(value))) << i;
    EXPECT_NEAR(mat[i], value, 1e-6 * (1 + std::fabs(value))) << i;
    varies = varies || value != columns[1];
  }
  EXPECT_TRUE(varies); // measured data, not an empty stream

  // A second run writes the next numbers and leaves the first one as it was.
  const std::string firstHeader = header, firstTdms = ReadFile(base.string() + ".tdms");
  const Result second = Run();
  ASSERT_EQ(second.status, 0) << second.printed;
  EXPECT_NE(second.printed.find("Saved: " + (out / "small-002").string() + ".exp, "), std::string::npos)
      << second.printed;
  std::vector<std::string> both = RunNames("small-001");
  for (const std::string &n : RunNames("small-002"))
    both.push_back(n);
  std::sort(both.begin(), both.end());
  EXPECT_EQ(Names(out), both);
  EXPECT_EQ(ReadFile(base.string() + ".exp"), firstHeader);
  EXPECT_EQ(ReadFile(base.string() + ".tdms"), firstTdms);
}

TEST_F(ExampleRun, BadArgumentsAFailedLoadAndABadOutputFolderStopBeforeMeasuring) {
  std::ofstream(dir.path / "plain") << "a file, not a folder";
  const fs::path underAFile = dir.path / "plain" / "out";
  const struct {
    const char *what;
    std::string args;
    const fs::path *output;
    int status;
    std::string message;
  } cases[] = {
      {"a time limit that is not a number", "abc", nullptr, 2,
       "The time limit 'abc' is not a positive number of seconds."},
      {"a negative time limit", "-5", nullptr, 2, "The time limit '-5' is not a positive number of seconds."},
      {"a time limit of nothing", "0", nullptr, 2, "The time limit '0' is not a positive number of seconds."},
      {"an extra argument", "120 more", nullptr, 2, "Unknown argument 'more'."},
      {"an output folder under a file", "120", &underAFile, 1, "can not be written"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Run(c.args, "", c.output);
    EXPECT_EQ(r.status, c.status) << r.printed;
    EXPECT_NE(r.printed.find(c.message), std::string::npos) << r.printed;
    EXPECT_EQ(r.printed.find("progress:"), std::string::npos) << r.printed;
  }
  // A load that fails stops the client with the load's error; the default experiment is not run.
  fs::remove(examples / "small.exp");
  const Result r = Run();
  EXPECT_EQ(r.status, 1) << r.printed;
  EXPECT_NE(r.printed.find("is not an experiment header."), std::string::npos) << r.printed;
  EXPECT_NE(r.printed.find("The experiment small.exp could not be loaded; nothing was run."), std::string::npos)
      << r.printed;
  EXPECT_EQ(r.printed.find("progress:"), std::string::npos) << r.printed;
  EXPECT_TRUE(Names(out).empty());
}

TEST_F(ExampleRun, ASaveCutByAFileSizeLimitIsReportedAndLeavesNoHalfFile) {
  const Result first = Run();
  ASSERT_EQ(first.status, 0) << first.printed;
  // A limit that holds the header (the save begins with it) and not the largest file: the
  // process is not ended by the signal, the files that fit are listed, the others named as not
  // saved.
  std::uintmax_t largest = 0;
  for (const std::string &n : RunNames("small-001"))
    largest = std::max(largest, fs::file_size(out / n));
  // The shell's "ulimit -f" counts blocks of 512 bytes.
  const std::uintmax_t blocks = (fs::file_size(out / "small-001.exp") + 511) / 512;
  ASSERT_LT(blocks * 512, largest) << "the run's files are too alike in size for this test";
  const Result cut = Run("120", "ulimit -f " + std::to_string(blocks) + ";");
  EXPECT_EQ(cut.status, 1) << cut.printed;
  EXPECT_NE(cut.printed.find("Not saved: "), std::string::npos) << cut.printed;
  const auto line = [&](const std::string &head) {
    const auto at = cut.printed.find(head);
    return at == std::string::npos ? std::string() : cut.printed.substr(at, cut.printed.find('\n', at) - at);
  };
  const std::string saved = line("Saved: "), notSaved = line("Not saved: ");
  std::vector<std::string> written;
  for (const std::string &n : RunNames("small-002")) {
    const std::string p = (out / n).string();
    if (fs::exists(p)) {
      written.push_back(n);
      EXPECT_NE(saved.find(p), std::string::npos) << p << "\n" << cut.printed;
      EXPECT_EQ(notSaved.find(p), std::string::npos) << p << "\n" << cut.printed;
    } else {
      EXPECT_NE(notSaved.find(p), std::string::npos) << p << "\n" << cut.printed;
      EXPECT_EQ(saved.find(p), std::string::npos) << p << "\n" << cut.printed;
    }
  }
  EXPECT_FALSE(written.empty()) << cut.printed;
  EXPECT_LT(written.size(), 5u) << cut.printed;
  // Nothing else: no temporary file, no half file.
  std::vector<std::string> expected = RunNames("small-001");
  for (const std::string &n : written)
    expected.push_back(n);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(out), expected) << cut.printed;
}

TEST_F(ExampleRun, AReadOnlyFolderWithAnEarlierRunStopsBeforeMeasuringAndKeepsIt) {
  const Result first = Run();
  ASSERT_EQ(first.status, 0) << first.printed;
  std::vector<std::string> before;
  for (const std::string &n : RunNames("small-001"))
    before.push_back(ReadFile(out / n));
  // The superuser writes anywhere: the client then runs as "nobody".
  std::string prefix;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "running as root without setpriv";
    }
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    for (const auto &e : fs::recursive_directory_iterator(examples))
      fs::permissions(e.path(), fs::perms::others_read, fs::perm_options::add);
    fs::permissions(examples, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  }
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const Result r = Run("120", prefix);
  fs::permissions(out, fs::perms::owner_all);
  EXPECT_EQ(r.status, 1) << r.printed;
  EXPECT_NE(r.printed.find("The output folder '" + out.string() + "' can not be written"), std::string::npos)
      << r.printed;
  EXPECT_EQ(r.printed.find("progress:"), std::string::npos) << r.printed;
  EXPECT_EQ(Names(out), RunNames("small-001"));
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(ReadFile(out / RunNames("small-001")[i]), before[i]) << RunNames("small-001")[i];
}

TEST_F(ExampleRun, ARunThatCannotStartSaysWhyAndLogsAnErrorOfEveryPointOnce) {
  std::string text = SmallFieldSweep();
  const std::string from = "B = 3352 G step 1 G";
  ASSERT_NE(text.find(from), std::string::npos);
  text.replace(text.find(from), from.size(), "B = 1e308 G step 1 G");
  std::ofstream(examples / "small.exp") << text;
  const Result r = Run();
  EXPECT_EQ(r.status, 1) << r.printed;
  EXPECT_NE(r.printed.find("Experiment is not ready Field sweep. Exp: 'B' validation failed."), std::string::npos)
      << r.printed;
  // The field of each of the 16 points is out of range: one line, and its count at the end.
  const std::string error = "E Field: 'Field' value (1e+308 G) is out of range (0 G-15 kG).";
  std::size_t lines = 0;
  for (std::size_t at = r.printed.find(error); at != std::string::npos; at = r.printed.find(error, at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << r.printed;
  EXPECT_NE(r.printed.find(error + "\n"), std::string::npos) << r.printed;
  EXPECT_NE(r.printed.find(error + " (15 more times)\n"), std::string::npos) << r.printed;
  EXPECT_TRUE(Names(out).empty());
}
