// The remote file browser against the engine on a small tree of configurations: the listing as
// a tree, lazy folders, the name line and its buttons in open and save mode, deletion through
// the main window's link, an engine that never answers, late listings, and the same over TCP.
#include "tests/gui/shell/MainWindowHarness.h"

#include "core/FTPDir.h"
#include "core/MessageIds.h"
#include "gui/shell/FTPBrowser.h"
#include "net/Server.h"
#include "net/ServerContext.h"
#include "platform/vcl/ExtCtrls.h"
#include "tests/components/SmallFixture.h"
#include "tests/support/MatchesReference.h"

#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Runs the browser form against the window's in-process engine, a peer that stays silent, a port
// without a listener and a real TCP link. SBrowserFixture writes a small tree, sets it as the
// engine's folders and hands out browsers that are already shown and listed. Listings come over
// the browser's own link, while deletions leave through the window's client, where the tests look
// for them among the sent frames. The checks compare node texts, the name line, the buttons and
// the files left on disk.
void Write(const fs::path &file, const std::string &text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// sub/a.cfg, b.cfg, sub2/, c.cfg without "configname", and a pulse configuration.
fs::path MakeTree(const fs::path &root) {
  // The tree sits one level below root because the fixture removes Tree.parent_path(), which is
  // then the test's own folder and not the shared temporary one.
  const fs::path t = root / "tree";
  Write(t / "sub" / "a.cfg", "[spectrometer]\nconfigname=Alpha\n");
  Write(t / "b.cfg", "[spectrometer]\nconfigname=Bench X\n");
  Write(t / "c.cfg", "[spectrometer]\nother=1\n");
  Write(t / "sub" / "p.cfp", "[general]\nname=Pulses\n");
  Write(t / "pulses.cfp", "[general]\nname=Top pulses\n");
  fs::create_directories(t / "sub2");
  return t;
}

std::vector<std::string> Texts(const std::vector<TTreeNode *> &nodes) {
  std::vector<std::string> out;
  for (TTreeNode *n : nodes)
    out.push_back(n->Text());
  return out;
}
// An unopened folder holds a placeholder child, so the result means files and folders only after
// Expand.
std::vector<std::string> Children(TTreeNode *n) {
  std::vector<std::string> out;
  for (int i = 0; i < n->Count(); ++i)
    out.push_back(n->Item(i)->Text());
  return out;
}
// Gives null when no root has the text. Nodes are replaced when the tree is listed again, so tests
// look them up by text instead of keeping pointers.
TTreeNode *Root(TSimpleFTPBrowser &b, const std::string &text) {
  for (TTreeNode *n : b.TreeView->Roots())
    if (n->Text() == text)
      return n;
  return nullptr;
}

// The in-process engine's window with its folders on the fixture tree.
struct SBrowserFixture {
  // Declared before H because members are built in this order: Tree must exist when the options
  // lambda passed to H assigns it.
  fs::path Tree;
  SMainWindowHarness H;
  explicit SBrowserFixture(const SMainWindowHarness::OptionsSetup &more = {})
      : H(
            [this, more](SOptionsStore &o) {
              Tree = MakeTree(fs::temp_directory_path() / ("corvane-browser-" + std::to_string(::getpid())));
              o.SetStringValue(1, Tree.string());
              o.SetStringValue(2, Tree.string());
              // An empty std::function must not be called, it would throw. Running last, it can
              // also override the folders set above.
              if (more)
                more(o);
            },
            false) {}
  ~SBrowserFixture() {
    // The error_code overload keeps a failed removal from throwing out of the destructor. H is
    // destroyed only after this body.
    std::error_code ec;
    fs::remove_all(Tree.parent_path(), ec);
  }
  // Peer, kind and mode are set before FormShow, since that call does the listing. The browser
  // borrows the window's peer and client, so it has to be destroyed before the fixture.
  std::unique_ptr<TSimpleFTPBrowser> Browser(int32_t kind = 0, bool save = false) {
    auto b = std::make_unique<TSimpleFTPBrowser>(nullptr);
    STCPIPOptions o;
    o.Peer = H.Window->Client->GetPeer();
    b->SetTCPIPOptions(o);
    b->Kind = kind;
    b->DeleteLink = H.Window->Client;
    if (save)
      b->SetSaveMode(true);
    b->SetBounds(0, 0, 300, 380);
    b->Show();
    b->FormShow(b.get());
    QApplication::processEvents();
    return b;
  }
};

// Sent by the window's own client: the deletions.
std::vector<SDecodedFrame> Deletions(const SMainWindowHarness &h) {
  std::vector<SDecodedFrame> out;
  for (const SDecodedFrame &f : h.Decoded())
    if (f.Type == tcpFTPdir_request && f.Items.size() == 2 && (f.Items[0].Int() & 0x100))
      out.push_back(f);
  return out;
}

// A peer that holds the requests; the test answers them, late or never.
class SSilentEngine : public SCommunicationInterface {
public:
  void PushIncoming(SDataBlock *block) override {
    // Stored first, so the block is owned here and its tag can still be read after the answer.
    // Answer runs inside this call, so a reply may arrive before the sender gets control back.
    Requests.emplace_back(block);
    if (Answer)
      Answer(*block);
  }
  std::vector<std::unique_ptr<SDataBlock>> Requests;
  std::function<void(const SDataBlock &request)> Answer;
};

// The tag is a parameter so that a test can answer an older request on purpose. The block is
// returned raw, to be handed straight to PushIncoming.
SDataBlock *Listing(int32_t tag, const std::vector<std::string> &files) {
  SFTPDir listing;
  for (const std::string &f : files)
    listing.push_back(SFTPData{f, "", 1, faArchive, 0});
  auto *reply = new STCPIPSerialBlock(tcpFTPdir);
  SerializeDirListing(listing, *reply);
  reply->Finalize();
  reply->SetRequestTag(tag);
  return reply;
}

} // namespace

