// The window-building controls: actions with their menu items and shortcuts, run-time menus,
// the memo's lines, the label and the gauge.
#include "VclFixture.h"

#include "platform/vcl/ActnList.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Gauges.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/Menus.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>

namespace {

QAction *BarAction(TMainMenu &m, const QString &text) {
  for (QAction *top : m.MenuBar()->actions()) {
    if (top->text() == text)
      return top;
    if (QMenu *sub = top->menu())
      for (QAction *a : sub->actions())
        if (a->text() == text)
          return a;
  }
  return nullptr;
}

} // namespace

TEST(ToolkitActions, GroupsHandledAndMenuItemsFollowTheirAction) {
  TForm form(nullptr);
  TActionList list(&form);
  auto *one = new TAction(&list);
  auto *two = new TAction(&list);
  one->SetCaption("Viewport 1");
  two->SetCaption("Viewport 2");
  one->SetGroupIndex(3);
  two->SetGroupIndex(3);
  one->SetChecked(true);
  two->SetChecked(true);
  EXPECT_FALSE(one->Checked());
  int runs = 0;
  two->OnExecute = [&](TObject *) { ++runs; };
  bool handle = true;
  list.OnExecute = [&](TAction *, bool &handled) { handled = handle; };
  EXPECT_TRUE(two->Execute());
  EXPECT_EQ(runs, 0);
  handle = false;
  two->Execute();
  EXPECT_EQ(runs, 1);
  two->SetEnabled(false);
  EXPECT_FALSE(two->Execute());
  EXPECT_EQ(runs, 1);

  TMainMenu menu(&form);
  auto *view = new TMenuItem(&menu);
  view->Caption = "&View";
  menu.Items()->Add(view);
  auto *item = new TMenuItem(&menu);
  item->SetAction(two);
  view->Add(item);
  form.SetMenu(&menu);
  QAction *a = BarAction(menu, "Viewport 2");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->isChecked());
  EXPECT_FALSE(a->isEnabled());
  two->SetEnabled(true);
  two->SetChecked(false);
  ProcessMessages();
  a = BarAction(menu, "Viewport 2");
  EXPECT_FALSE(a->isChecked());
  EXPECT_TRUE(a->isEnabled());
  a->trigger();
  EXPECT_EQ(runs, 2);
}

TEST(ToolkitActions, AShortcutRunsItsActionOnTheActiveForm) {
  TForm form(nullptr);
  TActionList list(&form);
  auto *run = new TAction(&list);
  run->SetCaption("Run");
  run->SetShortCut("Ctrl+R");
  int runs = 0;
  run->OnExecute = [&](TObject *) { ++runs; };
  TMainMenu menu(&form);
  auto *top = new TMenuItem(&menu);
  top->Caption = "Experiment";
  menu.Items()->Add(top);
  auto *item = new TMenuItem(&menu);
  item->SetAction(run);
  top->Add(item);
  form.SetMenu(&menu);
  form.Show();
  form.Widget()->activateWindow();
  QApplication::setActiveWindow(form.Widget());
  (void)QTest::qWaitForWindowActive(form.Widget(), 1000);
  KeyOn(&form, Qt::Key_R, "\x12", Qt::ControlModifier);
  EXPECT_EQ(runs, 1);
}

TEST(ToolkitActions, RunTimeMenuItemsShowAndGo) {
  TForm form(nullptr);
  TMainMenu menu(&form);
  auto *devices = new TMenuItem(&menu);
  devices->Caption = "DDI";
  menu.Items()->Add(devices);
  form.SetMenu(&menu);
  std::vector<TMenuItem *> entries;
  for (const char *name : {"Field", "Lock-in", "Temperature"}) {
    auto *e = new TMenuItem(&menu);
    e->Caption = name;
    devices->Add(e);
    entries.push_back(e);
  }
  ProcessMessages();
  EXPECT_NE(BarAction(menu, "Lock-in"), nullptr);
  devices->Delete(1);
  ProcessMessages();
  EXPECT_EQ(BarAction(menu, "Lock-in"), nullptr);
  EXPECT_NE(BarAction(menu, "Temperature"), nullptr);
  devices->Clear();
  ProcessMessages();
  EXPECT_EQ(BarAction(menu, "Field"), nullptr);
  EXPECT_GT(form.ClientArea().Top, -1);
  EXPECT_EQ(form.ClientHeight(), form.Height() - menu.MenuBar()->height());
}

TEST(ToolkitText, MemoLinesLabelAndGauge) {
  TTestWindow w(nullptr, 400, 300);
  auto *memo = new TMemo(&w);
  memo->SetParent(&w);
  memo->Lines().Add("<b>Ver. 1.0 is loaded.</b>");
  memo->Lines().Add("second");
  EXPECT_EQ(memo->Lines().Count(), 2);
  EXPECT_EQ(memo->Lines()[0], "<b>Ver. 1.0 is loaded.</b>") << "plain text";
  EXPECT_EQ(memo->Text(), "<b>Ver. 1.0 is loaded.</b>\nsecond");
  memo->Lines().Clear();
  EXPECT_EQ(memo->Lines().Count(), 0);

  auto *label = new TLabel(&w);
  label->SetParent(&w);
  label->SetCaption("Field");
  const int narrow = label->Width();
  label->SetCaption("Field position");
  EXPECT_GT(label->Width(), narrow);

  auto *gauge = new TCGauge(&w);
  gauge->SetParent(&w);
  gauge->SetBounds(0, 200, 200, 20);
  gauge->SetForeColor(clBlue);
  gauge->SetProgress(40);
  EXPECT_EQ(gauge->PercentDone(), 40);
  gauge->SetProgress(500);
  EXPECT_EQ(gauge->Progress(), 100);
  gauge->SetMaxValue(0);
  EXPECT_EQ(gauge->PercentDone(), 0);
  gauge->SetMaxValue(200);
  gauge->SetProgress(50);
  const QImage shot = gauge->Widget()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(10, 10)), QColor(Qt::blue));
  EXPECT_EQ(QColor(shot.pixel(150, 10)), QColor(Qt::white));
}
