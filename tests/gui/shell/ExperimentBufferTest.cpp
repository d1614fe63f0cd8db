// The main window's experiment buffer and file actions against the in-process engine: unique
// names, loading to the buffer and the editor, deleting and renaming data sets, the last view
// port (a stand-in), configuration loading and saving through the remote browser, and the
// small senders.
#include "tests/gui/shell/MainWindowHarness.h"

#include "core/MessageIds.h"
#include "experiment/Experiment.h"
#include "gui/shell/CustomDialogForm.h"
#include "gui/shell/DataListBox.h"
#include "gui/shell/FTPBrowser.h"
#include "gui/shell/OpenFileDialog.h"
#include "gui/shell/ViewPort.h"
#include "core/FloatRect.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The macro has to expand to a string literal, since it is joined to the path by adjacent-literal
// concatenation. The tests below also rely on the data set in this file being named "Field sweep".
const std::string kExample = CORVANE_SOURCE_DIR "/examples/fieldsweep.exp";

// A view port that notes what it was asked to show.
class SStandInViewPort : public SViewPort {
public:
  bool ProcessDataBlock(const SDataTransferRequest &, const std::string &, std::size_t) override { return false; }
  int32_t RequestBase() const override { return 0; }
  bool Visible() const override { return true; }
  void SetVisible(bool) override {}
  // Keeps the raw pointer without owning the experiment. The tests compare it by address, so the
  // experiment's content does not matter here.
  void SetTraceSource(SExperiment *e, int32_t slot, bool editor) override {
    Shown = e;
    Slot = slot;
    Editor = editor;
    ++Calls;
  }
  // A null argument gives false even while Shown is itself null, so an empty port never claims to
  // show something.
  bool ShowsExperiment(const SExperiment *e) const override { return e && e == Shown; }
  // Removed counts only removals of the experiment on show; for another one nothing changes.
  // Clearing Shown keeps the port from holding a pointer to a deleted experiment.
  void RemoveExperiment(const SExperiment *e) override {
    if (e == Shown)
      Shown = nullptr, ++Removed;
  }
  void SetBufferSelection(int32_t) override {}
  void SetViewMode(int32_t, SExperiment *) override {}
  void SetScaleMode(int32_t) override {}
  SFloatRect GetScreenBoundBox() const override { return {}; }
  void SetScreenBoundBox(const SFloatRect &) override {}
  void SyncWithExperiment(SExperiment &) override {}
  void UpdateView() override { ++Redraws; }
  SExperiment *Shown = nullptr;
  // Slot and Editor start at values the deletion test does not expect after a load (it wants 0 and
  // false), so a SetTraceSource that never came cannot pass for a correct one.
  int32_t Slot = -1;
  bool Editor = true;
  int Calls = 0, Removed = 0, Redraws = 0;
};

// Answers the open file dialog for as long as the object lives: the hook notes the title and the
// multi-select setting, fills in the files and the copy flag, and returns true. The hook is
// static, so two of these must not overlap; the tests give each its own block.
struct SOpenAnswer {
  explicit SOpenAnswer(std::vector<std::string> files, bool copy = false) {
    // The lists are captured by value because the constructor's arguments are gone when the dialog
    // opens. The captured this ties the hook to this very object, so it must stay where it was
    // built.
    SOpenFileDialog::SetHook([files, copy, this](SOpenFileDialog &d) {
      Title = d.Title;
      Multi = d.AllowMultiSelect;
      d.Files = files;
      d.CopyFlag = copy;
      return true;
    });
  }
  // Without this the hook would go on writing Title and Multi through a dangling pointer.
  ~SOpenAnswer() { SOpenFileDialog::SetHook({}); }
  std::string Title;
  bool Multi = false;
};

// Starts at 1 because entry 0 is the editor's experiment; the buffer's data sets follow it, so row
// n of DataView is Experiments[n + 1].
std::vector<std::string> BufferNames(const TFormCorvane &w) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < w.Experiments.size(); ++i)
    out.push_back(w.Experiments[i]->name);
  return out;
}

