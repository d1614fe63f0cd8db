// The table loader on an axis of two parameters (a field in tesla and a time in seconds):
// files written by numpy and as CRLF CSV, column assignment typed into the grid, the math
// dialog by clicks, and what OK sends, read back by the experiment's reader.
#include "gui/editing/DialogEditParList.h"

#include "experiment/Axis.h"
#include "platform/vcl/Dialogs.h"
#include "tests/core/TempDir.h"
#include "tests/gui/editing/DialogFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

using namespace edittest;

namespace {

class ParList : public DialogTest {
protected:
  void SetUp() override {
    DialogTest::SetUp();
    Prepare(expedit::AxisEdit(9, atX, {SSerialBlock(28, int32_t{3})}));
    Prepare(expedit::PanelEdit(9, expedit::AxisPath(atX, expedit::NewVariablePath(
                                                             {SSerialBlock(1, int32_t{1}), SSerialBlock(0, "D"),
                                                              SSerialBlock(58, "1 ms,2 ms,3 ms")}))));
    time.Name = "Time";
    time.Unit = "s";
    time.Minimum = time.LimitMinimum = 0;
    time.Maximum = time.LimitMaximum = 1;
    time.SignificantDigit = -6;
    for (SVariable *v : *exp.sweepAxes.FindAxis(atX, false))
      v->Compile();
    d = std::make_unique<TEditParListDialog>(nullptr);
    d->SetAxis(exp.sweepAxes.FindAxis(atX, false),
               [this](const SVariable &v) -> const SPropImage * { return v.name == "B" ? &field : v.name == "D" ? &time : nullptr; });
    d->Show();
    QApplication::processEvents();
    sent.clear();
  }
  void TearDown() override {
    TOpenDialog::SetHook(nullptr);
    TForm::SetModalHook(nullptr);
    SetMessageBoxHook(nullptr);
    DialogTest::TearDown();
  }
  // Loads the file through the Load button.
  void LoadByClick(const std::string &path) {
    TOpenDialog::SetHook([path](TOpenDialog &o) {
      o.FileName = path;
      return true;
    });
    Click(d->BitBtnLoad->Widget());
  }
  // Types into a cell of the parameter grid and presses Enter.
  void TypeCell(int col, int row, const QString &text) {
    TStringGrid *g = d->StrGridParameters;
    const TRect r = g->CellRect(col, row);
    Click(g->Widget(), {}, r.Left + 3, r.Top + 3);
    QLineEdit *ed = g->InplaceEditor();
    ed->setFocus();
    ed->selectAll();
    ed->del();
    Type(ed, text);
    Key(ed, Qt::Key_Return, {}, "\r");
    QApplication::processEvents();
  }
  std::string Python(const std::string &script, const TempDir &dir) {
    TempDir::Write(dir.File("make.py"), script);
    const std::string cmd = std::string(CORVANE_PYTHON) + " " + dir.File("make.py") + " " + dir.Path();
    EXPECT_EQ(std::system(cmd.c_str()), 0) << script;
    return dir.Path();
  }
  // The value text each sent message gives B and D (empty when a message leaves it).
  std::vector<std::pair<std::string, std::string>> SentBD() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto &m : sent) {
      SExperiment e;
      LoadFieldSweep(e);
      Apply(e, *expedit::AxisEdit(9, atX, {SSerialBlock(28, int32_t{3})}));
      Apply(e, *expedit::PanelEdit(9, expedit::AxisPath(atX, expedit::NewVariablePath({SSerialBlock(1, int32_t{1}),
                                                                                        SSerialBlock(0, "D"),
                                                                                        SSerialBlock(58, "x")}))));
      Apply(e, *m);
      const std::string b = e.sweepAxes.FindVariable("B")->valueText;
      const std::string dd = e.sweepAxes.FindVariable("D")->valueText;
      out.emplace_back(b == "3352 G step 1 G" ? "" : b, dd == "x" ? "" : dd);
    }
    return out;
  }
  SPropImage time;
  std::unique_ptr<TEditParListDialog> d;
};

} // namespace

