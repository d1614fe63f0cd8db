// The plot's trace and marker lists, its lock, and the toolkit layer pieces it stands on.
#include "PlotFixture.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/QtBridge.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <atomic>
#include <chrono>
#include <thread>

TEST(PlotModel, SetDataIndicesAndSharedArrays) {
  SPlot1D plot(nullptr);
  OwnedTrace t({0, 1, 2}, {3, 4, 5});
  EXPECT_EQ(plot.SetData(t.trace, -1), 0);
  EXPECT_EQ(t.trace.index, 0);
  EXPECT_EQ(plot.SetData(t.trace, 5), 5);
  EXPECT_EQ(t.trace.index, 5);
  ASSERT_EQ(plot.TraceCount(), 6);
  for (int i = 1; i < 5; ++i)
    EXPECT_FALSE(plot.GetData(i).visible);
  // The stored trace points into the caller's arrays.
  EXPECT_EQ(plot.GetData(0).y, t.y.data());
  t.y[1] = 42;
  EXPECT_EQ(plot.GetSafeY(0, 1), 42);
  EXPECT_EQ(plot.GetSafeX(0, -3), 0);
  EXPECT_EQ(plot.GetSafeX(0, 99), 2);
  EXPECT_EQ(plot.GetSafeY(3, 0), plot.GetPrimaryBoundBox().yFrom); // empty trace
  EXPECT_EQ(plot.GetVisibleTraceNumber(), 2);
}

TEST(PlotModel, DeleteKeepsPositionsAndReselects) {
  SPlot1D plot(nullptr);
  OwnedTrace a({0, 1}, {0, 1}), b({0, 1}, {0, 2}), c({0, 1}, {0, 3});
  plot.SetData(a.trace, -1);
  plot.SetData(b.trace, -1);
  plot.SetData(c.trace, -1);
  plot.DeleteDataset(1);
  EXPECT_EQ(plot.TraceCount(), 3);
  EXPECT_FALSE(plot.GetData(1).visible);
  EXPECT_EQ(plot.GetVisibleTraceNumber(), 2);
  plot.DeleteDataset(7); // out of range: ignored
  EXPECT_EQ(plot.TraceCount(), 3);

  plot.SetActiveDataset(2);
  ASSERT_EQ(plot.GetActiveDataset(), 2);
  plot.DeleteAllDataset();
  EXPECT_EQ(plot.TraceCount(), 0);
  EXPECT_FALSE(plot.HasActiveDataset()); // kept, but out of range
  std::vector<int> selected;
  plot.OnSelectDataset = [&](TObject *, int s) { selected.push_back(s); };
  plot.SetData(a.trace, 0);
  plot.SetData(b.trace, 1);
  plot.SetData(c.trace, 2);
  EXPECT_EQ(plot.GetActiveDataset(), 2);
  EXPECT_EQ(selected.back(), 2);
}

TEST(PlotModel, UnitsPrefixesAndLabelColour) {
  SPlot1D plot(nullptr);
  EXPECT_EQ(plot.GetDataUnit(SPlot1D::xAxis), "");
  EXPECT_TRUE(plot.useDataPrefix(SPlot1D::yAxis));
  OwnedTrace a({0, 1}, {0, 1}, clRed), b({0, 1}, {0, 2}, clBlue);
  a.trace.xUnit = "s";
  b.trace.yUnit = "V";
  b.trace.yPrefix = false;
  plot.SetData(a.trace, -1);
  plot.SetData(b.trace, -1);
  EXPECT_EQ(plot.GetDataUnit(SPlot1D::xAxis), "s");
  EXPECT_EQ(plot.GetDataUnit(SPlot1D::yAxis), "");
  EXPECT_EQ(plot.GetLabelColor(), plot.LabelColor);
  plot.SetActiveDataset(1);
  EXPECT_EQ(plot.GetDataUnit(SPlot1D::yAxis), "V");
  EXPECT_FALSE(plot.useDataPrefix(SPlot1D::yAxis));
  EXPECT_EQ(plot.GetLabelColor(), clBlue);
  plot.DeleteDataset(0);
  plot.DeleteDataset(1);
  EXPECT_EQ(plot.GetDataUnit(SPlot1D::xAxis), "");
  EXPECT_TRUE(plot.useDataPrefix(SPlot1D::xAxis));
}

TEST(PlotModel, Markers) {
  SPlot1D plot(nullptr);
  SMarkerDescriptor m;
  m.shown = true;
  m.tag = 7;
  m.reserved = 3;
  EXPECT_EQ(plot.SetMarker(m, 2, false), 2);
  ASSERT_EQ(plot.MarkerCount(), 3);
  EXPECT_FALSE(plot.GetMarker(0).shown);
  EXPECT_EQ(plot.GetMarker(2).tag, 7);
  EXPECT_EQ(plot.GetMarker(2).reserved, 3);
  EXPECT_EQ(plot.SetMarker(m, -1, false), 3);
  plot.DeleteMarker(1); // not the last: hidden only
  EXPECT_EQ(plot.MarkerCount(), 4);
  plot.DeleteMarker(3); // the last: removed
  EXPECT_EQ(plot.MarkerCount(), 3);
  plot.DeleteMarker(10);
  EXPECT_EQ(plot.MarkerCount(), 3);
  plot.DeleteAllMarkers();
  EXPECT_EQ(plot.MarkerCount(), 0);
  EXPECT_TRUE(plot.isUpdateRequired());
}

