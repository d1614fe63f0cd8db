// The README's main job in the window, as a new user does it: the window opens on the options
// scripts/run-example writes (the program's --example-options), Load to Editor takes the field
// sweep, a real click on Run runs it on the simulated spectrometer while view port 0 draws it,
// and "Save Experiment As..." saves it as header and ".d01" with ASCII, then TDMS, then MAT.
// Our loader, numpy, SciPy's loadmat and the TDMS reader written from the published format read
// the files, and every format holds the measured values view port 0 showed. The same job runs
// again in the server role: the window reaches its engine over TCP on 127.0.0.1 and saves
// outside the engine's data root, so the files come across the link.
#include "tests/gui/shell/SaveFixture.h"

#include "gui/shell/OpenFileDialog.h"
#include "options/ExampleOptions.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/CheckBox.h"
#include "streams/DataStream.h"
#include "tests/gui/shell/ShellInput.h"
#include "tests/support/TextNumbers.h"

#include <QApplication>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace savetest;

// What one of the interop readers prints for a file.
std::string Interop(const std::string &script, const fs::path &file) {
  std::string printed;
  EXPECT_EQ(Python("import runpy, sys\nsys.argv = ['" + script + "', r'" + file.string() +
                       "']\nrunpy.run_path(r'" CORVANE_SOURCE_DIR "/tests/interop/" + script +
                       "', run_name='__main__')\n",
                   &printed),
            0)
      << printed;
  return printed;
}

// The data folder of the run; the options name it before the window exists.
fs::path DataFolder(const char *role) {
  return fs::temp_directory_path() / ("corvane-mainjob-" + std::string(role) + "-" + std::to_string(::getpid()));
}

// The job in the window with the engine in this process (role 0) or reached over TCP (role 1);
// the files are saved as base with their extensions; shown is what view port 0 drew last.
void RunTheMainJob(SMainWindowHarness &h, const fs::path &data, const fs::path &base, int32_t role,
                   std::vector<double> &shown) {
  TFormCorvane &w = *h.Window;
  ASSERT_TRUE(h.WaitConfiguration()) << ::testing::PrintToString(h.LogLines());
  ASSERT_EQ(w.NetworkRole, role);
  w.Show();
  QApplication::processEvents();
  EXPECT_EQ(w.eQueueDir->Text(), data.string());

  // Load to Editor: the field sweep of examples/.
  SOpenFileDialog::SetHook([](SOpenFileDialog &d) {
    d.FileName = CORVANE_SOURCE_DIR "/examples/fieldsweep.exp";
    return true;
  });
  w.FileOpenExpOnly->Execute();
  SOpenFileDialog::SetHook({});
  ASSERT_TRUE(h.PumpUntil([&] { return std::string(w.Experiments[0]->GetName()) == "Field sweep" &&
                                       w.Experiments[0]->GetReady() == 1 && w.ButtonRun->Enabled(); },
                          20000));

  // Run, as a user presses it; view port 0 draws the points as they come, and the run ends.
  ASSERT_FALSE(w.ViewPorts.empty());
  auto *view = dynamic_cast<TFrameView *>(w.ViewPorts[0].get());
  ASSERT_NE(view, nullptr);
  shelltest::Click(w.ButtonRun);
  ASSERT_TRUE(h.PumpUntil([&] { return w.DaemonImage.GetState() == 6; }, 20000))
      << ::testing::PrintToString(h.LogLines());
  EXPECT_EQ(w.ButtonRun->Caption(), "Stop");
  int changes = 0;
  STraceLook last;
  ASSERT_TRUE(h.PumpUntil(
      [&] {
        const STraceLook now = Look(*view);
        changes += !(now == last);
        last = now;
        return w.DaemonImage.GetState() == 4;
      },
      120000))
      << ::testing::PrintToString(h.LogLines());
  EXPECT_GE(changes, 3) << "view port 0's trace changed on successive ticks";
  EXPECT_EQ(w.ButtonRun->Caption(), "Run");
  // The engine's end-of-run line reaches the log (the general information "Experiment execution
  // is finished." the window takes without a line of its own).
  EXPECT_TRUE(h.PumpUntil([&] { return h.LogHas("Experiment is finished. Duration:"); }, 20000))
      << ::testing::PrintToString(h.LogLines());
  h.PumpUntil([] { return false; }, 1000); // the updates sent after the end arrive on the next ticks
  ASSERT_TRUE(view->TraceCount() > 0 && view->Trace(0).HasData);
  const SPlotTrace &trace = view->Trace(0);
  ASSERT_NE(trace.y, nullptr);
  shown.assign(trace.y, trace.y + trace.count);

  // "Save Experiment As...": header and data with ASCII, then TDMS, then MAT.
  const struct {
    int filter;
    bool ascii;
    std::vector<const char *> made;
  } saves[] = {{1, true, {".exp", ".d01", ".dat"}}, {5, false, {".tdms"}}, {3, false, {".mat"}}};
  for (const auto &s : saves) {
    DialogAnswer answer;
    answer.file = (base.string() + ".exp");
    answer.filter = s.filter;
    const bool ascii = s.ascii;
    answer.edit = [ascii](SSaveFileDialog &d) { d.SaveASCIIBox->SetChecked(ascii); };
    h.BoxAnswer = mrYes; // the header exists after the first save: replace it
    h.ClearSent();
    w.FileSaveAs->Execute();
    EXPECT_EQ(answer.shown, 1);
    // Outside the engine's data root the engine does not write: the files come across the link.
    if (role == nrServer) {
      EXPECT_TRUE(OfTypes(h, {tcpLocalDataSave}).empty());
      EXPECT_FALSE(OfTypes(h, {tcpDataTransfer}).empty());
    }
    for (const char *ext : s.made) {
      const std::string file = base.string() + ext;
      EXPECT_TRUE(h.PumpUntil([&] { return fs::exists(file) && fs::file_size(file) > 0; }, 20000))
          << ext << " " << ::testing::PrintToString(h.LogLines());
      if (role == nrServer) {
        EXPECT_TRUE(h.PumpUntil([&] { return h.LogHas("File '" + file + "'is saved."); }, 20000)) << file;
      }
    }
  }
}

