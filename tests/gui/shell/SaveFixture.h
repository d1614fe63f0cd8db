// Shared by the saving tests: the main window on the example field sweep, the save dialog
// answered through the dialog layer's hook, and the frames of given types the window sent.
#pragma once
#include "tests/gui/shell/MainWindowHarness.h"

#include "components/Plot1D.h"
#include "core/MessageIds.h"
#include "experiment/Experiment.h"
#include "gui/shell/SaveFileDialog.h"
#include "gui/views/frameview.h"
#include "storage/SaveFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace savetest {

// Loads the example into the engine and waits until the editor experiment shows it.
inline bool LoadFieldSweep(SMainWindowHarness &h) {
  if (!h.WaitConfiguration())
    return false;
  h.Window->SendItems(tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, "fieldsweep.exp")});
  return h.PumpUntil([&] { return std::string(h.Window->Experiments[0]->GetName()) == "Field sweep"; }, 10000);
}

// The example saved with its (empty) data as folder/sweep.exp and .d01; the header's path.
inline std::string SavedExample(const std::filesystem::path &folder) {
  std::filesystem::create_directories(folder);
  SExperiment example;
  EXPECT_TRUE(example.Load(CORVANE_SOURCE_DIR "/examples/fieldsweep.exp", false));
  SSaveFormat format;
  format.flags = 3;
  // A fixed day (Thu Dec 17 2026, noon UTC): the header's times are in the pictures taken of it.
  example.startTime = example.finishTime = 1797508800;
  EXPECT_TRUE(example.SaveAll2File((folder / "sweep").string(), format, false));
  return (folder / "sweep.exp").string();
}

// Answers every save dialog: the file, the filter, and what the test does in the pane.
struct DialogAnswer {
  std::string file;
  int filter = 1;
  std::function<void(SSaveFileDialog &)> edit;
  bool ok = true;
  int shown = 0;
  DialogAnswer() {
    TPaneFileDialog::SetHook([this](TPaneFileDialog &d) {
      ++shown;
      auto &save = dynamic_cast<SSaveFileDialog &>(d);
      if (edit)
        edit(save);
      d.FileName = file;
      d.FilterIndex = filter;
      return ok;
    });
  }
  ~DialogAnswer() { TPaneFileDialog::SetHook({}); }
};

inline std::vector<SDecodedFrame> OfTypes(const SMainWindowHarness &h, std::set<int32_t> types) {
  std::vector<SDecodedFrame> out;
  for (const SDecodedFrame &f : h.Decoded())
    if (types.count(f.Type))
      out.push_back(f);
  return out;
}

inline std::string ReadAll(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs Debian's python3 on a script; the exit status and what it printed.
inline int Python(const std::string &script, std::string *out = nullptr) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("corvane-save-" + std::to_string(::getpid()) + ".py");
  {
    std::ofstream s(file);
    s << script;
  }
  const std::string result = file.string() + ".out";
  const int rc = std::system(("/usr/bin/python3 " + file.string() + " > " + result + " 2>&1").c_str());
  if (out)
    *out = ReadAll(result);
  std::filesystem::remove(file);
  std::filesystem::remove(result);
  return rc;
}

// What a tick of a run shows of view port trace 0: its point count and the sum of its finite
// values.
struct STraceLook {
  uint64_t Count = 0;
  double Sum = 0;
  bool operator==(const STraceLook &) const = default;
};

inline STraceLook Look(const TFrameView &view) {
  STraceLook look;
  if (view.TraceCount() == 0 || !view.Trace(0).HasData)
    return look;
  const SPlotTrace &t = view.Trace(0);
  look.Count = t.count;
  for (uint64_t i = 0; i < t.count; ++i)
    if (t.y && std::isfinite(t.y[i]))
      look.Sum += t.y[i];
  return look;
}

} // namespace savetest
