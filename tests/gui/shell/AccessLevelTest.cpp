// Access levels in the main window, against the engine in this process: the access actions,
// the password dialog typed into and confirmed with real input events, the level the engine
// grants coming back and applied over the controls.
#include "tests/gui/shell/MainWindowHarness.h"

#include "core/MessageIds.h"
#include "gui/shell/PasswordForm.h"
#include "net/AccessPassword.h"
#include "net/Server.h"
#include "net/ServerContext.h"
#include "components/SpinEdit.h"
#include "platform/vcl/BitBtn.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/components/SmallFixture.h"
#include "tests/support/MatchesReference.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Also the text that the last file test searches for, so it should be one that no log or options
// file holds by chance.
const std::string kPassword = "lab secret";

// Read as binary, so the bytes are searched as they are on disk. A file that can't be opened reads
// as empty text.
std::string ReadAll(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the main window and its engine in one process. A test picks an access action, lets a tick
// carry the request out, fills in the password dialog if one opens, and then compares the window's
// level, the engine's level and the logins that were sent.
class AccessLevel : public ::testing::Test {
protected:
  // The hash file beside the options, handed to the engine (empty text: no password set).
  void UsePassword(const std::string &text) {
    // The empty case also removes the file, so a password left by an earlier row of a table can't
    // stay in force.
    const std::string file = AccessPasswordPath(h.OptionsFile);
    if (text.empty()) {
      std::filesystem::remove(file);
      ASSERT_TRUE(w.Engine->SetAccessPasswordFile(""));
      return;
    }
    std::string error;
    // An empty hash means that hashing failed, with the reason in error. The file is written
    // before the engine is told its path, so the engine is handed a file that already holds the
    // hash.
    const std::string hash = HashAccessPassword(text, error);
    ASSERT_FALSE(hash.empty()) << error;
    ASSERT_TRUE(WriteAccessPasswordFile(file, hash, error)) << error;
    ASSERT_TRUE(w.Engine->SetAccessPasswordFile(file));
  }
  // One refresh tick, then the event loop (which delivers what the tick posted).
  void Tick() {
    w.ProcessMessages();
    ::ProcessMessages();
  }
  int32_t EngineLevel() const { return w.Engine->LocalContext->AccessLevel.load(); }
  // Until the window and the engine agree on the level.
  bool Settled(int32_t level) {
    // Both sides are compared because the window keeps its own copy of the level. A test that
    // looked at one of them would miss the two drifting apart.
    return h.PumpUntil([&] { return w.AccessLevel == level && EngineLevel() == level; });
  }
  // With settle left at -1 the request stays pending, which lets a test look at the window before
  // the tick. A level of 0 or more waits until both sides have reached it.
  void Choose(TAction *access, int32_t settle = -1) {
    ASSERT_TRUE(access->Execute());
    if (settle >= 0) {
      // Without this tick, asking for the level already in force would look settled at once, and
      // the request would still be pending when the test goes on.
      Tick(); // the request itself first
      ASSERT_TRUE(Settled(settle)) << "window " << w.AccessLevel << ", engine " << EngineLevel();
    }
  }
  // Chooses a higher level: the dialog that the next tick opens for it (null when none opened).
  TFormPassword *Ask(TAction *access) {
    // No level to settle on is passed, because the level stays as it is until the dialog is
    // confirmed.
    Choose(access);
    Tick();
    return w.PasswordDialog();
  }
  // Types into the dialog's edit and presses OK, both with the mouse and keys a person uses.
  void TypeAndConfirm(TFormPassword &dialog, const std::string &text) {
    // Confirming can destroy the dialog, so callers must not use their pointer afterwards; they
    // keep a TComponentRef to ask whether it still exists.
    QLineEdit *line = dialog.Edit1->LineEdit();
    line->setFocus();
    Type(line, QString::fromStdString(text));
    const QWidget *ok = dialog.BitBtn1->Widget();
    Press(const_cast<QWidget *>(ok), 10, 10);
    Release(const_cast<QWidget *>(ok), 10, 10);
    ::ProcessMessages();
  }
  // The logins the window sent: level item 24, and whether a password item 25 came along.
  std::vector<std::pair<int32_t, bool>> Logins() const {
    // One pair for each login frame with a level, in the order sent. A login for level 1 without a
    // password reads as {1, false}; the password text itself is not kept.
    std::vector<std::pair<int32_t, bool>> out;
    for (const SDecodedFrame &f : h.Decoded())
      if (f.Type == tcpPeerThreadConfig)
        if (const SDecodedItem *level = f.Find(24))
          out.emplace_back(level->Int(), f.Find(25) != nullptr);
    return out;
  }
  TAction *Checked() const {
    for (TAction *a : {w.AccessObserver, w.AccessGreen, w.AccessYellow, w.AccessRed})
      if (a->Checked())
        return a;
    return nullptr;
  }

  // Must stay ahead of w, since members are initialised in the order of declaration and w refers
  // to the window that h creates. Once h.Window is reset, w must not be used.
  SMainWindowHarness h{{}, false};
  TFormCorvane &w = *h.Window;
};

TEST_F(AccessLevel, TheActionsAndTheirMenu) {
  const std::pair<TAction *, const char *> rows[] = {{w.AccessObserver, "Observer Mode"},
                                                     {w.AccessGreen, "Bacic Access"},
                                                     {w.AccessYellow, "Advanced Access"},
                                                     {w.AccessRed, "Expert Access"}};
  TMenuItem *menu = w.MainMenu->Items()->Find("Configuration1");
  ASSERT_NE(menu, nullptr);
  for (auto [action, caption] : rows) {
    EXPECT_EQ(action->Caption(), caption);
    EXPECT_EQ(action->Category(), "Access");
    EXPECT_EQ(action->GroupIndex(), 12);
    // The menu entry is looked up by the action's name with a "1" behind it.
    EXPECT_NE(menu->Find(action->Name() + "1"), nullptr) << caption;
  }
  EXPECT_EQ(w.AccessLevel, 1);
  EXPECT_EQ(Checked(), w.AccessGreen);
}

TEST_F(AccessLevel, ObserverAndBasicComeAtTheNextTickWithoutADialog) {
  // Starts from level 0, so that Basic is a rise and still needs no password. The sent list is
  // cleared after this, which leaves the Basic login as the only one to count.
  Choose(w.AccessObserver, 0);
  h.ClearSent();
  Choose(w.AccessGreen);
  EXPECT_EQ(w.AccessLevel, 0) << "the request waits for the tick";
  Tick();
  EXPECT_EQ(w.AccessLevel, 1);
  EXPECT_EQ(Checked(), w.AccessGreen);
  EXPECT_EQ(w.PasswordDialog(), nullptr);
  EXPECT_TRUE(Settled(1));
  EXPECT_EQ(Logins(), (std::vector<std::pair<int32_t, bool>>{{1, false}}));
}

// The engine decides; the window shows what it granted. The typed text goes in the login only.
TEST_F(AccessLevel, TheEngineGrantsTheHigherLevels) {
  struct Row {
    const char *what;
    const char *password; // set in the engine; "" none
    int32_t asked;
    const char *typed;
    int32_t granted;
  };
  // With a password set, a wrong one costs the level already held: the window falls from 1 to 0.
  // With none set the request is refused and the level stays at 1.
  const Row rows[] = {
      {"the right password gives Expert", "lab secret", 3, "lab secret", 3},
      {"the right password gives Advanced", "lab secret", 2, "lab secret", 2},
      {"a wrong password gives Observer", "lab secret", 3, "lab secreT", 0},
      {"an empty password gives Observer", "lab secret", 3, "", 0},
      {"no password set: Expert with an empty text is refused", "", 3, "", 1},
      {"no password set: Advanced is refused", "", 2, "anything", 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    UsePassword(row.password);
    // Every row starts from Basic, since the row before may have ended at any level from 0 to 3.
    Choose(w.AccessGreen, 1);
    h.ClearSent();
    const int before = int(h.LogLines().size());
    TFormPassword *dialog = Ask(row.asked == 3 ? w.AccessRed : w.AccessYellow);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->RequestedLevel(), row.asked);
    EXPECT_TRUE(dialog->Showing());
    EXPECT_EQ(dialog->Caption(), "Password");
    EXPECT_TRUE(dialog->StayOnTop());
    EXPECT_EQ(dialog->Edit1->Text(), "") << "the edit opens empty";
    EXPECT_EQ(w.AccessLevel, 1) << "nothing changes before OK";
    // The raw pointer can't tell whether the dialog still exists after OK; this reference turns
    // false when it is destroyed.
    const TComponentRef<TForm> alive(dialog);
    TypeAndConfirm(*dialog, row.typed);
    // Tests for a non-empty text. Without a password the level stays at 1, so waiting for level 1
    // would succeed before the engine had answered; the log line shows that the answer has come.
    if (*row.password) {
      ASSERT_TRUE(Settled(row.granted));
    } else {
      ASSERT_TRUE(h.PumpUntil([&] { return h.LogHas("--set-access-password of corvane or corvane-engine"); }));
      EXPECT_EQ(w.AccessLevel, 1);
      EXPECT_EQ(EngineLevel(), 1);
    }
    EXPECT_FALSE(alive) << "code 50 destroys the dialog";
    EXPECT_EQ(Checked(), row.granted == 0 ? w.AccessObserver : row.granted == 1 ? w.AccessGreen
                                          : row.granted == 2 ? w.AccessYellow
                                                             : w.AccessRed);
    // The password item goes along even when nothing was typed, so the engine and not the window
    // judges an empty text.
    EXPECT_EQ(Logins(), (std::vector<std::pair<int32_t, bool>>{{row.asked, true}}));
    // Looks only at the lines this row added. The text stops before the last letter so that it
    // matches both "lab secret" and the mistyped "lab secreT".
    for (std::size_t i = std::size_t(before); i < h.LogLines().size(); ++i)
      EXPECT_EQ(h.LogLines()[i].find("lab secre"), std::string::npos) << h.LogLines()[i];
  }
}

TEST_F(AccessLevel, AnAdvancedRequestTurnsTheOpenExpertDialog) {
  UsePassword(kPassword);
  TFormPassword *dialog = Ask(w.AccessRed);
  ASSERT_NE(dialog, nullptr);
  const TComponentRef<TForm> alive(dialog);
  // Hidden first, so that the later check for Showing proves that the second request brings the
  // dialog back.
  dialog->Hide();
  // The link-state request the Advanced action pushes, as the interpreter sees it.
  EXPECT_EQ(Ask(w.AccessYellow), dialog) << "the same dialog";
  ASSERT_TRUE(alive);
  EXPECT_EQ(dialog->RequestedLevel(), 2);
  EXPECT_TRUE(dialog->Showing()) << "shown again in front";
  TypeAndConfirm(*dialog, kPassword);
  // Settles at 2 although the dialog was opened for 3: the level sent is the one last asked for.
  EXPECT_TRUE(Settled(2));
  EXPECT_FALSE(alive);
}

TEST_F(AccessLevel, ObserverWithADialogOpenDestroysItUnread) {
  UsePassword(kPassword);
  TFormPassword *dialog = Ask(w.AccessRed);
  ASSERT_NE(dialog, nullptr);
  const TComponentRef<TForm> alive(dialog);
  Type(dialog->Edit1->LineEdit(), QString::fromStdString(kPassword)); // typed, OK not pressed
  h.ClearSent();
  Choose(w.AccessObserver);
  Tick();
  EXPECT_FALSE(alive);
  EXPECT_EQ(w.AccessLevel, 0);
  EXPECT_TRUE(Settled(0));
  // A single login with no password item, although the right password stood in the edit.
  EXPECT_EQ(Logins(), (std::vector<std::pair<int32_t, bool>>{{0, false}})) << "the typed text is not sent";
}

TEST_F(AccessLevel, WithoutALinkNoLoginWaitsInTheQueue) {
  UsePassword(kPassword);
  w.ConnectClient(nrNotConnected);
  // With no peer there is nobody to answer the login, so the window itself has to end the request.
  ASSERT_EQ(w.Client->GetPeer(), nullptr);
  h.ClearSent();
  TFormPassword *dialog = Ask(w.AccessRed);
  ASSERT_NE(dialog, nullptr);
  TypeAndConfirm(*dialog, kPassword);
  ASSERT_TRUE(h.PumpUntil([&] { return h.LogHas("No engine is linked; the access level stays Basic."); }));
  EXPECT_EQ(w.PasswordDialog(), nullptr);
  EXPECT_EQ(w.AccessLevel, 1);
  EXPECT_TRUE(Logins().empty());
  // A login left in the queue would go out, password included, as soon as a link came up.
  EXPECT_EQ(w.Client->OutgoingCount(), 0u);
  // Observer is the window's own choice even then.
  Choose(w.AccessObserver);
  Tick();
  EXPECT_EQ(w.AccessLevel, 0);
}

TEST_F(AccessLevel, ClosingTheDialogOnlyHidesIt) {
  TFormPassword *dialog = Ask(w.AccessRed);
  ASSERT_NE(dialog, nullptr);
  const TComponentRef<TForm> alive(dialog);
  dialog->Close();
  ::ProcessMessages();
  ASSERT_TRUE(alive);
  EXPECT_FALSE(dialog->Showing());
  // The same pointer comes back, so closing kept the dialog and the next request shows it again.
  EXPECT_EQ(Ask(w.AccessRed), dialog);
  EXPECT_TRUE(dialog->Showing());
  EXPECT_EQ(w.AccessLevel, 1);
}

TEST_F(AccessLevel, TheEditShowsAStarForEveryCharacter) {
  TFormPassword *dialog = Ask(w.AccessRed);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->Edit1->PasswordChar(), '*');
  EXPECT_EQ(dialog->Edit1->LineEdit()->echoMode(), QLineEdit::Password);
  Type(dialog->Edit1->LineEdit(), "abc");
  EXPECT_EQ(dialog->Edit1->LineEdit()->displayText(), "***");
  // The stars are for the screen alone; Text still returns what was typed, which is what the login
  // needs.
  EXPECT_EQ(dialog->Edit1->Text(), "abc");
}

