// The main window's queue page on the simulated spectrometer: Add to Queue as the engine
// receives it, the list rebuilt from the engine's answer, the single-item edits, the job options
// sent for one job or the jobs below it, the pop-up menu, and the queue template dialog's folders
// by data path format, an uncreatable dated folder included.
#include "tests/gui/shell/MainWindowHarness.h"

#include "core/MessageIds.h"
#include "core/PathHelpers.h"
#include "experiment/Experiment.h"
#include "experiment/InfoField.h"
#include "gui/shell/OptionsForm.h"
#include "gui/shell/BatchOptionsForm.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/PaneFileDialog.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/components/SmallFixture.h"
#include "tests/gui/shell/TimeZone.h"
#include "tests/support/MatchesReference.h"

#include <QApplication>
#include <QListWidget>

#include <filesystem>
#include <fstream>

namespace {

// Exercises the queue page from the user's side and checks both directions of its traffic. Start
// builds a window with one data path format, then Fill puts jobs of the field sweep into the
// engine's queue through the window's own action and waits until the list shows them. The tests
// then click rows or execute actions and read the decoded frames at once, while anything that
// depends on the engine's answer is waited for with PumpUntil. ClearSent separates the steps, so
// frame counts refer to the latest step alone. The template dialog tests need no jobs and use
// Start with a file dialog hook instead.
class ExperimentQueueTest : public ::testing::Test {
protected:
  // Helpers with ASSERT in them only return to the caller on failure, so the tests wrap this call
  // and Fill in ASSERT_NO_FATAL_FAILURE; otherwise they would go on with a window that is not
  // configured. Option 7 holds the path format.
  void Start(int32_t pathFormat) {
    h = std::make_unique<SMainWindowHarness>([&](SOptionsStore &o) { o.SetIntValue(7, pathFormat); });
    w = h->Window.get();
    ASSERT_TRUE(h->WaitConfiguration()) << ::testing::PrintToString(h->LogLines());
    root = w->Options->GetDirectoryValue(4);
    // Drops the start-up traffic, so that a test's first frame count starts at zero.
    h->ClearSent();
  }
  // Runs the template dialog answering with that file.
  bool Choose(const std::string &file) {
    // The hook takes the place of the dialog: it names the file and returns true for a confirmed
    // choice. The file does not have to exist.
    TPaneFileDialog::SetHook([&](TPaneFileDialog &d) {
      d.FileName = file;
      return true;
    });
    const bool ok = w->ChooseQueueTemplate();
    // The hook is static and refers to this call's parameter, so it has to be gone before the
    // function returns.
    TPaneFileDialog::SetHook({});
    return ok;
  }
  // The field sweep in the editor and n jobs of it in the engine's queue, the queue page shown.
  void Fill(int n) {
    // The page must be shown before rows can be clicked, because ClickRow takes its position from
    // the list's layout.
    w->Show();
    w->pconExpTabs->SetActivePage(w->TabQueue);
    w->SendItems(tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, "fieldsweep.exp")});
    // Adding a job sends the experiment held in the editor, so the loaded one has to be ready
    // first.
    ASSERT_TRUE(h->PumpUntil([&] { return w->Experiments[0]->GetReady() == 1; }));
    for (int i = 0; i < n; ++i)
      w->ExpAddExpToBatchExecute(nullptr);
    // The count is compared for equality, so Fill expects an empty queue: with a job already
    // there, n more would never match n.
    ASSERT_TRUE(h->PumpUntil([&] { return w->ListBoxQueue->Items().Count() == n; }));
    QApplication::processEvents();
    h->ClearSent();
  }
  // A real click on a row of the queue list, left or right.
  void ClickRow(int row, Qt::MouseButton button = Qt::LeftButton) {
    // The row must exist. visualItemRect gives viewport coordinates, which is why the mouse events
    // go to the viewport and not to the list widget itself.
    QListWidget *list = w->ListBoxQueue->ListWidget();
    const QRect r = list->visualItemRect(list->item(row));
    Press(list->viewport(), r.center().x(), r.center().y(), button);
    Release(list->viewport(), r.center().x(), r.center().y(), button);
    QApplication::processEvents();
  }
  // The queue edits sent since the last ClearSent.
  std::vector<SDecodedFrame> QueueEdits() const {
    // Keeps the order of sending and skips other message types, so a test that must notice those
    // as well reads Decoded directly.
    std::vector<SDecodedFrame> out;
    for (const SDecodedFrame &f : h->Decoded())
      if (f.Type == tcpEditBatch)
        out.push_back(f);
    return out;
  }
  // Owns the window; w is only borrowed from it and is valid as long as this harness lives.
  std::unique_ptr<SMainWindowHarness> h;
  TFormCorvane *w = nullptr;
  // The data root as it was when Start ran. A test that changes option 4 afterwards has to read
  // the directory again.
  std::string root;
};