// The generic dialog answered: its first field checked and replaced, then OK.
TModalResult AnswerText(TForm &form, std::string *seen, const std::string &typed) {
  auto *d = dynamic_cast<TCustomDialogForm *>(&form);
  // A form of another type is cancelled and leaves seen untouched, so the caller's check of the
  // old name fails.
  if (!d)
    return mrCancel;
  // FormShow runs before Rows[0] is used, and the old value is read before SetText replaces the
  // editor's text.
  d->FormShow(d);
  *seen = d->Fields[0].Value;
  // An unchecked cast: it holds only while the first row's editor is a TEdit.
  static_cast<TEdit *>(d->Rows[0].Editor)->SetText(typed);
  d->OkButton->Click();
  return d->ModalResult();
}

// Missing parent folders are made and an existing file is overwritten. The temporary stream closes
// at the end of its statement, so the text is on disk when this returns.
void Write(const fs::path &file, const std::string &text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

} // namespace

// A trailing "::n" is dropped first, then the bare name is tried, then ::1, ::2 and so on. "a::5"
// becomes "a", which is taken, as is "a::1", so the result is "a::2". Case counts: "A::7" finds
// "A" taken but "A::1" free. "::3" leaves an empty name, which nobody holds.
TEST(ExperimentBuffer, UniqueNamesOverTheWholeList) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  // The editor's entry takes part in the search too, which is why "E" comes back as "E::1".
  w.Experiments[0]->name = "E";
  for (const char *n : {"a", "a::1", "A"}) {
    w.Experiments.push_back(std::make_unique<SExperiment>());
    w.Experiments.back()->name = n;
  }
  struct SCase {
    const char *Name, *Unique;
  };
  for (const SCase &c : {SCase{"a::5", "a::2"}, SCase{"A::7", "A::1"}, SCase{"B::7", "B"}, SCase{"E", "E::1"},
                         SCase{"::3", ""}, SCase{"b", "b"}, SCase{"a", "a::2"}})
    EXPECT_EQ(w.MakeUniqueDataName(c.Name), c.Unique) << c.Name;
}

TEST(ExperimentBuffer, LoadingOneFileThreeTimesNamesEachApartAndKeepsEarlierLoadsWhenOneFails) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  w.Experiments[0]->name = "Field sweep"; // the editor carries the file's name
  fs::create_directories(h.Folder);
  Write(h.Folder / "junk.exp", "no header here\n");
  {
    // The good file after junk.exp shows that loading stops at the first failure: three names
    // result, not four.
    SOpenAnswer answer({kExample, kExample, kExample, (h.Folder / "junk.exp").string(), kExample});
    w.FileLoadToBuffer->Execute();
    EXPECT_EQ(answer.Title, "Open Experiment File");
    EXPECT_TRUE(answer.Multi);
  }
  // The editor already holds the bare name, so numbering starts at ::1 with the first load.
  EXPECT_EQ(BufferNames(w), (std::vector<std::string>{"Field sweep::1", "Field sweep::2", "Field sweep::3"}));
  ASSERT_FALSE(h.Boxes.empty());
  EXPECT_NE(h.Boxes.back().find("junk.exp"), std::string::npos);
  EXPECT_EQ(w.DataView->Count(), 3);
  EXPECT_EQ(w.DataView->Item(1)->FileName, kExample);
  // Option 10 receives the folder of the loaded files, with its closing slash.
  EXPECT_EQ(w.Options->GetStringValue(10), CORVANE_SOURCE_DIR "/examples/");
  EXPECT_TRUE(h.SentOf(tcpSendTPLEXPfile).empty()); // no copy asked for
}

