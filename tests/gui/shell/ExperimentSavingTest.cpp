// Saving with the engine in this process: the editor's save dialog and what it sends, the
// format masks of the filters, the overwrite question, the folder bookkeeping, buffered data
// sets written by the window, and the unsaved-data question.
#include "tests/gui/shell/SaveFixture.h"

#include "core/PathHelpers.h"
#include "gui/shell/DataInfoFrame.h"
#include "gui/shell/DataListBox.h"
#include "gui/shell/OptionsForm.h"


using namespace savetest;
namespace fs = std::filesystem;

// Covers two ways of saving: the editor's experiment, where the window sends edits and save
// requests to the engine, and a buffered data set, which the window writes itself. A DialogAnswer
// stands in for the save dialog; its file, filter, callback and result are changed between calls,
// and it counts how often it was shown. Message boxes are answered through BoxAnswer and collected
// in Boxes, so both have to be set or cleared before each step that depends on them. What is sent
// can be read at once, but files and names that come back from the engine need PumpUntil.
TEST(ExperimentSaving, EditorSaveAsksTheEngineToWriteTheFiles) {
  SMainWindowHarness h;
  ASSERT_TRUE(LoadFieldSweep(h));
  const fs::path out = h.Folder / "saved";
  fs::create_directories(out);
  DialogAnswer answer;
  answer.file = (out / "run7.txt").string();
  // Runs on the open dialog: it first checks what is offered, then makes the user's changes.
  answer.edit = [](SSaveFileDialog &d) {
    EXPECT_EQ(d.Title, "Save experiment");
    EXPECT_EQ(d.ExperimentName, "Field sweep");
    EXPECT_TRUE(d.SaveMode);
    d.NameEdit->SetText("Run seven");
    d.CopySampleBox->SetChecked(true);
  };
  h.ClearSent();
  EXPECT_FALSE(h.Window->SaveExperimentDialog(h.Window->Experiments[0].get())) << "the engine saves on its own";
  const auto sent = OfTypes(h, {tcpEditTPLEXPfile, tcpEditDemon, tcpLocalDataSave});
  ASSERT_EQ(sent.size(), 6u);
  // The extension typed by the user is replaced: "run7.txt" becomes the header "run7.exp".
  const std::string header = (out / "run7.exp").string();
  // The order matters: the new name and header path go out before the save request, which comes
  // last, so the engine knows both when it writes.
  EXPECT_EQ(sent[0].Find(0)->Bytes, "Run seven");
  EXPECT_EQ(sent[1].Find(4)->Bytes, header);
  EXPECT_EQ(sent[2].Type, tcpEditDemon);
  EXPECT_NE(sent[2].Find(34), nullptr);
  EXPECT_NE(sent[3].Find(5), nullptr);
  EXPECT_NE(sent[4].Find(6), nullptr);
  EXPECT_EQ(sent[5].Type, tcpLocalDataSave);
  // Mask 3 makes the engine write the header and the .d01 file that are waited for below.
  EXPECT_EQ(sent[5].Find(0)->Int(), 3);
  EXPECT_EQ(sent[5].Find(1)->Bytes, header);
  EXPECT_TRUE(h.PumpUntil([&] { return fs::exists(header) && fs::exists(out / "run7.d01"); }));
  EXPECT_TRUE(h.PumpUntil([&] { return std::string(h.Window->Experiments[0]->GetName()) == "Run seven"; }));
  EXPECT_EQ(h.Window->Options->GetIntValue(101), 1);

  // The header exists now: No at the question sends nothing.
  answer.edit = {};
  // The first callback had to be removed for this second save: it expects the name "Field sweep",
  // but the experiment is "Run seven" by now.
  h.ClearSent();
  h.BoxAnswer = mrNo;
  h.Boxes.clear();
  EXPECT_FALSE(h.Window->SaveExperimentDialog(h.Window->Experiments[0].get()));
  EXPECT_EQ(h.Boxes, std::vector<std::string>{"Do you want to overwrite file ?"});
  // The question comes before any edit is sent, so No does not leave the engine with a new name or
  // path.
  EXPECT_TRUE(OfTypes(h, {tcpEditTPLEXPfile, tcpEditDemon, tcpLocalDataSave}).empty());
}

