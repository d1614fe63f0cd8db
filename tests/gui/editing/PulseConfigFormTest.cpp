// The pulse configuration window as a whole: the tree built from the copy and kept in step with
// the engine's echo, the general settings and the message each sends, the access levels, the
// file actions and closing.
#include "tests/gui/editing/PulseConfigFixture.h"

#include "components/SpinEdit.h"
#include "gui/editing/PulseConfigEditMessage.h"
#include "gui/shell/CommandInterpreter.h"
#include "gui/shell/CorvaneForm.h"
#include "gui/shell/FTPBrowser.h"
#include "gui/shell/GUIClient.h"
#include "platform/vcl/BitBtn.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/Messages.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/ToolBar.h"
#include "tests/gui/shell/FrameDecoder.h"
#include "tests/support/MatchesReference.h"

#include <functional>

#include <QLineEdit>

// The suite of the window as a whole.
using PulseConfig = cfptest::PulseConfigWindow;

namespace {

// Handed to MatchesReference beside the picture's name. Unlike kData this path is relative,
// without CORVANE_SOURCE_DIR in front.
constexpr const char *kPictures = "tests/gui/editing/data";

// What Tree() gives for pulseconfig-large.cfp: two blanks per level, so the root has none, a
// command two and a pattern four. The order is the copy's own. Tests also use positions in it:
// entry 4 is mw's first pattern, and the list has 13 entries, so an added command becomes entry
// 13.
const std::vector<std::string> kLargeTree = {
    "Test bench",
    "  detect",
    "    trigger  1 channel(s), 1 state(s)",
    "  mw",
    "    phase  3 channel(s), 4 state(s)",
    "    amp  1 channel(s), 1 state(s)",
    "  gate",
    "    window (mov)  2 channel(s), 2 state(s)",
    "  bits",
    "    select  2 channel(s), 0 state(s)",
    "  rf",
    "    square   shaped pulse",
    "    sinc   shaped pulse",
};

} // namespace

// ---- tree ------------------------------------------------------------------------------------

TEST_F(PulseConfig, TreeShowsEveryCommandAndPatternAndSendsNothing) {
  OpenExample();
  EXPECT_EQ(Tree(), (std::vector<std::string>{"X-band two-pulse echo", "  detect", "    trigger  1 channel(s), 1 state(s)",
                                              "  mw", "    pulse  2 channel(s), 1 state(s)", "  echo",
                                              "    signal  1 channel(s), 1 state(s)"}));
  EXPECT_EQ(w->Caption(), "Pulse configuration [X-band two-pulse echo]");
  // The first window points at gui, and Open reloads gui before it replaces w. Destroying the
  // window here keeps it from outliving the data it was built on.
  w.reset();
  OpenLarge();
  EXPECT_EQ(Tree(), kLargeTree);
  EXPECT_EQ(w->TreeViewCFP->Selected(), w->TreeViewCFP->Roots().at(0));
  EXPECT_EQ(w->PageControl->ActivePageIndex(), TFormPulseConfig::pgGeneral);
  EXPECT_EQ(w->lbRootCommands->Items().Count(), 5);
  EXPECT_EQ(w->lbRootCommands->Items()[4], "rf");
  // Building again over a filled tree has to replace the nodes. If they were appended, the lines
  // would come out twice.
  w->ShowConfig();
  EXPECT_EQ(Tree(), kLargeTree);
  // Marks one item as changed by hand, without an echo. The flags are indexed from kFirstItem, so
  // the item's number has to be reduced by it.
  gui.ChangeFlags[79 - SPulseConfig::kFirstItem] = 1;
  w->UpdateFromConfig();
  // Nothing has emptied the list since SetUp, so this covers both windows, the second ShowConfig
  // and the update.
  EXPECT_TRUE(sent.empty()) << Sent();
}

