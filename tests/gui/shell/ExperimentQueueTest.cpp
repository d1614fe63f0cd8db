// The main window's queue senders on the simulated spectrometer: Add to Queue as the engine
// receives it, and the queue template dialog's folders by data path format, an uncreatable
// dated folder included.
#include "tests/gui/shell/MainWindowHarness.h"

#include "core/MessageIds.h"
#include "core/PathHelpers.h"
#include "experiment/Experiment.h"
#include "experiment/InfoField.h"
#include "gui/shell/OptionsForm.h"
#include "platform/vcl/PaneFileDialog.h"

#include <QApplication>

#include <filesystem>
#include <fstream>

namespace {

class ExperimentQueueTest : public ::testing::Test {
protected:
  void Start(int32_t pathFormat) {
    h = std::make_unique<SMainWindowHarness>([&](SOptionsStore &o) { o.SetIntValue(7, pathFormat); });
    w = h->Window.get();
    ASSERT_TRUE(h->WaitConfiguration()) << ::testing::PrintToString(h->LogLines());
    root = w->Options->GetDirectoryValue(4);
    h->ClearSent();
  }
  // Runs the template dialog answering with that file.
  bool Choose(const std::string &file) {
    TPaneFileDialog::SetHook([&](TPaneFileDialog &d) {
      d.FileName = file;
      return true;
    });
    const bool ok = w->ChooseQueueTemplate();
    TPaneFileDialog::SetHook({});
    return ok;
  }
  std::unique_ptr<SMainWindowHarness> h;
  TFormCorvane *w = nullptr;
  std::string root;
};

TEST_F(ExperimentQueueTest, AddToQueueCarriesTheEditorExperimentAndTheSampleInformation) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  w->SendItems(tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, "fieldsweep.exp")});
  ASSERT_TRUE(h->PumpUntil([&] { return w->Experiments[0]->GetReady() == 1; }));
  SInfoField field("sample_info", ifText);
  field.text = "DPPH in a tube";
  w->DaemonImage.sampleInfo.push_back(field);
  h->ClearSent();
  w->ExpAddExpToBatchExecute(nullptr);
  w->ExpAddExpToBatchExecute(nullptr);
  const std::vector<SDecodedFrame> sent = h->Decoded();
  ASSERT_EQ(sent.size(), 2u);
  for (const SDecodedFrame &f : sent) {
    EXPECT_EQ(f.Type, tcpEditBatch);
    ASSERT_EQ(f.Items.size(), 1u);
    EXPECT_EQ(f.Items[0].Tag, 3);
    auto job = DecodeItemList(f.Items[0].Bytes);
    ASSERT_TRUE(job && job->size() == 1);
    EXPECT_EQ((*job)[0].Tag, 0);
    EXPECT_NE((*job)[0].Bytes.find("DPPH in a tube"), std::string::npos);
  }
  // The engine's answer fills the window's copy: two jobs of the same experiment, each run once
  // and at once.
  ASSERT_TRUE(h->PumpUntil([&] { return w->Queue.GetCount() == 2; }));
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(w->Queue.GetJob(i)->repeatCount, 1);
    EXPECT_EQ(w->Queue.GetJob(i)->startRule, 0);
    EXPECT_STREQ(w->Queue.GetJob(i)->GetExperimentName(), w->Experiments[0]->GetName());
  }
}

TEST_F(ExperimentQueueTest, TemplateDialogSetsTheDatedFolderAndTheSubFolderBelowIt) {
  ASSERT_NO_FATAL_FAILURE(Start(4));
  const std::string dated = JoinPath(root, MakeDatePath(3));
  w->eQueueSubFolder->SetText("before");
  ASSERT_TRUE(Choose(JoinPath3(dated, "runA", "scan.exp")));
  EXPECT_EQ(w->eQueueDir->Text(), dated);
  EXPECT_EQ(w->eQueueSubFolder->Text(), "runA");
  EXPECT_EQ(w->eQueueTemplate->Text(), "scan.exp");
  EXPECT_TRUE(std::filesystem::is_directory(dated));
  EXPECT_EQ(w->Options->GetStringValue(9), JoinPath(dated, "runA"));

  // A file outside the dated folder: the same folder, the sub-folder left as it was.
  ASSERT_TRUE(Choose((h->Folder / "other" / "b.exp").string()));
  EXPECT_EQ(w->eQueueDir->Text(), dated);
  EXPECT_EQ(w->eQueueSubFolder->Text(), "runA");
  EXPECT_EQ(w->eQueueTemplate->Text(), "b.exp");
}

TEST_F(ExperimentQueueTest, UserPathTakesTheChosenFolder) {
  ASSERT_NO_FATAL_FAILURE(Start(0));
  const std::string folder = (h->Folder / "mine").string();
  ASSERT_TRUE(Choose(folder + "/c.exp"));
  EXPECT_EQ(w->eQueueDir->Text(), folder);
  EXPECT_EQ(w->eQueueTemplate->Text(), "c.exp");
  EXPECT_EQ(w->Options->GetStringValue(9), folder);
}

TEST_F(ExperimentQueueTest, UncreatableDatedFolderIsNamedInTheLog) {
  ASSERT_NO_FATAL_FAILURE(Start(5));
  // The data root is a file: no folder can be made below it.
  w->Options->SetStringValue(4, (h->Folder / "not-a-folder").string());
  std::ofstream((h->Folder / "not-a-folder").string()) << "x";
  w->eQueueSubFolder->SetText("kept?");
  ASSERT_TRUE(Choose((h->Folder / "d.exp").string()));
  const std::string dated = JoinPath(w->Options->GetDirectoryValue(4), MakeDatePath(1));
  EXPECT_EQ(w->eQueueDir->Text(), dated);
  EXPECT_EQ(w->eQueueSubFolder->Text(), "");
  EXPECT_TRUE(h->PumpUntil([&] { return h->LogHas(dated); }));
  EXPECT_TRUE(h->Decoded().empty());
}

TEST_F(ExperimentQueueTest, CancelledTemplateDialogChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(Start(4));
  w->eQueueDir->SetText("d");
  w->eQueueTemplate->SetText("t");
  TPaneFileDialog::SetHook([](TPaneFileDialog &) { return false; });
  EXPECT_FALSE(w->ChooseQueueTemplate());
  TPaneFileDialog::SetHook({});
  EXPECT_EQ(w->eQueueDir->Text(), "d");
  EXPECT_EQ(w->eQueueTemplate->Text(), "t");
}

} // namespace