TEST(ExperimentSaving, FiltersGiveTheirMasksAndTheAsciiBoxAddsSixteen) {
  SMainWindowHarness h;
  ASSERT_TRUE(h.WaitConfiguration());
  DialogAnswer answer;
  struct Case {
    int filter;
    bool ascii;
    int32_t mask;
  };
  // The ASCII box adds 16 to the filter's own mask: filter 1 goes from 3 to 19, filter 4 from 1 to
  // 17. Filter 2 has the 16 without the box.
  for (const Case &c : {Case{1, false, 3}, Case{2, false, 17}, Case{3, false, 32}, Case{4, false, 1},
                        Case{5, false, 8}, Case{6, false, 8}, Case{0, false, 8}, Case{1, true, 19},
                        Case{4, true, 17}}) {
    // Each case has its own file name, such as "mask1" and "mask1a", so no earlier file can bring
    // up the overwrite question.
    answer.file = (h.Folder / ("mask" + std::to_string(c.filter) + (c.ascii ? "a" : ""))).string();
    answer.filter = c.filter;
    // The flag is copied into the callback, which stays in answer after this round. It is set for
    // false as well, so no earlier state of the box is carried along.
    answer.edit = [ascii = c.ascii](SSaveFileDialog &d) { d.SaveASCIIBox->SetChecked(ascii); };
    h.ClearSent();
    h.Window->SaveExperimentDialog(h.Window->Experiments[0].get());
    // The engine saves all but TDMS itself; TDMS comes through the file-save service.
    const auto local = OfTypes(h, {tcpLocalDataSave});
    const auto transfers = OfTypes(h, {tcpDataTransfer});
    // Collects the bits from both routes, so the comparison holds whichever of them carried a
    // format.
    int32_t got = 0;
    if (!local.empty()) {
      got |= local[0].Find(0)->Int();
      EXPECT_EQ(local[0].Find(1)->Bytes, answer.file + ".exp");
    }
    for (const SDecodedFrame &t : transfers) {
      got |= t.Find(3)->Int();
      EXPECT_EQ(t.Find(0)->Bytes, answer.file + ".tdms");
    }
    EXPECT_EQ(got, c.mask) << c.filter << " ascii " << c.ascii;
    // Two messages are allowed only when 8 is combined with other bits, as in 11. A plain 8, or a
    // mask without it such as 19, needs one route.
    EXPECT_LE(local.size() + transfers.size(), (c.mask & 8) && c.mask != 8 ? 2u : 1u);
  }
  // The TDMS file the service rendered is written by this window.
  EXPECT_TRUE(h.PumpUntil([&] { return fs::exists(h.Folder / "mask5.tdms") && fs::file_size(h.Folder / "mask5.tdms") > 0; }));
  // Cancel sends nothing and changes no option.
  answer.ok = false;
  // A marker value: an accepted save writes this option, as the first test shows with 1, so
  // finding 2 again proves that Cancel left it alone.
  h.Window->Options->SetIntValue(101, 2);
  h.ClearSent();
  EXPECT_FALSE(h.Window->SaveExperimentDialog(h.Window->Experiments[0].get()));
  EXPECT_TRUE(OfTypes(h, {tcpEditTPLEXPfile, tcpLocalDataSave}).empty());
  EXPECT_EQ(h.Window->Options->GetIntValue(101), 2);
}