TEST_F(PulseConfig, SelectingANodeShowsItsPage) {
  OpenLarge();
  // A pattern of -1 picks the command's own node. The page of a pattern depends on its type: rf's
  // first pattern is shaped and opens the shape page, the others open the table.
  const struct {
    const char *command;
    int pattern, page;
  } cases[] = {{"mw", -1, TFormPulseConfig::pgPattern},
               {"mw", 0, TFormPulseConfig::pgTable},
               {"rf", 0, TFormPulseConfig::pgShape},
               {"gate", 0, TFormPulseConfig::pgTable}};
  for (const auto &c : cases) {
    Select(Node(c.command, c.pattern));
    EXPECT_EQ(w->PageControl->ActivePageIndex(), c.page) << c.command << " " << c.pattern;
    if (c.pattern >= 0) {
      // Addresses are compared, not contents: the window has to work on gui's own objects, since a
      // private copy would miss what the echo writes into gui.
      EXPECT_EQ(w->CurrentPattern(), &gui.FindCommand(c.command)->Patterns[std::size_t(c.pattern)]);
      EXPECT_EQ(w->CurrentCommand(), gui.FindCommand(c.command));
    }
  }
  Select(w->TreeViewCFP->Roots().at(0));
  EXPECT_EQ(w->PageControl->ActivePageIndex(), TFormPulseConfig::pgGeneral);
  EXPECT_TRUE(sent.empty()) << Sent();
}

// After the engine's echo only the changed nodes are rebuilt; the others keep their identity,
// and the selection stays.
TEST_F(PulseConfig, EchoRebuildsOnlyTheChangedNodes) {
  OpenLarge();
  // These pointers are kept to tell nodes apart. A rebuilt node is another object and the old
  // pointer may then dangle, so texts are read through a fresh Node() call, and window is selected
  // again only after it was found to be the same node.
  TTreeNode *detect = Node("detect"), *mw = Node("mw"), *phase = Node("mw", 0), *gate = Node("gate"),
            *window = Node("gate", 0), *rf = Node("rf");
  Select(window);

  // A pattern renamed: its node gets the new text, its command and the other nodes stay.
  Select(mw);
  // The rename acts on the entry chosen in the list, here mw's pattern 0. The press only sends the
  // edit; Echo then applies it to the engine's copy, carries the change into gui and lets the
  // window update.
  w->Comm_ListBoxPattern->SetItemIndex(0);
  w->Comm_EditPatternName->SetText("phi");
  Press(w->Comm_ButtonRenamePattern);
  Echo();
  EXPECT_EQ(Node("mw"), mw);
  EXPECT_EQ(Node("mw", 0)->Text(), "phi  3 channel(s), 4 state(s)");
  EXPECT_EQ(Node("detect"), detect);
  EXPECT_EQ(Node("gate", 0), window);
  EXPECT_EQ(w->TreeViewCFP->Selected(), mw);
  EXPECT_EQ(w->Comm_ListBoxPattern->Items()[0], "phi");
  (void)phase;

  // A command added: a node at the end; the old ones stay where the copy kept them.
  Select(window);
  // The command is added while a pattern of gate is selected, so the window has a current pattern
  // at the moment gui's command list grows and its elements may move.
  w->Root_ComboCommandName->SetText("pump");
  Press(w->Root_ButtonAddCommand);
  Echo();
  std::vector<std::string> want = kLargeTree;
  want[4] = "    phi  3 channel(s), 4 state(s)";
  want.push_back("  pump");
  EXPECT_EQ(Tree(), want);
  EXPECT_EQ(w->lbRootCommands->Items().Count(), 6);
  EXPECT_EQ(w->lbRootCommands->Items()[5], "pump");
  // The selection is on the same (or a rebuilt) window node, and the current pattern is the
  // copy's object again after the copy's commands moved.
  ASSERT_NE(w->TreeViewCFP->Selected(), nullptr);
  // Having no current pattern after the update is accepted. What is ruled out is a pointer to the
  // place where the pattern was before the move.
  if (w->CurrentPattern()) {
    EXPECT_EQ(w->CurrentPattern(), &gui.FindCommand("gate")->Patterns[0]);
  }

  // A command renamed: only that node changes text.
  TTreeNode *rfNow = Node("rf");
  // List positions follow the commands: detect 0, mw 1, gate 2, bits 3, rf 4, pump 5. So this
  // renames mw, and position 2 further down deletes gate.
  w->lbRootCommands->SetItemIndex(1);
  w->Root_ComboCommandName->SetText("pulse");
  Press(w->Root_ButtonRenameCommand);
  Echo();
  EXPECT_EQ(Node("pulse")->Text(), "pulse");
  // Compared with the pointer taken just before the rename, because the earlier addition may
  // already have rebuilt this node.
  EXPECT_EQ(Node("rf"), rfNow);
  EXPECT_EQ(w->lbRootCommands->Items()[1], "pulse");

  // A command deleted: its node and list entry go.
  w->lbRootCommands->SetItemIndex(2);
  Press(w->Root_ButtonDelete);
  Echo();
  EXPECT_EQ(Node("gate"), nullptr);
  EXPECT_EQ(w->lbRootCommands->Items().Count(), 5);
  EXPECT_EQ(w->TreeViewCFP->Roots().at(0)->Count(), 5);
  // The selection was last put on a pattern under gate. With that branch gone it has to land on
  // some other node instead of being lost.
  EXPECT_NE(w->TreeViewCFP->Selected(), nullptr);
  (void)gate;
  (void)rf;
}