TEST(RemoteFileBrowser, ListsFoldersFirstThenFilesByTheirNamesAndOpensFoldersOnce) {
  SBrowserFixture f;
  auto b = f.Browser();
  // b.cfg appears under its configname, Bench X; c.cfg has none and keeps its file name. The .cfp
  // files are left out for this kind.
  EXPECT_EQ(Texts(b->TreeView->Roots()), (std::vector<std::string>{"sub", "sub2", "Bench X", "c.cfg"}));
  TTreeNode *sub = Root(*b, "sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->Data(), TSimpleFTPBrowser::kUnlisted + 0);
  EXPECT_EQ(sub->ImageIndex(), TSimpleFTPBrowser::imgFolderNew);
  // Opening sub adds one path, for a.cfg, so an unchanged size after the second Expand shows that
  // no second listing was added.
  const std::size_t paths = b->Paths.size();
  sub->Expand();
  EXPECT_EQ(Children(sub), (std::vector<std::string>{"Alpha"}));
  EXPECT_EQ(sub->ImageIndex(), TSimpleFTPBrowser::imgFolderOpen);
  EXPECT_EQ(b->Paths.size(), paths + 1);
  sub->Collapse();
  EXPECT_EQ(sub->ImageIndex(), TSimpleFTPBrowser::imgFolder);
  sub->Expand();
  EXPECT_EQ(b->Paths.size(), paths + 1); // listed once
  b->TreeView->SetSelected(sub->Item(0));
  EXPECT_EQ(b->MemoFileName->Text(), "sub/a.cfg");
  EXPECT_TRUE(b->ButtonOk->Enabled());
  Key(b->TreeView->Tree(), Qt::Key_Return);
  EXPECT_EQ(b->ModalResult(), mrOk);
  EXPECT_EQ(b->ChosenName(), "sub/a.cfg");
  // A top-level file is just its name.
  b->TreeView->SetSelected(Root(*b, "Bench X"));
  EXPECT_EQ(b->MemoFileName->Text(), "b.cfg");
  // Shown again, the tree is listed anew and the old paths go with the old nodes.
  b->FormShow(b.get());
  EXPECT_EQ(b->Paths.size(), paths);
  EXPECT_EQ(b->FolderPaths.size(), 2u);
  // The pointer sub belongs to the tree before FormShow, so the node is looked up again.
  Root(*b, "sub")->Expand();
  b->TreeView->SetSelected(Root(*b, "sub")->Item(0));
  EXPECT_EQ(b->MemoFileName->Text(), "sub/a.cfg");
}

TEST(RemoteFileBrowser, OpenModeOffersOnlyFilesAndKind0x101ListsPulseConfigurations) {
  SBrowserFixture f;
  auto b = f.Browser(0x101);
  EXPECT_EQ(Texts(b->TreeView->Roots()), (std::vector<std::string>{"sub", "sub2", "Top pulses"}));
  EXPECT_TRUE(fs::exists(f.Tree / "pulses.cfp")); // a listing, never a deletion
  b->TreeView->SetSelected(Root(*b, "sub2"));
  EXPECT_FALSE(b->ButtonOk->Enabled());
  EXPECT_FALSE(b->btnDeleteFile->Enabled());
  EXPECT_EQ(b->MemoFileName->Text(), ">");
  EXPECT_TRUE(b->MemoFileName->ReadOnly());
  // Called directly, past the disabled button, so Accept itself has to refuse a folder.
  b->Accept();
  EXPECT_EQ(b->ModalResult(), mrNone);
}

TEST(RemoteFileBrowser, DeletionLeavesThroughTheMainLinkAndRelistsItsFolder) {
  SBrowserFixture f;
  // This is the level the engine holds for the local link. The browser has an AccessLevel of its
  // own, lowered in the block below to switch the button off.
  f.H.Window->Engine->LocalContext->AccessLevel = 3; // the operator's Expert login
  f.H.BoxAnswer = mrYes;
  {
    // At Basic the button stays off.
    auto b = f.Browser();
    b->AccessLevel = 1;
    b->TreeView->SetSelected(Root(*b, "c.cfg"));
    EXPECT_FALSE(b->btnDeleteFile->Enabled());
  }
  auto b = f.Browser();
  f.H.ClearSent();
  TTreeNode *sub = Root(*b, "sub");
  sub->Expand();
  b->TreeView->SetSelected(sub->Item(0));
  ASSERT_TRUE(b->btnDeleteFile->Enabled());
  Press(b->btnDeleteFile->Widget(), 5, 5);
  Release(b->btnDeleteFile->Widget(), 5, 5);
  // Nothing is pumped here: the question, the deletion and the new listing have all run when the
  // release returns.
  EXPECT_EQ(f.H.Boxes.back(), "Do you want to delete file?");
  EXPECT_FALSE(fs::exists(f.Tree / "sub" / "a.cfg"));
  const auto sent = Deletions(f.H);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Items[0].Int(), 0x100);
  EXPECT_EQ(sent[0].Items[1].Bytes, "sub/a.cfg");
  // Only that folder was listed again: its sibling folders and files stay as they were.
  EXPECT_EQ(b->TreeView->Selected(), sub);
  // Empty also means without a placeholder, so the folder counts as listed. p.cfp is still on disk
  // but is not of this kind.
  EXPECT_TRUE(Children(sub).empty());
  EXPECT_EQ(Texts(b->TreeView->Roots()), (std::vector<std::string>{"sub", "sub2", "Bench X", "c.cfg"}));
  // A top-level file: the whole tree is listed again.
  b->TreeView->SetSelected(Root(*b, "c.cfg"));
  Press(b->btnDeleteFile->Widget(), 5, 5);
  Release(b->btnDeleteFile->Widget(), 5, 5);
  EXPECT_EQ(Texts(b->TreeView->Roots()), (std::vector<std::string>{"sub", "sub2", "Bench X"}));
  EXPECT_EQ(Root(*b, "sub")->Count(), 1); // unlisted again, with its placeholder
  // "No" deletes nothing.
  f.H.BoxAnswer = mrNo;
  b->TreeView->SetSelected(Root(*b, "Bench X"));
  Press(b->btnDeleteFile->Widget(), 5, 5);
  Release(b->btnDeleteFile->Widget(), 5, 5);
  EXPECT_TRUE(fs::exists(f.Tree / "b.cfg"));
  // Still two, for a.cfg and c.cfg: the answer "No" sent no request.
  EXPECT_EQ(Deletions(f.H).size(), 2u);
}

