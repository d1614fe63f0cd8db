// Windows and controls freed by their own handlers, inside nested loops and during layout, and
// the ownership rules that keep the layer from freeing anything twice or leaking it. Run under
// AddressSanitizer: a handler that touches what is gone is a report.
#include "VclFixture.h"

#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/StdCtrls.h"

#include <QAction>
#include <QMenu>
#include <QScrollArea>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

struct Scenario {
  const char *name;
  std::function<void()> run;
};

// A focusable painted control inside a shown window.
TCustomControl *Pad(TTestWindow *w) {
  auto *c = new TCustomControl(w);
  c->SetParent(w);
  c->SetBounds(10, 10, 100, 50);
  c->SetTabStop(true);
  return c;
}

void EscapeDeletesWindow() {
  auto *w = new TTestWindow;
  TComponentGuard alive(w);
  TCustomControl *pad = Pad(w);
  w->Open();
  pad->SetFocus();
  int after = 0;
  pad->OnKeyDown = [w](TObject *, uint16_t &key, TShiftState) {
    if (key == VK_ESCAPE) {
      w->log += "closing";
      delete w;
    }
  };
  pad->OnKeyPress = [w, &after](TObject *, wchar_t &) {
    w->log += "typed";
    ++after;
  };
  KeyOn(w, Qt::Key_Escape, "\x1b");
  EXPECT_FALSE(alive.Alive());
  EXPECT_EQ(after, 0);
  ProcessMessages();
}

void EscapeReleasesWindow() {
  auto *w = new TTestWindow;
  TComponentGuard alive(w);
  TCustomControl *pad = Pad(w);
  w->Open();
  pad->SetFocus();
  bool aliveInHandler = false;
  pad->OnKeyDown = [w, &alive, &aliveInHandler](TObject *, uint16_t &key, TShiftState) {
    if (key != VK_ESCAPE)
      return;
    w->Release();
    ProcessMessages(); // a nested loop inside the handler does not free it either
    aliveInHandler = alive.Alive();
    w->log += "released";
  };
  KeyOn(w, Qt::Key_Escape, "\x1b");
  EXPECT_TRUE(aliveInHandler) << "freed only once back in the event loop";
  ProcessMessages();
  EXPECT_FALSE(alive.Alive());
}

void EnterInEditDeletesDialog() {
  auto *w = new TTestWindow;
  TComponentGuard alive(w);
  auto *edit = new TEdit(w);
  edit->SetParent(w);
  w->Open();
  edit->SetFocus();
  int typed = 0;
  edit->OnKeyDown = [w](TObject *, uint16_t &key, TShiftState) {
    if (key == VK_RETURN) {
      w->log += "ok";
      delete w;
    }
  };
  edit->OnKeyPress = [&typed](TObject *, wchar_t &) { ++typed; };
  KeyOn(w, Qt::Key_Return, "\r");
  EXPECT_FALSE(alive.Alive());
  EXPECT_EQ(typed, 0);
  ProcessMessages();
}

void MouseUpDeletesWindow() {
  auto *w = new TTestWindow;
  TComponentGuard alive(w);
  TCustomControl *pad = Pad(w);
  w->Open();
  int clicks = 0;
  pad->OnMouseUp = [w](TObject *, TMouseButton, TShiftState, int, int) {
    w->log += "up";
    delete w;
  };
  pad->OnClick = [w, &clicks](TObject *) {
    w->log += "click";
    ++clicks;
  };
  ClickAt(pad->Widget(), 5, 5);
  EXPECT_FALSE(alive.Alive());
  EXPECT_EQ(clicks, 0);
  ProcessMessages();
}

void DoubleClickDeletesWindow() {
  auto *w = new TTestWindow;
  TComponentGuard alive(w);
  TCustomControl *pad = Pad(w);
  w->Open();
  int downs = 0;
  pad->OnDblClick = [w](TObject *) {
    w->log += "double";
    delete w;
  };
  pad->OnMouseDown = [&downs](TObject *, TMouseButton, TShiftState s, int, int) { downs += s.Contains(ssDouble); };
  DoubleClickAt(pad->Widget(), 5, 5);
  EXPECT_FALSE(alive.Alive());
  EXPECT_EQ(downs, 0);
  ProcessMessages();
}

