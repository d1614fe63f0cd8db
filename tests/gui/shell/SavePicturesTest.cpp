// Pictures of the saving windows against their references, with the information fields of a
// small configuration: the save dialog and its pane, the information dialog, the data
// information pages with the data view of the "Plot" page, the open dialog's preview.
#include "gui/shell/SavePictures.h"

#include "gui/shell/DataInfoFrame.h"
#include "tests/gui/shell/SaveFixture.h"
#include "tests/support/MatchesReference.h"

#include <map>

using namespace savetest;
namespace fs = std::filesystem;

namespace {
constexpr const char *kPictures = "tests/gui/shell/data";

SInfoFieldOption Field(const std::string &name, int32_t kind, std::vector<std::string> choices = {}) {
  SInfoFieldOption o(name);
  o.kind = kind;
  o.choices = std::move(choices);
  o.maximum = kind == ifNumber ? 1000 : 255;
  return o;
}
} // namespace

TEST(SavePictures, TheSavingWindowsAsDrawn) {
  SMainWindowHarness h;
  ASSERT_TRUE(LoadFieldSweep(h));
  TFormCorvane &w = *h.Window;
  w.SpecImage.SampleInfoOptions.push_back(Field("Operator", ifText | ifRequired));
  w.SpecImage.SampleInfoOptions.push_back(Field("Sample", ifChoice, {"Cu", "Fe"}));
  w.SpecImage.SampleInfoOptions.push_back(Field("Temperature", ifNumber));
  w.SpecImage.ExperimentInfoOptions.push_back(Field("Notes", ifMemo));
  // A saved copy of the example, with its data, for the data-information pages.
  const fs::path folder = fs::temp_directory_path() / "corvane-save-pictures";
  fs::remove_all(folder);
  const std::string saved = SavedExample(folder);
  fs::create_directories(folder / "empty");
  std::map<std::string, QImage> pictures;
  TakeSavePictures(w, saved, (folder / "empty").string(),
                   [&](const std::string &name, const QImage &p) { pictures[name] = p; });
  for (const char *name : {"save-dialog", "info-dialog", "data-info-summary", "data-info-text", "data-info-plot",
                           "open-preview"}) {
    ASSERT_TRUE(pictures.count(name)) << name;
    EXPECT_TRUE(MatchesReference(pictures[name], name, kPictures));
  }
  fs::remove_all(folder);
}

TEST(SavePictures, ThePlotPageShowsTheFilesDataInADataView) {
  const fs::path folder = fs::temp_directory_path() / ("corvane-plotpage-" + std::to_string(::getpid()));
  const std::string saved = SavedExample(folder);
  TFrameDataInfo frame(nullptr, SDataInfoPlotOptions{});
  auto *view = dynamic_cast<TFrameView *>(frame.View()->Control());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->RequestBase(), -1) << "asks the engine for nothing";
  frame.SetFile(saved);
  frame.PageControl->SetActivePage(frame.TabSheetPlot);
  frame.PageControlChange(nullptr);
  ASSERT_NE(frame.Experiment(), nullptr);
  EXPECT_GE(view->FindTrace(&frame.Experiment()->GetStreams()), 0);
  // Another file clears the view before its own data comes.
  frame.SetFile(CORVANE_SOURCE_DIR "/examples/fieldsweep.exp"); // no data file: nothing to show
  EXPECT_EQ(frame.Experiment(), nullptr);
  EXPECT_LT(view->FindTrace(nullptr), 0);
  fs::remove_all(folder);
}