TEST(RemoteFileBrowser, SaveModeAcceptsOnlyAPlausibleName) {
  SBrowserFixture f;
  auto b = f.Browser(0, true);
  EXPECT_FALSE(b->MemoFileName->ReadOnly());
  EXPECT_EQ(b->MemoFileName->Text(), ">");
  b->TreeView->SetSelected(Root(*b, "sub2"));
  EXPECT_EQ(b->MemoFileName->Text(), "sub2");
  struct SCase {
    const char *Name;
    bool Accepted;
  };
  // Refused are the bare prompt, an existing folder, an empty name, absolute and drive paths, and
  // names that climb out of the root, even by way of a folder as in sub/../../x.cfg. A folder in
  // front is accepted, as in sub/new.cfg.
  for (const SCase &c : {SCase{">", false}, SCase{"sub2", false}, SCase{"../x.cfg", false},
                         SCase{"sub/../../x.cfg", false}, SCase{"/etc/x.cfg", false}, SCase{"C:\\x.cfg", false},
                         SCase{"", false}, SCase{"new.cfg", true}, SCase{"sub/new.cfg", true}}) {
    b->MemoFileName->SetText(c.Name);
    EXPECT_EQ(b->ButtonOk->Enabled(), c.Accepted) << c.Name;
    // Without the reset, the mrOk from new.cfg would still stand for sub/new.cfg, and that case
    // would pass even if the key did nothing.
    b->SetModalResult(mrNone);
    Key(b->MemoFileName->LineEdit(), Qt::Key_Return);
    EXPECT_EQ(b->ModalResult(), c.Accepted ? mrOk : mrNone) << c.Name;
  }
  EXPECT_EQ(b->ChosenName(), "sub/new.cfg");
  EXPECT_TRUE(MatchesReference(b->Widget()->grab().toImage(), "remote-file-browser", "tests/gui/shell/data"));
}