// ---- general settings ------------------------------------------------------------------------

TEST_F(PulseConfig, EachGeneralSettingSendsItsItem) {
  // Each case is one user action and the item it must send, printed as tag, type and value: "4 ns"
  // typed for the dwell time gives 66 with 4e-09. Choices must differ from what is shown, or no
  // key is pressed and nothing is sent. Entry 3 of the digit list gives -9, as the list starts at
  // 1 ps, which is -12.
  OpenLarge();
  struct Case {
    const char *what;
    std::function<void()> act;
    const char *want;
  } cases[] = {
      {"EOS", [&] { Choose(w->Root_ComboBoxEOS, 0); }, "74 int 0;"},
      {"EOR", [&] { Choose(w->Root_ComboBoxEOR, 1); }, "75 int 1;"},
      {"dwell", [&] { shelltest::TypeInto(w->EditDwellTime, "4 ns"); }, "66 ext 4e-09;"},
      {"keep", [&] { shelltest::Click(w->Root_CheckBoxKeepDwellTime); }, "67 int 1;"},
      {"min", [&] { shelltest::TypeInto(w->EditRepTimeMin, "3 us"); }, "68 ext 3e-06;"},
      {"max", [&] { shelltest::TypeInto(w->EditRepTimeMax, "2 s"); }, "69 ext 2.0;"},
      {"increment", [&] { shelltest::TypeInto(w->EditRepTimeIncrement, "5 us"); }, "70 ext 5e-06;"},
      {"digit", [&] { Choose(w->Root_ComboSignificantDigit, 3); }, "77 int -9;"},
      {"hardware", [&] { Choose(w->Root_cbSeqOnHardware, 2); }, "78 int 2;"},
      {"name", [&] { w->Root_EditConfigName->SetText("Bench 2"); Press(w->Root_ButtonNameApply); }, "64 text 'Bench 2';"},
      {"assign", [&] { Press(w->ButtonAssignConfig); }, "85 int 0;"},
  };
  for (const Case &c : cases) {
    sent.clear();
    c.act();
    // Stops the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(sent.empty()) << c.what;
    EXPECT_EQ(SentTypes().back(), tcpSetParsCFP) << c.what;
    // Only the final message counts: typing or stepping through a list may send several. LastSent
    // also drops the earlier messages from the list, so the type is read before it.
    EXPECT_EQ(LastSent(), c.want) << c.what;
  }
}

