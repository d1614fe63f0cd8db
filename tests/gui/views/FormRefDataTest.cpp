// The reference data window driven as a user drives it: clicks on the drawn table, the radio
// groups, speed buttons and tree, typed field values, and its close button, with real Qt events
// offscreen; the calculators against the reference script through the edits as shown; and
// pictures of its pages compared with references in tests/gui/views/data/.
#include "gui/views/FormInfo.h"

#include "RefDataFixture.h"
#include "core/ValueWithUnit.h"
#include "gui/views/RefDataTables.h"
#include "platform/vcl/Clipbrd.h"
#include "tests/components/PlotPictures.h"
#include "tests/components/SmallFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

using namespace refdata;

namespace {

constexpr const char *kPictures = "tests/gui/views/data";

void Click(QWidget *w, int x, int y) {
  Press(w, x, y);
  Release(w, x, y);
  QApplication::processEvents();
}
void ClickCenter(QWidget *w) { Click(w, w->width() / 2, w->height() / 2); }

// Stands in for the program's main window: it owns the window and records the messages posted
// to it.
class MainStandIn : public TForm {
public:
  using TForm::TForm;
  void Dispatch(TMessage &m) override { posted.push_back(m); }
  std::vector<TMessage> posted;
};

class RefDataWindow : public ::testing::Test {
protected:
  void SetUp() override {
    main = std::make_unique<MainStandIn>(nullptr);
    main->SetBounds(0, 0, 800, 600);
    w = new TFormRefData(main.get());
    w->Show();
    QApplication::processEvents();
  }
  std::unique_ptr<MainStandIn> main;
  TFormRefData *w = nullptr;

