// The data view frame's tool bar, slice controls and printing, driven by clicks: scale modes,
// grid and hint menus, buffer and dataset buttons, the axis button, the slice panel's width,
// the title, the hidden data-list buttons and a printed PDF page.
#include "FrameViewFixture.h"
#include "LiveFeeder.h"

#include "components/TrackBar.h"
#include "platform/vcl/ActnList.h"
#include "platform/vcl/PrintDialog.h"

#include <QImage>

#include <cstdio>
#include <filesystem>

using namespace viewtest;

namespace {

void ClickAt(TControl *c, int x, int y, Qt::MouseButton b = Qt::LeftButton) {
  Press(c->Widget(), x, y, b);
  Release(c->Widget(), x, y, b);
  QApplication::processEvents();
}
void Click(TControl *c) { ClickAt(c, c->Width() / 3, c->Height() / 2); }

// Chooses the item with this caption (searched below every item) when a menu pops up.
void ChooseNext(const std::string &caption) {
  TPopupMenu::SetChooser([caption](TPopupMenu &m, int, int) {
    std::function<bool(TMenuItem *)> pick = [&](TMenuItem *item) {
      for (int i = 0; i < item->Count(); ++i) {
        TMenuItem *c = item->Items(i);
        if (c->ShownCaption() == caption) {
          c->Click();
          return true;
        }
        if (pick(c))
          return true;
      }
      return false;
    };
    pick(m.Items());
  });
}

std::string Shell(const std::string &cmd) {
  std::string out;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (size_t k = fread(buf, 1, sizeof buf, p))
      out.append(buf, k);
    pclose(p);
  }
  return out;
}

} // namespace

TEST_F(FrameView, ScaleButtonAndMenuSwitchTheScaleMode) {
  Click(frame->ButtonScale);
  EXPECT_EQ(frame->ScaleMode(), 1);
  EXPECT_EQ(frame->Plot()->PlotRescale, prManualScale);
  Click(frame->ButtonScale);
  EXPECT_EQ(frame->ScaleMode(), 0);
  EXPECT_EQ(frame->ButtonScale->ImageIndex(), 14);
  for (int mode : {2, 3}) {
    frame->SetScaleMode(mode);
    EXPECT_EQ(frame->ButtonScale->Enabled(), mode != 3);
    frame->SetScalingStyle->Execute();
    EXPECT_EQ(frame->ScaleMode(), 0) << mode;
  }
  ChooseNext("SetFixed");
  ClickAt(frame->ButtonScale, frame->ButtonScale->Width() - 4, 10);
  TPopupMenu::SetChooser(nullptr);
  EXPECT_EQ(frame->ScaleMode(), 1);
  EXPECT_EQ(frame->ButtonScale->ImageIndex(), 15);
  frame->Plot1DMouseZoom(frame->Plot());
  EXPECT_EQ(frame->ScaleMode(), 1);
}

TEST_F(FrameView, GridAndHintsFromThePlotStyleMenu) {
  struct Case {
    const char *item;
    int grid, hint;
  } cases[] = {{"Grid", 0, 0}, {"Grid", 3, 0}, {"Clip to points", 3, 1}, {"No hint", 3, 0}, {"&Free hint", 3, 1}};
  for (const Case &c : cases) {
    ChooseNext(c.item);
    ClickAt(frame->btnVisualAxis, 8, 8, Qt::RightButton);
    TPopupMenu::SetChooser(nullptr);
    EXPECT_EQ(frame->Plot()->ShowGrid, c.grid) << c.item;
    EXPECT_EQ(frame->SetStyleGrid->Checked(), c.grid != 0) << c.item;
    EXPECT_EQ(frame->Plot()->GetFreeMouseAction(), c.hint) << c.item;
  }
}

TEST_F(FrameView, ButtonsChooseBuffersAndStreams) {
  SLocalExperiment e;
  for (int i = 0; i < 3; ++i)
    e.Add("s" + std::to_string(i), {4});
  frame->SetTraceSource("E", &e.streams, 0, true);
  frame->SetViewMode(TFrameView::vmRun, &e.streams);
  EXPECT_TRUE(frame->ToolButtonVisual->Visible());
  EXPECT_TRUE(frame->ToolButtonDSet[2]->Visible());
  EXPECT_FALSE(frame->ToolButtonDSet[3]->Visible());
  Click(frame->ToolButtonVisual);
  EXPECT_EQ(frame->BufferSelection(), TFrameView::bkVisual | TFrameView::bkArray);
  EXPECT_TRUE(frame->ToolButtonVisual->Down());
  EXPECT_EQ(frame->TraceCount(), 4);
  Click(frame->ToolButtonDSet[2]);
  EXPECT_TRUE(frame->ToolButtonDSet[2]->Down());
  EXPECT_EQ(frame->TraceCount(), 6);
  Click(frame->ToolButtonDSet[0]);
  EXPECT_EQ(frame->TraceCount(), 4);
  EXPECT_EQ(frame->Trace(0).StreamIndex, 1);
  // Browsing hides the buffer buttons and the follow button.
  frame->SetViewMode(TFrameView::vmBrowse, static_cast<SStreamList *>(nullptr));
  EXPECT_FALSE(frame->ToolButtonVisual->Visible());
  EXPECT_FALSE(frame->btnSyncWithExp->Visible());
  EXPECT_TRUE(frame->btnVisualAxis->Visible());
  frame->SetViewMode(TFrameView::vmTune, static_cast<SStreamList *>(nullptr));
  EXPECT_FALSE(frame->btnVisualAxis->Visible());
}