TEST_F(PulseConfig, RepTimeAndSynchronisationGoAsConsoleLines) {
  OpenLarge();
  // Within a box each index differs from the one before it, because Choose on the entry already
  // shown presses no key and would leave nothing to check. Going from 4 back to 0 takes four
  // steps, of which the last one's line is compared.
  struct Case {
    TComboBox *box;
    int index;
    const char *line;
  } cases[] = {{w->Root_ComboBoxRepTime, 2, ".spec.puls.rtpos=2;"},
               {w->Root_ComboBoxRepTime, 1, ".spec.puls.rtpos=1;"},
               {w->Root_ComboBoxRepTime, 0, ".spec.puls.rtpos=0;"},
               {w->Root_ComboBoxSoftSynchroType, 1, ".spec.puls.synctype=1;"},
               {w->Root_ComboBoxSoftSynchroType, 2, ".spec.puls.synctype=2;"},
               {w->Root_ComboBoxSoftSynchroType, 3, ".spec.puls.synctype=3;"},
               {w->Root_ComboBoxSoftSynchroType, 4, ".spec.puls.synctype=4;"},
               {w->Root_ComboBoxSoftSynchroType, 0, ".spec.puls.synctype=0;"}};
  for (const Case &c : cases) {
    sent.clear();
    Choose(c.box, c.index);
    ASSERT_FALSE(sent.empty()) << c.line;
    EXPECT_EQ(SentTypes().back(), tcpConsoleCommand) << c.line;
    EXPECT_EQ(LastSent(), std::string("0 text '") + c.line + "';");
  }
  // The box toggles, so the first click must switch it on and the second off. Sent() is compared
  // whole, which also proves that one click sends exactly one message.
  for (const char *line : {".spec.puls.softsync=1;", ".spec.puls.softsync=0;"}) {
    sent.clear();
    shelltest::Click(w->Root_CheckBoxSoftSynchro);
    EXPECT_EQ(Sent(), std::string("|0 text '") + line + "';");
  }
}

TEST_F(PulseConfig, GeneralPageFollowsTheCopy) {
  OpenLarge();
  EXPECT_EQ(w->Root_ComboBoxEOS->ItemIndex(), 1);
  EXPECT_EQ(w->Root_ComboBoxEOR->ItemIndex(), 0);
  EXPECT_EQ(w->Root_ComboBoxRepTime->ItemIndex(), 0);
  EXPECT_DOUBLE_EQ(w->EditDwellTime->GetValue(), 2e-9);
  EXPECT_DOUBLE_EQ(w->EditRepTimeMin->GetValue(), 2e-6);
  EXPECT_EQ(w->Root_ComboSignificantDigit->Items()[w->Root_ComboSignificantDigit->ItemIndex()], "100 ps");
  // A position of 5 shows "None"; digits beyond the list pick its ends.
  const struct {
    int32_t digit;
    const char *shown;
  } digits[] = {{-13, "1 ps"}, {-12, "1 ps"}, {-3, "1 ms"}, {-2, "1 ms"}};
  for (const auto &d : digits) {
    // Written straight into gui, which sets no change flag here, so the page is brought up to date
    // with ShowConfig rather than UpdateFromConfig.
    gui.SignificantDigit = d.digit;
    gui.RepTimePosition = 5;
    w->ShowConfig();
    EXPECT_EQ(w->Root_ComboSignificantDigit->Items()[w->Root_ComboSignificantDigit->ItemIndex()], d.shown) << d.digit;
    // The editors get the digit as it stands, even where the list has to settle for its nearest
    // end: -13 shows "1 ps" but stays -13 here.
    EXPECT_EQ(w->EditDwellTime->LastSignificantDigit(), d.digit);
    EXPECT_EQ(w->Root_ComboBoxRepTime->Items()[w->Root_ComboBoxRepTime->ItemIndex()], "None");
  }
  // The echo sets only the changed controls, and sends nothing.
  sent.clear();
  // The edit goes directly into the engine's copy, so the window meets it purely as an echo and
  // not as the result of its own action.
  engine.ReadSerialBlock(*cfpedit::ConfigEdit({cfpedit::Extended(cfpedit::kRepTimeMax, 7.0L),
                                               SSerialBlock(cfpedit::kSignificantDigit, int32_t(-6))}));
  // Echo empties the sent list before it updates the window, so whatever is in the list afterwards
  // was caused by the update itself.
  Echo();
  EXPECT_DOUBLE_EQ(w->EditRepTimeMax->GetValue(), 7.0);
  EXPECT_EQ(w->Root_ComboSignificantDigit->Items()[w->Root_ComboSignificantDigit->ItemIndex()], "1 us");
  EXPECT_EQ(w->EditRepTimeMax->LastSignificantDigit(), -6);
  // The -2 is left from the last round of the loop above. The increment was not among the changed
  // items, so its editor was not touched.
  EXPECT_EQ(w->EditRepTimeIncrement->LastSignificantDigit(), -2); // until ShowConfig runs again
  EXPECT_TRUE(sent.empty()) << Sent();
}