// The level is applied over the controls that send what the engine refuses below it.
TEST_F(AccessLevel, TheLevelSwitchesTheControlsItGates) {
  struct Row {
    int32_t level;
    bool basic, expert;
  };
  // The levels go up to 3 and then back to 1, so the controls are tested being switched off as
  // well as on. Level 2 opens no more of these controls than level 1 does.
  for (const Row row : {Row{0, false, false}, Row{1, true, false}, Row{2, true, false}, Row{3, true, true}, Row{1, true, false}}) {
    SCOPED_TRACE(row.level);
    w.SetAccessLevel(row.level);
    const TControl *const basic[] = {w.EditTrigger, w.eMovablePatternTime, w.eQueueDir, w.eQueueSubFolder};
    for (const TControl *c : basic)
      EXPECT_EQ(c->Enabled(), row.basic) << c->Name();
    EXPECT_EQ(w.cbConsoleCmd->Enabled(), row.expert);
    // In the order of the levels, so that the level serves as the index of the one action that
    // should be checked.
    TAction *const marks[] = {w.AccessObserver, w.AccessGreen, w.AccessYellow, w.AccessRed};
    for (TAction *a : marks)
      EXPECT_EQ(a->Checked(), a == marks[row.level]) << a->Name();
  }
}

TEST_F(AccessLevel, NoPasswordAndNoHashInTheWindowsFiles) {
  UsePassword(kPassword);
  TFormPassword *dialog = Ask(w.AccessRed);
  ASSERT_NE(dialog, nullptr);
  TypeAndConfirm(*dialog, kPassword);
  // Reaching level 3 proves that the password was really used before the files are searched for
  // it.
  ASSERT_TRUE(Settled(3));
  // Copied now, because the window is destroyed before the files are read and w can't be used
  // after that.
  const std::filesystem::path folder = h.Folder;
  const std::string options = h.OptionsFile;
  h.Window->Close();
  ::ProcessMessages();
  h.Window.reset();
  for (const std::filesystem::path &file : {std::filesystem::path(options), folder / "client.log", folder / "server.log"}) {
    const std::string text = ReadAll(file);
    EXPECT_EQ(text.find(kPassword), std::string::npos) << file;
    EXPECT_EQ(text.find("$y$"), std::string::npos) << file;
  }
}

TEST_F(AccessLevel, TheMainWindowAtObserver) {
  w.Show();
  w.SendItems(tcpLoadCFGCFPfile, {SSerialBlock(0, int32_t(512)), SSerialBlock(1, std::string("xband.cfg"))});
  ASSERT_TRUE(h.WaitConfiguration());
  Choose(w.AccessObserver, 0);
  // The result isn't checked; the wait lets the log line arrive so that the picture is taken with
  // it.
  h.PumpUntil([&] { return h.LogHas("is loaded."); });
  EXPECT_TRUE(MatchesReference(w.Widget()->grab().toImage(), "main-window-observer", "tests/gui/shell/data"));
}

} // namespace
