// Forms, the application and message boxes: closing through the form's handlers, modal showing
// with a real nested loop and with the test hook, the main form ending the application, and
// the application's exception report.
#include "VclFixture.h"

#include "core/CVException.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Messages.h"
#include "platform/vcl/StdCtrls.h"

#include <QCloseEvent>
#include <QTimer>

TEST(ToolkitForms, ShowModalEndsWithTheModalResultOfTheButtonClicked) {
  TForm dialog(nullptr);
  dialog.SetCaption("Settings");
  auto *ok = new TButton(&dialog);
  ok->SetParent(&dialog);
  ok->SetModalResult(mrOk);
  ok->SetDefault(true);
  auto *edit = new TEdit(&dialog);
  edit->SetParent(&dialog);
  edit->SetTop(40);
  dialog.OnShow = [&](TObject *) { edit->SetFocus(); };
  // Inside the dialog's own loop the user types and presses Enter.
  QTimer::singleShot(30, [&] {
    dialog.Widget()->activateWindow();
    QApplication::setActiveWindow(dialog.Widget());
    edit->SetFocus();
    TypeOn(&dialog, "7");
    KeyOn(&dialog, Qt::Key_Return, "\r");
  });
  // Bounded; the timer goes with the test, so it never fires into a later one.
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, [&] { dialog.SetModalResult(mrAbort); });
  bound.start(3000);
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_EQ(edit->Text(), "7");
  EXPECT_FALSE(dialog.Widget()->isVisible());
  EXPECT_FALSE(dialog.Modal());
}

TEST(ToolkitForms, CloseAsksOnCloseQueryThenOnClose) {
  TForm f(nullptr);
  f.Show();
  bool allow = false;
  TCloseAction answer = caHide;
  std::string log;
  f.OnCloseQuery = [&](TObject *, bool &can) {
    log += "query ";
    can = allow;
  };
  f.OnClose = [&](TObject *, TCloseAction &a) {
    log += "close ";
    EXPECT_EQ(a, caHide);
    a = answer;
  };
  f.Close();
  EXPECT_EQ(log, "query ");
  EXPECT_TRUE(f.Widget()->isVisible());
  allow = true;
  answer = caNone;
  f.Close();
  EXPECT_EQ(log, "query query close ");
  EXPECT_TRUE(f.Widget()->isVisible());
  answer = caHide;
  // The window system's close box goes the same way.
  QCloseEvent e;
  QApplication::sendEvent(f.Widget(), &e);
  EXPECT_FALSE(f.Widget()->isVisible());
}

TEST(ToolkitForms, CaFreeReleasesTheForm) {
  auto *f = new TForm(nullptr);
  TComponentGuard alive(f);
  f->OnClose = [](TObject *, TCloseAction &a) { a = caFree; };
  f->Close();
  EXPECT_TRUE(alive.Alive());
  ProcessMessages();
  EXPECT_FALSE(alive.Alive());
}

TEST(ToolkitForms, TheModalHookAnswersWithoutALoop) {
  TForm dialog(nullptr);
  int asked = 0;
  TForm::SetModalHook([&](TForm &f) {
    ++asked;
    EXPECT_EQ(&f, &dialog);
    return mrYes;
  });
  EXPECT_EQ(dialog.ShowModal(), mrYes);
  TForm::SetModalHook(nullptr);
  EXPECT_EQ(asked, 1);
}

TEST(ToolkitForms, ClosingTheMainFormEndsTheApplication) {
  TApplication app;
  app.Title = "Corvane";
  TForm main(nullptr);
  app.SetMainForm(&main);
  QTimer::singleShot(20, [&] { main.Close(); });
  QTimer bound; // bounded; the timer goes with the test
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, [&] { app.Terminate(); });
  bound.start(3000);
  app.Run();
  EXPECT_TRUE(app.Terminated());
}

TEST(ToolkitForms, TheApplicationReportsHandlerExceptionsAndMessageBoxesAreAnswered) {
  TApplication app;
  std::vector<std::string> shown;
  SetMessageBoxHook([&](const std::string &text, TMsgDlgType type, TMsgDlgButtons) {
    shown.push_back(text + (type == mtError ? " (error)" : ""));
    return mrOk;
  });
  TForm f(nullptr);
  QueueCall(f.Handle(), [] { throw CVException("Device is not ready"); });
  ProcessMessages();
  ShowMessage("(1) Terminate experiment.\n(2) Save data.\n(3) Close application.");
  EXPECT_EQ(MessageDlg("Save?", mtConfirmation, mbYes | mbNo), mrOk);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], "Device is not ready (error)");
  EXPECT_EQ(shown[1], "(1) Terminate experiment.\n(2) Save data.\n(3) Close application.");
  std::vector<std::string> reported;
  app.OnException = [&](TObject *, const std::exception &e) { reported.push_back(e.what()); };
  QueueCall(f.Handle(), [] { throw std::runtime_error("bad item"); });
  ProcessMessages();
  EXPECT_EQ(reported, std::vector<std::string>{"bad item"});
  SetMessageBoxHook(nullptr);
}