// The saved files through our loader, numpy, loadmat and the TDMS reader: one measured sweep,
// the one view port 0 showed at the end of the run.
void CheckTheSavedFiles(const fs::path &base, const std::vector<double> &shown) {
  // Our loader: 256 points of two scans.
  SExperiment loaded;
  ASSERT_TRUE(loaded.Load(base.string() + ".exp", true));
  ASSERT_EQ(loaded.streams.size(), 1u);
  EXPECT_EQ(loaded.streams[0]->total, 256u);
  EXPECT_EQ(loaded.streams[0]->GetScans(), 2);
  const double scans = loaded.streams[0]->GetScans();

  // numpy reads the ".d01", loadmat the ".mat", the TDMS reader the ".tdms"; each holds the
  // values the ASCII file has beside the field of each point.
  const std::vector<double> numpy = LineValues(Interop("read_d01.py", base.string() + ".d01"), "values", 1);
  const std::vector<double> mat = LineValues(Interop("read_mat.py", base.string() + ".mat"), "data 0", 5);
  const std::string tdms = Interop("read_tdms.py", base.string() + ".tdms");
  const std::string dat = ReadAll(base.string() + ".dat");
  const std::string title = dat.substr(0, dat.find('\n'));
  const std::vector<double> columns = Numbers(dat.substr(title.size()));
  ASSERT_EQ(numpy.size(), 256u);
  ASSERT_EQ(mat.size(), 256u);
  ASSERT_EQ(columns.size(), 512u) << title;
  ASSERT_EQ(shown.size(), 256u);
  bool varies = false;
  for (std::size_t i = 0; i < 256; ++i) {
    const double value = columns[2 * i + 1];
    EXPECT_NEAR(columns[2 * i], 3.352 + 0.001 * double(i), 1e-9) << i;
    EXPECT_NEAR(numpy[i], value, 1e-6 * (1 + std::fabs(value))) << i;
    EXPECT_NEAR(mat[i], value, 1e-6 * (1 + std::fabs(value))) << i;
    // The view port shows the scans' average; the files hold their sum and the scan count.
    EXPECT_NEAR(shown[i] * scans, value, 1e-6 * (1 + std::fabs(value))) << i;
    varies = varies || value != columns[1];
  }
  EXPECT_TRUE(varies) << "measured data, not an empty stream";
  std::vector<double> fromTdms;
  std::istringstream lines(tdms);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("data ", 0) == 0) {
      std::istringstream words(line);
      std::string word, path, type;
      std::size_t count = 0;
      words >> word >> path >> type >> count;
      if (count == 256)
        for (double x; words >> x;)
          fromTdms.push_back(x);
    }
  ASSERT_GE(fromTdms.size(), 256u) << tdms.substr(0, 2000);
  bool tdmsHoldsTheValues = false;
  for (std::size_t start = 0; start + 256 <= fromTdms.size() && !tdmsHoldsTheValues; start += 256) {
    bool same = true;
    for (std::size_t i = 0; i < 256 && same; ++i)
      same = std::fabs(fromTdms[start + i] - columns[2 * i + 1]) <= 1e-5 * (1 + std::fabs(columns[2 * i + 1]));
    tdmsHoldsTheValues = same;
  }
  EXPECT_TRUE(tdmsHoldsTheValues) << tdms.substr(0, 2000);
}

} // namespace

TEST(MainJobInWindow, ARunStartedFromTheWindowSavesEveryFormatWithTheSameValues) {
  const fs::path data = DataFolder("local");
  fs::remove_all(data);
  fs::create_directories(data);
  std::vector<double> shown;
  {
    SMainWindowHarness h([&](SOptionsStore &o) {
      SetExampleOptions(o, CORVANE_SOURCE_DIR "/examples", data.string(), data.string());
    });
    RunTheMainJob(h, data, data / "sweep", nrNoNetwork, shown);
  }
  CheckTheSavedFiles(data / "sweep", shown);
  fs::remove_all(data);
}

TEST(MainJobInWindowThreaded, InTheServerRoleTheWindowRunsItOverTcpAndSavesByTransfer) {
  const fs::path data = DataFolder("server");
  const fs::path mine = DataFolder("server-saved");
  for (const fs::path &folder : {data, mine}) {
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  std::vector<double> shown;
  {
    SMainWindowHarness h([&](SOptionsStore &o) {
      SetExampleOptions(o, CORVANE_SOURCE_DIR "/examples", data.string(), data.string());
      o.SetIntValue(115, nrServer);
      o.SetStringValue(117, "127.0.0.1");
      o.SetIntValue(116, 0); // the engine takes a free port and the window connects to it
    });
    RunTheMainJob(h, data, mine / "sweep", nrServer, shown);
    EXPECT_FALSE(fs::exists(data / "sweep.exp")) << "the engine wrote the files itself";
  }
  CheckTheSavedFiles(mine / "sweep", shown);
  fs::remove_all(data);
  fs::remove_all(mine);
}