TEST_F(ParList, OpensOnTheAxisParametersAndOkResendsThem) {
  EXPECT_EQ(d->StrGridParameters->Cells(0, 0), "Parameter (dbl-click to skip)");
  EXPECT_EQ(d->StrGridParameters->Cells(0, 1), "B [T]");
  EXPECT_EQ(d->StrGridParameters->Cells(0, 2), "D [s]");
  EXPECT_EQ(d->StrGridParameters->Cells(2, 2), "2");
  EXPECT_EQ(d->StrGridValues->Cells(0, 0), "N");
  EXPECT_EQ(d->StrGridValues->Cells(2, 0), "D");
  EXPECT_EQ(d->ValueText(2, 3), "3 ms");
  EXPECT_EQ(d->ValueText(0, 3), "3");
  Click(d->BtnOk->Widget());
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_EQ(SentBD().back(), (std::pair<std::string, std::string>{"", "1 ms,2 ms,3 ms"}));
}

TEST_F(ParList, NumpyFileWithTwoHeaderLinesRawAndFactors) {
  TempDir dir;
  Python("import numpy, sys\n"
         "numpy.savetxt(sys.argv[1] + '/t.txt', [[0.1, 2.5], [0.2, 5], [0.3, 7.5]], header='field time\\nunits', "
         "fmt='%g')\n",
         dir);
  TypeCell(1, 2, "0.001"); // D's factor: milliseconds in the file
  d->EditSkipLines->SetValue(2);
  LoadByClick(dir.File("t.txt"));
  ASSERT_EQ(d->Columns().size(), 2u);
  EXPECT_NEAR(d->Columns()[0][2], 0.3, 1e-12);
  EXPECT_NEAR(d->Columns()[1][0], 0.0025, 1e-15);
  EXPECT_TRUE(log.Errors().empty());
  Click(d->BtnOk->Widget());
  EXPECT_EQ(SentBD(), (std::vector<std::pair<std::string, std::string>>{{"100 mT,200 mT,300 mT", ""},
                                                                         {"", "2.5 ms,5 ms,7.5 ms"}}));
}

