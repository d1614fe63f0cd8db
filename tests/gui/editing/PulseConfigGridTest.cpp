// The pulse configuration window's channel grid, driven with clicks and double clicks on its
// cells: what each cell shows, which cells the level and the channel let the editors open on,
// the steps of the timing editor, and the channel items each edit sends.
#include "tests/gui/editing/PulseConfigFixture.h"

#include "components/SpinEdit.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/PageControl.h"
#include "tests/support/MatchesReference.h"

#include <QMouseEvent>

using PulseConfig = cfptest::PulseConfigWindow;

namespace {

// Columns after the states.
enum { kType = 1, kLead, kTrail, kMaxLength, kDutyCycle, kLength, kPolarity, kLink, kAddress };

class ChannelGrid : public PulseConfig {
protected:
  void Show(const char *command, int pattern) {
    Select(Node(command, pattern));
    ASSERT_EQ(w->PageControl->ActivePageIndex(), TFormPulseConfig::pgTable);
    w->SetBounds(0, 0, 1000, 640);
    QApplication::processEvents();
  }
  QPoint Centre(int col, int row) {
    const TRect r = w->dgChannels->CellRect(col, row);
    return QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
  }
  void ClickCell(int col, int row) {
    const QPoint p = Centre(col, row);
    shelltest::ClickAt(w->dgChannels->Widget(), p.x(), p.y());
    QApplication::processEvents();
  }
  void DoubleClickCell(int col, int row) {
    ClickCell(col, row);
    const QPoint p = Centre(col, row);
    QWidget *g = w->dgChannels->Widget();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(p), g->mapToGlobal(QPointF(p)), Qt::LeftButton,
                    Qt::LeftButton, {});
    QApplication::sendEvent(g, &dbl);
    Release(g, p.x(), p.y());
    QApplication::processEvents();
  }
  std::string Cell(int col, int row) const { return w->CellText(col, row); }
  int N() const { return w->StateColumns(); }
};

} // namespace

TEST_F(ChannelGrid, CellsShowTheChannels) {
  OpenLarge();
  Show("mw", 0);
  ASSERT_EQ(N(), 4);
  EXPECT_EQ(w->dgChannels->ColCount(), 14);
  EXPECT_EQ(w->dgChannels->RowCount(), 4);
  const std::vector<std::string> header = {"States", "1", "2", "3", "4", "Type", "Lead", "Trail", "MaxLength",
                                           "DutyCycle", "Length/Connect", "Polarity", "Link", "Phys.Channel/Link"};
  for (int c = 0; c < 14; ++c)
    EXPECT_EQ(Cell(c, 0), header[std::size_t(c)]) << c;
  EXPECT_EQ(Cell(0, 2), "Channel 2");
  const std::vector<std::string> states = {"x", "", "x", ""};
  for (int c = 1; c <= 4; ++c)
    EXPECT_EQ(Cell(c, 1), states[std::size_t(c - 1)]);
  EXPECT_EQ(Cell(N() + kType, 2), "connect");
  EXPECT_EQ(Cell(N() + kLead, 1), "1 ns");
  EXPECT_EQ(Cell(N() + kTrail, 2), "3 ns");
  EXPECT_EQ(Cell(N() + kDutyCycle, 3), "30 %");
  EXPECT_EQ(Cell(N() + kLength, 1), "-");     // exact
  EXPECT_EQ(Cell(N() + kLength, 2), "20 ns"); // connect: its length
  EXPECT_EQ(Cell(N() + kLength, 3), "30 ns"); // up: its connect length
  EXPECT_EQ(Cell(N() + kPolarity, 2), "Neg");
  EXPECT_EQ(Cell(N() + kLink, 3), "PRT");
  bool red = false;
  EXPECT_EQ(w->CellText(N() + kAddress, 1, &red), "X@Source");
  EXPECT_TRUE(red); // not resolved in this copy
  EXPECT_TRUE(sent.empty());
}

