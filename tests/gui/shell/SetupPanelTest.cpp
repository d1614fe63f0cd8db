// The set-up page's senders, the scope trigger and movable patterns, the console line and the
// performance log of the main window, on the simulated spectrometer: what a user's click or
// key sends, byte for byte through the test-side decoder, and that values the window writes
// itself send nothing.
#include "tests/gui/shell/MainWindowHarness.h"

#include "components/SpinEdit.h"
#include "core/MessageIds.h"
#include "core/ValueWithUnit.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "gui/shell/StorageStreamDialog.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/RadioGroup.h"
#include "ppl/Pattern.h"
#include "ppl/PulseCommand.h"
#include "tests/components/SmallFixture.h"
#include "tests/gui/shell/ShellInput.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <cstring>

namespace {

// (type, tag, int or double) of each one-item message.
struct SSent {
  // A tag of -1 marks a message that is not a list of exactly one item.
  int32_t Type, Tag;
  double Value;
  // Comparing doubles exactly works because the values used, such as 2.5 and small integers, have
  // exact binary forms.
  bool operator==(const SSent &o) const { return Type == o.Type && Tag == o.Tag && Value == o.Value; }
};
std::ostream &operator<<(std::ostream &os, const SSent &s) {
  return os << "{" << s.Type << ", " << s.Tag << ", " << s.Value << "}";
}

std::vector<SSent> OneItemMessages(const SMainWindowHarness &h) {
  std::vector<SSent> out;
  for (const SDecodedFrame &f : h.Decoded()) {
    // Such a message is recorded rather than skipped, so an unexpected frame makes the comparison
    // fail instead of vanishing.
    if (!f.IsList || f.Items.size() != 1) {
      out.push_back({f.Type, -1, 0});
      continue;
    }
    const SDecodedItem &i = f.Items[0];
    double v = 0;
    // The length tells the kind: eight bytes are a double, as for the warm-up time 2.5, and
    // anything else is read as an int, as for the scan count 5.
    if (i.Bytes.size() == 8)
      std::memcpy(&v, i.Bytes.data(), 8);
    else
      v = i.Int();
    out.push_back({f.Type, i.Tag, v});
  }
  return out;
}

using shelltest::Click;
using shelltest::TypeInto;

// Chooses item i of a drop-down list as a user does: the popup's keys.
void Choose(TComboBox *combo, int i) {
  // The wrapper's Qt widget is driven directly, so the change takes the same path as a user's
  // choice.
  QComboBox *box = combo->ComboBox();
  combo->SetFocus();
  QApplication::processEvents();
  box->showPopup();
  QApplication::processEvents();
  QWidget *view = box->view();
  // The keys move relative to the current entry: from 0 to 2 takes two Down presses, from 3 to 1
  // two Up presses. Return then commits the choice.
  const int steps = i - box->currentIndex();
  for (int k = 0; k < std::abs(steps); ++k)
    Key(view, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
  Key(view, Qt::Key_Return);
  QApplication::processEvents();
}

class SetupPanelTest : public ::testing::Test {
protected:
  // Runs before each test with a new harness. The set-up page has to be in front, because its
  // controls can only be clicked while they are visible, and the frames sent so far are dropped
  // last.
  void SetUp() override {
    ASSERT_TRUE(h.WaitConfiguration());
    w = h.Window.get();
    w->Show();
    w->pconExpTabs->SetActivePage(w->TabSetup);
    QApplication::processEvents();
    h.ClearSent();
  }
  SMainWindowHarness h;
  TFormCorvane *w = nullptr;
};

TEST_F(SetupPanelTest, UserChangesSendOneExperimentEditEach) {
  // The codes run parallel to the entries added below. Choosing entry 1 must send its code 256,
  // not the index 1.
  w->StreamAxisCodes = {1, 256};
  w->SetupComboDataStream->Items().Clear();
  w->SetupComboDataStream->Items().Add("T axis");
  w->SetupComboDataStream->Items().Add("X axis");
  w->SetupComboDataStream->SetItemIndex(0);
  Choose(w->SetupComboDataStream, 1);
  // Two clicks switch the box on and off again, giving 21=1 and then 21=0.
  Click(w->cbSetup_donotsave->Box(), 6);
  Click(w->cbSetup_donotsave->Box(), 6);
  Choose(w->cbSequenceOnHardware, 2);
  const std::vector<SSent> want = {{tcpEditTPLEXPfile, 20, 256},
                                   {tcpEditTPLEXPfile, 21, 1},
                                   {tcpEditTPLEXPfile, 21, 0},
                                   {tcpEditTPLEXPfile, 15, 2}};
  EXPECT_EQ(OneItemMessages(h), want);
}

TEST_F(SetupPanelTest, WarmUpSendsTheValueAndThenTheModeWhenItChanges) {
  // Each case starts from a warm-up choice and types into one field. The value goes first; the
  // mode follows only if the field belongs to another choice. Typing 7 when scans are already
  // chosen therefore sends a single message.
  struct SCase {
    const char *name;
    TRadioButton *before;
    SSpinEdit *edit;
    QString typed;
    std::vector<SSent> want;
  } cases[] = {
      {"scans from None", w->SetupWarmUpOption1, w->SetupWarmUpEditScans, "5",
       {{tcpEditTPLEXPfile, 17, 5}, {tcpEditTPLEXPfile, 16, 1}}},
      {"scans from Wait scans", w->SetupWarmUpOption2, w->SetupWarmUpEditScans, "7", {{tcpEditTPLEXPfile, 17, 7}}},
      {"time from None", w->SetupWarmUpOption1, w->SetupWarmUpEditTime, "2.5",
       {{tcpEditTPLEXPfile, 18, 2.5}, {tcpEditTPLEXPfile, 16, 2}}},
  };
  for (SCase &c : cases) {
    // The guard keeps this preparation silent, so that the radio button's own change does not
    // count as a user's edit.
    w->ControlUpdateGuard = true;
    c.before->SetChecked(true);
    w->ControlUpdateGuard = false;
    h.ClearSent();
    TypeInto(c.edit, c.typed);
    EXPECT_EQ(OneItemMessages(h), c.want) << c.name;
  }
  h.ClearSent();
  // The last case left the time choice active, so clicking None is a real change and sends mode 0.
  Click(w->SetupWarmUpOption1->Button(), 6);
  EXPECT_EQ(OneItemMessages(h), (std::vector<SSent>{{tcpEditTPLEXPfile, 16, 0}}));
}

TEST_F(SetupPanelTest, ValuesTheWindowWritesItselfSendNothing) {
  // With the guard set, the same clicks and keys that send messages in the other tests must send
  // none.
  w->ControlUpdateGuard = true;
  TypeInto(w->SetupWarmUpEditScans, "9");
  TypeInto(w->SetupWarmUpEditTime, "1");
  Click(w->cbSetup_donotsave->Box(), 6);
  Click(w->SetupWarmUpOption3->Button(), 6);
  Choose(w->cbSequenceOnHardware, 3);
  // The trigger controls are on the experiment page, which has to be in front before they can take
  // input.
  w->pconExpTabs->SetActivePage(w->TabExp);
  QApplication::processEvents();
  TypeInto(w->EditTrigger, "4");
  Click(w->RadioBScopeEnd->Button(), 6);
  w->ControlUpdateGuard = false;
  // Called after the guard is released, so filling the list has to keep itself silent.
  w->FillStreamAxisList(256);
  EXPECT_TRUE(h.Decoded().empty()) << h.Decoded().size() << " messages sent";
}

TEST_F(SetupPanelTest, StreamAxisListFallsBackToItsLastEntry) {
  // Loaded straight into the window's editor experiment, without the engine, so the test has known
  // axes and no frames from the loading.
  ASSERT_TRUE(w->Experiments[0]->Load(CORVANE_SOURCE_DIR "/examples/fieldsweep.exp", false));
  const int count = w->Experiments[0]->sweepAxes.GetCount();
  ASSERT_GT(count, 0);
  w->FillStreamAxisList(w->Experiments[0]->sweepAxes.GetAxis(0)->GetType());
  EXPECT_EQ(w->SetupComboDataStream->ItemIndex(), 0);
  EXPECT_EQ(w->SetupComboDataStream->Items().Count(), count);
  // Dropping the first character leaves the fixed part, so the check does not depend on the letter
  // of the axis.
  EXPECT_EQ(w->SetupComboDataStream->Items()[0].substr(1), " axis");
  // A code that matches none of the axes selects the last entry, index count - 1, instead of
  // leaving the list without a choice.
  w->FillStreamAxisList(0x7777);
  EXPECT_EQ(w->SetupComboDataStream->ItemIndex(), count - 1);
  EXPECT_TRUE(h.Decoded().empty());
}

TEST_F(SetupPanelTest, ScopeTriggerSendsStartEndAndPulse) {
  w->pconExpTabs->SetActivePage(w->TabExp);
  QApplication::processEvents();
  // End is sent as 12=0 and Start as 12=1. The pulse number uses item 11, and 0 is sent like any
  // other number.
  Click(w->RadioBScopeEnd->Button(), 6);
  Click(w->RadioBScopeStart->Button(), 6);
  TypeInto(w->EditTrigger, "3");
  TypeInto(w->EditTrigger, "0");
  const std::vector<SSent> want = {{tcpEditTPLEXPfile, 12, 0},
                                   {tcpEditTPLEXPfile, 12, 1},
                                   {tcpEditTPLEXPfile, 11, 3},
                                   {tcpEditTPLEXPfile, 11, 0}};
  EXPECT_EQ(OneItemMessages(h), want);
}

TEST_F(SetupPanelTest, MovablePatternSendsTrailOrOffsetOfTheChosenPattern) {
  // Only the window's copy of the configuration is loaded here; the pattern limits below are set
  // on that copy.
  w->PulseConfig.Load(CORVANE_SOURCE_DIR "/examples", CORVANE_SOURCE_DIR "/examples", "xband.cfp");
  SPulseCommand *mw = w->PulseConfig.FindCommand("mw");
  ASSERT_NE(mw, nullptr);
  SPattern *pulse = mw->FindPattern("pulse");
  ASSERT_NE(pulse, nullptr);
  // The limits must admit the 200 ns typed later: the tail may reach 1000 ns and the offset 500
  // ns.
  pulse->TailMin = 0;
  pulse->TailMax = 1e-6;
  pulse->Tail = 1e-7;
  pulse->OffsetMin = 0;
  pulse->OffsetMax = 5e-7;
  w->PanelVarPatterns->SetVisible(true);
  // An entry reads command:pattern:parameter. The third names a command that the configuration
  // does not have, for the case of a vanished pattern.
  for (const char *entry : {"mw:pulse:Trail", "mw:pulse:Offset", "gone:pulse:Trail"})
    w->ComboVarPatterns->Items().Add(entry);
  QApplication::processEvents();

  // The parameter decides the innermost tag: 13 for the trail, 17 for the offset.
  struct SCase {
    int entry;
    int32_t tag;
  } cases[] = {{0, 13}, {1, 17}};
  for (const SCase &c : cases) {
    Choose(w->ComboVarPatterns, c.entry);
    ASSERT_TRUE(w->eMovablePatternTime->Enabled());
    // Choosing an entry makes the window fill the edit itself. The guard must be released again
    // afterwards, or the typed value would be suppressed.
    EXPECT_FALSE(w->ControlUpdateGuard);
    h.ClearSent();
    TypeInto(w->eMovablePatternTime, "200n");
    const std::vector<SDecodedFrame> sent = h.Decoded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Type, tcpSetParsCFP);
    ASSERT_EQ(sent[0].Items.size(), 2u);
    EXPECT_EQ(sent[0].Items[0].Tag, 81);
    EXPECT_EQ(sent[0].Items[0].Bytes, "mw");
    EXPECT_EQ(sent[0].Items[1].Tag, 82);
    // The edit is nested three deep: item 81 names the command and item 82 holds a list; in it
    // item 4 names the pattern and item 5 holds another list, whose single item is the new value
    // as a double.
    auto middle = DecodeItemList(sent[0].Items[1].Bytes);
    ASSERT_TRUE(middle && middle->size() == 2);
    EXPECT_EQ((*middle)[0].Tag, 4);
    EXPECT_EQ((*middle)[0].Bytes, "pulse");
    EXPECT_EQ((*middle)[1].Tag, 5);
    auto inner = DecodeItemList((*middle)[1].Bytes);
    ASSERT_TRUE(inner && inner->size() == 1);
    EXPECT_EQ((*inner)[0].Tag, c.tag);
    double v = 0;
    ASSERT_EQ((*inner)[0].Bytes.size(), 8u);
    std::memcpy(&v, (*inner)[0].Bytes.data(), 8);
    // A tolerance is used because turning "200n" into seconds need not give the same last bit as
    // the literal 2e-7.
    EXPECT_NEAR(v, 2e-7, 1e-15);
  }

  // A pattern that went away: the edit stays off, nothing is sent, the guard is clear, and the
  // set-up page's edits still go out.
  h.ClearSent();
  Choose(w->ComboVarPatterns, 2);
  EXPECT_FALSE(w->eMovablePatternTime->Enabled());
  EXPECT_FALSE(w->ControlUpdateGuard);
  // The handler is called directly, since a disabled edit takes no keys. It has to refuse on its
  // own.
  w->eMovablePatternTimeChange(w->eMovablePatternTime);
  EXPECT_TRUE(h.Decoded().empty());
  w->pconExpTabs->SetActivePage(w->TabSetup);
  QApplication::processEvents();
  // A guard left set by the failed choice would silence this edit, so a message here shows that it
  // was released.
  TypeInto(w->SetupWarmUpEditScans, "2");
  EXPECT_FALSE(h.Decoded().empty());
}

TEST_F(SetupPanelTest, ConsoleLineAtExpertSendsKeepsHistoryAndSwallowsEnter) {
  // The level is set on the window and then applied to the controls, because the console line is
  // enabled only at level 3.
  w->SetAccessLevel(3);
  w->ApplyRunState(w->DaemonImage.GetState(), 1, 3);
  QComboBox *box = w->cbConsoleCmd->ComboBox();
  w->cbConsoleCmd->SetFocus();
  QApplication::processEvents();
  const int before = w->cbConsoleCmd->Items().Count();
  // An empty line and a repeated one are included on purpose: both are sent, and both are kept in
  // the history.
  for (const QString &line : {QString("a = 1;"), QString(), QString("a = 1;")}) {
    box->lineEdit()->setText(line);
    Key(box->lineEdit(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(w->cbConsoleCmd->Text(), "");
  }
  std::vector<std::string> texts;
  for (const SDecodedFrame &f : h.Decoded()) {
    ASSERT_EQ(f.Type, tcpConsoleCommand);
    ASSERT_EQ(f.Items.size(), 1u);
    EXPECT_EQ(f.Items[0].Tag, 0);
    texts.push_back(f.Items[0].Bytes);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"a = 1;", "", "a = 1;"}));
  // Three lines give three new entries; duplicates are not merged.
  ASSERT_EQ(w->cbConsoleCmd->Items().Count(), before + 3);
  EXPECT_EQ(w->cbConsoleCmd->Items()[0], "a = 1;");
  EXPECT_EQ(w->cbConsoleCmd->Items()[1], "");
  EXPECT_EQ(w->cbConsoleCmd->Items()[2], "a = 1;");

  // Below Expert the engine would refuse the line: the window sends none.
  h.ClearSent();
  // Level 2 is the highest level below Expert, so this checks the boundary itself.
  w->SetAccessLevel(2);
  box->lineEdit()->setText("b = 2;");
  Key(box->lineEdit(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_TRUE(h.Decoded().empty());
}

TEST_F(SetupPanelTest, PerformanceLogShowsUsedCountersAndReset) {
  // Clears what the running window has counted so far, so that the averages below come from the
  // added values alone.
  w->PerformanceResetCountersExecute(nullptr);
  // One million ticks per second makes the sums easy to follow: 500000 ticks are 0.5 s, and three
  // such entries still average 0.5 s with a count of 3.
  w->MainCounters.Frequency = 1000000;
  for (int i = 0; i < 3; ++i)
    w->MainCounters.Add(4, 500000);
  // The product is 10,800,000,000 ticks, too large for 32 bits, so the first factor is widened
  // before multiplying.
  w->MainCounters.Add(1, int64_t(3) * 3600 * 1000000);
  w->PerformanceLogShow->Execute();
  ASSERT_TRUE(h.PumpUntil([&] { return h.LogHas("Main messaging"); }));
  // The averages as the value formatter writes them: half a second, and three hours.
  EXPECT_TRUE(h.LogHas("'Main messaging' " + FormatValueWithUnit(0.5, "s", fvAutoPrefix, -6, true) + " (3)"))
      << ::testing::PrintToString(h.LogLines());
  EXPECT_TRUE(h.LogHas("'View update' " + FormatValueWithUnit(10800.0, "s", fvAutoPrefix, -6, true) + " (1)"))
      << ::testing::PrintToString(h.LogLines());
  // A counter without entries gets no line in the log.
  EXPECT_FALSE(h.LogHas("'Scope update'"));
  w->PerformanceResetCounters->Execute();
  // The reset clears counts and ticks but keeps the names, as the check after the loop shows.
  for (const SPerformanceCounter &c : w->MainCounters.Counters) {
    EXPECT_EQ(c.Count, 0);
    EXPECT_EQ(c.Ticks, 0);
  }
  EXPECT_EQ(w->MainCounters.Counters[4].Name, "Main messaging");
}

} // namespace

namespace {

// The automatic-saving dialog answered: the file button of "end of experiment" pressed, then OK.
TModalResult AnswerAutoSave(TForm &form, bool *matlabTextsOn) {
  // Any other form is cancelled, so an unexpected dialog cannot be taken for this one.
  auto *d = dynamic_cast<TStorageStreamForm *>(&form);
  if (!d)
    return mrCancel;
  *matlabTextsOn = d->SpeedButton4->Enabled();
  d->Show();
  QApplication::processEvents();
  // The button is a toggle and may already be down from the previous pass; a second click would
  // switch the file off again.
  if (!d->btnFileAE->Down())
    Click(d->btnFileAE);
  Click(d->BitBtn2);
  QApplication::processEvents();
  return d->ModalResult();
}

TEST_F(SetupPanelTest, AutoSaveOptionsSendOneDaemonEditWithTheMatlabTextsAtExpertOnly) {
  bool matlabTextsOn = true;
  h.ModalAnswer = [&](TForm &f) { return AnswerAutoSave(f, &matlabTextsOn); };
  struct {
    int32_t level;
    // The tags in the order they must be sent. Level 1 gets six items; level 3 has 20 to 28
    // inserted between 19 and 31.
    std::vector<int32_t> tags;
  } cases[] = {
      {1, {16, 17, 15, 19, 31, 32}},
      {3, {16, 17, 15, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 31, 32}},
  };
  for (const auto &c : cases) {
    w->SetAccessLevel(c.level);
    h.ClearSent();
    // The page's button, as a user presses it.
    TControl *button = nullptr;
    // The button is looked up by component name among those the window owns, so the click goes
    // through the page's real control.
    for (int i = 0; i < w->ComponentCount(); ++i)
      if (w->Components(i)->Name() == "btnactFileAutoSaveOptions")
        button = static_cast<TControl *>(w->Components(i));
    ASSERT_TRUE(button);
    Click(button);
    QApplication::processEvents();
    EXPECT_EQ(matlabTextsOn, c.level >= 3);
    const std::vector<SDecodedFrame> sent = h.Decoded();
    ASSERT_EQ(sent.size(), 1u) << c.level;
    EXPECT_EQ(sent[0].Type, tcpEditDemon);
    std::vector<int32_t> tags;
    for (const SDecodedItem &i : sent[0].Items)
      tags.push_back(i.Tag);
    EXPECT_EQ(tags, c.tags) << c.level;
    // Item 16 comes first and carries bit 0x100, the one that the file button sets for the
    // end-of-experiment stage.
    EXPECT_NE(sent[0].Items[0].Int() & 0x100, 0);
  }
  // The engine took the last one: the end-of-experiment stage goes to a file.
  EXPECT_TRUE(h.PumpUntil([&] { return (w->DaemonImage.autoSave.finalStage & 0x100) != 0; }));
  // At the Observer level the options are off.
  w->SetAccessLevel(0);
  EXPECT_FALSE(w->actFileAutoSaveOptions->Enabled());
  // The answer refers to a local variable of this test while the harness belongs to the fixture
  // and lives longer, so it is removed before the variable goes.
  h.ModalAnswer = {};
}

} // namespace
