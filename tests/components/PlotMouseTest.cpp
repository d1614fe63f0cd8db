// The plot's mouse handling through real Qt events on its widget, its popup menus and hint.
#include "PlotFixture.h"

#include <gtest/gtest.h>

#include <QCursor>

#include <functional>
#include <string>

namespace {

void ExpectBox(const SFloatRect &r, double x0, double x1, double y0, double y1) {
  EXPECT_NEAR(r.xFrom, x0, 1e-9);
  EXPECT_NEAR(r.xTo, x1, 1e-9);
  EXPECT_NEAR(r.yFrom, y0, 1e-9);
  EXPECT_NEAR(r.yTo, y1, 1e-9);
}

// A 500 x 300 plot of two traces viewed at 0 .. 10 x 0 .. 10: 50 pixels per x unit, 30 per y unit.
struct MousePlot : PlotHost {
  OwnedTrace a{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, clRed};
  OwnedTrace b{{0, 10}, {10, 0}, clBlue};
  MousePlot() : PlotHost(500, 300) {
    a.trace.xUnit = "s";
    a.trace.yUnit = "V";
    a.trace.name = "first";
    b.trace.name = "second";
    plot->SetData(a.trace, -1);
    plot->SetData(b.trace, -1);
    plot->SetScreenBoundBox(SFloatRect{0, 10, 0, 10});
  }
  void Drag(Qt::MouseButton b, int x0, int y0, int x1, int y1, Qt::KeyboardModifiers m = {}) {
    Press(b, x0, y0, m);
    Move(b, x1, y1, m);
    ReleaseAt(b, x1, y1, m);
  }
};

} // namespace