TEST(ExperimentSaving, FolderBookkeepingMatchesWholeComponentsOfTheDatedTree) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  const std::string root = "/data";
  w.Options->SetStringValue(4, root);
  // The expected sub-folder uses "=" for unchanged because an empty text is a real result: the
  // folder of format 5 is the dated folder itself and clears the field.
  struct Case {
    int format;
    std::string folder;
    std::string sub; // expected sub-folder ("=" unchanged)
    bool noted;      // option 9 set
  };
  // The dated part of each format, from today's date.
  auto dated = [](int format) {
    // Maps a path format to the code MakeDatePath takes, for example 4 to 3 and 5 to 1. Entry 0
    // only fills the place of the user path format, which has no dated part.
    const int codes[] = {0, 5, 6, 2, 3, 1};
    return MakeDatePath(codes[format]);
  };
  // The last three must not match: a folder elsewhere, one that contains the root but not at its
  // start, and one whose last component merely begins like the dated one. A search for the text or
  // a plain prefix test would accept some of them.
  const std::vector<Case> cases = {
      {4, root + "/" + dated(4) + "/runA", "runA", true},
      {1, root + "/" + dated(1) + "/x/y", "x/y", true},
      {5, root + "/" + dated(5), "", true},
      {4, "/other", "=", false},
      {4, "/backup" + root + "/" + dated(4) + "/x", "=", false},
      {4, root + "/" + dated(4) + "x/runA", "=", false}, // a longer last component is another folder
  };
  for (const Case &c : cases) {
    w.Options->SetIntValue(7, c.format);
    // Both fields are reset in each round, so a value left by the previous case cannot pass for a
    // result.
    w.Options->SetStringValue(9, "unchanged");
    w.eQueueSubFolder->SetText("keep");
    w.NoteSaveFolder(c.folder);
    EXPECT_EQ(w.eQueueSubFolder->Text(), c.sub == "=" ? "keep" : c.sub) << c.folder;
    EXPECT_EQ(w.Options->GetStringValue(9) != "unchanged", c.noted) << c.folder;
  }
  // The user path format replaces the queue folder and keeps the sub-folder.
  w.Options->SetIntValue(7, 0);
  w.eQueueDir->SetText("/old");
  w.eQueueSubFolder->SetText("keep");
  w.NoteSaveFolder("/somewhere/else");
  // The folder is stored with a closing slash, although it was passed without one.
  EXPECT_EQ(w.eQueueDir->Text(), "/somewhere/else/");
  EXPECT_EQ(w.Options->GetStringValue(9), "/somewhere/else/");
  EXPECT_EQ(w.eQueueSubFolder->Text(), "keep");
  // The folder the dialogs offer.
  w.eQueueDir->SetText("/data/q");
  EXPECT_EQ(w.DataFolderForSave(), "/data/q");
  // Format 0 ignored the sub-folder "keep" above; with a dated format it is appended to the queue
  // folder. An empty sub-folder adds no separator.
  w.Options->SetIntValue(7, 3);
  EXPECT_EQ(w.DataFolderForSave(), "/data/q/keep");
  w.eQueueSubFolder->SetText("");
  EXPECT_EQ(w.DataFolderForSave(), "/data/q");
}

TEST(ExperimentSaving, UnsavedDataQuestion) {
  SMainWindowHarness h;
  ASSERT_TRUE(h.WaitConfiguration());
  TFormCorvane &w = *h.Window;
  SExperiment &e = *w.Experiments[0];
  DialogAnswer answer;
  answer.ok = false;
  // State 1 makes the window ask. The state stays 1 as long as the question ends without saving or
  // giving up the data.
  e.dataState = 1;
  h.BoxAnswer = mrCancel;
  // False tells the caller not to go on, so Cancel, and Yes followed by a cancelled dialog, both
  // stop the action that would lose the data.
  EXPECT_FALSE(w.ConfirmUnsavedData(&e));
  ASSERT_EQ(h.Boxes.size(), 1u);
  EXPECT_EQ(h.Boxes[0], "Experiment 'Experiment' contains unsaved data.\nDo you want to save them ?");
  EXPECT_EQ(e.dataState, 1);
  h.BoxAnswer = mrYes; // the save dialog is cancelled
  EXPECT_FALSE(w.ConfirmUnsavedData(&e));
  EXPECT_EQ(answer.shown, 1);
  answer.ok = true; // saved by the local engine: still not through the file service
  answer.file = (h.Folder / "unsaved").string();
  EXPECT_FALSE(w.ConfirmUnsavedData(&e));
  h.BoxAnswer = mrNo;
  EXPECT_TRUE(w.ConfirmUnsavedData(&e));
  // No gives the data up and records that as state 2, which is why the next call returns true
  // without a box.
  EXPECT_EQ(e.dataState, 2);
  h.Boxes.clear();
  EXPECT_TRUE(w.ConfirmUnsavedData(&e));
  EXPECT_TRUE(h.Boxes.empty()) << "nothing to ask about";
  // Without an experiment there is nothing to lose, so the caller may go on.
  EXPECT_TRUE(w.ConfirmUnsavedData(nullptr));

  // Closing while idle with unsaved data: Cancel keeps the window.
  e.dataState = 1;
  h.BoxAnswer = mrCancel;
  w.Close();
  // Client shows whether Close went through: it is still set after Cancel and null after No.
  EXPECT_NE(w.Client, nullptr);
  h.BoxAnswer = mrNo;
  w.Close();
  EXPECT_EQ(w.Client, nullptr);
}

