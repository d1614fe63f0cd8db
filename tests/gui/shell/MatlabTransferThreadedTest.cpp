// Transfer to MATLAB from the main window against GNU Octave: the engine's experiment comes
// through temporary files of the private folder (none left afterwards) into the variable of
// option 129, the chosen script runs, and the initialisation text runs once per child.
#include "tests/gui/shell/SaveFixture.h"

#include "gui/shell/OptionsForm.h"
#include "gui/shell/StorageStreamDialog.h"
#include "platform/win/Windows.h"
#include "storage/Matlab.h"

#include <cstdlib>

using namespace savetest;
namespace fs = std::filesystem;

namespace {
bool HaveOctave() { return std::system("command -v octave-cli > /dev/null 2>&1") == 0; }

int TransferFiles(const std::string &folder) {
  int n = 0;
  for (const auto &f : fs::directory_iterator(folder))
    n += f.path().filename().string().rfind("CVCLtmp", 0) == 0;
  return n;
}
} // namespace

TEST(MatlabTransferThreaded, TheEnginesExperimentReachesTheVariableAndTheScriptRuns) {
  if (!HaveOctave())
    GTEST_SKIP() << "octave-cli is not installed";
  SMainWindowHarness h([](SOptionsStore &o) {
    o.SetStringValue(129, "X");
    o.SetStringValue(127, "if exist('inits', 'var') inits = inits + 1; else inits = 1; end");
    o.SetStringValue(131, "");
    o.SetStringValue(132, "s = numel(X);");
  });
  TFormCorvane &w = *h.Window;
  ASSERT_TRUE(LoadFieldSweep(h));
  const int before = TransferFiles(w.TempFolder);
  int chosen = 0;
  h.ModalAnswer = [&](TForm &form) {
    auto &d = dynamic_cast<TfMATLABscript &>(form);
    EXPECT_EQ(d.Buttons[0]->Caption(), "Not used");
    d.ButtonClick(d.Buttons[0]);
    ++chosen;
    return form.ModalResult();
  };
  for (int round = 0; round < 2; ++round) {
    h.ClearSent();
    w.FileSaveMATLAB->Execute();
    const auto sent = OfTypes(h, {tcpDataTransfer});
    ASSERT_EQ(sent.size(), 2u);
    const std::string data = sent[1].Find(0)->Bytes;
    EXPECT_EQ(fs::path(data).parent_path(), fs::path(w.TempFolder));
    ASSERT_TRUE(h.PumpUntil([&] { return h.LogHas("File '" + data + "'is saved."); }, 20000));
    EXPECT_FALSE(fs::exists(data));
    EXPECT_EQ(TransferFiles(w.TempFolder), before) << "no temporary file is left";
  }
  EXPECT_EQ(chosen, 2);
  ASSERT_NE(w.Matlab, nullptr);
  const int job = w.Matlab->FetchVariable("r = [s, inits];", "r");
  ASSERT_TRUE(w.Matlab->WaitForJob(job, 60000));
  SMatlabMatrix r;
  w.Matlab->GetResult(job, r);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_GT(r[0][0], 100) << "the experiment's image is in X";
  EXPECT_EQ(r[1][0], 1) << "the initialisation ran once for the child";
}