// ---- access ------------------------------------------------------------------------------------

TEST_F(PulseConfig, EnabledStatesFollowTheLevel) {
  OpenLarge();
  struct Row {
    const char *name;
    TControl *control;
    bool on[4]; // levels 0 (as 1), 1, 2, 3
  };
  // Three groups: controls enabled from level 2 on, controls that need level 3, and controls
  // enabled at every level.
  const Row rows[] = {
      {"load", w->ButtonLoadConfig, {false, false, true, true}},
      {"save", w->ButtonSaveConfig, {false, false, true, true}},
      {"eos", w->Root_ComboBoxEOS, {false, false, true, true}},
      {"rep min", w->EditRepTimeMin, {false, false, true, true}},
      {"soft sync", w->Root_CheckBoxSoftSynchro, {false, false, true, true}},
      {"grid", w->dgChannels, {false, false, true, true}},
      {"shape sets", w->EditShapeSets, {false, false, true, true}},
      {"rep position", w->Root_ComboBoxRepTime, {false, false, false, true}},
      {"commands", w->lbRootCommands, {false, false, false, true}},
      {"add command", w->Root_ButtonAddCommand, {false, false, false, true}},
      {"pattern name", w->Comm_EditPatternName, {false, false, false, true}},
      {"channels", w->EditPatternChannels, {false, false, false, true}},
      {"phys channel", w->btnPhysChannel, {false, false, false, true}},
      {"shape lead", w->EditShapeLead, {false, false, false, true}},
      {"use", w->cbUse, {false, false, false, true}},
      {"dwell", w->EditDwellTime, {true, true, true, true}},
      {"digit", w->Root_ComboSignificantDigit, {true, true, true, true}},
      {"assign", w->ButtonAssignConfig, {true, true, true, true}},
      {"name", w->Root_EditConfigName, {true, true, true, true}},
  };
  // The window was opened at level 3, so the first round also checks that controls are switched
  // off again when the level drops.
  for (int level = 0; level <= 3; ++level) {
    w->SetAccessLevel(level);
    EXPECT_EQ(w->GetAccessLevel(), level == 0 ? 1 : level);
    for (const Row &r : rows)
      EXPECT_EQ(r.control->Enabled(), r.on[level]) << r.name << " at level " << level;
  }
}

TEST_F(PulseConfig, AnAccessButtonOnlyRequestsTheLevel) {
  OpenLarge(1);
  SGUIClientInterface client(nullptr);
  // The request goes through the global client, not through the edit sink, so a local one is put
  // in for the press. It is taken out again straight after, before the local object goes out of
  // scope.
  GUIClient = &client;
  Press(w->ToolButtonExpert);
  GUIClient = nullptr;
  std::unique_ptr<SDataBlock> request(client.PopIncoming());
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->MessageType, tcpClientState);
  EXPECT_TRUE(IsLocalBlock(*request, &client));
  const auto items = DecodeItemList(request->Payload);
  ASSERT_TRUE(items && items->size() == 1);
  EXPECT_EQ((*items)[0].Tag, 1);
  // The single item carries the wanted level, 3 for expert.
  EXPECT_EQ((*items)[0].Int(), 3);
  EXPECT_TRUE(sent.empty());
  // Nothing changes until the main window answers.
  EXPECT_FALSE(w->Root_ButtonAddCommand->Enabled());
  // Plays the main window's answer, which is what really changes the level.
  w->SetAccessLevel(3);
  EXPECT_TRUE(w->Root_ButtonAddCommand->Enabled());
}

// ---- closing and files -------------------------------------------------------------------------

namespace {
// The main window's part in closing: it records the child-window messages it gets.
class ClosingOwner : public TForm {
public:
  ClosingOwner() : TForm(nullptr) {}
  std::vector<std::pair<uint32_t, LPARAM>> Got;
  // Records the message first and then passes it on, so the form still handles it as usual.
  void Dispatch(TMessage &m) override {
    if (m.Msg == WM_CHILDWINDOW)
      Got.emplace_back(m.Msg, m.LParam);
    TForm::Dispatch(m);
  }
};
} // namespace

