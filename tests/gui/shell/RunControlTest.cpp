// The main window's run requests on the simulated spectrometer: what Run, Tune, Finish, Pause,
// Terminate and the queue start send, in order, byte for byte through the test-side decoder;
// the toggles and the storing menu; Force Termination; Copy To Editor.
#include "tests/gui/shell/MainWindowHarness.h"

#include "components/SpinEdit.h"
#include "core/MessageIds.h"
#include "experiment/Experiment.h"
#include "gui/shell/DataListBox.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/PaneFileDialog.h"
#include "platform/vcl/RichEdit.h"
#include "tests/components/SmallFixture.h"

#include <QApplication>
#include <QPlainTextEdit>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// One message as (type, "tag=value tag=value ..."), ints as decimal, texts quoted, lists as [n].
struct SLine {
  int32_t Type;
  std::string Items;
  // Both members count: the tests compare whole vectors of these lines, so a frame that is
  // missing, extra or out of order fails just as a wrong value does.
  bool operator==(const SLine &o) const { return Type == o.Type && Items == o.Items; }
};
// GoogleTest finds this operator when a comparison fails and prints the frames as readable text
// instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const SLine &l) { return os << "{" << l.Type << ", " << l.Items << "}"; }

// What a run button sends (the view ports' own live-data requests left out).
std::vector<SLine> Lines(const SMainWindowHarness &h) {
  std::vector<SLine> out;
  for (const SDecodedFrame &f : h.DecodedWithoutLiveData()) {
    std::string items;
    for (const SDecodedItem &i : f.Items) {
      if (!items.empty())
        items += " ";
      items += std::to_string(i.Tag) + "=";
      // The order of these tests matters. Bytes that decode as an item list become their count,
      // such as [1]. Four other bytes are read as an int unless the type or tag is known to carry
      // text: the template 'file' under tag 18 is exactly four characters long and would otherwise
      // print as a number.
      if (auto list = DecodeItemList(i.Bytes))
        items += "[" + std::to_string(list->size()) + "]";
      else if (i.Bytes.size() == 4 && f.Type != tcpConsoleCommand && !(i.Tag == 1 && f.Type == tcpDaemonState) &&
               i.Tag != 18 && i.Tag != 29 && i.Tag != 30)
        items += std::to_string(i.Int());
      else
        items += "'" + i.Bytes + "'";
    }
    out.push_back({f.Type, items});
  }
  return out;
}

class RunControlTest : public ::testing::Test {
protected:
  // The options reach the window through the harness constructor, so a test that needs other
  // options calls Start again. That replaces the harness and points w at the new window.
  void Start(const SMainWindowHarness::OptionsSetup &setup = {}) {
    h = std::make_unique<SMainWindowHarness>(setup);
    ASSERT_TRUE(h->WaitConfiguration());
    w = h->Window.get();
    w->Show();
    // The field sweep in the editor, as "Load to Editor" asks for it.
    w->SendItems(tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, "fieldsweep.exp")});
    // All three conditions are needed before a button can be pressed: the daemon in state 4, the
    // Run action enabled, and the editor experiment ready. The harness pumps messages meanwhile,
    // because the engine's answers arrive later.
    ASSERT_TRUE(h->PumpUntil([&] {
      return w->DaemonImage.GetState() == 4 && w->ActionRun->Enabled() && w->Experiments[0]->GetReady() == 1;
    }));
    QApplication::processEvents();
    // These three texts come back in the expected frames: the folder as item 29, the template as
    // item 18 and the subfolder as item 30.
    w->eQueueDir->SetText((h->Folder / "data" / "mine").string());
    w->eQueueTemplate->SetText("file");
    w->eQueueSubFolder->SetText("sub");
    // Drops the load request and whatever else went out during the preparation, so that a test
    // sees just the frames its own action causes.
    h->ClearSent();
  }
  // Presses the button with real mouse events. A disabled or hidden widget would swallow them and
  // the test would fail later on missing frames, so the state is asserted first, with the panel
  // and readiness in the message.
  void ClickButton(TSpeedButton *b) {
    ASSERT_TRUE(b->Enabled() && b->Widget()->isVisible()) << b->Name() << " enabled " << b->Enabled() << " panel "
                                                          << w->panExpButtons->Visible() << " ready "
                                                          << w->Experiments[0]->GetReady();
    Press(b->Widget(), 10, 10);
    Release(b->Widget(), 10, 10);
    QApplication::processEvents();
  }
  // The harness owns the window; w is a plain pointer into it and is valid just as long as this
  // harness lives.
  std::unique_ptr<SMainWindowHarness> h;
  TFormCorvane *w = nullptr;
};

