// Experiment edits end to end: the main window with its in-process engine on examples/xband.cfg
// and examples/fieldsweep.exp. An edit made in a window goes to the engine as one
// experiment-edit message, comes back into the window's experiment copy, and the next run
// steps through what was edited (the field controller ends on the new sweep's last field).
#include "gui/editing/DialogEditParameter.h"
#include "gui/editing/ExperimentViewFrame.h"

#include "core/MessageIds.h"
#include "devices/Device.h"
#include "devices/DeviceProp.h"
#include "devices/Spectrometer.h"
#include "engine/Demon.h"
#include "experiment/Axis.h"
#include "experiment/Experiment.h"
#include "net/Server.h"
#include "platform/vcl/Form.h"
#include "tests/components/SmallFixture.h"
#include "tests/gui/shell/SaveFixture.h"

#include <QApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ExperimentEditEndToEndThreaded : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(savetest::LoadFieldSweep(h)); }

  SExperiment &Copy() { return *h.Window->Experiments[0]; }
  SVariable *CopyB() { return Copy().sweepAxes.FindVariable("B"); }
  SAxis *CopyX() {
    for (int i = 0; i < Copy().sweepAxes.GetCount(); ++i)
      if (Copy().sweepAxes[std::size_t(i)]->GetType() == atX)
        return Copy().sweepAxes[std::size_t(i)];
    return nullptr;
  }
  // Runs the experiment in the engine; the field the controller holds at the end (NaN when the
  // run did not end).
  double RunAndLastField() {
    SServer &engine = *h.Window->Engine;
    h.Window->SendItems(tcpDaemonState, {SSerialBlock(0, int32_t(SDaemon::dsRun)), SSerialBlock(1, "experiment")});
    const bool ended = h.PumpUntil(
        [&] { return engine.Daemon->pointsDone.load() > 0 && engine.Daemon->IsIdle(); }, 180000);
    EXPECT_TRUE(ended) << "the run did not end";
    if (!ended)
      return std::nan("");
    SDevice *field = engine.Spectrometer->GetDevice(engine.Spectrometer->IndexOfDevice("Field"));
    SDeviceProp *value = field ? field->FindProperty("Field") : nullptr;
    EXPECT_NE(value, nullptr);
    return value ? value->Value : std::nan("");
  }

  SMainWindowHarness h;
};

} // namespace

TEST_F(ExperimentEditEndToEndThreaded, ASweepDialogEditComesBackAndTheRunStepsThroughIt) {
  ASSERT_NE(CopyB(), nullptr);
  const std::string before = CopyB()->valueText; // as the engine writes it: "3.352 kG step 1 G"
  ASSERT_NE(before.find("step 1 G"), std::string::npos) << before;
  const SPropImage *prop = h.Window->SpecImage.FindPropImage("Field", "Field");
  ASSERT_NE(prop, nullptr);
  {
    TEditParameterDialog d(nullptr);
    d.SetParameter(CopyB(), prop);
    d.Show();
    QApplication::processEvents();
    QLineEdit *line = d.EditStep->Edit()->LineEdit();
    d.EditStep->SetFocus();
    QApplication::processEvents();
    line->selectAll();
    line->del();
    Type(line, "2 G");
    Key(line, Qt::Key_Return);
    QApplication::processEvents();
  } // closed before the engine's answer can touch the copy it shows
  ASSERT_TRUE(h.PumpUntil([&] { return CopyB() && CopyB()->valueText.find("step 2 G") != std::string::npos; }, 20000))
      << (CopyB() ? CopyB()->valueText : "no B");
  // The copy's values are the new sweep's.
  SParameter *b = SAxis::AsParameter(CopyB());
  ASSERT_NE(b, nullptr);
  EXPECT_DOUBLE_EQ(b->GetValue(1), 3354.0);
  // 256 points from 3352 G in 2 G steps end at 3862 G (the old sweep ended at 3607 G).
  EXPECT_DOUBLE_EQ(RunAndLastField(), 3862.0);
}

TEST_F(ExperimentEditEndToEndThreaded, ASizeEditInTheExperimentViewComesBackAndTheRunIsThatLong) {
  ASSERT_NE(CopyX(), nullptr);
  ASSERT_EQ(CopyX()->size, 256);
  ASSERT_NE(CopyB(), nullptr);
  const std::string before = CopyB()->valueText;
  {
    TForm host(nullptr);
    host.SetClientSize(420, 300);
    auto *frame = new TframeExperimentView(&host, h.Window->Client);
    frame->SetParent(&host);
    frame->SetAlign(alClient);
    frame->SetSpecImage(&h.Window->SpecImage);
    host.Show();
    host.Widget()->activateWindow();
    QApplication::processEvents();
    frame->SetMode(tmEdit);
    {
      SExperimentLock lock(Copy());
      frame->SetExperiment(&Copy().sweepAxes);
    }
    QApplication::processEvents();
    int row = -1;
    for (std::size_t i = 0; i < frame->Rows().size(); ++i)
      if (frame->Rows()[i].IsAxis() && frame->Rows()[i].AxisType() == atX)
        row = int(i);
    ASSERT_GE(row, 0);
    // A double click left of column 0 + 100 on the axis row edits its size; Enter sends it.
    QWidget *grid = frame->DrawGrid->Widget();
    const int x = frame->DrawGrid->ColWidths(0) + 50;
    const int y = frame->DrawGrid->CellRect(1, row).Top + 5;
    Press(grid, x, y);
    Release(grid, x, y);
    Mouse(grid, QEvent::MouseButtonDblClick, Qt::LeftButton, x, y, Qt::LeftButton);
    Release(grid, x, y);
    QApplication::processEvents();
    ASSERT_TRUE(frame->SpinEditInGrid->Visible());
    frame->SpinEditInGrid->SetValue(16);
    Key(frame->SpinEditInGrid->Edit()->Widget(), Qt::Key_Return, {}, "\r");
    QApplication::processEvents();
    frame->SetExperiment(nullptr);
  }
  ASSERT_TRUE(h.PumpUntil([&] { return CopyX() && CopyX()->size == 16; }, 20000));
  ASSERT_NE(CopyB(), nullptr);
  EXPECT_EQ(CopyB()->valueText, before) << "the variable is kept";
  // 16 points from 3352 G in 1 G steps end at 3367 G.
  EXPECT_DOUBLE_EQ(RunAndLastField(), 3367.0);
}