TEST(RemoteFileBrowser, AnEngineThatNeverAnswersLeavesTheFolderEmptyWhileTimersRun) {
  // Declared before the browser, which keeps a pointer to it, so that it is destroyed after the
  // browser.
  SSilentEngine engine;
  // Set on the class and not on one browser, so it would hold for later tests too if the last line
  // did not put 10000 back.
  TSimpleFTPBrowser::SetListingWait(400);
  TSimpleFTPBrowser b(nullptr);
  STCPIPOptions o;
  o.Peer = &engine;
  b.SetTCPIPOptions(o);
  TTimer timer(nullptr);
  timer.SetInterval(20);
  int ticks = 0;
  timer.OnTimer = [&](TObject *) { ++ticks; };
  b.FormShow(&b);
  EXPECT_TRUE(b.TreeView->Roots().empty());
  // A wait that blocked the event loop would leave ticks at 0; the low bound still passes on a
  // slow machine.
  EXPECT_GT(ticks, 3); // the GUI went on while the browser waited
  ASSERT_EQ(engine.Requests.size(), 1u);
  const int32_t firstTag = engine.Requests[0]->RequestTag;
  // The late answer arrives while the next folder is asked for, and before it: neither fills it.
  b.Link()->PushIncoming(Listing(firstTag, {"early.cfg"}));
  // The stale reply comes first and the right one second, in the same call. Taking the first to
  // arrive would show late.cfg and taking both would show two rows, so now.cfg alone proves the
  // match by tag.
  engine.Answer = [&](const SDataBlock &request) {
    EXPECT_NE(request.RequestTag, firstTag);
    b.Link()->PushIncoming(Listing(firstTag, {"late.cfg"}));
    b.Link()->PushIncoming(Listing(request.RequestTag, {"now.cfg"}));
  };
  b.FormShow(&b);
  EXPECT_EQ(Texts(b.TreeView->Roots()), (std::vector<std::string>{"now.cfg"}));
  TSimpleFTPBrowser::SetListingWait(10000);
}

TEST(RemoteFileBrowser, WithoutALinkNothingIsListed) {
  TSimpleFTPBrowser b(nullptr);
  STCPIPOptions o;
  o.Host = "127.0.0.1";
  o.Port = 1; // nobody listens
  o.TimeOut = 200;
  b.SetTCPIPOptions(o);
  b.FormShow(&b);
  // The failed connection must leave FormShow returning normally, with an empty tree and nothing
  // to accept.
  EXPECT_TRUE(b.TreeView->Roots().empty());
  EXPECT_FALSE(b.ButtonOk->Enabled());
}

TEST(RemoteFileBrowserThreaded, ListsOverItsOwnTcpLinkInTheServerRole) {
  SBrowserFixture f([](SOptionsStore &o) {
    o.SetIntValue(115, 1);
    o.SetStringValue(117, "127.0.0.1");
    // Port 0 lets the system choose a free port, so runs side by side do not collide; the number
    // is read back from ListeningPort.
    o.SetIntValue(116, 0);
  });
  TFormCorvane &w = *f.H.Window;
  ASSERT_TRUE(w.Engine && w.Engine->IsTcpActive());
  TSimpleFTPBrowser b(nullptr);
  STCPIPOptions o;
  // No Peer is set here, so the browser has to open a link of its own from host and port.
  o.Host = "127.0.0.1";
  o.Port = w.Engine->ListeningPort();
  o.TimeOut = 2000;
  b.SetTCPIPOptions(o);
  b.FormShow(&b);
  // Stops here when the link failed, so that an empty tree below can only point to the listing.
  ASSERT_TRUE(b.Link()->IsConnected());
  EXPECT_EQ(Texts(b.TreeView->Roots()), (std::vector<std::string>{"sub", "sub2", "Bench X", "c.cfg"}));
  Root(b, "sub")->Expand();
  EXPECT_EQ(Children(Root(b, "sub")), (std::vector<std::string>{"Alpha"}));
}