TEST_F(FrameView, TheAxisButtonCyclesTheXDimension) {
  SLocalExperiment e;
  e.Add("sig", {5, 3, 2});
  frame->SetTraceSource("E", &e.streams, 0, false);
  ASSERT_EQ(frame->pmMenuAxis->Items()->Count(), 3);
  EXPECT_EQ(frame->pmMenuAxis->Items()->Items(1)->Caption, "sig_d1");
  EXPECT_EQ(frame->pmMenuAxis->Items()->Items(1)->ImageIndex, 18);
  std::vector<int> seen;
  for (int k = 0; k < 4; ++k) {
    Click(frame->btnVisualAxis);
    seen.push_back(frame->XChoice());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
  // The menu picks one directly; the slices keep their dimension's position.
  frame->SetAxes(0, 2, 1, 0);
  ChooseNext("sig_d2");
  ClickAt(frame->btnVisualAxis, frame->btnVisualAxis->Width() - 4, 10);
  TPopupMenu::SetChooser(nullptr);
  EXPECT_EQ(frame->XChoice(), 2);
  EXPECT_EQ(frame->GetSlicePosition(0), 0); // the former X
  EXPECT_EQ(frame->GetSlicePosition(1), 2); // dimension 1 kept its position
  EXPECT_EQ(frame->Trace(0).count, 2u);
}

TEST_F(FrameView, SlicePanelWidthTitleAndHiddenButtons) {
  EXPECT_EQ(frame->Plot()->Title, "No data");
  EXPECT_EQ(frame->PanelTrackBar->Width(), 1);
  SLocalExperiment e;
  e.Add("sig", {6, 4});
  frame->SetTraceSource("E", &e.streams, 0, false);
  EXPECT_EQ(frame->PanelTrackBar->Width(), 21);
  EXPECT_TRUE(frame->TrackBars[0]->Enabled());
  EXPECT_FALSE(frame->TrackBars[1]->Enabled());
  EXPECT_TRUE(frame->ImageAxis[0]->Visible());
  EXPECT_FALSE(frame->ImageAxis[1]->Visible());
  // A key on the focused slice control moves the slice and reloads it.
  frame->TrackBars[0]->SetFocus();
  Key(frame->TrackBars[0]->Widget(), Qt::Key_Up);
  QApplication::processEvents();
  EXPECT_NE(frame->GetSlicePosition(0), 0);
  const int pos = frame->GetSlicePosition(0);
  EXPECT_DOUBLE_EQ(frame->Trace(0).y[1], 1 + 10.0 * pos);
  // The processing picture cycles the slice mode, which travels in the next subscription.
  Click(frame->ImageProc[0]);
  EXPECT_EQ(frame->SliceMode(), 1);
  frame->SetDataListButtons(1);
  EXPECT_FALSE(frame->ButtonDataList->Visible());
  EXPECT_FALSE(frame->ToolSep1->Visible());
  EXPECT_FALSE(frame->ButtonScale->Visible());
  frame->SetDataListButtons(5);
  EXPECT_FALSE(frame->ButtonDataList->Visible());
  frame->SetDataListButtons(0);
  EXPECT_TRUE(frame->ButtonScale->Visible());
}

TEST_F(FrameView, SliceModeTravelsInTheSubscription) {
  SLocalExperiment e;
  e.Add("sig", {6, 4});
  frame->SetTraceSource("E", &e.streams, 0, true);
  frames.clear();
  frame->ImageXProcClick(frame->ImageProc[0]);
  frame->ImageXProcClick(frame->ImageProc[0]);
  std::vector<int32_t> modes;
  for (const SSent &s : Sent())
    if (s.Subscribe >= 0)
      modes.push_back(s.Words(6)[0]);
  EXPECT_EQ(modes, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Sent().back().Words(6)[2], 0); // beyond the stream's dimensions
}

TEST_F(FrameView, PrintsThePlotInsideTheMarginsWithTheHeader) {
  SLocalExperiment e;
  e.Add("sig", {40});
  frame->SetTraceSource("Echo", &e.streams, 0, false);
  SViewPortOptions o;
  o.Print.horizontalMargin = 0.1f;
  o.Print.verticalMargin = 0.1f;
  frame->SetPlotOptions(o);
  const std::string dir = std::filesystem::temp_directory_path() / ("corvane-view-print-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string pdf = dir + "/view.pdf";
  TPrintDialog::SetHook([&](TPrintDialog &d) {
    d.FileName = pdf;
    return true;
  });
  Click(frame->ToolButtonPrint);
  TPrintDialog::SetHook([](TPrintDialog &) { return false; });
  EXPECT_FALSE(frame->PrintViewport());
  TPrintDialog::SetHook({});
  ASSERT_TRUE(std::filesystem::exists(pdf));
  EXPECT_NE(Shell("pdftotext '" + pdf + "' -").find("Corvane"), std::string::npos);
  Shell("pdftoppm -r 30 -png -singlefile '" + pdf + "' '" + dir + "/page'");
  const QImage page(QString::fromStdString(dir + "/page.png"));
  ASSERT_FALSE(page.isNull());
  // Nothing is drawn in the margins; something is drawn inside them.
  long outside = 0, inside = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const bool white = qGray(page.pixel(x, y)) > 240;
      const bool in = x > page.width() * 0.1 - 2 && x < page.width() * 0.9 + 2 && y > page.height() * 0.1 - 2 &&
                      y < page.height() * 0.9 + 2;
      if (!white)
        ++(in ? inside : outside);
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 100);
  std::filesystem::remove_all(dir);
}
