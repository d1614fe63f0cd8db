// The pulse configuration window's shape page: the preview's window and points (checked against
// the numpy reference of tests/interop/pulse_shapes.py), the controls each shape code enables,
// the channel row's level, and the items the page sends.
#include "tests/gui/editing/PulseConfigFixture.h"

#include "components/Plot1D.h"
#include "components/SpinEdit.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/PageControl.h"
#include "tests/support/MatchesReference.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

using PulseConfig = cfptest::PulseConfigWindow;

namespace {

class ShapePage : public PulseConfig {
protected:
  void Show(int pattern) {
    Select(Node("rf", pattern));
    ASSERT_EQ(w->PageControl->ActivePageIndex(), TFormPulseConfig::pgShape);
  }
  SPattern &Square() { return gui.FindCommand("rf")->Patterns[0]; }
};

// The in-phase and quadrature rows the reference prints for one code.
bool ReferenceCurve(const SShapePreview &p, int code, const SPulseEventShape &shape, std::vector<double> &I,
                    std::vector<double> &Q) {
  std::string cmd = std::string(CORVANE_PYTHON) + " " + CORVANE_SOURCE_DIR + "/tests/interop/pulse_shapes.py 900 100 0";
  char buf[64];
  for (double x : {p.Step, p.Window, 0.0, 0.0}) {
    std::snprintf(buf, sizeof buf, " %.17g", x);
    cmd += buf;
  }
  for (double x : shape.Pars) {
    std::snprintf(buf, sizeof buf, " %.17g", x);
    cmd += buf;
  }
  cmd += " '' '' " + std::to_string(code);
  FILE *f = popen(cmd.c_str(), "r");
  if (!f)
    return false;
  std::string out;
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, got);
  if (pclose(f) != 0)
    return false;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    int c;
    std::string form;
    in >> c >> form;
    if (form != "iq")
      continue;
    std::string word;
    std::vector<double> *row = &I;
    while (in >> word) {
      if (word == "|") {
        row = &Q;
        continue;
      }
      row->push_back(std::strtod(word.c_str(), nullptr));
    }
    return true;
  }
  return false;
}

} // namespace

TEST_F(ShapePage, PreviewWindowsFollowTheShapeFrequency) {
  OpenLarge();
  SShapePreview p;
  ComputeShapePreview(Square(), p); // modulated square at 100 MHz
  EXPECT_NEAR(p.Window, 50e-9, 1e-18);
  EXPECT_NEAR(p.Step, 50e-9 / 800, 1e-21);
  ASSERT_EQ(p.I.size(), 1000u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(p.I[std::size_t(i)], 0) << i;
    EXPECT_EQ(p.I[std::size_t(999 - i)], 0) << i;
    EXPECT_EQ(p.Q[std::size_t(999 - i)], 0) << i;
  }
  double energy = 0;
  for (int i = 100; i < 900; ++i)
    energy += std::fabs(p.I[std::size_t(i)]) + std::fabs(p.Q[std::size_t(i)]);
  EXPECT_GT(energy, 100);
  EXPECT_DOUBLE_EQ(p.X[999], 999 * p.Step);
  ComputeShapePreview(gui.FindCommand("rf")->Patterns[1], p); // a sinc
  EXPECT_DOUBLE_EQ(p.Window, 0.0008);
  const double slow[6] = {1, 0.25, 0.5, 0, 0, 0};
  for (int32_t code : {psSquareModulated, psChirp, psSechTanh, psWurst})
    EXPECT_DOUBLE_EQ(ShapeWindowLength(code, slow), 5.0) << code;
  EXPECT_DOUBLE_EQ(ShapeWindowLength(psSincModulated, slow), 25.0);
  const double sweep[6] = {1, 1e6, 4e6, 0, 0, 0};
  EXPECT_DOUBLE_EQ(ShapeWindowLength(psChirp, sweep), 5 / 4e6);
}

TEST_F(ShapePage, PreviewMatchesTheReferenceCurve) {
  OpenLarge();
  Show(0);
  SShapePreview p;
  ComputeShapePreview(Square(), p);
  std::vector<double> I, Q;
  ASSERT_TRUE(ReferenceCurve(p, psSquareModulated, Square().MakeShape(), I, Q));
  ASSERT_EQ(I.size(), 900u);
  for (int i = 100; i < 900; ++i) {
    EXPECT_NEAR(p.I[std::size_t(i)], I[std::size_t(i)], 1e-9) << i;
    EXPECT_NEAR(p.Q[std::size_t(i)], Q[std::size_t(i)], 1e-9) << i;
  }
  // The plot shows the same points.
  ASSERT_EQ(w->ShapePlot->TraceCount(), 2);
  const SPlotTrace &shown = w->ShapePlot->GetData(0);
  ASSERT_EQ(shown.count, 1000u);
  EXPECT_DOUBLE_EQ(shown.y[450], p.I[450]);
  EXPECT_DOUBLE_EQ(w->ShapePlot->GetData(1).y[450], p.Q[450]);
}