TEST(ExperimentBuffer, DeletingMovesTheSelectionUpAndTheViewPortsLetGo) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  auto first = std::make_unique<SStandInViewPort>();
  auto last = std::make_unique<SStandInViewPort>();
  // The raw pointers are taken before the moves below hand ownership to the window; afterwards
  // first and last are empty.
  SStandInViewPort *firstPort = first.get(), *lastPort = last.get();
  // Recording view ports in place of the window's drawn ones.
  ASSERT_EQ(w.ViewPorts.size(), 1u);
  w.ViewPorts[0] = std::move(first);
  {
    // (view) With one view port nothing is drawn.
    SOpenAnswer answer({kExample});
    w.FileLoadToBuffer->Execute();
  }
  EXPECT_EQ(firstPort->Calls, 0);
  w.ViewPorts.push_back(std::move(last));
  {
    SOpenAnswer answer({kExample, kExample});
    w.FileLoadToBuffer->Execute();
  }
  // The editor's entry, one data set from the first load and two from the second.
  ASSERT_EQ(w.Experiments.size(), 4u);
  // Of the two files just loaded, the later one ends up in the last view port; the first port is
  // left alone.
  EXPECT_EQ(lastPort->Shown, w.Experiments[3].get()); // the switch is on after start
  EXPECT_EQ(lastPort->Slot, 0);
  EXPECT_FALSE(lastPort->Editor);
  EXPECT_EQ(firstPort->Calls, 0);
  // The target trace sends the selected data set to its slot.
  w.DataView->SetSelectedPosition(2);
  w.ComboTraceInWindow->SetItemIndex(2);
  w.ComboTraceInWindowChange(nullptr);
  EXPECT_EQ(lastPort->Slot, 2);
  EXPECT_EQ(lastPort->Shown, w.Experiments[3].get());
  // Deleting the selected last row: the view port drops it, the selection moves up.
  w.FileBufferDelete->Execute();
  // The port was told exactly once, while the pointer could still be compared with the one it
  // shows.
  EXPECT_EQ(lastPort->Removed, 1);
  EXPECT_EQ(w.Experiments.size(), 3u);
  // Row 2 was deleted, so row 1 is selected, and that is Experiments[2].
  EXPECT_EQ(w.DataView->SelectedPosition(), 1);
  EXPECT_EQ(w.SelectedDataSet(), w.Experiments[2].get());
  w.FileBufferDelete->Execute();
  w.FileBufferDelete->Execute();
  // The two further deletions empty the buffer but keep entry 0, the editor's experiment.
  EXPECT_EQ(w.Experiments.size(), 1u);
  EXPECT_EQ(w.DataView->SelectedPosition(), -1);
  EXPECT_EQ(w.SelectedDataSet(), nullptr);
  w.FileBufferDelete->Execute(); // nothing selected: nothing happens
  EXPECT_EQ(w.Experiments.size(), 1u);
}

TEST(ExperimentBuffer, RenamingADataSetStartsFromItsNameAndTheEditorsGoesToTheEngine) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  w.Experiments[0]->name = "Editor";
  {
    SOpenAnswer answer({kExample});
    w.FileLoadToBuffer->Execute();
  }
  auto view = std::make_unique<SStandInViewPort>();
  SStandInViewPort *port = view.get();
  // Added after the load, so Redraws counts nothing but what the rename causes.
  w.ViewPorts.push_back(std::move(view));
  std::string seen;
  h.ModalAnswer = [&](TForm &f) { return AnswerText(f, &seen, "Renamed"); };
  w.FileRenameData->Execute();
  EXPECT_EQ(seen, "Field sweep");
  // A buffer data set is renamed in place, in the list entry and in its row alike; the editor's
  // new name is checked below as a message to the engine instead.
  EXPECT_EQ(w.Experiments[1]->name, "Renamed");
  EXPECT_EQ(w.DataView->Item(0)->Name, "Renamed");
  EXPECT_EQ(port->Redraws, 1);
  h.ClearSent();
  h.ModalAnswer = [&](TForm &f) { return AnswerText(f, &seen, "New name"); };
  w.FileRenameExp->Execute();
  EXPECT_EQ(seen, "Editor");
  const auto sent = h.SentOf(tcpEditTPLEXPfile);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Items[0].Tag, 0);
  EXPECT_EQ(sent[0].Items[0].Bytes, "New name");
  // Cancel sends nothing.
  h.ClearSent();
  // With no answer set the dialog counts as cancelled.
  h.ModalAnswer = {};
  w.FileRenameExp->Execute();
  EXPECT_TRUE(h.SentOf(tcpEditTPLEXPfile).empty());
}