TEST_F(ChannelGrid, BitwiseAndShapedStatesShowNaAndADoubleClickStillToggles) {
  OpenLarge();
  for (SVirtChannel &c : gui.FindCommand("bits")->Patterns[0].Channels)
    c.States.assign(4, false);
  Show("bits", 0);
  ASSERT_EQ(N(), 4);
  for (int c = 1; c <= 4; ++c)
    EXPECT_EQ(Cell(c, 2), "na");
  DoubleClickCell(3, 2);
  EXPECT_EQ(Sent(), "|81 text 'bits';82;4 text 'select';5;3 int 1;4;5 int 2;6 int 1;");
  // A state table: the set bit is cleared.
  sent.clear();
  Show("mw", 0);
  DoubleClickCell(1, 1);
  EXPECT_EQ(Sent(), "|81 text 'mw';82;4 text 'phase';5;3 int 0;4;5 int 0;6 int 0;");
}

TEST_F(ChannelGrid, LinkCyclesThroughProtectAndUseAndAUsedChannelRefusesEdits) {
  OpenLarge();
  Show("gate", 0);
  const char *shown[] = {"", "PRT", "USE", ""};
  const int32_t flags[] = {16, 32, 0};
  for (int step = 0; step < 3; ++step) {
    EXPECT_EQ(Cell(N() + kLink, 1), shown[step]) << step;
    DoubleClickCell(N() + kLink, 1);
    EXPECT_EQ(Sent(), "|81 text 'gate';82;4 text 'window';5;3 int 0;4;17 int " + std::to_string(flags[step]) + ";")
        << step;
    Echo();
  }
  EXPECT_EQ(Cell(N() + kLink, 1), shown[3]);
  // Channel 2 is "USE": its settings show "-" and open no editor.
  for (int k = kType; k <= kPolarity; ++k)
    EXPECT_EQ(Cell(N() + k, 2), "-") << k;
  for (int k : {kType, kLead, kTrail}) {
    ClickCell(N() + k, 2);
    EXPECT_EQ(w->ShownEditor(), nullptr) << k;
  }
  // The polarity toggles bit 0.
  sent.clear();
  DoubleClickCell(N() + kPolarity, 1);
  EXPECT_EQ(Sent(), "|81 text 'gate';82;4 text 'window';5;3 int 0;4;17 int 1;");
}

TEST_F(ChannelGrid, LengthOrConnectDependsOnTheKind) {
  OpenLarge();
  Show("mw", 0);
  ClickCell(N() + kLength, 1); // exact
  EXPECT_EQ(w->ShownEditor(), nullptr);
  ClickCell(N() + kLength, 2); // connect: the length
  ASSERT_EQ(w->ShownEditor(), w->GridSpinEdit);
  EXPECT_EQ(w->EditorKind(), TFormPulseConfig::ekLength);
  shelltest::TypeInto(w->GridSpinEdit, "25 ns");
  EXPECT_EQ(Sent(), "|81 text 'mw';82;4 text 'phase';5;3 int 1;4;11 ext 2.5e-08;");
  sent.clear();
  ClickCell(N() + kLength, 3); // up: the connect length
  ASSERT_EQ(w->ShownEditor(), w->GridSpinEdit);
  shelltest::TypeInto(w->GridSpinEdit, "35 ns");
  EXPECT_EQ(Sent(), "|81 text 'mw';82;4 text 'phase';5;3 int 2;4;12 ext 3.5e-08;");
}

