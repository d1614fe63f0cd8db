// The experiment view frames on the main window's "exp" and "setup" pages, on the simulated
// spectrometer: they show the editor experiment's axis lists as the engine reports them, a
// value typed into either grid is one edit the engine applies and the grid shows back, the
// modes follow a real run (the moving axis redrawn from the engine's updates), a page change
// lays the shown frame out, and "Add QuickSet" on a parameter row offers the quick-set
// creation dialog filled with that parameter.
#include "tests/gui/shell/SaveFixture.h"

#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "experiment/Parameter.h"
#include "gui/editing/ExperimentViewFrame.h"
#include "gui/shell/CustomDialogForm.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/Menus.h"
#include "tests/components/SmallFixture.h"
#include "tests/gui/shell/ShellInput.h"
#include "tests/support/MatchesReference.h"

#include <QApplication>
#include <QLineEdit>

namespace {

// The names of a frame's rows, an axis as its type letter in brackets.
std::vector<std::string> RowNames(const TframeExperimentView &frame) {
  std::vector<std::string> names;
  for (const SExpViewRow &r : frame.Rows())
    names.push_back(r.IsAxis() ? std::string("[") + r.axis->GetTypeLetter() + "]" : r.variable->name);
  return names;
}

// An experiment edit as a path: "9[2=2048,4[18=B,22[58=text]]]" (the lists that nest are the
// panels 9 and 10, the axis 4 and the variable 22; the axis selector 2 is a number).
std::string EditPath(const std::vector<SDecodedItem> &items) {
  std::string out;
  for (const SDecodedItem &i : items) {
    if (!out.empty())
      out += ",";
    out += std::to_string(i.Tag);
    const bool list = i.Tag == 9 || i.Tag == 10 || i.Tag == 4 || i.Tag == 22;
    if (auto nested = list ? DecodeItemList(i.Bytes) : std::nullopt)
      out += "[" + EditPath(*nested) + "]";
    else
      out += "=" + (i.Tag == 2 ? std::to_string(i.Int()) : i.Bytes);
  }
  return out;
}

class ExperimentPages : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(savetest::LoadFieldSweep(h));
    w = h.Window.get();
    w->Show();
    w->Widget()->activateWindow();
    ASSERT_TRUE(h.PumpUntil([&] { return w->Experiments[0]->GetReady() == 1; }));
    QApplication::processEvents();
    h.ClearSent();
  }
  void TearDown() override { TPopupMenu::SetChooser(nullptr); }
  void ShowPage(TTabSheet *page) {
    w->pconExpTabs->SetActivePage(page);
    QApplication::processEvents();
  }
  // A real click on the page's tab.
  void ClickTab(TTabSheet *page) {
    const TRect r = w->pconExpTabs->TabRect(page->PageIndex());
    ASSERT_GT(r.Width(), 0) << page->Caption();
    QWidget *bar = w->pconExpTabs->Widget()->childAt(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
    ASSERT_NE(bar, nullptr);
    const QPoint at = bar->mapFrom(w->pconExpTabs->Widget(), QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2));
    shelltest::ClickAt(bar, at.x(), at.y());
    QApplication::processEvents();
  }
  // A real click in the middle of a row's name cell.
  static void ClickRow(TframeExperimentView *frame, int row, Qt::MouseButton button = Qt::LeftButton) {
    const TRect c = frame->DrawGrid->CellRect(0, row);
    QWidget *grid = frame->DrawGrid->Widget();
    Press(grid, c.Left + 30, c.Top + c.Height() / 2, button);
    Release(grid, c.Left + 30, c.Top + c.Height() / 2, button);
    QApplication::processEvents();
  }
  std::vector<std::string> EditsSent() const {
    std::vector<std::string> out;
    for (const SDecodedFrame &f : h.SentOf(tcpEditTPLEXPfile))
      out.push_back(EditPath(f.Items));
    return out;
  }
  SMainWindowHarness h;
  TFormCorvane *w = nullptr;
};

