// Saving across the link: in the client role the engine renders the files and the window
// writes them (the same bytes as the engine's own save; MAT read by SciPy); in the server role
// a folder under the data root is saved by the engine and any other through the file service.
#include "tests/gui/shell/HeadlessEngine.h"
#include "tests/gui/shell/SaveFixture.h"

#include "gui/shell/GUIClient.h"
#include "gui/shell/OptionsForm.h"

using namespace savetest;
namespace fs = std::filesystem;

namespace {

// The example folder copied, so that the engine's data root is a folder of the test's own.
fs::path CopyExamples(const fs::path &to) {
  fs::create_directories(to);
  for (const char *f : {"xband.cfg", "xband.cfp", "fieldsweep.exp"})
    fs::copy_file(fs::path(CORVANE_SOURCE_DIR "/examples") / f, to / f, fs::copy_options::overwrite_existing);
  return to;
}

// The example in the engine over TCP: configuration, then the experiment.
bool LoadOverLink(SMainWindowHarness &h) {
  TFormCorvane &w = *h.Window;
  w.SendItems(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(0)), SSerialBlock(1, "xband.cfg")});
  if (!h.PumpUntil([&] { return !w.SpecImage.ConfigName.empty(); }, 10000))
    return false;
  w.SendItems(tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, "fieldsweep.exp")});
  return h.PumpUntil([&] { return std::string(w.Experiments[0]->GetName()) == "Field sweep"; }, 10000);
}

std::vector<std::string> TransferTargets(const SMainWindowHarness &h) {
  std::vector<std::string> out;
  for (const SDecodedFrame &f : OfTypes(h, {tcpDataTransfer}))
    out.push_back(f.Find(0) ? f.Find(0)->Bytes : "?");
  return out;
}

} // namespace

TEST(ClientRoleSaveThreaded, FilesArriveWithTheEnginesBytes) {
  const fs::path top = fs::temp_directory_path() / ("corvane-clientsave-" + std::to_string(::getpid()));
  fs::remove_all(top);
  const fs::path root = CopyExamples(top / "engine");
  fs::create_directories(root / "local");
  SHeadlessEngine engine(root.string());
  ASSERT_GT(engine.Port, 0);
  SMainWindowHarness h([&](SOptionsStore &o) {
    o.SetIntValue(115, 2);
    o.SetStringValue(117, "127.0.0.1");
    o.SetIntValue(116, engine.Port);
  });
  TFormCorvane &w = *h.Window;
  ASSERT_EQ(w.NetworkRole, nrClient);
  ASSERT_TRUE(LoadOverLink(h));
  const fs::path out = top / "mine";
  fs::create_directories(out);
  DialogAnswer answer;

  struct Case {
    int filter;
    std::vector<std::string> extensions;
  };
  for (const Case &c : {Case{1, {"exp", "d01"}}, Case{5, {"tdms"}}, Case{2, {"exp", "dat"}}}) {
    const std::string base = "run" + std::to_string(c.filter);
    answer.file = (out / (base + ".txt")).string();
    answer.filter = c.filter;
    h.ClearSent();
    EXPECT_TRUE(w.SaveExperimentDialog(w.Experiments[0].get())) << c.filter;
    std::vector<std::string> want;
    for (const std::string &e : c.extensions)
      want.push_back((out / (base + "." + e)).string());
    EXPECT_EQ(TransferTargets(h), want);
    const std::string last = want.back();
    ASSERT_TRUE(h.PumpUntil([&] { return h.LogHas("File '" + last + "'is saved."); }, 20000)) << last;
    // The engine's own save of the same experiment, under its data root (its local save writes
    // no TDMS: that file is checked by its lead-in).
    const int32_t mask = c.filter == 1 ? 3 : c.filter == 5 ? 8 : 17;
    if (mask != 8)
      w.SendItems(tcpLocalDataSave, {SSerialBlock(0, mask), SSerialBlock(1, "local/" + base)});
    for (const std::string &e : c.extensions) {
      const std::string mine = ReadAll(out / (base + "." + e));
      if (e == "tdms") {
        EXPECT_EQ(mine.substr(0, 4), "TDSm");
        continue;
      }
      const fs::path theirs = root / "local" / (base + "." + e);
      ASSERT_TRUE(h.PumpUntil([&] { return fs::exists(theirs) && fs::file_size(theirs) > 0; }, 20000)) << theirs;
      h.PumpUntil([] { return false; }, 300); // the engine renames into place when done
      if (e != "exp") // the header names its own file
        EXPECT_EQ(mine, ReadAll(theirs)) << e;
      else
        EXPECT_GT(mine.size(), 100u);
    }
  }

  // MAT comes across too, and SciPy reads it.
  answer.file = (out / "run3.mat").string();
  answer.filter = 3;
  EXPECT_TRUE(w.SaveExperimentDialog(w.Experiments[0].get()));
  ASSERT_TRUE(h.PumpUntil([&] { return h.LogHas("File '" + answer.file + "'is saved."); }, 20000));
  std::string printed;
  EXPECT_EQ(Python("import scipy.io\n"
                   "m = scipy.io.loadmat(r'" + answer.file + "')\n"
                   "print(sorted(k for k in m if not k.startswith('__')))\n",
                   &printed),
            0)
      << printed;

  // A file that can not be made: the service's line, the dialog's message, no request.
  answer.file = (out / "missing" / "x.txt").string();
  answer.filter = 1;
  h.Boxes.clear();
  h.ClearSent();
  EXPECT_FALSE(w.SaveExperimentDialog(w.Experiments[0].get()));
  EXPECT_EQ(h.Boxes, std::vector<std::string>{"One or multiple files were not saved. See the Log for details."});
  EXPECT_TRUE(TransferTargets(h).empty());
  EXPECT_TRUE(h.PumpUntil([&] { return h.LogHas("Can't open '" + (out / "missing" / "x.exp").string() + "'."); }));
  h.Window.reset();
  fs::remove_all(top);
}