TEST(PlotModelThreaded, TryEnterWaitsForTheHolder) {
  SPlot1D plot(nullptr);
  std::atomic<bool> held{false}, entered{false};
  std::thread holder([&] {
    plot.Acquire();
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(entered.load());
    plot.Release();
  });
  while (!held)
    std::this_thread::yield();
  EXPECT_TRUE(plot.TryEnter());
  entered = true;
  plot.Release();
  holder.join();
  // Re-entrant for its holder.
  plot.Acquire();
  EXPECT_TRUE(plot.TryEnter());
  plot.Release();
  plot.Release();
}

TEST(PlotModel, RegisterRecordsClassAndPage) {
  Plot1d::Register();
  bool found = false;
  for (const auto &r : RegisteredComponents())
    if (r.className == "SPlot1D")
      found = r.page == "Corvane";
  EXPECT_TRUE(found);
  SPlot1D plot(nullptr); // every plot names the redraw stages
  EXPECT_STREQ(PlotStageNames[0], "Overall");
  EXPECT_STREQ(PlotStageNames[5], "Legend");
}

// --- the toolkit layer ---------------------------------------------------------------------

namespace {
struct Counted : TComponent {
  Counted(TComponent *owner, int &alive) : TComponent(owner), alive_(alive) { ++alive_; }
  ~Counted() override { --alive_; }
  int &alive_;
};
} // namespace

TEST(VclLayer, OwnerFreesWhatItOwns) {
  int alive = 0;
  auto *root = new TComponent(nullptr);
  auto *a = new Counted(root, alive);
  new Counted(a, alive);
  auto *b = new Counted(root, alive);
  EXPECT_EQ(alive, 3);
  delete b; // leaves its owner's list
  EXPECT_EQ(root->ComponentCount(), 1);
  delete root;
  EXPECT_EQ(alive, 0);
}

TEST(VclLayer, TimerFiresWithoutALoopAndMenusChooseWithoutAModalLoop) {
  TTimer timer(nullptr);
  int fired = 0;
  timer.OnTimer = [&](TObject *s) {
    EXPECT_EQ(s, &timer);
    ++fired;
  };
  timer.Trigger();
  EXPECT_EQ(fired, 1);

  TPopupMenu menu(nullptr);
  auto *item = new TMenuItem(&menu);
  item->Caption = "Pick";
  item->SetName("pick");
  item->SetTag(5);
  int tag = 0;
  item->OnClick = [&](TObject *s) {
    auto *sender = dynamic_cast<TComponent *>(s);
    ASSERT_NE(sender, nullptr);
    tag = sender->Tag();
  };
  menu.Items()->Add(item);
  TPopupMenu::SetChooser([](TPopupMenu &m, int, int) {
    auto *pick = m.Items()->Find("pick");
    ASSERT_NE(pick, nullptr);
    pick->Click();
  });
  menu.Popup(10, 10);
  TPopupMenu::SetChooser(nullptr);
  EXPECT_EQ(tag, 5);
}

TEST(VclLayer, AlignAndKeyState) {
  TWinControl host(nullptr);
  host.SetBounds(0, 0, 300, 200);
  auto *top = new TWinControl(&host);
  top->SetParent(&host);
  top->SetHeight(40);
  top->SetAlign(alTop);
  auto *rest = new TWinControl(&host);
  rest->SetParent(&host);
  rest->SetAlign(alClient);
  EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 300, 40));
  EXPECT_EQ(rest->BoundsRect(), Rect(0, 40, 300, 200));
  host.SetBounds(0, 0, 400, 240);
  EXPECT_EQ(rest->BoundsRect(), Rect(0, 40, 400, 240));

  // As the window system sends them: the state before the key, which Qt toggles.
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
  QApplication::sendEvent(rest->Widget(), &down);
  EXPECT_TRUE(GetKeyState(VK_CONTROL) & 0x8000);
  EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
  QApplication::sendEvent(rest->Widget(), &up);
  EXPECT_FALSE(GetKeyState(VK_CONTROL) & 0x8000);
}

TEST(VclLayer, SchemeColoursFollowThePalette) {
  EXPECT_EQ(ColorToRGB(clRed), clRed);
  EXPECT_EQ(ToQColor(clWindow), QApplication::palette().color(QPalette::Base));
  EXPECT_EQ(ToQColor(clInfoBk), QApplication::palette().color(QPalette::ToolTipBase));
  EXPECT_EQ(ToQColor(clBtnFace), QApplication::palette().color(QPalette::Button));
}