TEST(ExperimentBuffer, LoadToEditorSendsTheWholeExperimentAndKeepsNoCopy) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  h.ClearSent();
  {
    SOpenAnswer answer({kExample});
    w.FileOpenExpOnly->Execute();
  }
  EXPECT_EQ(w.Experiments.size(), 1u);
  const auto sent = h.SentOf(tcpSendTPLEXPfile);
  ASSERT_EQ(sent.size(), 1u);
  // Builds the expected message independently: the same file is loaded into a fresh experiment and
  // serialized, and the two payloads must agree byte for byte.
  SExperiment e;
  // The info fields come from the window's own option lists and are set before loading, so that
  // both experiments are laid out alike.
  e.SetInfoFields(w.SpecImage.SampleInfoOptions, w.SpecImage.ExperimentInfoOptions);
  e.Load(kExample, false);
  // The file holds no times: an experiment keeps the second it was made in, which may be the
  // next one here. The window's own are taken.
  for (const auto &item : sent[0].Items) {
    if (item.Tag == SExperiment::sidStartTime)
      e.startTime = item.Int();
    if (item.Tag == SExperiment::sidFinishTime)
      e.finishTime = item.Int();
  }
  STCPIPSerialBlock all(tcpSendTPLEXPfile);
  e.Write(all, 0);
  all.Finalize();
  EXPECT_EQ(sent[0].Payload, all.Payload);
  // Load to Buffer with the copy toggle sends the last file loaded.
  h.ClearSent();
  {
    SOpenAnswer answer({kExample}, true);
    w.FileLoadToBuffer->Execute();
  }
  EXPECT_EQ(h.SentOf(tcpSendTPLEXPfile).size(), 1u);
}

TEST(ExperimentBuffer, SmallSendersRevertMarkSaved) {
  SMainWindowHarness h({}, false);
  TFormCorvane &w = *h.Window;
  w.ExpRevert->SetEnabled(true);
  h.ClearSent();
  w.ExpRevert->Execute();
  w.ExpResetHasDataFlag->Execute();
  const auto revert = h.SentOf(tcpRevertTPLEXPfile);
  ASSERT_EQ(revert.size(), 1u);
  EXPECT_EQ(revert[0].Items[0].Tag, 0);
  EXPECT_TRUE(revert[0].Items[0].Bytes.empty());
  const auto saved = h.SentOf(tcpEditTPLEXPfile);
  ASSERT_EQ(saved.size(), 1u);
  // Shares its message id with the editor's rename, and the item tag tells them apart: 0 carries a
  // name, 3 this integer flag.
  EXPECT_EQ(saved[0].Items[0].Tag, 3);
  EXPECT_EQ(saved[0].Items[0].Int(), 0);
}

