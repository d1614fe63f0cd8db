// The pulse configuration window's commands and patterns: names refused before anything is sent
// (blanks, and the "@" and ":" that split addresses), the selection errors, the syntax memo,
// the pattern settings and what each sends, and the default state kept below the states a run
// accepts.
#include "tests/gui/editing/PulseConfigFixture.h"

#include "components/SpinEdit.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/Memo.h"
#include "tests/support/MatchesReference.h"

#include <functional>

using PulseConfig = cfptest::PulseConfigWindow;
using PatternName = cfptest::PulseConfigWindow;
using DefaultState = cfptest::PulseConfigWindow;

namespace {
const char *const kBadNames[] = {"two words", "a@b", "mw:pulse", "@", ":"};
} // namespace

TEST_F(PatternName, BlanksAtSignsAndColonsAreRefusedAndNothingIsSent) {
  OpenLarge();
  w->lbRootCommands->SetItemIndex(1);
  for (const char *name : kBadNames) {
    for (TButton *b : {w->Root_ButtonAddCommand, w->Root_ButtonRenameCommand}) {
      log.lines.clear();
      w->Root_ComboCommandName->SetText(name);
      Press(b);
      EXPECT_EQ(log.Errors(), std::vector<std::string>{"TFormPulseConfig|The command has the wrong name."}) << name;
    }
  }
  Select(Node("mw"));
  for (const char *name : kBadNames) {
    for (TButton *b : {w->Comm_ButtonAddPattern, w->Comm_ButtonRenamePattern}) {
      log.lines.clear();
      w->Comm_EditPatternName->SetText(name);
      Press(b);
      EXPECT_EQ(log.Errors(), std::vector<std::string>{"TFormPulseConfig|Pattern has the wrong name."}) << name;
    }
  }
  EXPECT_TRUE(sent.empty()) << Sent();
}

TEST_F(PatternName, GoodNamesAreSentUnchanged) {
  OpenLarge();
  w->Root_ComboCommandName->SetText("pump_2");
  Press(w->Root_ButtonAddCommand);
  w->lbRootCommands->SetItemIndex(1);
  w->Root_ComboCommandName->SetText("pulse");
  Press(w->Root_ButtonRenameCommand);
  Press(w->Root_ButtonDelete);
  EXPECT_EQ(Sent(), "|83 text 'pump_2';|81 text 'mw';82;0 text 'pulse';|84 text 'mw';");
  sent.clear();
  Select(Node("mw"));
  w->Comm_ListBoxPattern->SetItemIndex(1);
  w->Comm_EditPatternName->SetText("att");
  Press(w->Comm_ButtonRenamePattern);
  Press(w->Comm_ButtonAddPattern);
  Press(w->Comm_ButtonDeletePattern);
  EXPECT_EQ(Sent(), "|81 text 'mw';82;4 text 'amp';5;0 text 'att';"
                    "|81 text 'mw';82;6 text 'att';"
                    "|81 text 'mw';82;7 text 'amp';");
}

TEST_F(PatternName, RenameOrDeleteWithoutAChoiceLogsWhatIsMissing) {
  OpenLarge();
  w->Root_ComboCommandName->SetText("valid");
  for (TButton *b : {w->Root_ButtonRenameCommand, w->Root_ButtonDelete}) {
    log.lines.clear();
    Press(b);
    EXPECT_EQ(log.Errors(), std::vector<std::string>{"TFormPulseConfig|No commands are selected."});
  }
  Select(Node("mw"));
  w->Comm_ListBoxPattern->SetItemIndex(-1);
  w->Comm_EditPatternName->SetText("valid");
  for (TButton *b : {w->Comm_ButtonRenamePattern, w->Comm_ButtonDeletePattern}) {
    log.lines.clear();
    Press(b);
    EXPECT_EQ(log.Errors(), std::vector<std::string>{"TFormPulseConfig|No patterns are selected."});
  }
  EXPECT_TRUE(sent.empty()) << Sent();
}

TEST_F(PulseConfig, CommandPageShowsTheSyntaxAndThePatterns) {
  OpenLarge();
  Select(Node("mw"));
  EXPECT_EQ(w->MemoCommandSyntax->Text(), "mw 40ns \n<, 0..3\n<, 0\n>\n>\n");
  EXPECT_EQ(w->Comm_ListBoxPattern->Items().Count(), 2);
  EXPECT_EQ(w->Comm_ListBoxPattern->ItemIndex(), 0);
  EXPECT_EQ(w->Comm_EditPatternName->Text(), "phase");
  Select(Node("detect"));
  EXPECT_EQ(w->MemoCommandSyntax->Text(), "detect '+a'\n");
  EXPECT_TRUE(sent.empty()) << Sent();
  // The shadow goes as command item 1.
  w->eCommShadow->SetText("mw");
  Press(w->btnCommSetShadow);
  EXPECT_EQ(Sent(), "|81 text 'detect';82;1 text 'mw';");
}