TEST_F(ExperimentQueueTest, TheListFollowsTheEnginesQueueAndTheQueueButtonWithIt) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  w->Options->SetIntValue(106, 0);
  w->SetAccessLevel(1);
  EXPECT_FALSE(w->ActionQueue->Enabled());
  ASSERT_NO_FATAL_FAILURE(Fill(2));
  const std::string name = w->Experiments[0]->GetName();
  // Row texts count from 1 while list and job indexes count from 0, so index 0 reads "1. ".
  EXPECT_EQ(w->ListBoxQueue->Items()[0], "1. " + name + " (1 time(s))");
  EXPECT_EQ(w->ListBoxQueue->Items()[1], "2. " + name + " (1 time(s))");
  EXPECT_TRUE(w->ActionQueue->Enabled());
  EXPECT_TRUE(w->ButtonBatch->Enabled());
  ClickRow(1);
  EXPECT_EQ(w->ListBoxQueue->ItemIndex(), 1);
  w->ExpRemoveFromBatch->Execute();
  ASSERT_TRUE(h->PumpUntil([&] { return w->ListBoxQueue->Items().Count() == 1; }));
  // The list rebuilt from the engine's answer has no selection; it does not move on to a
  // neighbouring row. Another single removal would need a new click.
  EXPECT_EQ(w->ListBoxQueue->ItemIndex(), -1);
  w->ExpRemoveAllFromBatch->Execute();
  ASSERT_TRUE(h->PumpUntil([&] { return w->ListBoxQueue->Items().Count() == 0; }));
  // The experiment is still loaded in the editor here, so it is the empty queue that turns the
  // action and the button off again.
  EXPECT_FALSE(w->ActionQueue->Enabled());
  EXPECT_FALSE(w->ButtonBatch->Enabled());
}

TEST_F(ExperimentQueueTest, SingleItemEditsAndWhatNeedsASelection) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  ASSERT_NO_FATAL_FAILURE(Fill(3));
  // Nothing selected: Remove sends -1, Empty its 0; the moves, Copy To Editor and the options
  // send nothing, the options say why.
  w->ListBoxQueue->SetItemIndex(-1);
  w->ExpRemoveFromBatch->Execute();
  w->ExpBatchUp->Execute();
  w->ExpBatchDn->Execute();
  w->ExpFromBatch->Execute();
  w->BatchOptions->Execute();
  // Five actions ran but one frame may appear. All types are read here, because Copy To Editor
  // would send a different type than the queue edits.
  std::vector<SDecodedFrame> sent = h->Decoded();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Type, tcpEditBatch);
  ASSERT_EQ(sent[0].Items.size(), 1u);
  EXPECT_EQ(sent[0].Items[0].Tag, 4);
  EXPECT_EQ(sent[0].Items[0].Int(), -1);
  EXPECT_TRUE(h->PumpUntil([&] { return h->LogHas("First select the job then press options."); }));

  // Row 1 clicked: up 5 = 1, down 6 = 1, then the job's experiment to the editor.
  h->ClearSent();
  ClickRow(1);
  ASSERT_EQ(w->ListBoxQueue->ItemIndex(), 1);
  ASSERT_TRUE(w->ExpBatchUp->Enabled());
  // Nothing is pumped between these three actions, so the test gives the list no chance to be
  // rebuilt in between, and both moves name row 1.
  w->ExpBatchUp->Execute();
  w->ExpBatchDn->Execute();
  w->ExpFromBatch->Execute();
  sent = h->Decoded();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].Items[0].Tag, 5);
  EXPECT_EQ(sent[0].Items[0].Int(), 1);
  EXPECT_EQ(sent[1].Items[0].Tag, 6);
  EXPECT_EQ(sent[1].Items[0].Int(), 1);
  // The third frame is the experiment itself, not a queue edit; its name is looked for in the raw
  // payload, wherever it stands there.
  EXPECT_EQ(sent[2].Type, tcpSendTPLEXPfile);
  EXPECT_NE(sent[2].Payload.find(w->Experiments[0]->GetName()), std::string::npos);

  // Empty: 1 = 0, and the engine's empty queue empties the list.
  h->ClearSent();
  w->ExpRemoveAllFromBatch->Execute();
  sent = h->Decoded();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Items[0].Tag, 1);
  EXPECT_EQ(sent[0].Items[0].Int(), 0);
  EXPECT_TRUE(h->PumpUntil([&] { return w->ListBoxQueue->Items().Count() == 0; }));
}