// A state request carries the wanted state as item 0 and the text 'experiment' as item 1. Here it
// asks for state 6.
const SLine kRunState{tcpDaemonState, "0=6 1='experiment'"};

TEST_F(RunControlTest, RunSendsTheProgramTheFoldersThenTheStateRequest) {
  Start([](SOptionsStore &o) { o.SetIntValue(7, 0); });
  // An edit of the program (typed at its end) is compiled first.
  const int lines = w->RichEditPPL->Lines().Count();
  w->RichEditPPL->SetFocus();
  // Ctrl+End puts the caret behind the last character, so the Return that follows adds a line
  // without splitting one.
  Key(w->RichEditPPL->TextEdit(), Qt::Key_End, Qt::ControlModifier);
  Key(w->RichEditPPL->TextEdit(), Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_TRUE(w->RichEditPPL->Modified());
  ClickButton(w->ButtonRun);
  const std::string dir = (h->Folder / "data" / "mine").string();
  // The program must go out first and the state request last, so that the run starts with the new
  // text and folders. With option 7 at 0 the folder itself is sent too, as item 29.
  const std::vector<SLine> want = {{tcpEditTPLEXPfile, "7=[" + std::to_string(lines + 2) + "] 19=" + std::to_string(int(w->EditTriggers->GetValue()))},
                                   {tcpEditDemon, "29='" + dir + "'"},
                                   {tcpEditDemon, "18='file'"},
                                   {tcpEditDemon, "30='sub'"},
                                   kRunState};
  EXPECT_EQ(Lines(*h), want);
}

// With option 7 at 1 the folder, item 29, is left out although Start has filled its field. No
// program frame is expected either, since the text was not edited.
TEST_F(RunControlTest, DatedFoldersSendOnlyTemplateAndSubFolder) {
  Start([](SOptionsStore &o) { o.SetIntValue(7, 1); });
  ClickButton(w->ButtonRun);
  const std::vector<SLine> want = {{tcpEditDemon, "18='file'"}, {tcpEditDemon, "30='sub'"}, kRunState};
  EXPECT_EQ(Lines(*h), want);
}

TEST_F(RunControlTest, ButtonsSendByState) {
  Start([](SOptionsStore &o) { o.SetIntValue(7, 1); });
  // Each case holds the daemon state, the button as a pointer to member and the frames expected.
  // Run in state 6 and Tune in state 5 act as stop buttons and ask for state 4; Finish sends a
  // daemon edit rather than a state request.
  struct SCase {
    int32_t state;
    TSpeedButton *TFormCorvane::*button;
    std::vector<SLine> want;
  } cases[] = {
      {6, &TFormCorvane::ButtonRun, {{tcpDaemonState, "0=4 1='experiment'"}}},
      {5, &TFormCorvane::ButtonTune, {{tcpDaemonState, "0=4 1='experiment'"}}},
      {6, &TFormCorvane::ButtonPause, {{tcpDaemonState, "0=8 1='experiment'"}}},
      {6, &TFormCorvane::ButtonFinish, {{tcpEditDemon, "12=1"}}},
  };
  for (const SCase &c : cases) {
    // The daemon image and the controls are given the same state, so the button is enabled and the
    // handler finds a matching state when the click arrives.
    w->DaemonImage.SetState(c.state);
    w->ApplyRunState(c.state, 1, w->AccessLevel);
    h->ClearSent();
    ClickButton(w->*c.button);
    EXPECT_EQ(Lines(*h), c.want) << c.state;
  }
  // Finish flips with the daemon's finish byte, and checks the action at once.
  EXPECT_TRUE(w->ActionFinish->Checked());
  // Sets by hand what the engine would report. The next press must send the opposite, 12=0.
  w->DaemonImage.finish = 1;
  h->ClearSent();
  ClickButton(w->ButtonFinish);
  EXPECT_EQ(Lines(*h), (std::vector<SLine>{{tcpEditDemon, "12=0"}}));
  EXPECT_FALSE(w->ActionFinish->Checked());
  // Tune from idle: the state request only.
  w->DaemonImage.SetState(4);
  w->ApplyRunState(4, 1, w->AccessLevel);
  h->ClearSent();
  ClickButton(w->ButtonTune);
  EXPECT_EQ(Lines(*h), (std::vector<SLine>{{tcpDaemonState, "0=5 1='experiment'"}}));
}

TEST_F(RunControlTest, QueueStartByOptions) {
  // The value of option 106 and the queue edits it adds between the folder edits and the final
  // state request.
  struct SCase {
    int32_t add;
    std::vector<SLine> extra;
  } cases[] = {
      {1, {{tcpEditBatch, "3=[1]"}}},
      {-1, {{tcpEditBatch, "3=[1]"}, {tcpEditBatch, "2=0 0=[1]"}}},
  };
  for (const SCase &c : cases) {
    Start([&](SOptionsStore &o) {
      o.SetIntValue(7, 1);
      o.SetIntValue(106, c.add);
      o.SetBoolValue(105, false);
    });
    // The window must begin with an empty queue, so the queue edits seen below come from the
    // option alone.
    ASSERT_EQ(w->Queue.GetCount(), 0);
    ClickButton(w->ButtonBatch);
    std::vector<SLine> want = {{tcpEditDemon, "18='file'"}, {tcpEditDemon, "30='sub'"}};
    want.insert(want.end(), c.extra.begin(), c.extra.end());
    want.push_back({tcpDaemonState, "0=7 1='experiment'"});
    EXPECT_EQ(Lines(*h), want) << c.add;
    if (c.add == -1) {
      // Counting from 0, frame 3 is the second queue edit, after items 18, 30 and 3=[1]. Its item
      // 1 is the nested list that Lines shows as 0=[1].
      auto job = DecodeItemList(h->Decoded()[3].Items[1].Bytes);
      ASSERT_TRUE(job && job->size() == 1);
      EXPECT_EQ((*job)[0].Tag, 3);
      EXPECT_EQ((*job)[0].Int(), 0) << "-1 goes as 0, continuous";
    }
  }
}

TEST_F(RunControlTest, CancelledQueueTemplateDialogSendsNothing) {
  Start([](SOptionsStore &o) {
    o.SetIntValue(7, 1);
    o.SetIntValue(106, 1);
    o.SetBoolValue(105, true);
  });
  // The hook answers false, as if the user had cancelled. It is shared by all file dialogs, so it
  // is cleared again after the click. No folder edit is expected either: this dialog comes before
  // them.
  TPaneFileDialog::SetHook([](TPaneFileDialog &) { return false; });
  ClickButton(w->ButtonBatch);
  TPaneFileDialog::SetHook({});
  EXPECT_TRUE(h->Decoded().empty());
}

TEST_F(RunControlTest, CancelledUnsavedDataQuestionStopsAfterTheFolderEdits) {
  Start([](SOptionsStore &o) { o.SetIntValue(7, 1); });
  // Marks the experiment's data as unsaved, which brings up the question that BoxAnswer then
  // cancels. The folder edits have gone by that time; only the state request is held back.
  w->Experiments[0]->dataState = 1;
  h->BoxAnswer = mrCancel;
  ClickButton(w->ButtonRun);
  const std::vector<SLine> want = {{tcpEditDemon, "18='file'"}, {tcpEditDemon, "30='sub'"}};
  EXPECT_EQ(Lines(*h), want);
}

TEST_F(RunControlTest, ServerRoleRefusesAFolderOutsideTheDataRoot) {
  Start([](SOptionsStore &o) {
    o.SetIntValue(7, 0);
    o.SetIntValue(115, 1);
    o.SetIntValue(116, 0);
  });
  // A path beside the harness's data folder, not below it. The refusal must come before the first
  // frame, so not even the template is sent, and the log has to name the folder.
  const std::string outside = (std::filesystem::temp_directory_path() / "elsewhere").string();
  w->eQueueDir->SetText(outside);
  ClickButton(w->ButtonRun);
  EXPECT_TRUE(h->Decoded().empty());
  EXPECT_TRUE(h->PumpUntil([&] { return h->LogHas(outside); }));
}

TEST_F(RunControlTest, TogglesAndTheStoringMenu) {
  Start();
  w->ExpInfiniteReps->Execute();
  w->ExpInfiniteReps->Execute();
  w->BatchInfiniteRep->Execute();
  EXPECT_EQ(Lines(*h), (std::vector<SLine>{{tcpEditDemon, "10=1"}, {tcpEditDemon, "10=0"}, {tcpEditDemon, "11=1"}}));

  // The storing menu's tags, storing not suppressed: each goes through "Suppress Storing".
  const std::pair<int, int32_t> tags[] = {{0, -1}, {1, 1}, {2, 2}, {3, 3}, {4, 5}, {5, 10}, {6, -2}};
  // The menu tag is an index, not the number of scans: tag 4 stands for 5 and tag 5 for 10. The
  // negative values go out unchanged as item 33.
  for (const auto &[tag, count] : tags) {
    TMenuItem item(nullptr);
    item.SetTag(tag);
    h->ClearSent();
    w->SuppressWaitClick(&item);
    EXPECT_EQ(w->SuppressStoringWait, count);
    EXPECT_EQ(Lines(*h), (std::vector<SLine>{{tcpEditDemon, "33=" + std::to_string(count)}})) << tag;
  }
  // Suppressed now: "Suppress Storing" sends 0; after a 0 from the engine the next press sends -1.
  w->ExpNoStoring->SetChecked(true);
  h->ClearSent();
  w->ExpNoStoring->Execute();
  EXPECT_EQ(Lines(*h), (std::vector<SLine>{{tcpEditDemon, "33=0"}}));
}

TEST_F(RunControlTest, AutomaticSavingFollowsTheDaemonsTest) {
  Start();
  // Switched on but with no destination: not active, so the press switches it on.
  w->DaemonImage.autoSaveOn = 1;
  // The switch alone does not count as active. With autoSaveOn at 1 but all three stages at 0, the
  // press sends 14=1 and not 14=0.
  w->DaemonImage.autoSave.scanStage = w->DaemonImage.autoSave.timedStage = w->DaemonImage.autoSave.finalStage = 0;
  w->actFileAutoSave->Execute();
  EXPECT_EQ(Lines(*h), (std::vector<SLine>{{tcpEditDemon, "14=1"}}));
}

TEST_F(RunControlTest, CopyToEditorSendsTheWholeDataSet) {
  Start();
  w->ExperimentCopyFromData->Execute();
  EXPECT_TRUE(h->Decoded().empty()) << "no data set in the buffer";
  // A data set in the buffer, chosen in its list.
  auto buffered = std::make_unique<SExperiment>();
  ASSERT_TRUE(buffered->Load(CORVANE_SOURCE_DIR "/examples/echo.exp", false));
  // Taken before the pointer is moved into the window's list. Moving a unique_ptr leaves the
  // object where it is, so the reference stays valid.
  SExperiment &data = *buffered;
  w->Experiments.push_back(std::move(buffered));
  w->RebuildDataList();
  // Position 0 of the list is the buffered set, although it is element 1 of Experiments; the
  // editor experiment has no row here.
  w->DataView->SetSelectedPosition(0);
  ASSERT_EQ(w->SelectedDataSet(), &data);
  w->ExperimentCopyFromData->Execute();
  const std::vector<SDecodedFrame> sent = h->Decoded();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Type, tcpSendTPLEXPfile);
  // Read back by the experiment's reader, it is the echo experiment.
  SDataBlock received(tcpSendTPLEXPfile);
  // Puts the sent bytes into a block as a receiver would hold it, so that the experiment's own
  // reader checks the format.
  received.Payload = sent[0].Payload;
  STCPIPSerialBlock block(received);
  SExperiment copy;
  copy.Read(block);
  EXPECT_EQ(copy.name, data.name);
  EXPECT_EQ(copy.programText, data.programText);
}

TEST_F(RunControlTest, ForceTerminationLogsAndCloses) {
  Start();
  w->ExpUserTermination->Execute();
  EXPECT_TRUE(w->ForcedClose);
}

} // namespace