TEST(ExperimentBuffer, ConfigurationsLoadAndSaveThroughTheRemoteBrowser) {
  // Declared outside the harness because the set-up lambda fills it in and the clean-up at the end
  // needs it again.
  fs::path tree;
  SMainWindowHarness h(
      [&](SOptionsStore &o) {
        // The process id keeps test runs going on at the same time out of each other's folder.
        tree = fs::temp_directory_path() / ("corvane-buffer-tree-" + std::to_string(::getpid()));
        Write(tree / "sub" / "a.cfg", "[spectrometer]\nconfigname=Alpha\n");
        Write(tree / "t.tpl", "[general]\nname=Template\n");
        o.SetStringValue(1, tree.string());
        o.SetStringValue(2, tree.string());
        o.AddToFileList(11, "sub/a.cfg");
        o.AddToFileList(11, "xband.cfg");
      },
      false);
  TFormCorvane &w = *h.Window;
  std::string caption;
  // The browser answered: the first file under the named folder (or the typed name), then OK.
  auto pick = [&](const std::string &folder, const std::string &typed) {
    // folder and typed are copied since they end with the call to pick, while the answer runs
    // later, inside Execute. caption outlives both and is taken by reference.
    h.ModalAnswer = [&, folder, typed](TForm &f) {
      auto *b = dynamic_cast<TSimpleFTPBrowser *>(&f);
      if (!b)
        return mrCancel;
      caption = b->Caption();
      b->FormShow(b);
      // A typed name wins and the tree is not touched. Otherwise an empty folder picks the first
      // root whose Data lies below kUnlisted, and a named one picks that folder's first child.
      if (!typed.empty()) {
        b->MemoFileName->SetText(typed);
      } else {
        for (TTreeNode *n : b->TreeView->Roots())
          if (folder.empty() ? n->Data() < TSimpleFTPBrowser::kUnlisted : n->Text() == folder) {
            // Expanded before Item(0) is asked for, as the child has to be there by then.
            n->Expand();
            b->TreeView->SetSelected(folder.empty() ? n : n->Item(0));
            break;
          }
      }
      b->Accept();
      return b->ModalResult();
    };
  };
  h.ClearSent();
  pick("sub", "");
  w.FileLoadIni->Execute();
  EXPECT_EQ(caption, "Select configuration file");
  auto load = h.SentOf(tcpLoadCFGCFPfile);
  ASSERT_EQ(load.size(), 1u);
  EXPECT_EQ(load[0].Items[0].Int(), 0);
  EXPECT_EQ(load[0].Items[1].Bytes, "sub/a.cfg");
  std::vector<std::string> history;
  w.Options->GetListValue(11, history);
  // Loading a file already at the head of the history adds no second entry.
  EXPECT_EQ(history, (std::vector<std::string>{"sub/a.cfg", "xband.cfg"}));
  // New Experiment: a template.
  pick("", "");
  w.FileNew->SetEnabled(true);
  w.FileNew->Execute();
  EXPECT_EQ(caption, "Select experiment template");
  const auto tpl = h.SentOf(tcpLoadTPLEXPfile);
  ASSERT_EQ(tpl.size(), 1u);
  // The first item is 2 for a template where the configuration load sent 0; the second is the path
  // relative to the tree, in both messages.
  EXPECT_EQ(tpl[0].Items[0].Int(), 2);
  EXPECT_EQ(tpl[0].Items[1].Bytes, "t.tpl");
  // Saving all configurations: refused at Basic, sent with its typed name at Advanced.
  pick("", "new.cfg");
  w.FileSaveIniAs->SetEnabled(true);
  // The same answer is in place for both attempts, so the access level alone decides: 1 sends
  // nothing, 2 sends the message.
  w.AccessLevel = 1;
  w.FileSaveIniAs->Execute();
  EXPECT_TRUE(h.SentOf(tcpSaveCFGCFPfile).empty());
  w.AccessLevel = 2;
  w.FileSaveIniAs->Execute();
  EXPECT_EQ(caption, "Save All Configs as ...");
  const auto save = h.SentOf(tcpSaveCFGCFPfile);
  ASSERT_EQ(save.size(), 1u);
  EXPECT_EQ(save[0].Items[0].Int(), 512);
  EXPECT_EQ(save[0].Items[1].Bytes, "new.cfg");
  // A browser closed without OK sends nothing.
  h.ClearSent();
  h.ModalAnswer = {};
  w.FileLoadIni->Execute();
  EXPECT_TRUE(h.SentOf(tcpLoadCFGCFPfile).empty());
  // The error_code overload keeps a failed clean-up from throwing and failing the test.
  std::error_code ec;
  fs::remove_all(tree, ec);
}