TEST(ServerRoleSaveThreaded, UnderTheDataRootTheEngineSavesElsewhereTheWindow) {
  SMainWindowHarness h([](SOptionsStore &o) {
    o.SetIntValue(115, 1);
    o.SetStringValue(117, "127.0.0.1");
    o.SetIntValue(116, 0);
  });
  TFormCorvane &w = *h.Window;
  ASSERT_EQ(w.NetworkRole, nrServer);
  ASSERT_TRUE(LoadOverLink(h));
  const fs::path root = w.Options->GetStringValue(4);
  fs::create_directories(root / "sub");
  const fs::path outside = h.Folder / "outside";
  fs::create_directories(outside);
  DialogAnswer answer;
  answer.filter = 1;

  answer.file = (root / "sub" / "a.exp").string();
  h.ClearSent();
  EXPECT_FALSE(w.SaveExperimentDialog(w.Experiments[0].get()));
  const auto local = OfTypes(h, {tcpLocalDataSave});
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0].Find(1)->Bytes, "sub/a.exp");
  EXPECT_TRUE(TransferTargets(h).empty());
  ASSERT_TRUE(h.PumpUntil([&] { return fs::exists(root / "sub" / "a.d01"); }, 20000));

  answer.file = (outside / "b.exp").string();
  h.ClearSent();
  EXPECT_TRUE(w.SaveExperimentDialog(w.Experiments[0].get()));
  EXPECT_TRUE(OfTypes(h, {tcpLocalDataSave}).empty());
  EXPECT_EQ(TransferTargets(h).size(), 2u);
  ASSERT_TRUE(h.PumpUntil([&] { return h.LogHas("File '" + (outside / "b.d01").string() + "'is saved."); }, 20000));
  h.PumpUntil([] { return false; }, 300);
  EXPECT_EQ(ReadAll(outside / "b.d01"), ReadAll(root / "sub" / "a.d01"));
}