TEST_F(ExperimentPages, EachPageShowsItsAxisListOfTheEditorExperiment) {
  EXPECT_EQ(w->ExpParTreeView->Parent(), w->TabExp);
  EXPECT_EQ(w->SetupParTreeView->Parent(), w->TabSetup);
  EXPECT_EQ(w->ExpParTreeView->PanelItem(), 9);
  EXPECT_EQ(w->SetupParTreeView->PanelItem(), 10);
  EXPECT_EQ(RowNames(*w->ExpParTreeView),
            (std::vector<std::string>{"[T]", "sig", "[X]", "B", "[P]", "RepTime"}));
  EXPECT_EQ(RowNames(*w->SetupParTreeView), (std::vector<std::string>{"[V]", "[V]", "[V]", "Wait"}));
  EXPECT_EQ(w->ExpParTreeView->Mode(), tmEdit);
  EXPECT_EQ(w->SetupParTreeView->Mode(), tmEdit);

  ShowPage(w->TabExp);
  EXPECT_TRUE(MatchesReference(w->TabExp->Widget()->grab().toImage(), "experiment-page", "tests/gui/shell/data"));
  ShowPage(w->TabSetup);
  EXPECT_TRUE(MatchesReference(w->TabSetup->Widget()->grab().toImage(), "setup-page", "tests/gui/shell/data"));

  // Another experiment replaces the rows.
  w->SendItems(tcpLoadTPLEXPfile, {SSerialBlock(0, int32_t(2)), SSerialBlock(1, "echo.exp")});
  ASSERT_TRUE(h.PumpUntil([&] { return std::string(w->Experiments[0]->GetName()) != "Field sweep"; }, 10000));
  QApplication::processEvents();
  SExperiment &e = *w->Experiments[0];
  std::size_t rows = 0;
  for (int32_t i = 0; i < e.sweepAxes.GetCount(); ++i)
    rows += 1 + std::size_t(e.sweepAxes.GetAxis(i)->GetVariableCount());
  EXPECT_EQ(w->ExpParTreeView->Rows().size(), rows);
  EXPECT_NE(RowNames(*w->ExpParTreeView)[1], "sig");
}