void TimerDeletesWindow() {
  auto *w = new TTestWindow;
  TComponentGuard alive(w);
  auto *t = new TTimer(w);
  t->SetInterval(1);
  t->OnTimer = [w](TObject *) {
    w->log += "tick";
    delete w;
  };
  for (int i = 0; i < 200 && alive.Alive(); ++i)
    QTest::qWait(2);
  EXPECT_FALSE(alive.Alive());
  ProcessMessages();
}

void PopupOwnerFreedInMenuLoop() {
  auto *w = new TTestWindow;
  TComponentGuard alive(w);
  auto *menu = new TPopupMenu(w);
  auto *item = new TMenuItem(menu);
  item->Caption = "Recent";
  int clicked = 0;
  item->OnClick = [w, &clicked](TObject *) {
    w->log += "chosen";
    ++clicked;
  };
  menu->Items()->Add(item);
  w->Open();
  // Inside the menu's own loop: a tick frees the window (and its menu), then the user chooses.
  QTimer::singleShot(20, [w] { delete w; });
  QTimer::singleShot(60, [] {
    if (QWidget *popup = QApplication::activePopupWidget()) {
      auto *m = static_cast<QMenu *>(popup);
      if (!m->actions().isEmpty())
        m->actions().first()->trigger();
      m->close();
    }
  });
  menu->Popup(10, 10);
  EXPECT_FALSE(alive.Alive());
  EXPECT_EQ(clicked, 0);
  ProcessMessages();
}

void FocusMovesDuringDestruction() {
  auto *w = new TTestWindow;
  int calls = 0;
  auto *a = new TEdit(w);
  a->SetParent(w);
  auto *b = new TEdit(w);
  b->SetParent(w);
  b->SetTop(40);
  for (TEdit *e : {a, b}) {
    e->OnEnter = [w, &calls](TObject *) {
      w->log += "enter";
      ++calls;
    };
    e->OnExit = [w, &calls](TObject *) {
      w->log += "exit";
      ++calls;
    };
  }
  w->Open();
  a->SetFocus();
  ProcessMessages();
  const int before = calls;
  delete w;
  ProcessMessages();
  EXPECT_EQ(calls, before) << "no handler runs while its window is destroyed";
}

void AlignedChildAddsSiblingOnResize() {
  TTestWindow w;
  auto *top = new TPanel(&w);
  top->SetParent(&w);
  top->SetHeight(30);
  top->SetAlign(alTop);
  int added = 0;
  top->OnResize = [&](TObject *) {
    if (added >= 5)
      return;
    ++added;
    auto *p = new TPanel(&w);
    p->SetParent(&w);
    p->SetHeight(20);
    p->SetAlign(alTop);
  };
  auto *rest = new TPanel(&w);
  rest->SetParent(&w);
  rest->SetAlign(alClient);
  w.SetBounds(0, 0, 500, 400);
  EXPECT_GT(added, 0);
  int y = 0;
  for (int i = 0; i < w.ControlCount(); ++i) {
    TControl *c = w.Controls(i);
    if (c->Align() == alTop) {
      EXPECT_EQ(c->Width(), 500);
      y = std::max(y, c->Top() + c->Height());
    }
  }
  EXPECT_EQ(y, 30 + 20 * added);
  EXPECT_EQ(rest->Top(), y);
  EXPECT_EQ(rest->Height(), 400 - y);
}

void AlignedChildFreesSiblingOnResize() {
  TTestWindow w;
  auto *a = new TPanel(&w);
  a->SetParent(&w);
  a->SetAlign(alTop);
  auto *b = new TPanel(&w);
  b->SetParent(&w);
  b->SetAlign(alTop);
  TComponentGuard bAlive(b);
  a->OnResize = [&](TObject *) { delete bAlive.Get(); };
  w.SetBounds(0, 0, 300, 200);
  EXPECT_FALSE(bAlive.Alive());
  EXPECT_EQ(w.ControlCount(), 1);
}