TEST_F(PulseConfig, OnlyAClickOnOkPostsTheClose) {
  // Open would create the window without an owner, so the copy is loaded by hand. Here w stays
  // null, and the engine's copy is not needed.
  gui.Load(cfptest::kData, cfptest::kData, "pulseconfig-large.cfp");
  ClosingOwner owner;
  owner.Show();
  auto *form = new TFormPulseConfig(&owner); // the owner frees it
  form->PulseConfig = &gui;
  form->Show();
  form->SetAccessLevel(3);
  // A control can hold the focus only in the active window; without this the check on the button's
  // focus below would fail.
  QApplication::setActiveWindow(form->Widget()); // as the window manager does
  QApplication::processEvents();
  shelltest::TypeInto(form->EditDwellTime, "3 ns");
  ::ProcessMessages();
  QApplication::processEvents();
  // Posted messages have been delivered by now, so an empty list means that finishing an edit
  // posts no close.
  EXPECT_TRUE(owner.Got.empty());
  // A real click focuses the button first; synthetic presses do not move the focus.
  form->ButtonOk->SetFocus();
  QApplication::processEvents();
  ASSERT_TRUE(form->ButtonOk->Focused());
  shelltest::Click(form->ButtonOk);
  ::ProcessMessages();
  QApplication::processEvents();
  ASSERT_EQ(owner.Got.size(), 1u);
  EXPECT_EQ(owner.Got[0].second, LPARAM(cwcPulseConfig));
}

TEST_F(PulseConfig, SaveAndRevertNameNoFileSaveAsNamesTheChosenOne) {
  OpenLarge();
  // The name is typed but not applied. It looks like a file name on purpose: it must not turn up
  // in either message below.
  w->Root_EditConfigName->SetText("shown.cfp");
  Press(w->ButtonSaveConfig);
  Press(w->ButtonReloadConfig);
  EXPECT_EQ(SentTypes(), (std::vector<int32_t>{tcpSaveCFGCFPfile, tcpLoadCFGCFPfile}));
  EXPECT_EQ(Sent(), "|0 int 257;1 text '';|0 int 257;1 text '';");
  sent.clear();
  std::string caption;
  bool saveMode = false;
  // Answers the modal browser in place of a user and cancels any other form. It captures locals by
  // reference, so it has to be removed before they go out of scope.
  TForm::SetModalHook([&](TForm &f) {
    auto *b = dynamic_cast<TSimpleFTPBrowser *>(&f);
    if (!b)
      return mrCancel;
    caption = b->Caption();
    saveMode = b->SaveMode();
    // The name must be in the field before Accept, which takes it from there and sets the modal
    // result.
    b->MemoFileName->SetText("bench-2.cfp");
    b->Accept();
    return b->ModalResult();
  });
  Press(w->ButtonSaveAsConfig);
  TForm::SetModalHook({});
  EXPECT_EQ(caption, "Select configuration file");
  EXPECT_TRUE(saveMode);
  EXPECT_EQ(SentTypes(), std::vector<int32_t>{tcpSaveCFGCFPfile});
  EXPECT_EQ(Sent(), "|0 int 257;1 text 'bench-2.cfp';");
  // A browser closed without OK sends nothing.
  sent.clear();
  TForm::SetModalHook([](TForm &) { return mrCancel; });
  Press(w->ButtonLoadConfig);
  Press(w->ButtonSaveAsConfig);
  TForm::SetModalHook({});
  EXPECT_TRUE(sent.empty());
}

TEST_F(PulseConfig, PictureOfTheGeneralPage) {
  OpenLarge();
  // The picture is compared with a stored one, so the size is fixed and pending layout and paint
  // events are handled before the grab.
  w->SetBounds(0, 0, 820, 600);
  QApplication::processEvents();
  EXPECT_TRUE(MatchesReference(w->Widget()->grab().toImage(), "pulse-config-general", kPictures));
}