TEST_F(PulseConfig, EachPatternSettingSendsItsItem) {
  OpenLarge();
  Select(Node("gate"));
  struct Case {
    const char *what;
    std::function<void()> act;
    const char *want;
  } cases[] = {
      {"channels", [&] { shelltest::TypeInto(w->EditPatternChannels, "5"); }, "2 int 5;"},
      {"states", [&] { shelltest::TypeInto(w->EditPatternStates, "3"); }, "9 int 3;"},
      {"default", [&] { shelltest::TypeInto(w->EditDefaultStatePattern, "1"); }, "1 int 1;"},
      {"movable", [&] { shelltest::Click(w->Patt_CheckMovable); }, "10 int 0;"},
      {"offset", [&] { shelltest::TypeInto(w->EditOffsetValue, "20 ns"); }, "17 double 2e-08;"},
      {"offset default", [&] { shelltest::TypeInto(w->EditOffsetDefault, "30 ns"); }, "18 double 3e-08;"},
      {"tail max", [&] { shelltest::TypeInto(w->EditTailMax, "40 ns"); }, "12 double 4e-08;"},
      {"disabled", [&] { shelltest::Click(w->cbPattDisable); }, "5 int 3;"},
  };
  for (const Case &c : cases) {
    sent.clear();
    c.act();
    EXPECT_EQ(Sent(), std::string("|81 text 'gate';82;4 text 'window';5;") + c.want) << c.what;
  }
}

TEST_F(PulseConfig, ShapeCheckedWhileBitwiseIsCheckedSendsBitwise) {
  OpenLarge();
  Select(Node("bits"));
  ASSERT_TRUE(w->cbPattBit->Checked());
  shelltest::Click(w->cbPattShape);
  EXPECT_EQ(Sent(), "|81 text 'bits';82;4 text 'select';5;5 int 1;");
  // A bitwise pattern's states and default are not edited.
  EXPECT_FALSE(w->EditPatternStates->Enabled());
  EXPECT_FALSE(w->EditDefaultStatePattern->Enabled());
}

TEST_F(PulseConfig, AtTheBasicLevelOnlyTheMovableValuesChange) {
  OpenLarge(1);
  Select(Node("gate"));
  EXPECT_TRUE(w->EditOffsetValue->Enabled());
  EXPECT_TRUE(w->EditTailValue->Enabled());
  for (SSpinEdit *e : {w->EditOffsetMin, w->EditOffsetMax, w->EditOffsetDefault, w->EditTailMin, w->EditTailMax,
                       w->EditTailDefault})
    EXPECT_FALSE(e->Enabled());
  EXPECT_FALSE(w->Patt_CheckMovable->Enabled());
  shelltest::TypeInto(w->EditOffsetValue, "15 ns");
  EXPECT_EQ(Sent(), "|81 text 'gate';82;4 text 'window';5;17 double 1.5e-08;");
  // A pattern that is not movable has none of the eight.
  w->Comm_ListBoxPattern->SetItemIndex(0);
  Select(Node("mw"));
  EXPECT_FALSE(w->EditOffsetValue->Enabled());
  EXPECT_FALSE(w->EditTailMin->Enabled());
}

// The default state is a state number: its largest value is the last state (the last shape
// record of a shaped pattern), not the last channel.
TEST_F(DefaultState, LimitIsTheLastStateNotTheLastChannel) {
  OpenLarge();
  Select(Node("mw"));
  EXPECT_EQ(w->EditPatternChannels->GetValue(), 3);
  EXPECT_EQ(w->EditPatternStates->GetValue(), 4);
  EXPECT_EQ(w->EditDefaultStatePattern->MaxValue(), 3);
  EXPECT_EQ(w->EditDefaultStatePattern->GetValue(), 1);
  // Three channels and one state: only state 0; the echo of the new count sets the limit again.
  shelltest::TypeInto(w->EditPatternStates, "1");
  Echo();
  EXPECT_EQ(gui.FindCommand("mw")->Patterns[0].Channels[0].States.size(), 1u);
  EXPECT_EQ(w->EditPatternStates->GetValue(), 1);
  EXPECT_EQ(w->EditDefaultStatePattern->MaxValue(), 0);
  // A state typed beyond it never goes out as such.
  shelltest::TypeInto(w->EditDefaultStatePattern, "5");
  EXPECT_EQ(Sent(), "|81 text 'mw';82;4 text 'phase';5;1 int 0;");

  const struct {
    int channels, states, shapes, type, want;
  } table[] = {{3, 4, 1, ptStateTable, 3}, {3, 1, 1, ptStateTable, 0}, {1, 4, 1, ptStateTable, 3},
               {8, 2, 1, ptStateTable, 1}, {1, 1, 3, ptShape, 2},       {1, 1, 1, ptShape, 0},
               {2, 0, 1, ptStateTable, 0}};
  for (const auto &t : table) {
    SPattern p("p");
    p.Channels.resize(std::size_t(t.channels));
    p.PatternType = t.type;
    p.ShapeStateCount = uint32_t(t.shapes);
    EXPECT_EQ(TFormPulseConfig::DefaultStateMaximum(p, t.states), t.want)
        << t.channels << " channels, " << t.states << " states, type " << t.type;
  }
}

TEST_F(DefaultState, AShapedPatternDefaultsWithinItsShapeRecords) {
  OpenLarge();
  Select(Node("rf"));
  ASSERT_EQ(w->Comm_EditPatternName->Text(), "square");
  // The file asks for three shape records; a pattern keeps at least five.
  ASSERT_EQ(gui.FindCommand("rf")->Patterns[0].ShapeStateCount, 5u);
  EXPECT_EQ(w->EditDefaultStatePattern->MaxValue(), 4);
}

TEST_F(PulseConfig, PictureOfThePatternPage) {
  OpenLarge();
  Select(Node("gate"));
  w->SetBounds(0, 0, 820, 600);
  QApplication::processEvents();
  EXPECT_TRUE(MatchesReference(w->Widget()->grab().toImage(), "pulse-config-pattern", "tests/gui/editing/data"));
}