void MenuItemsRemoved() {
  TComponent owner(nullptr);
  TPopupMenu menu(&owner);
  std::vector<TMenuItem *> items;
  for (const char *name : {"a.exp", "b.exp", "c.exp", "d.exp"}) {
    auto *i = new TMenuItem(&owner);
    i->Caption = name;
    menu.Items()->Add(i);
    items.push_back(i);
  }
  delete items[1]; // a "recent files" entry dropped by its owner
  ASSERT_EQ(menu.Items()->Count(), 3);
  EXPECT_EQ(menu.Items()->Items(1)->Caption, "c.exp");
  menu.Items()->Delete(0);
  ASSERT_EQ(menu.Items()->Count(), 2);
  EXPECT_EQ(menu.Items()->Items(0)->Caption, "c.exp");
  menu.Items()->Delete(7); // out of range: nothing
  menu.Items()->Remove(items[3]);
  EXPECT_EQ(menu.Items()->Count(), 1);
  EXPECT_EQ(items[3]->Parent(), nullptr);
  menu.Items()->Clear();
  EXPECT_EQ(menu.Items()->Count(), 0);
  // The removed item is still the owner's, and freed with it.
  EXPECT_EQ(owner.ComponentCount(), 2);
}

void QtContainerFreedFirst() {
  auto *panel = new TPanel(nullptr);
  TComponentGuard alive(panel);
  auto *inner = new TEdit(panel);
  inner->SetParent(panel);
  auto *area = new QScrollArea;
  area->setWidget(panel->Widget());
  delete area;
  EXPECT_FALSE(alive.Alive()) << "the control goes with the widget Qt freed";
}

void ParentFreesUnownedChild() {
  auto *parent = new TWinControl(nullptr);
  auto *child = new TPanel(nullptr);
  child->SetParent(parent);
  auto *grandchild = new TEdit(nullptr);
  grandchild->SetParent(child);
  TComponentGuard c(child), g(grandchild);
  delete parent;
  EXPECT_FALSE(c.Alive());
  EXPECT_FALSE(g.Alive());
}

void ReleaseThenDeleteFreesOnce() {
  auto *w = new TTestWindow;
  TComponentGuard alive(w);
  w->Release();
  w->Release();
  delete w;
  ProcessMessages();
  EXPECT_FALSE(alive.Alive());
}

const Scenario kScenarios[] = {
    {"Escape in OnKeyDown deletes its window", EscapeDeletesWindow},
    {"Escape in OnKeyDown releases its window", EscapeReleasesWindow},
    {"Enter in a dialog's edit deletes the dialog", EnterInEditDeletesDialog},
    {"OnMouseUp deletes its window before the click", MouseUpDeletesWindow},
    {"OnDblClick deletes its window before the second press", DoubleClickDeletesWindow},
    {"OnTimer deletes the window that owns the timer", TimerDeletesWindow},
    {"the popup's owner is freed inside the menu loop", PopupOwnerFreedInMenuLoop},
    {"the focus moves while a window is destroyed", FocusMovesDuringDestruction},
    {"an aligned child's OnResize adds controls to its parent", AlignedChildAddsSiblingOnResize},
    {"an aligned child's OnResize frees a sibling", AlignedChildFreesSiblingOnResize},
    {"menu items freed, deleted, removed and cleared", MenuItemsRemoved},
    {"a Qt container that took a control's widget is freed first", QtContainerFreedFirst},
    {"a parent frees child controls it does not own", ParentFreesUnownedChild},
    {"released twice and deleted before the loop runs", ReleaseThenDeleteFreesOnce},
};

} // namespace

TEST(ToolkitDestruction, EveryScenarioIsSafe) {
  for (const Scenario &s : kScenarios) {
    SCOPED_TRACE(s.name);
    ExceptionRecord record;
    s.run();
    EXPECT_TRUE(record.messages.empty());
  }
}