TEST_F(ExperimentQueueTest, PopUpMenuOfTheList) {
  ASSERT_NO_FATAL_FAILURE(Start(1));
  ASSERT_NO_FATAL_FAILURE(Fill(3));
  std::vector<std::string> shown;
  // Stands in for the user's choice while the right click is being handled. The captions are all
  // collected before the click, so the action cannot change what is compared.
  TPopupMenu::SetChooser([&](TPopupMenu &menu, int, int) {
    for (int i = 0; i < menu.Items()->Count(); ++i)
      shown.push_back(menu.Items()->Items(i)->ShownCaption());
    menu.Items()->Items(0)->Click(); // "Move Up"
  });
  // The left click selects the third job first; the menu's action then works on that selection and
  // sends index 2.
  ClickRow(2);
  ClickRow(2, Qt::RightButton);
  // The chooser is shared by all pop-up menus and refers to this test's local vector, so it is
  // removed as soon as the menu was used.
  TPopupMenu::SetChooser(nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"Move Up", "Move Down", "-", "Job Options", "-", "Remove from Queue",
                                             "Empty the Queue"}));
  const std::vector<SDecodedFrame> sent = QueueEdits();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Items[0].Tag, 5);
  EXPECT_EQ(sent[0].Items[0].Int(), 2);
}