TEST_F(ExperimentPages, AValueTypedInEitherGridIsOneEditTheEngineApplies) {
  struct Case {
    TTabSheet *page;
    TframeExperimentView *frame;
    int row;
    const char *text, *edit;
  } cases[] = {
      {w->TabExp, w->ExpParTreeView, 3, "3.4 kG step 2 G", "9[2=2048,4[18=B,22[58=3.4 kG step 2 G]]]"},
      {w->TabSetup, w->SetupParTreeView, 3, "20 ms", "10[2=1048579,4[18=Wait,22[58=20 ms]]]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.edit);
    ClickTab(c.page);
    ASSERT_EQ(w->pconExpTabs->ActivePage(), c.page);
    h.ClearSent();
    ClickRow(c.frame, c.row);
    ASSERT_EQ(c.frame->DrawGrid->Row(), c.row);
    Key(c.frame->DrawGrid->Widget(), Qt::Key_Return, {}, "\r");
    QApplication::processEvents();
    ASSERT_TRUE(c.frame->EditInGrid->Visible());
    QLineEdit *line = c.frame->EditInGrid->LineEdit();
    line->selectAll();
    line->del();
    Type(line, c.text);
    Key(line, Qt::Key_Return, {}, "\r");
    QApplication::processEvents();
    EXPECT_EQ(EditsSent(), std::vector<std::string>{c.edit});
    EXPECT_FALSE(c.frame->EditInGrid->Visible());
    // The engine's change comes back to the experiment the frame shows.
    SVariable *v = c.frame->Rows()[std::size_t(c.row)].variable;
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(h.PumpUntil([&] {
      SVariable *now = c.frame->Rows()[std::size_t(c.row)].variable;
      return now && now->GetText(128).find(c.text) != std::string::npos;
    }))
        << c.frame->Rows()[std::size_t(c.row)].variable->GetText(128);
  }
}

TEST_F(ExperimentPages, AddQuickSetOffersTheCreationDialogFilledWithTheParameter) {
  ShowPage(w->TabExp);
  std::vector<std::string> shown;
  h.ModalAnswer = [&](TForm &form) {
    auto *d = dynamic_cast<TCustomDialogForm *>(&form);
    if (!d)
      return mrCancel;
    d->FormShow(d);
    shown = {d->Caption(), d->Fields[0].Caption + "=" + d->Fields[0].Value,
             d->Fields[1].Caption + "=" + d->Fields[1].Value};
    d->OkButton->Click();
    return d->ModalResult();
  };
  bool offered = false;
  TPopupMenu::SetChooser([&](TPopupMenu &menu, int, int) {
    for (int i = 0; i < menu.Items()->Count(); ++i) {
      TMenuItem *it = menu.Items()->Items(i);
      if (it->ShownCaption() == "Add QuickSet" && it->ShownVisible() && it->ShownEnabled()) {
        offered = true;
        it->Click();
      }
    }
  });
  ClickRow(w->ExpParTreeView, 5, Qt::RightButton); // RepTime
  ASSERT_TRUE(offered);
  EXPECT_EQ(shown, (std::vector<std::string>{"New QuickSet Variable", "Variable=RepTime", "Value=1 ms"}));
  ASSERT_EQ(w->lbActVar->Items().Count(), 1);
  EXPECT_EQ(w->lbActVar->Items()[0], "RepTime");
  ASSERT_EQ(w->ActiveVariables.count("RepTime"), 1u);
  EXPECT_EQ(w->ActiveVariables["RepTime"].value, "1 ms");
  EXPECT_TRUE(w->ActiveVariables["RepTime"].active);
  EXPECT_TRUE(EditsSent().empty()) << "the entry is only kept";

  // The set-up list has no quick-set hook: its parameter rows offer nothing to keep.
  ShowPage(w->TabSetup);
  shown.clear();
  offered = false;
  ClickRow(w->SetupParTreeView, 3, Qt::RightButton); // Wait
  EXPECT_TRUE(shown.empty()) << "offered: " << offered;
  EXPECT_EQ(w->ActiveVariables.size(), 1u);
}

TEST_F(ExperimentPages, APageChangeLaysTheShownFrameOut) {
  ShowPage(w->TabExp);
  for (int width : {900, 1300}) {
    SCOPED_TRACE(width);
    w->PanelLeft->SetWidth(width / 3);
    QApplication::processEvents();
    for (auto [page, frame] : {std::pair{w->TabSetup, w->SetupParTreeView}, std::pair{w->TabExp, w->ExpParTreeView}}) {
      ClickTab(page);
      ASSERT_EQ(w->pconExpTabs->ActivePage(), page);
      const int client = frame->DrawGrid->ClientWidth();
      const int col0 = std::clamp(int(0.35 * client), 90, 180);
      EXPECT_EQ(frame->DrawGrid->ColWidths(0), col0) << page->Caption();
      EXPECT_EQ(frame->DrawGrid->ColWidths(1), client - col0 - 1) << page->Caption();
    }
  }
}

TEST_F(ExperimentPages, ARunSwitchesTheModesAndShowsTheMovingAxis) {
  ShowPage(w->TabExp);
  TframeExperimentView *frame = w->ExpParTreeView;
  shelltest::Click(w->ButtonRun);
  ASSERT_TRUE(h.PumpUntil([&] { return w->DaemonImage.GetState() == 6; }, 20000)) << ::testing::PrintToString(h.LogLines());
  EXPECT_EQ(frame->Mode(), tmRun);
  EXPECT_EQ(w->SetupParTreeView->Mode(), tmRun);
  // The engine's moves reach the window's copy tick by tick, and the field axis's value cell
  // (its progress) shows them.
  const TRect cell = frame->DrawGrid->CellRect(1, 2);
  const QRect area(cell.Left, cell.Top, cell.Width(), cell.Height());
  int32_t last = -1;
  int moves = 0;
  std::vector<QImage> looks;
  ASSERT_TRUE(h.PumpUntil(
      [&] {
        const int32_t at = w->Experiments[0]->sweepAxes.GetAxis(1)->position;
        if (at != last) {
          ++moves;
          const QImage look = frame->DrawGrid->Widget()->grab(area).toImage();
          if (looks.empty() || looks.back() != look)
            looks.push_back(look);
        }
        last = at;
        return w->DaemonImage.GetState() == 4;
      },
      120000));
  EXPECT_GE(moves, 3) << "the field axis's position in the window's copy";
  EXPECT_GE(looks.size(), 3u) << "the progress cell follows the run";
  EXPECT_EQ(frame->Mode(), tmEdit);
  EXPECT_EQ(w->SetupParTreeView->Mode(), tmEdit);
}

} // namespace