TEST_F(ChannelGrid, WithDwellTimeKeptTheTimesStepByTheDwellTime) {
  OpenLarge();
  Show("mw", 0);
  ClickCell(N() + kLead, 1);
  EXPECT_DOUBLE_EQ(w->GridSpinEdit->MinIncrement(), 0);
  EXPECT_DOUBLE_EQ(w->GridSpinEdit->Increment(), 1e-9);
  shelltest::Click(w->Root_CheckBoxKeepDwellTime); // the dwell time is 2 ns
  ASSERT_TRUE(w->Root_CheckBoxKeepDwellTime->Checked());
  ClickCell(N() + kTrail, 1);
  ClickCell(N() + kLead, 1);
  ASSERT_EQ(w->ShownEditor(), w->GridSpinEdit);
  EXPECT_DOUBLE_EQ(w->GridSpinEdit->MinIncrement(), 2e-9);
  EXPECT_DOUBLE_EQ(w->GridSpinEdit->Increment(), 2e-9);
  sent.clear();
  w->GridSpinEdit->UpClick(w->GridSpinEdit); // 1 ns on the 2 ns raster, one step up
  EXPECT_EQ(Sent(), "|81 text 'mw';82;4 text 'phase';5;3 int 0;4;9 ext 4e-09;");
  ClickCell(N() + kMaxLength, 1);
  EXPECT_DOUBLE_EQ(w->GridSpinEdit->MinValue(), 2e-9);
}

TEST_F(ChannelGrid, TheLevelDecidesWhichCellsOpen) {
  OpenLarge(2);
  Show("mw", 0);
  const struct {
    int k;
    bool atTwo, atThree;
  } cells[] = {{kType, false, true},      {kLead, true, true},      {kTrail, true, true},
               {kMaxLength, false, true}, {kDutyCycle, false, true}, {kLength, true, true},
               {kAddress, false, true}};
  for (int level : {2, 3}) {
    w->SetAccessLevel(level);
    for (const auto &c : cells) {
      ClickCell(N() + c.k, 2);
      EXPECT_EQ(w->ShownEditor() != nullptr, level == 2 ? c.atTwo : c.atThree) << c.k << " at level " << level;
    }
  }
  // Level 2: a double click on a state sends nothing.
  w->SetAccessLevel(2);
  sent.clear();
  DoubleClickCell(2, 1);
  EXPECT_TRUE(sent.empty()) << Sent();
}

TEST_F(ChannelGrid, TypeAndAddressEditorsSendTheirItems) {
  OpenLarge();
  Show("mw", 0);
  ClickCell(N() + kAddress, 1);
  ASSERT_EQ(w->ShownEditor(), w->GridAddressEdit);
  EXPECT_EQ(w->GridAddressEdit->Text(), "X@Source");
  QLineEdit *line = w->GridAddressEdit->LineEdit();
  line->selectAll();
  line->del();
  Type(line, "I@Source");
  EXPECT_TRUE(sent.empty());
  Key(line, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(Sent(), "|81 text 'mw';82;4 text 'phase';5;3 int 0;4;1 text 'I@Source';");
  sent.clear();
  ClickCell(N() + kType, 1);
  ASSERT_EQ(w->ShownEditor(), w->GridTypeCombo);
  EXPECT_EQ(w->GridTypeCombo->Items().Count(), 8);
  EXPECT_EQ(w->GridTypeCombo->ItemIndex(), 0);
  Choose(w->GridTypeCombo, 3);
  EXPECT_EQ(LastSent(), "81 text 'mw';82;4 text 'phase';5;3 int 0;4;3 int 3;");
  // A new tree selection hides the editor.
  Select(Node("mw"));
  EXPECT_EQ(w->ShownEditor(), nullptr);
  EXPECT_FALSE(w->GridTypeCombo->Visible());
}

TEST_F(ChannelGrid, APatternWithoutChannelsShowsOnlyTheHeader) {
  OpenLarge();
  gui.FindCommand("mw")->Patterns[1].Channels.clear();
  Show("mw", 1);
  EXPECT_EQ(N(), 0);
  EXPECT_EQ(w->dgChannels->RowCount(), 1);
  EXPECT_EQ(w->dgChannels->ColCount(), 10);
  EXPECT_EQ(Cell(1, 0), "Type");
  w->Widget()->grab();
  EXPECT_TRUE(sent.empty());
}

TEST_F(ChannelGrid, PictureOfTheChannelGrid) {
  OpenLarge();
  Show("mw", 0);
  w->SetBounds(0, 0, 820, 600);
  QApplication::processEvents();
  EXPECT_TRUE(MatchesReference(w->Widget()->grab().toImage(), "pulse-config-grid", "tests/gui/editing/data"));
}