TEST_F(ExperimentQueueTest, JobOptionsGoToTheSelectedJobOrEveryJobBelowAtEqualSteps) {
  // With a fixed zone the start time and the date text in the list come out the same on every
  // machine.
  shelltest::SZone zone("UTC0");
  ASSERT_NO_FATAL_FAILURE(Start(1));
  ASSERT_NO_FATAL_FAILURE(Fill(5));
  const int32_t t = shelltest::LocalTime(2030, 1, 5, 9, 30);
  bool apply = true;
  // Captures apply by reference: changing the variable later changes the next dialog's answer
  // without a new handler.
  h->ModalAnswer = [&](TForm &form) {
    auto *d = dynamic_cast<TFormBatchOptions *>(&form);
    if (!d)
      return mrCancel;
    // Runs before the values are set, so whatever it fills into the form cannot overwrite them.
    d->FormShow(d);
    d->Job.startRule = SJob::kStartAtTime;
    d->Job.startTime = t;
    d->Job.repeatCount = 2;
    d->EditFileName->SetText("night");
    // The step in seconds between the jobs: with t at 09:30, rows 2, 3 and 4 start at 09:30, 09:31
    // and 09:32.
    d->RepeatTime = 60;
    d->Apply = apply;
    return TModalResult(mrOk);
  };
  // Checks one options message: item 2 is the job's index and item 0 the nested job. An ASSERT in
  // here leaves only the lambda, so the test itself continues.
  auto expectJob = [&](const SDecodedFrame &f, int32_t index, int32_t start) {
    ASSERT_EQ(f.Type, tcpEditBatch);
    ASSERT_EQ(f.Items.size(), 2u);
    EXPECT_EQ(f.Items[0].Tag, 2);
    EXPECT_EQ(f.Items[0].Int(), index);
    EXPECT_EQ(f.Items[1].Tag, 0);
    auto job = DecodeItemList(f.Items[1].Bytes);
    // Also guards the four index accesses that follow.
    ASSERT_TRUE(job && job->size() == 4);
    const std::vector<int32_t> tags = {(*job)[0].Tag, (*job)[1].Tag, (*job)[2].Tag, (*job)[3].Tag};
    // Compared as a vector, so the order of the items counts too: repeat count 2, start rule 3,
    // start time, then the file name.
    EXPECT_EQ(tags, (std::vector<int32_t>{3, 2, 4, 1}));
    EXPECT_EQ((*job)[0].Int(), 2);
    EXPECT_EQ((*job)[1].Int(), 3);
    EXPECT_EQ((*job)[2].Int(), start);
    EXPECT_EQ((*job)[3].Bytes, "night");
  };
  ClickRow(2);
  ASSERT_EQ(w->ListBoxQueue->ItemIndex(), 2);
  w->BatchOptions->Execute();
  std::vector<SDecodedFrame> sent = QueueEdits();
  ASSERT_EQ(sent.size(), 3u);
  // Five jobs with row 2 selected leave three to change, so i = 2 gives index 4 and start t + 120.
  for (int i = 0; i < 3; ++i)
    expectJob(sent[std::size_t(i)], 2 + i, t + 60 * i);
  // The engine's answer: jobs 0 and 1 untouched, 2 to 4 at their times.
  ASSERT_TRUE(h->PumpUntil([&] { return w->Queue.GetJob(4)->startTime == t + 120; }));
  // The wait above is for the last of the three edits; job 1 lies above the selected row and keeps
  // its rule 0.
  EXPECT_EQ(w->Queue.GetJob(1)->startRule, 0);
  const std::string name = w->Experiments[0]->GetName();
  // Index 3 is the second changed job, hence t + 60 or 09:31. The line break before the bracket
  // belongs to the date text, which ends in one as ctime's does.
  EXPECT_EQ(w->ListBoxQueue->Items()[3], "4. " + name + " (2 time(s) wait for Sat Jan  5 09:31:00 2030\n)");

  // Without "Apply settings": one message although jobs follow; a double click opens it.
  apply = false;
  h->ClearSent();
  ClickRow(1);
  QListWidget *list = w->ListBoxQueue->ListWidget();
  const QRect r = list->visualItemRect(list->item(1));
  Mouse(list->viewport(), QEvent::MouseButtonDblClick, Qt::LeftButton, r.center().x(), r.center().y(), Qt::LeftButton);
  QApplication::processEvents();
  sent = QueueEdits();
  ASSERT_EQ(sent.size(), 1u);
  // The start is t itself: the step of 60 has no effect on a single job.
  expectJob(sent[0], 1, t);

  // While the queue cannot run, OK sends nothing.
  h->ClearSent();
  // The dialog handler still answers OK, so the empty result shows that the disabled action is
  // what holds the message back.
  w->ActionQueue->SetEnabled(false);
  w->BatchOptions->Execute();
  EXPECT_TRUE(QueueEdits().empty());
  // The harness is a fixture member and outlives this test's locals, which the handler refers to.
  h->ModalAnswer = {};
}