  void ClickElement(int row, int col) {
    Click(w->PeriodicTableImage->Widget(), col * CellWidth + 7, row * CellHeight + 7);
  }
  // A click on the tab of page i of the window's page control.
  void ClickTab(int i) {
    const TRect r = w->PageControl1->TabRect(i);
    ASSERT_GT(r.Width(), 0);
    QWidget *bar = w->PageControl1->Widget()->childAt(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
    ASSERT_NE(bar, nullptr);
    Click(bar, r.Left + r.Width() / 2, r.Top + r.Height() / 2);
  }
  void ClickRadio(TRadioGroup *g, int item) { ClickCenter(g->ItemButton(item)); }
  std::string Cell(int c, int r) const { return w->IsotopeGrid->Cells(c, r); }
  // Focuses the edit with a click, types the text over its contents and presses Enter.
  void TypeInto(SSpinEdit *e, const std::string &text) {
    QLineEdit *line = e->Edit()->LineEdit();
    Click(line, 5, line->height() / 2);
    if (!e->Edit()->Focused()) {
      e->SetFocus();
      QApplication::processEvents();
    }
    ASSERT_TRUE(e->Edit()->Focused());
    line->selectAll();
    Type(line, QString::fromStdString(text));
    Key(line, Qt::Key_Return);
    QApplication::processEvents();
  }
  // Types a number as a user reads the edit: in the SI prefix it shows.
  void TypeValue(SSpinEdit *e, double v) {
    const int shown = e->ShownPrefixIndex();
    const double scale = shown >= 0 && shown < 10 ? unitprefix::Scale[shown] : 1.0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.12g", v / scale);
    TypeInto(e, buf);
  }
  void SelectItem(int index) {
    QTreeWidget *tree = w->TreeView->Tree();
    TTreeNode *node = w->TreeView->Node(index);
    tree->scrollToItem(node->QtItem());
    const QRect r = tree->visualItemRect(node->QtItem());
    Click(tree->viewport(), r.left() + 20, r.center().y());
    ASSERT_EQ(w->SelectedItem, index);
  }
};

std::string Name(int z, int a) { return std::to_string(a) + " " + ElementTable()[static_cast<size_t>(z - 1)].Symbol; }

} // namespace

TEST_F(RefDataWindow, OpensOnThePeriodicTableWithAnEmptyGrid) {
  EXPECT_EQ(w->Caption(), "Spectroscopic Data");
  EXPECT_EQ(w->ClientWidth(), 459);
  EXPECT_EQ(w->ClientHeight(), 354);
  EXPECT_EQ(w->PageControl1->ActivePage(), w->tsPeriodicTable);
  EXPECT_EQ(w->IsotopeGrid->RowCount(), 2);
  EXPECT_EQ(Cell(3, 0), "Larmor Freq");
  EXPECT_EQ(Cell(0, 1), "");
  EXPECT_EQ(w->SelectedElement, -1);
  EXPECT_EQ(w->FieldEdit->Unit(), L"G");
  EXPECT_EQ(w->FieldEdit->GetValue(), 3200);
  EXPECT_EQ(w->RadioSortNMR->ItemIndex(), 0);
  EXPECT_EQ(w->PeriodicTableImage->Picture()->Width(), 450);
  EXPECT_EQ(w->PeriodicTableImage->Picture()->Height(), 226);
  EXPECT_EQ(w->EditDuration->GetValue(), 10);
  EXPECT_EQ(w->EditExpDuration->Text(), " 0 h  0 min 10 s");
  EXPECT_NEAR(w->EditSweepWidth->GetValue(), 0.01, 1e-12);
}

TEST_F(RefDataWindow, ClicksOnTheTableShowAnElementOrAllIsotopes) {
  ClickElement(0, 17); // He
  EXPECT_EQ(w->Caption(), "Spectroscopic Data [2: helium]");
  ASSERT_EQ(w->IsotopeGrid->RowCount(), 2);
  EXPECT_EQ(Cell(0, 1), "3 He");
  EXPECT_EQ(Cell(1, 1), " 0.5");
  EXPECT_EQ(Cell(2, 1), "-4.255248");
  EXPECT_EQ(Cell(3, 1), FormatValueWithUnit(std::fabs(IsotopeTable()[3].Gn) * 0.32 * kMuNOverH, "Hz", fvAutoPrefix, 3, true));
  EXPECT_EQ(Cell(4, 1), "       0 %");
  EXPECT_EQ(Cell(5, 1), "      -      ");
  EXPECT_EQ(w->SelectedElement, 1);

  ClickElement(5, 17); // Rn: no isotope data
  EXPECT_EQ(w->Caption(), "Spectroscopic Data [86: radon]");
  EXPECT_EQ(w->IsotopeGrid->RowCount(), 2);
  EXPECT_EQ(Cell(0, 1), "");

  ClickElement(5, 2); // the lanthanide placeholder lists everything
  EXPECT_EQ(w->Caption(), "Spectroscopic Data");
  EXPECT_EQ(w->IsotopeGrid->RowCount(), kIsotopeCount + 1);
  EXPECT_EQ(w->SelectedElement, -1);

  ClickElement(0, 0);
  EXPECT_EQ(w->IsotopeGrid->RowCount(), 4); // 1H, 2H, 3H
  EXPECT_EQ(Cell(5, 2), " 0.00286");       // spin 1 shows the quadrupole moment
  Click(w->PeriodicTableImage->Widget(), 452, 100); // right of the table, inside the image
  EXPECT_EQ(w->IsotopeGrid->RowCount(), kIsotopeCount + 1);
  EXPECT_EQ(w->Caption(), "Spectroscopic Data");
}

TEST_F(RefDataWindow, ShowAllSortsByLarmorFrequencyOnRequest) {
  ClickRadio(w->RadioSortNMR, 1);
  EXPECT_EQ(w->RadioSortNMR->ItemIndex(), 1);
  ClickCenter(w->ButtonShowAllNMR->Widget());
  ASSERT_EQ(w->IsotopeGrid->RowCount(), kIsotopeCount + 1);
  EXPECT_EQ(Cell(0, 1), "14 C");
  EXPECT_EQ(Cell(0, 2), "138 Ce");
  EXPECT_EQ(Cell(0, 3), "140 Ce");
  EXPECT_EQ(Cell(0, kIsotopeCount), "3 H");
  ClickRadio(w->RadioSortNMR, 0); // the sort order rebuilds the shown list
  EXPECT_EQ(Cell(0, 1), "1 H");
  EXPECT_EQ(Cell(0, kIsotopeCount), "235 U");
  // A single element is never sorted.
  ClickElement(6, 3 + 0); // Rf: none
  ClickElement(7, 2 + 6); // Eu
  ClickRadio(w->RadioSortNMR, 1);
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(Cell(0, k + 1), Name(63, 151 + k));
}

TEST_F(RefDataWindow, FieldUnitAndValueChangesKeepOrRebuildTheRows) {
  ClickElement(0, 0);
  const std::string at3200 = Cell(3, 1);
  EXPECT_EQ(at3200, "13.625 MHz");
  ClickRadio(w->RadioFldUnitsNMR, 1);
  EXPECT_EQ(w->FieldEdit->Unit(), L"T");
  EXPECT_NEAR(w->FieldEdit->GetValue(), 0.32, 1e-12);
  EXPECT_EQ(Cell(3, 1), at3200);
  ClickRadio(w->RadioFldUnitsNMR, 0);
  EXPECT_NEAR(w->FieldEdit->GetValue(), 3200, 1e-9);
  // The edit's 0.001 resolution holds in both units: 3201.7 G is 0.32 T and comes back as 3200 G.
  TypeInto(w->FieldEdit, "3201.7 G");
  EXPECT_NEAR(w->FieldEdit->GetValue(), 3201.7, 1e-9);
  EXPECT_EQ(Cell(3, 1), FormatValueWithUnit(5.585691f * 0.32017 * kMuNOverH, "Hz", fvAutoPrefix, 3, true));
  ClickRadio(w->RadioFldUnitsNMR, 1);
  EXPECT_NEAR(w->FieldEdit->GetValue(), 0.32, 1e-12);
  ClickRadio(w->RadioFldUnitsNMR, 0);
  EXPECT_NEAR(w->FieldEdit->GetValue(), 3200, 1e-9);
  // A new field rebuilds all rows of "Show All".
  ClickCenter(w->ButtonShowAllNMR->Widget());
  TypeInto(w->FieldEdit, "1000 G");
  for (int k = 0; k < kIsotopeCount; ++k)
    EXPECT_EQ(Cell(3, k + 1), IsotopeRowTexts(k, 0.1)[3]);
}

TEST_F(RefDataWindow, ACellClickCopiesItsTextToTheClipboard) {
  ClickElement(0, 0);
  const TRect header = w->IsotopeGrid->CellRect(3, 0);
  Click(w->IsotopeGrid->Widget(), header.Left + 10, header.Top + 5);
  EXPECT_EQ(Clipboard()->AsText(), "Larmor Freq");
  const TRect cell = w->IsotopeGrid->CellRect(0, 2);
  Click(w->IsotopeGrid->Widget(), cell.Left + 10, cell.Top + 5);
  EXPECT_EQ(Clipboard()->AsText(), "2 H");
  Clipboard()->SetAsText("kept");
  Click(w->IsotopeGrid->Widget(), cell.Left + 10, w->IsotopeGrid->Height() - 3); // below the rows
  EXPECT_EQ(Clipboard()->AsText(), "kept");
}

TEST_F(RefDataWindow, ClosingAsksTheMainWindowAndStaysOpen) {
  ProcessMessages();
  main->posted.clear();
  w->Widget()->close();
  ProcessMessages();
  EXPECT_TRUE(w->Showing());
  ASSERT_EQ(main->posted.size(), 1u);
  EXPECT_EQ(main->posted[0].Msg, 0x80C8u);
  EXPECT_EQ(main->posted[0].WParam, 0u);
  EXPECT_EQ(main->posted[0].LParam, 110);
}

TEST_F(RefDataWindow, CalculatorsShowTheReferenceScriptsValues) {
  ClickTab(3);
  ASSERT_EQ(w->PageControl1->ActivePage(), w->Formula);
  int scenarios = 0;
  for (const auto &c : refdatatest::ReadCalculatorCases()) {
    const int item = c.Item, marker = c.Marker, edited = c.Edited;
    const double typed = c.Typed;
    const std::vector<double> &expected = c.Expected;
    SCOPED_TRACE(c.Line);
    const int kind = MakeRefItems()[static_cast<size_t>(item)].Kind;
    auto &page = w->Pages[kind];
    // Show the item's page, press the marker, then select the item again (through a group node,
    // so the selection changes) so that it loads with that marker.
    SelectItem(item);
    if (kind == rpVoltagePower) {
      ClickCenter((marker % 2 == 0 ? page.Markers[qA] : page.Markers[qB])->Widget());
      ClickCenter((marker >= 2 ? w->VtoP_PPCheck : w->VtoP_RMSCheck)->Button());
    } else if (marker >= 0) {
      ClickCenter(page.Markers[marker]->Widget());
    }
    SelectItem(0);
    SelectItem(item);
    ASSERT_EQ(w->PageControl2->ActivePageIndex(), kind);
    TypeValue(page.Edits[edited], typed);
    if (kind == rpHarmonics) {
      const int rows = static_cast<int>(expected.size() - 4) / 2;
      ASSERT_EQ(w->sgHarmonics->RowCount(), rows);
      for (int r = 0; r < rows; ++r) {
        EXPECT_EQ(w->sgHarmonics->Cells(1, r), FormatValueWithUnit(expected[4 + 2 * r], "Hz", fvAutoPrefix, 2, true));
        EXPECT_EQ(w->sgHarmonics->Cells(2, r), FormatValueWithUnit(expected[5 + 2 * r], "Hz", fvAutoPrefix, 2, true));
      }
    }
    const int shown = kind == rpHarmonics || kind == rpInversePair ? 2 : (kind >= rpOvercoupledQ ? 4 : 3);
    for (int i = 0; i < shown; ++i)
      EXPECT_NEAR(page.Edits[i]->GetValue(), expected[static_cast<size_t>(i)],
                  1e-9 * std::fabs(expected[static_cast<size_t>(i)]))
          << "quantity " << i;
    ++scenarios;
  }
  EXPECT_GT(scenarios, 0);
}

TEST_F(RefDataWindow, CalculatorExamplesAndMarkers) {
  ClickTab(3);
  ASSERT_EQ(w->PageControl1->ActivePage(), w->Formula);
  auto &product = w->Pages[rpProduct];
  SelectItem(1);
  EXPECT_EQ(w->memoHelp->Text(), "Relation between EPR field, frequency and g-factor.");
  EXPECT_EQ(w->Pages[rpProduct].Labels[qB]->Caption(), "Magnetic field");
  EXPECT_EQ(product.Edits[qA]->GetValue(), 2.0023);
  EXPECT_EQ(product.Edits[qB]->GetValue(), 3200);
  EXPECT_EQ(product.Edits[qC]->GetValue(), 8968000000.0);
  // Pressing A and editing C recomputes the g-factor.
  ClickCenter(product.Markers[qA]->Widget());
  TypeValue(product.Edits[qC], 9.4e9);
  EXPECT_EQ(product.Edits[qA]->GetValue(), 2.0988);
  EXPECT_EQ(product.Edits[qB]->GetValue(), 3200);
  // Clicking into A while it is the result moves the marker to B.
  TypeValue(product.Edits[qA], 2.0);
  EXPECT_TRUE(product.Markers[qB]->Down());
  EXPECT_FALSE(product.Markers[qA]->Down());

  SelectItem(11);
  EXPECT_EQ(w->Pages[rpOvercoupledQ].Edits[qC]->GetValue(), 1.0);
  EXPECT_EQ(w->Pages[rpOvercoupledQ].Edits[qD]->GetValue(), 100);
  SelectItem(12);
  EXPECT_EQ(w->Pages[rpEfficiency].Edits[qD]->GetValue(), 0.1784);
  SelectItem(4);
  EXPECT_EQ(w->Pages[rpInversePair].Edits[qB]->GetValue(), 1e6);
  SelectItem(14);
  auto &v2p = w->Pages[rpVoltagePower];
  TypeValue(v2p.Edits[qA], 1);
  EXPECT_NEAR(v2p.Edits[qB]->GetValue(), 0.02, 1e-15);
  EXPECT_EQ(v2p.Edits[qC]->GetValue(), 13.01);
  ClickCenter(w->VtoP_PPCheck->Button());
  EXPECT_NEAR(v2p.Edits[qB]->GetValue(), 0.0025, 1e-15);
  EXPECT_TRUE(v2p.Markers[qB]->Down());
  SelectItem(15);
  EXPECT_EQ(w->sgHarmonics->RowCount(), 4);
  EXPECT_EQ(w->sgHarmonics->Cells(2, 1), "333.3 kHz");
  TypeValue(w->Pages[rpHarmonics].Edits[qB], 10);
  EXPECT_EQ(w->sgHarmonics->RowCount(), 9);
  SelectItem(7);
  ClickCenter(product.Markers[qC]->Widget());
  SelectItem(5);
  SelectItem(7);
  EXPECT_EQ(product.Edits[qC]->GetValue(), 5441000); // 5.441398e6 G/s to the edit's 1000
  TypeValue(product.Edits[qA], 1e8);
  EXPECT_EQ(product.Edits[qC]->GetValue(), 1e7); // the sweep-rate edit's maximum
}

TEST_F(RefDataWindow, PlannerSolvesTheChosenQuantity) {
  ClickTab(1);
  ASSERT_EQ(w->PageControl1->ActivePage(), w->TabSheet1);
  ClickCenter(w->ButtonDim1->Widget());
  TypeValue(w->EditDuration, 100);
  EXPECT_EQ(w->EditDim1->GetValue(), 1000);
  EXPECT_EQ(w->EditExpDuration->Text(), " 0 h  1 min 40 s");
  TypeValue(w->EditDuration, 3.35);
  EXPECT_EQ(w->EditDim1->GetValue(), 34); // 33.5 rounds up
  ClickCenter(w->ButtonDuration->Widget());
  TypeValue(w->EditDuration, 100); // the result is recomputed over what was typed
  EXPECT_NEAR(w->EditDuration->GetValue(), 3.4, 1e-9);
  // The text follows the duration as its edit shows it (whole seconds here).
  TypeValue(w->EditDim1, 11189);
  TypeValue(w->EditDim2, 11);
  EXPECT_EQ(w->EditDuration->GetValue(), 12308); // 12307.9 s, shown to the second
  EXPECT_EQ(w->EditExpDuration->Text(), " 3 h 25 min  8 s");
  // "Rate" solves the rate from the width.
  ClickCenter(w->ButtonRate->Widget());
  TypeValue(w->EditSweepWidth, 1.2308);
  EXPECT_NEAR(w->EditSweepRate->GetValue(), 1e-4, 1e-12);
}

TEST_F(RefDataWindow, PicturesOfThePages) {
  QApplication::processEvents();
  EXPECT_TRUE(MatchesReference(w->PeriodicTableImage->Picture()->Image(), "refdata-periodic-table", kPictures));
  ClickElement(0, 0);
  EXPECT_TRUE(MatchesReference(w->Widget()->grab().toImage(), "refdata-hydrogen", kPictures));
  ClickTab(3);
  ASSERT_EQ(w->PageControl1->ActivePage(), w->Formula);
  SelectItem(11);
  EXPECT_TRUE(MatchesReference(w->Widget()->grab().toImage(), "refdata-qoc", kPictures));
  ClickTab(1);
  ASSERT_EQ(w->PageControl1->ActivePage(), w->TabSheet1);
  EXPECT_TRUE(MatchesReference(w->Widget()->grab().toImage(), "refdata-planner", kPictures));
}
