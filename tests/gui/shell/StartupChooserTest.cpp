// The start-up chooser shown by the main window: which button, whether it shows again, and the
// history it starts from decide option 88, the load request sent and the history's head. And
// the about box's texts.
#include "tests/gui/shell/MainWindowHarness.h"

#include "core/MessageIds.h"
#include "gui/shell/AboutBox.h"
#include "gui/shell/FTPBrowser.h"
#include "gui/shell/SplashScreen.h"
#include "options/SaveFormatOptions.h"
#include "tests/components/SmallFixture.h"
#include "tests/support/MatchesReference.h"

#include <QApplication>
#include <QListWidget>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Drives the start-up chooser without a user: a table of cases gives the history, the button and
// the check box, and the harness's ModalAnswer hook acts on each form the window opens. When the
// hook has answered, the test reads option 88, the load requests among the sent frames and the
// head of list 11. The other tests click a history line on a chooser of their own and read the
// about box's captions through the same hook.
struct SCase {
  bool History;
  int Button; // -1 none, else the tag clicked
  bool ShowAgain;
  // 0 whenever the box stays checked. Otherwise it records the start taken: 1 for the first
  // button, 2 for the browser or the last file, so an untouched chooser gives 2 with a history and
  // 1 without.
  int32_t Option88;
  // 512 goes with the history's file and 0 with one picked in the browser. Button 2 without a
  // history has nothing to load, hence -1.
  int32_t SentKind; // -1 nothing sent
  std::string SentName;
};

} // namespace

TEST(StartupChooser, ButtonsCheckBoxAndHistoryDecideTheStart) {
  const SCase cases[] = {
      {true, -1, true, 0, 512, "xband.cfg"}, {true, -1, false, 2, 512, "xband.cfg"},
      {false, -1, true, 0, -1, ""},          {false, -1, false, 1, -1, ""},
      {true, 0, false, 1, -1, ""},           {true, 0, true, 0, -1, ""},
      {true, 1, false, 2, 0, "xband.cfg"},   {false, 1, true, 0, 0, "xband.cfg"},
      {true, 2, false, 2, 512, "xband.cfg"}, {false, 2, false, 2, -1, ""},
  };
  for (const SCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.History) + " button " + std::to_string(c.Button) + " again " +
                 std::to_string(c.ShowAgain));
    SMainWindowHarness h(
        [&](SOptionsStore &o) {
          // The entry added last becomes the head, so xband.cfg is the last file and older.cfg
          // must not be the one loaded.
          if (c.History)
            o.AddToFileList(11, "older.cfg"), o.AddToFileList(11, "xband.cfg");
          else
            o.Items[11].ListValue.clear();
        },
        false);
    TFormCorvane &w = *h.Window;
    bool shown = false;
    // One hook serves both forms: the button 1 cases need the file browser besides the chooser,
    // and a form of another type is cancelled.
    h.ModalAnswer = [&](TForm &f) {
      if (auto *b = dynamic_cast<TSimpleFTPBrowser *>(&f)) {
        b->FormShow(b);
        // The wanted root shows a display name, while the request checked below must carry the
        // file name xband.cfg.
        for (TTreeNode *n : b->TreeView->Roots())
          if (n->Text() != "xband.cfg" && n->Data() < TSimpleFTPBrowser::kUnlisted)
            b->TreeView->SetSelected(n); // the example's display name
        b->Accept();
        return b->ModalResult();
      }
      auto *s = dynamic_cast<TSplashScreen *>(&f);
      if (!s)
        return mrCancel;
      shown = true;
      EXPECT_EQ(s->Caption(), "Welcome to Corvane");
      // What shows pressed is what OK does.
      EXPECT_EQ(s->ButtonLoadLast->Down(), c.History);
      EXPECT_EQ(s->SpeedButton1->Down(), !c.History);
      // The order is that of the Button column, so the case's number is the index.
      TSpeedButton *buttons[] = {s->SpeedButton1, s->SpeedButton2, s->ButtonLoadLast};
      if (c.Button >= 0) {
        buttons[c.Button]->SetDown(true);
        s->SpeedButton1Click(buttons[c.Button]);
      }
      s->CheckBox1->SetChecked(c.ShowAgain);
      s->BitBtn1->Click();
      return mrOk;
    };
    // Drops what the window sent while it was set up; the loads counted below then come from the
    // chooser alone.
    h.ClearSent();
    w.ShowStartupChooser();
    EXPECT_TRUE(shown);
    EXPECT_EQ(w.Options->GetIntValue(88), c.Option88);
    std::vector<SDecodedFrame> loads;
    for (const SDecodedFrame &f : h.Decoded())
      if (f.Type == tcpLoadCFGCFPfile)
        loads.push_back(f);
    if (c.SentKind < 0) {
      EXPECT_TRUE(loads.empty());
    } else {
      // Fatal, because the next two lines index the first load.
      ASSERT_EQ(loads.size(), 1u);
      EXPECT_EQ(loads[0].Items[0].Int(), c.SentKind);
      EXPECT_EQ(loads[0].Items[1].Bytes, c.SentName);
    }
    // The chosen name heads the history; an empty one is not stored.
    std::vector<std::string> history;
    w.Options->GetListValue(11, history);
    // With nothing sent the old head must stay: a history with button 0 keeps xband.cfg, and no
    // history stays empty.
    const std::string head = !c.SentName.empty() ? c.SentName : c.History ? "xband.cfg" : "";
    EXPECT_EQ(history.empty() ? std::string() : history.front(), head);
  }
}