TEST(ExperimentSaving, BufferedDataSetIsWrittenByTheWindow) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  SExperiment set;
  ASSERT_TRUE(set.Load(CORVANE_SOURCE_DIR "/examples/fieldsweep.exp", false));
  // Differs from the name in the loaded file, so finding it in the dialog and in the written
  // header shows that the set in memory was used.
  set.name = "Buffered";
  const fs::path dir = h.Folder / "D";
  fs::create_directories(dir);
  DialogAnswer answer;
  answer.file = (dir / "B.exp").string();
  answer.filter = 1;
  answer.edit = [](SSaveFileDialog &d) {
    EXPECT_EQ(d.ExperimentName, "Buffered");
    d.SaveASCIIBox->SetChecked(true);
  };
  h.ClearSent();
  w.SaveDataSetDialog(&set);
  // Filter 1 together with the ASCII box gives three files: header, data and text table.
  for (const char *ext : {"exp", "d01", "dat"})
    EXPECT_TRUE(fs::exists(dir / (std::string("B.") + ext))) << ext;
  EXPECT_FALSE(fs::exists(dir / "B.tdms"));
  // Here the data set lives in the window, so unlike the editor's save no request may go out.
  EXPECT_TRUE(OfTypes(h, {tcpEditTPLEXPfile, tcpLocalDataSave, tcpDataTransfer}).empty()) << "nothing to the engine";
  // Our loader, configparser and numpy read what was written.
  SExperiment back;
  EXPECT_TRUE(back.Load((dir / "B.exp").string(), true));
  std::string printed;
  // Readers independent of this program check the format. The parser is set to accept repeated
  // keys and keys without a value; numpy skips the heading line and keeps two dimensions even for
  // a single row. The script's output is shown if it fails.
  EXPECT_EQ(Python("import configparser, numpy\n"
                   "c = configparser.RawConfigParser(strict=False, interpolation=None, allow_no_value=True)\n"
                   "c.read(r'" + (dir / "B.exp").string() + "')\n"
                   "print(c['general']['name'])\n"
                   "d = numpy.loadtxt(r'" + (dir / "B.dat").string() + "', skiprows=1, ndmin=2)\n"
                   "print(d.shape[0])\n",
                   &printed),
            0)
      << printed;
  EXPECT_EQ(printed, "Buffered\n256\n"); // one ASCII row per field point

  // TDMS only; then the overwrite question (No writes nothing).
  answer.filter = 4;
  // The filter numbers differ from the editor's dialog: 4 writes TDMS here, while there it gives
  // mask 1.
  answer.edit = [](SSaveFileDialog &d) { d.SaveASCIIBox->SetChecked(false); };
  w.SaveDataSetDialog(&set);
  ASSERT_TRUE(fs::exists(dir / "B.tdms"));
  // A TDMS file starts with this segment tag.
  EXPECT_EQ(ReadAll(dir / "B.tdms").substr(0, 4), "TDSm");
  // The header from the first save is still there and brings up the question; its time stamp shows
  // afterwards whether it was written again.
  const auto before = fs::last_write_time(dir / "B.exp");
  h.Boxes.clear();
  h.BoxAnswer = mrNo;
  answer.filter = 1;
  w.SaveDataSetDialog(&set);
  EXPECT_EQ(h.Boxes, std::vector<std::string>{"Do you want to overwrite file ?"});
  EXPECT_EQ(fs::last_write_time(dir / "B.exp"), before);

  // A file that can not be made (its folder is missing): an error line and the message.
  answer.file = (h.Folder / "missing" / "x.exp").string();
  h.Boxes.clear();
  h.BoxAnswer = mrOk;
  w.SaveDataSetDialog(&set);
  // One general message is shown for the whole save; the log line has the details.
  EXPECT_EQ(h.Boxes, std::vector<std::string>{"One or multiple files were not saved. See the Log for details."});
  EXPECT_TRUE(h.PumpUntil([&] { return h.LogHas("is not saved as"); }));
}

