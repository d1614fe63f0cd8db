// The README's main job on a small field sweep: the example client runs the experiment on the
// simulated spectrometer through the engine's messages and saves it; the saved header and
// ".d01" load back through our loader and render the same data, numpy reads the ".d01", SciPy's
// loadmat the ".mat", and both hold what the run wrote into its ASCII file.
#include "experiment/Experiment.h"
#include "storage/SaveFormat.h"
#include "streams/DataStream.h"

#include <gtest/gtest.h>

#include <cmath>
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

std::vector<double> Numbers(const std::string &text) {
  std::istringstream in(text);
  std::vector<double> v;
  for (double x; in >> x;)
    v.push_back(x);
  return v;
}

// The values after the first word of the first line that starts with `prefix`.
std::vector<double> LineValues(const std::string &text, const std::string &prefix, int skipWords) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) != 0)
      continue;
    std::istringstream words(line);
    std::string w;
    for (int i = 0; i < skipWords; ++i)
      words >> w;
    std::vector<double> v;
    for (double x; words >> x;)
      v.push_back(x);
    return v;
  }
  return {};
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
    if (!path.empty())
      fs::remove_all(path, ec);
  }
  fs::path path;
};

} // namespace

TEST(RunExampleThreaded, AFieldSweepRunsAndItsFilesLoadBack) {
  TempFolder dir;
  ASSERT_FALSE(dir.path.empty());
  const fs::path examples = dir.path / "examples", out = dir.path / "out";
  fs::create_directories(examples);
  fs::create_directories(out);
  fs::copy_file(kSource + "/examples/xband.cfg", examples / "xband.cfg");
  fs::copy_file(kSource + "/examples/xband.cfp", examples / "xband.cfp");
  {
    std::ofstream f(examples / "small.exp");
    f << SmallFieldSweep();
  }
  const fs::path log = dir.path / "log.txt";
  const std::string cmd = std::string(CORVANE_RUN_EXAMPLE) + " '" + examples.string() +
                          "' xband.cfg small.exp '" + out.string() + "' 120 > '" + log.string() +
                          "' 2>&1";
  const int rc = std::system(cmd.c_str());
  const std::string printed = ReadFile(log);
  ASSERT_EQ(rc, 0) << printed;
  EXPECT_NE(printed.find("Experiment is finished. Duration:"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("failed"), std::string::npos) << printed;
  for (const char *ext : {".exp", ".d01", ".dat", ".mat", ".tdms"})
    EXPECT_TRUE(fs::exists(out / (std::string("small") + ext))) << ext << "\n" << printed;

  // Header and data through our loader: 16 points, 2 scans, and the same ".d01" again.
  SExperiment loaded;
  ASSERT_TRUE(loaded.Load((out / "small.exp").string(), true));
  ASSERT_EQ(loaded.streams.size(), 1u);
  EXPECT_EQ(loaded.streams[0]->total, 16u);
  EXPECT_EQ(loaded.streams[0]->GetScans(), 2);
  const std::string d01 = ReadFile(out / "small.d01");
  std::ostringstream again;
  SSaveFormat format;
  ASSERT_TRUE(loaded.SaveFormatToStream(2, again, format));
  EXPECT_EQ(again.str(), d01);

  // numpy reads the ".d01", loadmat the ".mat"; both hold the run's values.
  const fs::path numpyOut = dir.path / "d01.txt", matOut = dir.path / "mat.txt";
  ASSERT_EQ(std::system((std::string(CORVANE_PYTHON) + " " + kSource + "/tests/interop/read_d01.py '" +
                         (out / "small.d01").string() + "' > '" + numpyOut.string() + "'")
                            .c_str()),
            0);
  ASSERT_EQ(std::system((std::string(CORVANE_PYTHON) + " " + kSource + "/tests/interop/read_mat.py '" +
                         (out / "small.mat").string() + "' > '" + matOut.string() + "'")
                            .c_str()),
            0);
  const std::vector<double> numpy = LineValues(ReadFile(numpyOut), "values", 1);
  const std::vector<double> mat = LineValues(ReadFile(matOut), "data 0", 5);
  const std::vector<double> ascii = Numbers(ReadFile(out / "small.dat"));
  ASSERT_EQ(numpy.size(), 16u);
  ASSERT_EQ(mat.size(), 16u) << ReadFile(matOut);
  ASSERT_EQ(ascii.size(), 16u);
  bool varies = false;
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_NEAR(numpy[i], ascii[i], 1e-6 * (1 + std::fabs(ascii[i]))) << i;
    EXPECT_NEAR(mat[i], ascii[i], 1e-6 * (1 + std::fabs(ascii[i]))) << i;
    varies = varies || ascii[i] != ascii[0];
  }
  EXPECT_TRUE(varies); // measured data, not an empty stream
}