TEST(StartupChooser, ClickingALineLoadsItAndThePictureMatches) {
  TSplashScreen s(nullptr);
  s.AddHistoryEntry("xband.cfg");
  s.AddHistoryEntry("older.cfg");
  s.SpeedButton1->SetDown(true);
  s.SpeedButton1Click(s.SpeedButton1);
  EXPECT_EQ(s.StartMode, 0);
  s.Show();
  QApplication::processEvents();
  QListWidget *lines = s.ListBox1->ListWidget();
  // Row 1 is older.cfg, since the chooser lists entries in the order they were added. The
  // rectangle is in viewport coordinates, so the mouse events go to the viewport and not to the
  // list.
  const QPoint second = lines->visualItemRect(lines->item(1)).center();
  Press(lines->viewport(), second.x(), second.y());
  Release(lines->viewport(), second.x(), second.y());
  QApplication::processEvents();
  EXPECT_EQ(s.SelectedLine(), 1);
  // The click on a line moves the start from mode 0 to 2 and presses the third button by itself.
  EXPECT_EQ(s.StartMode, 2);
  EXPECT_TRUE(s.ButtonLoadLast->Down());
  s.BitBtn1Click(nullptr);
  EXPECT_EQ(s.ChosenName, "older.cfg");
  EXPECT_TRUE(MatchesReference(s.Widget()->grab().toImage(), "startup-chooser", "tests/gui/shell/data"));
}

TEST(StartupChooser, AboutBoxShowsVersionAndUser) {
  SMainWindowHarness h({}, false);
  std::string version, user;
  h.ModalAnswer = [&](TForm &f) {
    auto *a = dynamic_cast<TAboutBox *>(&f);
    if (!a)
      return mrCancel;
    // The captions are copied out inside the hook, so the checks below need no form.
    version = a->Version->Caption();
    user = a->User->Caption();
    a->ButtonOk->Click();
    return a->ModalResult();
  };
  h.Window->HelpAbout->Execute();
  EXPECT_EQ(version, "Version " + GetProgramVersionText());
  EXPECT_EQ(user, "User: " + CurrentUserName() + ".");
  // Without this the comparison above would also pass with no user name at all.
  EXPECT_FALSE(CurrentUserName().empty());
}