TEST_F(ShapePage, PageShowsThePatternAndTheFileControlsFollowTheCode) {
  OpenLarge();
  Show(0);
  EXPECT_EQ(w->cbPattShapeType->ItemIndex(), psSquareModulated);
  EXPECT_EQ(w->cbPattShapeType->Items()[6], "Square shape pulse modulated with sinusoid");
  EXPECT_EQ(w->lbSelShapeProp->Items().Count(), 3);
  EXPECT_EQ(w->lbSelShapeProp->Items()[1], "frequency");
  EXPECT_EQ(w->ePattShapePhysChannel->Text(), "awg1@AWG");
  EXPECT_DOUBLE_EQ(w->EditShapeLead->GetValue(), 4e-9);
  EXPECT_DOUBLE_EQ(w->EditShapeDutyCycle->GetValue(), 5);
  EXPECT_TRUE(w->cbUse->Checked());
  for (int32_t code = 0; code < psShapeCount; ++code) {
    Square().ShapeKind = code;
    Square().SetupShapeParameters();
    w->ShowShapePage();
    const bool file = code >= 1 && code <= 4;
    EXPECT_EQ(w->ePatternFile->Enabled(), file) << code;
    EXPECT_EQ(w->btnSelectPatternFile->Enabled(), file) << code;
  }
  EXPECT_TRUE(sent.empty()) << Sent();
}

TEST_F(ShapePage, ChannelRowIsSentAndEnabledOnlyAtTheExpertLevel) {
  OpenLarge(2);
  Show(0);
  for (TControl *c : std::initializer_list<TControl *>{w->cbUse, w->EditShapeLead, w->EditShapeTrail,
                                                       w->EditShapeMaxLength, w->EditShapeDutyCycle, w->btnPhysChannel})
    EXPECT_FALSE(c->Enabled());
  EXPECT_TRUE(w->EditShapeSets->Enabled());
  // Even reached from code, the row sends nothing below the expert level.
  w->Channel_OptionsChange(w->EditShapeLead);
  EXPECT_TRUE(sent.empty());
  shelltest::TypeInto(w->EditShapeSets, "12");
  EXPECT_EQ(Sent(), "|81 text 'rf';82;4 text 'square';5;7 int 12;");
  sent.clear();
  w->SetAccessLevel(3);
  EXPECT_TRUE(w->cbUse->Enabled());
  EXPECT_TRUE(w->EditShapeLead->Enabled());
  shelltest::Click(w->cbUse);
  shelltest::TypeInto(w->EditShapeTrail, "8 ns");
  shelltest::TypeInto(w->EditShapeDutyCycle, "7");
  EXPECT_EQ(Sent(), "|81 text 'rf';82;4 text 'square';5;3 int 0;4;5 int 0;6 int 0;"
                    "|81 text 'rf';82;4 text 'square';5;3 int 0;4;10 ext 8e-09;"
                    "|81 text 'rf';82;4 text 'square';5;3 int 0;4;13 double 7.0;");
}

TEST_F(ShapePage, ShapeCodeAndParametersAreSent) {
  OpenLarge();
  Show(0);
  Choose(w->cbPattShapeType, 7);
  EXPECT_EQ(LastSent(), "81 text 'rf';82;4 text 'square';5;6 int 7;");
  sent.clear();
  // The amplitude's limits and steps, as the page edits them.
  EXPECT_DOUBLE_EQ(w->EditShapeValue->GetValue(), 1);
  EXPECT_DOUBLE_EQ(w->EditShapeMaxValue->GetValue(), 10);
  EXPECT_DOUBLE_EQ(w->EditShapeIncrement->GetValue(), 0.01);
  EXPECT_DOUBLE_EQ(w->EditShapeMinIncrement->GetValue(), 0.001);
  w->lbSelShapeProp->SetItemIndex(1);
  w->lbSelShapePropClick(w->lbSelShapeProp);
  EXPECT_DOUBLE_EQ(w->EditShapeValue->GetValue(), 100e6);
  shelltest::TypeInto(w->EditShapeValue, "200 MHz");
  shelltest::TypeInto(w->EditShapeMaxValue, "500 MHz");
  EXPECT_EQ(Sent(), "|81 text 'rf';82;4 text 'square';5;19 int 1;20;9 double 200000000.0;"
                    "|81 text 'rf';82;4 text 'square';5;19 int 1;20;15 double 500000000.0;");
  // The engine's echo redraws the preview for the new frequency.
  Echo();
  EXPECT_DOUBLE_EQ(Square().ShapeParameters[1].Value, 200e6);
  EXPECT_NEAR(w->ShapePlot->GetData(0).x[999], 999 * 25e-9 / 800, 1e-18);
}

TEST_F(ShapePage, PictureOfTheShapePage) {
  OpenLarge();
  Show(0);
  w->SetBounds(0, 0, 820, 640);
  QApplication::processEvents();
  EXPECT_TRUE(MatchesReference(w->Widget()->grab().toImage(), "pulse-config-shape", "tests/gui/editing/data"));
}