TEST_F(ExperimentQueueTest, TheQueuePageAsDrawn) {
  shelltest::SZone zone("UTC0");
  ASSERT_NO_FATAL_FAILURE(Start(1));
  ASSERT_NO_FATAL_FAILURE(Fill(3));
  h->ModalAnswer = [&](TForm &form) {
    auto *d = dynamic_cast<TFormBatchOptions *>(&form);
    if (!d)
      return mrCancel;
    d->Job.startRule = SJob::kStartAfterFinish;
    d->Job.startTime = 90;
    return TModalResult(mrOk);
  };
  ClickRow(1);
  w->BatchOptions->Execute();
  h->ModalAnswer = {};
  // The picture must show the changed row, so it waits for the engine's answer with rule 2, the
  // value of kStartAfterFinish.
  ASSERT_TRUE(h->PumpUntil([&] { return w->Queue.GetJob(1)->startRule == 2; }));
  // Fixed texts keep today's date and the temporary folder out of the compared image.
  w->eQueueDir->SetText("/data/24/240105");
  w->eQueueSubFolder->SetText("runA");
  w->eQueueTemplate->SetText("scan");
  // The rebuilt list has lost its selection, so the row is clicked again to appear selected in the
  // image.
  ClickRow(1);
  EXPECT_TRUE(MatchesReference(w->TabQueue->Widget()->grab().toImage(), "queue-page", "tests/gui/shell/data"));
}

// Fill is not used here: the sample information has to be in place before the jobs are added, and
// Fill would clear the very frames this test reads.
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
    // Item 3 adds a job and holds nothing but the experiment as item 0: no index, count or start
    // rule.
    EXPECT_EQ(f.Items[0].Tag, 3);
    auto job = DecodeItemList(f.Items[0].Bytes);
    ASSERT_TRUE(job && job->size() == 1);
    EXPECT_EQ((*job)[0].Tag, 0);
    EXPECT_NE((*job)[0].Bytes.find("DPPH in a tube"), std::string::npos);
  }
  // The engine's answer fills the window's copy: two jobs of the same experiment, each run once
  // and at once.
  ASSERT_TRUE(h->PumpUntil([&] { return w->Queue.GetCount() == 2; }));
  // Count 1 and rule 0 were not in the message, so these are the values a job has when none are
  // given.
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(w->Queue.GetJob(i)->repeatCount, 1);
    EXPECT_EQ(w->Queue.GetJob(i)->startRule, 0);
    EXPECT_STREQ(w->Queue.GetJob(i)->GetExperimentName(), w->Experiments[0]->GetName());
  }
}

TEST_F(ExperimentQueueTest, TemplateDialogSetsTheDatedFolderAndTheSubFolderBelowIt) {
  ASSERT_NO_FATAL_FAILURE(Start(4));
  // Path format 4 uses date code 3, so this is the folder the window has to arrive at by itself.
  const std::string dated = JoinPath(root, MakeDatePath(3));
  w->eQueueSubFolder->SetText("before");
  // The chosen path is split in three: the dated folder, "runA" below it, and the file name.
  ASSERT_TRUE(Choose(JoinPath3(dated, "runA", "scan.exp")));
  EXPECT_EQ(w->eQueueDir->Text(), dated);
  EXPECT_EQ(w->eQueueSubFolder->Text(), "runA");
  EXPECT_EQ(w->eQueueTemplate->Text(), "scan.exp");
  // The test did not create this folder; choosing a template did.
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
  // Format 0 has no dated part, so the chosen file's folder becomes the queue folder as a whole.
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
  // Format 5 goes with date code 1. The root is read again because the option changed after Start.
  const std::string dated = JoinPath(w->Options->GetDirectoryValue(4), MakeDatePath(1));
  // The folder is shown although it could not be made, whereas the sub-folder is emptied.
  EXPECT_EQ(w->eQueueDir->Text(), dated);
  EXPECT_EQ(w->eQueueSubFolder->Text(), "");
  EXPECT_TRUE(h->PumpUntil([&] { return h->LogHas(dated); }));
  EXPECT_TRUE(h->Decoded().empty());
}

TEST_F(ExperimentQueueTest, CancelledTemplateDialogChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(Start(4));
  w->eQueueDir->SetText("d");
  w->eQueueTemplate->SetText("t");
  // Choose cannot be used here, as its hook confirms every dialog; returning false means
  // cancelled.
  TPaneFileDialog::SetHook([](TPaneFileDialog &) { return false; });
  EXPECT_FALSE(w->ChooseQueueTemplate());
  TPaneFileDialog::SetHook({});
  EXPECT_EQ(w->eQueueDir->Text(), "d");
  EXPECT_EQ(w->eQueueTemplate->Text(), "t");
}

} // namespace