TEST(PlotMouse, Gestures) {
  struct Case {
    const char *what;
    std::function<void(MousePlot &)> act;
    SFloatRect box; // the primary box afterwards
  };
  const Case cases[] = {
      {"5 x 5 rectangle is discarded", [](MousePlot &m) { m.Drag(Qt::LeftButton, 100, 100, 105, 105); }, {0, 10, 0, 10}},
      {"9 x 9 rectangle is discarded", [](MousePlot &m) { m.Drag(Qt::LeftButton, 100, 100, 109, 109); }, {0, 10, 0, 10}},
      {"10 x 5 rectangle applies", [](MousePlot &m) { m.Drag(Qt::LeftButton, 100, 100, 110, 105); },
       {2, 2.2, 10 - 105 / 30.0, 10 - 100 / 30.0}},
      {"5 x 10 rectangle applies", [](MousePlot &m) { m.Drag(Qt::LeftButton, 100, 100, 105, 110); },
       {2, 2.1, 10 - 110 / 30.0, 10 - 100 / 30.0}},
      {"20 x 3 rectangle applies", [](MousePlot &m) { m.Drag(Qt::LeftButton, 100, 100, 120, 97); },
       {2, 2.4, 10 - 100 / 30.0, 10 - 97 / 30.0}},
      {"up-left rectangle is discarded", [](MousePlot &m) { m.Drag(Qt::LeftButton, 200, 200, 150, 150); }, {0, 10, 0, 10}},
      {"left press beside the legend buttons zooms", [](MousePlot &m) { m.Drag(Qt::LeftButton, 500 - 90 - 10, 5, 500 - 90 + 40, 65); },
       {8, 9, 10 - 65 / 30.0, 10 - 5 / 30.0}},
      {"quick right click doubles both ranges", [](MousePlot &m) { m.Drag(Qt::RightButton, 250, 150, 250, 150); }, {-5, 15, -5, 15}},
      {"quick right click with Ctrl: y only",
       [](MousePlot &m) { m.Drag(Qt::RightButton, 250, 150, 250, 150, Qt::ControlModifier); }, {0, 10, -5, 15}},
      {"quick right click with Shift: x only",
       [](MousePlot &m) { m.Drag(Qt::RightButton, 250, 150, 250, 150, Qt::ShiftModifier); }, {-5, 15, 0, 10}},
      {"right drag 100 px to the right: 76 % about the press point",
       [](MousePlot &m) {
         m.Press(Qt::RightButton, 250, 150);
         m.Move(Qt::RightButton, 350, 150);
       },
       {1.2, 8.8, 0, 10}},
      {"middle pan 50 px to the right", [](MousePlot &m) { m.Drag(Qt::MiddleButton, 200, 150, 250, 150); }, {-1, 9, 0, 10}},
      {"double click: full scale",
       [](MousePlot &m) {
         m.Send(QEvent::MouseButtonDblClick, Qt::LeftButton, 250, 150);
         m.ReleaseAt(Qt::LeftButton, 250, 150);
       },
       {-1, 11, -1, 11}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MousePlot m;
    int zooms = 0;
    m.plot->OnMouseZoom = [&](TObject *) { ++zooms; };
    c.act(m);
    ExpectBox(m.plot->GetPrimaryBoundBox(), c.box.xFrom, c.box.xTo, c.box.yFrom, c.box.yTo);
    EXPECT_EQ(m.plot->GetActiveDataset(), -1);
  }
}

TEST(PlotMouse, LegendSelectsAndClears) {
  MousePlot m;
  m.Press(Qt::LeftButton, 500 - 45, 7); // second trace button
  m.ReleaseAt(Qt::LeftButton, 500 - 45, 7);
  EXPECT_EQ(m.plot->GetActiveDataset(), 1);
  EXPECT_FALSE(m.plot->CommonScale);
  m.Press(Qt::LeftButton, 500 - 75, 7); // first trace button
  m.ReleaseAt(Qt::LeftButton, 500 - 75, 7);
  EXPECT_EQ(m.plot->GetActiveDataset(), 0);
  m.Press(Qt::LeftButton, 500 - 10, 7); // "!=" button
  m.ReleaseAt(Qt::LeftButton, 500 - 10, 7);
  EXPECT_EQ(m.plot->GetActiveDataset(), -1);
  EXPECT_FALSE(m.plot->CommonScale);
}

TEST(PlotMouse, NoPermissionLeavesTheActiveDatasetAlone) {
  MousePlot m;
  m.plot->SetActiveDataset(0);
  m.plot->ScalePermission = 0;
  const SFloatRect before = m.plot->GetScreenBoundBox(0);
  m.Drag(Qt::LeftButton, 100, 100, 200, 200);
  m.Drag(Qt::MiddleButton, 200, 150, 250, 170);
  m.Press(Qt::RightButton, 250, 150);
  m.Move(Qt::RightButton, 350, 100);
  const SFloatRect after = m.plot->GetScreenBoundBox(0);
  ExpectBox(after, before.xFrom, before.xTo, before.yFrom, before.yTo);
}

TEST(PlotMouse, PopupCommands) {
  MousePlot m;
  std::vector<std::string> captions;
  std::string choose;
  TPopupMenu::SetChooser([&](TPopupMenu &menu, int, int) {
    captions.clear();
    for (int i = 0; i < menu.Items()->Count(); ++i)
      captions.push_back(menu.Items()->Items(i)->Caption);
    for (int i = 0; i < menu.Items()->Count(); ++i)
      if (menu.Items()->Items(i)->Caption == choose)
        menu.Items()->Items(i)->Click();
  });
  std::vector<int> deleted;
  auto rightClickAt = [&](int x, const std::string &item) {
    choose = item;
    m.Press(Qt::RightButton, x, 7);
    m.ReleaseAt(Qt::RightButton, x, 7);
  };
  rightClickAt(490, "Show hint");
  EXPECT_EQ(m.plot->GetFreeMouseAction(), 1);
  ASSERT_EQ(captions.size(), 10u);
  EXPECT_EQ(captions[0], "Common scale");
  EXPECT_EQ(captions[9], "Delete All");
  rightClickAt(490, "Allow X shift");
  EXPECT_EQ(m.plot->ScalePermission, 14);
  rightClickAt(490, "Allow Y scale");
  EXPECT_EQ(m.plot->ScalePermission, 6);
  // The quick right click that opened the menu did not also zoom out.
  ExpectBox(m.plot->GetPrimaryBoundBox(), 0, 10, 0, 10);
  rightClickAt(490, "Delete All"); // nobody listens: nothing happens
  m.plot->OnDeleteDataset = [&](TObject *, int set) { deleted.push_back(set); };
  rightClickAt(490, "Delete All");
  EXPECT_EQ(deleted, std::vector<int>{-1});
  m.plot->SetActiveDataset(1);
  rightClickAt(490, "Common scale");
  EXPECT_TRUE(m.plot->CommonScale);
  EXPECT_EQ(m.plot->GetActiveDataset(), -1);

  // The trace menu: its name first, "Delete" only with a listener.
  rightClickAt(500 - 45, "Delete");
  ASSERT_EQ(captions.size(), 5u);
  EXPECT_EQ(captions[0], "second");
  EXPECT_EQ(deleted.back(), 1);
  m.plot->OnDeleteDataset = nullptr;
  rightClickAt(500 - 75, "Rescale dataset");
  EXPECT_EQ(captions.size(), 3u);
  EXPECT_EQ(captions[0], "first");
  rightClickAt(490, "Show hint");
  EXPECT_EQ(m.plot->GetFreeMouseAction(), 0);
  TPopupMenu::SetChooser(nullptr);
}

TEST(PlotMouse, HintTextsAndItsTimer) {
  MousePlot m;
  SPlot1D &p = *m.plot;
  p.SetFreeMouseAction(1);
  p.SetActiveDataset(0);
  p.SetScreenBoundBox(SFloatRect{0, 10, 0, 10});
  m.Move(Qt::NoButton, 10, 150); // x 0.2: next to the first point
  ASSERT_NE(p.HintWindow(), nullptr);
  std::string text = p.HintWindow()->Caption();
  EXPECT_NE(text.find("s,"), std::string::npos) << text;
  EXPECT_NE(text.find("V [1]"), std::string::npos) << text;
  m.Move(Qt::NoButton, 490, 150); // x 9.8: next to the last of 11
  EXPECT_NE(p.HintWindow()->Caption().find(" [11]"), std::string::npos) << p.HintWindow()->Caption();

  // Alt: differences from where Alt was first held.
  m.Move(Qt::NoButton, 100, 150, Qt::AltModifier);
  EXPECT_EQ(p.HintWindow()->Caption().rfind(">0 s,0 V<", 0), 0u) << p.HintWindow()->Caption();
  m.Move(Qt::NoButton, 150, 120, Qt::AltModifier);
  EXPECT_EQ(p.HintWindow()->Caption().rfind(">1 s,1 V<", 0), 0u) << p.HintWindow()->Caption();
  m.Move(Qt::NoButton, 200, 120);
  m.Move(Qt::NoButton, 200, 120, Qt::AltModifier); // pressed again: the reference moves here
  EXPECT_EQ(p.HintWindow()->Caption().rfind(">0 s,0 V<", 0), 0u) << p.HintWindow()->Caption();

  // The timer closes the hint once the mouse has left the plot, not before.
  QCursor::setPos(m.W()->mapToGlobal(QPoint(250, 150)));
  p.Timer()->Trigger();
  EXPECT_NE(p.HintWindow(), nullptr);
  QCursor::setPos(m.W()->mapToGlobal(QPoint(900, 900)));
  p.Timer()->Trigger();
  EXPECT_EQ(p.HintWindow(), nullptr);
  // Switching the hint off destroys it at once.
  m.Move(Qt::NoButton, 250, 150);
  ASSERT_NE(p.HintWindow(), nullptr);
  p.SetFreeMouseAction(0);
  EXPECT_EQ(p.HintWindow(), nullptr);
}

TEST(PlotMouse, TimerBlinksOnNewData) {
  MousePlot m;
  SPlot1D &p = *m.plot;
  const bool before = p.ActivityBlink();
  p.Timer()->Trigger(); // SetData ran: flips
  EXPECT_NE(p.ActivityBlink(), before);
  p.Timer()->Trigger(); // nothing new: stays
  EXPECT_NE(p.ActivityBlink(), before);
  EXPECT_EQ(p.Timer()->Interval(), 500);
}