namespace {

TEST(ExperimentSaving, AFinishedTransferLogsItsFileAndCopiesAPlainSaveIntoTheBufferBelowTheLimit) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  const std::string header = SavedExample(h.Folder / "saved");
  const std::string d01 = (h.Folder / "saved" / "sweep.d01").string();
  // Whole kB with the remainder dropped. Used as the limit below, it shows that a file exactly at
  // the limit is still copied.
  const int32_t kB = int32_t(fs::file_size(d01) / 1024);
  // A data file of 3 kB beside a copy of the header, to be above a limit of 2 kB.
  const std::string big = (h.Folder / "saved" / "big.d01").string();
  // With a header beside it, the big file lacks nothing but the size, so the limit alone decides.
  // Its content is filler and is not meant to be loaded.
  fs::copy_file(header, h.Folder / "saved" / "big.exp");
  std::ofstream(big) << std::string(3 * 1024, 'x');
  SFileSaveTicket ticket;
  ticket.mode = 0;
  // Each case gives the copy switch, the limit and whether a data set is added. A limit of 0 means
  // no limit: the second case is copied with it, while 3 kB against 2 is not.
  struct {
    int format;
    const std::string &file;
    bool copy;
    int32_t limitKB;
    bool buffered;
  } cases[] = {
      {2, d01, false, 0, false}, {2, d01, true, 0, true}, {2, d01, true, kB, true},
      {2, big, true, 2, false},  {1, d01, true, 0, false}, // the header of a save: only its line
  };
  for (const auto &c : cases) {
    w.Options->SetBoolValue(97, c.copy);
    w.Options->SetDoubleValue(98, c.limitKB);
    ticket.format = c.format;
    ticket.fileName = c.file;
    // Taken anew in each round, because the buffer grows with every case that copies.
    const std::size_t before = w.Experiments.size();
    // Called directly with a ticket, so no transfer has to run; the files on disk are those
    // prepared above.
    w.FinishFileTransfer(ticket);
    EXPECT_EQ(w.Experiments.size(), before + (c.buffered ? 1 : 0)) << c.format << " " << c.copy << " " << c.limitKB;
    EXPECT_TRUE(fs::exists(c.file)) << "a plain save keeps its files";
  }
  EXPECT_TRUE(h.PumpUntil([&] { return h.LogHas("File '" + d01 + "'is saved."); }));
}

} // namespace

namespace {

TEST(ExperimentSaving, TheBuffersActionsTakeTheSelectedDataSetOnly) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  w.AddFileToBuffer(SavedExample(h.Folder / "saved"), "Kept");
  std::vector<std::string> shown;
  // Records which data set the information window shows, then closes it; any other form is
  // cancelled too.
  h.ModalAnswer = [&](TForm &f) {
    if (auto *info = dynamic_cast<TFormDataInfo *>(&f))
      shown.push_back(std::string("info ") + info->Frame->Experiment()->GetName());
    return mrCancel;
  };
  DialogAnswer answer;
  answer.ok = false;
  // Nothing selected: nothing opens.
  w.DataView->SetSelectedPosition(-1);
  // With no selection the actions must do nothing, not fall back to the first data set, although
  // one is in the buffer.
  w.DataInfoAction->Execute();
  w.FileDataSave->Execute();
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(answer.shown, 0);
  w.DataView->SetSelectedPosition(0);
  ASSERT_NE(w.SelectedDataSet(), nullptr);
  w.DataInfoAction->Execute();
  EXPECT_EQ(shown, std::vector<std::string>{"info Kept"});
  // The callback runs even though the dialog is then cancelled, so the offered name is recorded
  // without writing a file.
  answer.edit = [&](SSaveFileDialog &d) { shown.push_back("save " + d.ExperimentName); };
  w.FileDataSave->Execute();
  EXPECT_EQ(answer.shown, 1);
  EXPECT_EQ(shown.back(), "save Kept");
  // The handler refers to the local vector, which is destroyed before the harness because it was
  // declared after it.
  h.ModalAnswer = {};
}

} // namespace
