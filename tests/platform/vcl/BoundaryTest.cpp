// The one exception boundary: whatever a handler throws, on any dispatch path, reaches the
// application's exception report once and the event loop goes on.
#include "VclFixture.h"

#include "core/CVException.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Menus.h"
#include "platform/vcl/Messages.h"
#include "platform/vcl/StdCtrls.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <functional>

namespace {

struct Path {
  const char *name;
  // Arranges for a handler on this path to throw, then drives the path once.
  std::function<void(TTestWindow &w)> run;
};

[[noreturn]] void Throw() { throw CVException("handler failed"); }

const Path kPaths[] = {
    {"mouse press", [](TTestWindow &w) {
       auto *c = new TCustomControl(&w);
       c->SetParent(&w);
       c->SetBounds(0, 0, 50, 50);
       c->OnMouseDown = [](TObject *, TMouseButton, TShiftState, int, int) { Throw(); };
       ClickAt(c->Widget(), 5, 5);
     }},
    {"click", [](TTestWindow &w) {
       auto *c = new TCustomControl(&w);
       c->SetParent(&w);
       c->SetBounds(0, 0, 50, 50);
       c->OnClick = [](TObject *) { throw std::runtime_error("handler failed"); };
       ClickAt(c->Widget(), 5, 5);
     }},
    {"key in a painted control", [](TTestWindow &w) {
       auto *c = new TCustomControl(&w);
       c->SetParent(&w);
       c->SetTabStop(true);
       c->SetFocus();
       c->OnKeyDown = [](TObject *, uint16_t &, TShiftState) { Throw(); };
       KeyOn(&w, Qt::Key_A, "a");
     }},
    {"key in an edit", [](TTestWindow &w) {
       auto *e = new TEdit(&w);
       e->SetParent(&w);
       e->SetFocus();
       e->OnKeyPress = [](TObject *, wchar_t &) { Throw(); };
       KeyOn(&w, Qt::Key_A, "a");
       EXPECT_EQ(e->Text(), "") << "a key whose handler threw is not typed";
     }},
    {"text typed into an edit", [](TTestWindow &w) {
       auto *e = new TEdit(&w);
       e->SetParent(&w);
       e->SetFocus();
       e->OnChange = [](TObject *) { Throw(); };
       KeyOn(&w, Qt::Key_A, "a");
     }},
    {"text typed into a combo box", [](TTestWindow &w) {
       auto *c = new TComboBox(&w);
       c->SetParent(&w);
       c->SetFocus();
       c->OnChange = [](TObject *) { Throw(); };
       KeyOn(&w, Qt::Key_A, "a");
     }},
    {"item chosen in a combo box", [](TTestWindow &w) {
       auto *c = new TComboBox(&w);
       c->SetParent(&w);
       c->Items().Add("one");
       c->OnChange = [](TObject *) { Throw(); };
       emit c->ComboBox()->activated(0);
     }},
    {"timer", [](TTestWindow &w) {
       auto *t = new TTimer(&w);
       t->SetInterval(1);
       bool ticked = false;
       t->OnTimer = [&ticked, t](TObject *) {
         ticked = true;
         t->SetEnabled(false); // one tick, however loaded the machine
         Throw();
       };
       for (int i = 0; i < 200 && !ticked; ++i)
         QTest::qWait(2);
       t->SetEnabled(false);
     }},
    {"menu item", [](TTestWindow &w) {
       auto *menu = new TPopupMenu(&w);
       auto *item = new TMenuItem(menu);
       item->Caption = "Throw";
       item->OnClick = [](TObject *) { Throw(); };
       menu->Items()->Add(item);
       QTimer::singleShot(20, [] {
         if (auto *m = static_cast<QMenu *>(QApplication::activePopupWidget())) {
           m->actions().first()->trigger();
           m->close();
         }
       });
       menu->Popup(5, 5);
     }},
    {"posted message", [](TTestWindow &w) {
       struct Receiver : TWinControl {
         using TWinControl::TWinControl;
         void Dispatch(TMessage &) override { Throw(); }
       };
       auto *r = new Receiver(&w);
       r->SetParent(&w);
       PostMessage(r->Handle(), WM_APP + 1, 0, 0);
       ProcessMessages();
     }},
    {"queued call", [](TTestWindow &w) {
       QueueCall(w.Handle(), [] { Throw(); });
       ProcessMessages();
     }},
};

} // namespace

TEST(ToolkitExceptionBoundary, EveryPathReportsOnceAndTheLoopGoesOn) {
  for (const Path &p : kPaths) {
    SCOPED_TRACE(p.name);
    ExceptionRecord record;
    TTestWindow w;
    w.Open();
    p.run(w);
    ProcessMessages();
    ASSERT_EQ(record.messages.size(), 1u);
    EXPECT_EQ(record.messages[0], "handler failed");
    // The loop goes on: a later event is still handled.
    bool later = false;
    QueueCall(w.Handle(), [&later] { later = true; });
    ProcessMessages();
    EXPECT_TRUE(later);
  }
}

TEST(ToolkitExceptionBoundary, WithoutAHookTheLoopStillGoesOn) {
  SetExceptionHook(nullptr);
  TTestWindow w;
  int calls = 0;
  QueueCall(w.Handle(), [&calls] {
    ++calls;
    Throw();
  });
  QueueCall(w.Handle(), [&calls] { ++calls; });
  ProcessMessages();
  EXPECT_EQ(calls, 2);
}