TEST_F(ParList, CsvWithUnitsSharedColumnsAndUnassigning) {
  TempDir dir;
  TempDir::Write(dir.File("t.csv"), "1 mT,2.5 ms,9\r\n2 mT,5 ms,8\r\n3 mT,7.5 ms,7\r\n");
  Click(d->CheckBoxRaw->Box(), {}, 6); // unit mode: the factor is not applied
  EXPECT_EQ(d->StrGridParameters->FixedCols(), 2);
  d->EditSeparators->SetText(",");
  LoadByClick(dir.File("t.csv"));
  ASSERT_EQ(d->Columns().size(), 3u);
  EXPECT_NEAR(d->Columns()[1][0], 0.0025, 1e-15);
  EXPECT_EQ(d->StrGridValues->Cells(3, 0), "(3)"); // a column no parameter reads
  EXPECT_EQ(d->ValueText(3, 1), "9");

  TypeCell(2, 2, "1"); // D reads column 1 as well: B, first, keeps it
  EXPECT_EQ(d->Descriptions()[1].Column, 0);
  TypeCell(2, 1, "abc"); // not a number: ignored
  EXPECT_EQ(d->Descriptions()[0].Column, 0);
  Click(d->BtnOk->Widget());
  EXPECT_EQ(SentBD(), (std::vector<std::pair<std::string, std::string>>{{"1 mT,2 mT,3 mT", ""}}));

  sent.clear();
  // A double click on B's name unassigns it: D now gets column 1 to itself.
  TStringGrid *g = d->StrGridParameters;
  const TRect r = g->CellRect(0, 1);
  MoveTo(g->Widget(), r.Left + 5, r.Top + 5, Qt::NoButton);
  Mouse(g->Widget(), QEvent::MouseButtonDblClick, Qt::LeftButton, r.Left + 5, r.Top + 5, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(g->Cells(2, 1), "-1");
  EXPECT_EQ(d->StrGridValues->Cells(1, 0), "D");
  Click(d->BtnOk->Widget());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(DecodeTree(*sent[0]).substr(0, 80).find("18 text 'D'") != std::string::npos, true);
}

TEST_F(ParList, RefusedAndShortLoads) {
  TempDir dir;
  const auto before = d->Columns();
  TempDir::Write(dir.File("bad.txt"), "0.1 1\n0.2 x\n0.3 3\n");
  LoadByClick(dir.File("bad.txt"));
  ASSERT_EQ(log.Errors().size(), 1u);
  EXPECT_NE(log.Errors()[0].find("TEditParListDialog|Line 2, column 2"), std::string::npos) << log.Errors()[0];
  EXPECT_EQ(d->Columns(), before);
  EXPECT_TRUE(sent.empty());

  log.lines.clear();
  std::string longLine = "0.5 0.25"; // a line of 300 columns, far over 1023 characters
  for (int i = 0; i < 298; ++i)
    longLine += " 1.5";
  ASSERT_GT(longLine.size(), 1100u);
  TempDir::Write(dir.File("short.txt"), longLine + "  \n");
  LoadByClick(dir.File("short.txt"));
  EXPECT_TRUE(log.Errors().empty());
  ASSERT_EQ(d->Columns().size(), 300u); // trailing blanks make no column
  EXPECT_NEAR(d->Columns()[1][0], 0.25, 1e-15);
  EXPECT_EQ(d->Columns()[1][1], 0.0);
  EXPECT_EQ(d->Columns()[299][0], 1.5);
  bool warned = false;
  for (const auto &m : log.lines)
    warned |= m.Text.find("holds 1 of the 3 points; the other 2 stay 0") != std::string::npos;
  EXPECT_TRUE(warned);

  Click(d->BitCancel->Widget());
  EXPECT_TRUE(sent.empty());
}

TEST_F(ParList, MathByClicksSkipsZeroDivisors) {
  TempDir dir;
  TempDir::Write(dir.File("t.txt"), "0.1 2\n0.2 0\n0.3 4\n");
  LoadByClick(dir.File("t.txt"));
  auto choose = [](TComboBox *c, int i) {
    c->ComboBox()->setFocus();
    while (c->ItemIndex() < i)
      Key(c->ComboBox(), Qt::Key_Down);
    while (c->ItemIndex() > i)
      Key(c->ComboBox(), Qt::Key_Up);
  };
  struct Case {
    int arg1, op, arg2, res;
    const char *constant; // typed into the constant's editor, or null
    std::vector<double> b;
  };
  const std::vector<Case> cases = {
      {0, 3, 1, 0, nullptr, {0.05, 0.2, 0.075}},   // B / D: the zero point stays
      {0, 3, 2, 0, "1e-25", {0.05, 0.2, 0.075}},   // B / a tiny constant: nothing
      {2, 3, 1, 0, "1", {0.5, 0.2, 0.25}},         // 1 / D: the zero point stays
      {0, 1, 1, 0, nullptr, {-1.5, 0.2, -3.75}},   // B - D
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + " " + std::to_string(c.arg2));
    TForm::SetModalHook([&](TForm &f) {
      auto &m = dynamic_cast<TFormParMath &>(f);
      m.Show();
      choose(m.cbArg1, c.arg1);
      choose(m.cbOps, c.op);
      choose(m.cbArg2, c.arg2);
      choose(m.cbRes, c.res);
      if (c.constant)
        TypeInto(c.arg1 == 2 ? m.ValueEdit1 : m.ValueEdit2, c.constant);
      Click(m.BitBtn1->Widget());
      bool can = true;
      m.FormCloseQuery(&m, can);
      return can ? mrOk : mrCancel;
    });
    Click(d->btnMath->Widget());
    TForm::SetModalHook(nullptr);
    ASSERT_EQ(d->Columns()[0].size(), 3u);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(d->Columns()[0][static_cast<std::size_t>(i)], c.b[static_cast<std::size_t>(i)], 1e-12) << i;
  }
  EXPECT_TRUE(sent.empty());
}

TEST_F(ParList, ValueEditorKeepsTheLimitsAndInfoShowsTheText) {
  TStringGrid *g = d->StrGridValues;
  TRect r = g->CellRect(3 - 2, 2); // B, point 2
  Click(g->Widget(), {}, r.Left + 3, r.Top + 3);
  ASSERT_TRUE(d->InGridValueSpinEdit->Visible());
  EXPECT_EQ(d->InGridValueSpinEdit->MaxValue(), 2);
  EXPECT_EQ(d->InGridValueSpinEdit->Unit(), L"T");
  TypeInto(d->InGridValueSpinEdit, "5"); // above the field's limit
  EXPECT_LE(d->Columns()[0][1], 2.0);

  std::string shown;
  SetMessageBoxHook([&](const std::string &text, TMsgDlgType, TMsgDlgButtons) {
    shown = text;
    return mrOk;
  });
  Click(d->BitBtnInfo->Widget());
  EXPECT_EQ(shown, TEditParListDialog::kInfoText);
  EXPECT_EQ(shown.substr(0, 40), "Parameter's loading routine recognises A");
}
