/*
 * Shows the engine's folders as a tree and lets the operator choose, name or delete a file there.
 * Showing the form makes the link and lists the top level; opening a folder sends a request and
 * waits for the reply with the matching tag while the event loop keeps running. Each node carries
 * an index into Paths plus flag bits for its folder state, and the selection is turned back into a
 * path through them. Selection and typing both end in UpdateControls, which decides what the
 * buttons allow, and Accept checks again before it closes the dialog. Since events run during a
 * wait, waiting_ keeps a second listing from starting.
 */
#include "gui/shell/FTPBrowser.h"

#include "core/FTPDir.h"
#include "core/MessageIds.h"
#include "platform/vcl/Dialogs.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QObject>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>

namespace {

// Shared by all browsers and read again in each round of a wait, so a change also reaches a
// listing already awaited.
std::atomic<int> g_listingWait{10000};
constexpr int kPollMs = 100;
constexpr std::size_t kMaxPaths = 0xFFFF; // a node's data holds its path index in 16 bits

void PaintFolder(TCanvas &c, bool open, bool fresh) {
  c.Pen = TPen{TColor(0x0080A0), 1, psSolid, pmCopy};
  c.Brush = TBrush{fresh ? TColor(0x80E0FF) : TColor(0x40C8F0), bsSolid};
  c.Rectangle(1, 3, 7, 6);
  c.Rectangle(1, 5, 15, 14);
  if (open) {
    c.Brush = TBrush{TColor(0xA0F0FF), bsSolid};
    c.Rectangle(3, 8, 15, 14);
  }
}

void PaintFile(TCanvas &c) {
  c.Pen = TPen{TColor(0x606060), 1, psSolid, pmCopy};
  c.Brush = TBrush{clWhite, bsSolid};
  c.Rectangle(3, 1, 13, 15);
  for (int y : {4, 7, 10})
    c.MoveTo(5, y), c.LineTo(11, y);
}

// Compares whole path parts, with both slashes as separators: "a/../b" and "a\.." are caught,
// while "a..b" passes.
bool HasDotDot(const std::string &name) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find_first_of("/\\", start);
    const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..")
      return true;
    if (end == std::string::npos)
      return false;
    start = end + 1;
  }
}

} // namespace

// Enter in the tree accepts like the OK button (the tree takes the key before the form does).
class SEnterFilter : public QObject {
public:
  explicit SEnterFilter(TSimpleFTPBrowser *browser) : browser_(browser) {}
  bool eventFilter(QObject *, QEvent *e) override {
    if (e->type() != QEvent::KeyPress)
      return false;
    const int key = static_cast<QKeyEvent *>(e)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
      return false;
    // The key is consumed even when Accept refuses, so Enter does nothing else in the tree.
    browser_->Accept();
    return true;
  }

private:
  TSimpleFTPBrowser *browser_;
};

void TSimpleFTPBrowser::SetListingWait(int ms) { g_listingWait = ms; }

TSimpleFTPBrowser::TSimpleFTPBrowser(TComponent *owner) : TForm(owner) {
  SetName("SimpleFTPBrowser");
  SetCaption("Select ppl");
  SetClientSize(300, 380);
  ImageListTree = new TImageList(this, 16, 16);
  ImageListTree->SetPicture(imgFolder, [](TCanvas &c) { PaintFolder(c, false, false); });
  ImageListTree->SetPicture(imgFolderOpen, [](TCanvas &c) { PaintFolder(c, true, false); });
  ImageListTree->SetPicture(imgFile, [](TCanvas &c) { PaintFile(c); });
  ImageListTree->SetPicture(imgFolderNew, [](TCanvas &c) { PaintFolder(c, false, true); });

  TreeView = new TTreeView(this);
  TreeView->SetName("TreeView");
  TreeView->SetParent(this);
  TreeView->SetBounds(8, 8, 284, 282);
  TreeView->SetAnchors(TAnchors(akLeft | akTop | akRight | akBottom));
  TreeView->SetReadOnly(true);
  TreeView->SetImages(ImageListTree);
  TreeView->OnCompare = [](TObject *, TTreeNode *a, TTreeNode *b) {
    // Folders, listed or not, have data of at least kUnlisted and sort before files; within each
    // group the shown text decides.
    const bool fa = a->Data() >= kUnlisted, fb = b->Data() >= kUnlisted;
    if (fa != fb)
      return fa ? -1 : 1;
    return a->Text() < b->Text() ? -1 : b->Text() < a->Text() ? 1 : 0;
  };
  TreeView->OnExpanded = [this](TObject *s, TTreeNode *n) { TreeViewExpanded(s, n); };
  TreeView->OnCollapsed = [this](TObject *s, TTreeNode *n) { TreeViewCollapsed(s, n); };
  TreeView->OnChange = [this](TObject *s, TTreeNode *n) { TreeViewChange(s, n); };
  enter_ = new SEnterFilter(this);
  TreeView->Tree()->installEventFilter(enter_);
  // The filter object is the context of this connection, so deleting it in the destructor also
  // ends the connection. A double click on a folder finds OK disabled and just works the tree.
  QObject::connect(TreeView->Tree(), &QTreeWidget::itemDoubleClicked, enter_, [this](QTreeWidgetItem *, int) {
    if (openMode_ && ButtonOk->Enabled())
      Accept();
  });

  MemoFileName = new TEdit(this);
  MemoFileName->SetName("MemoFileName");
  MemoFileName->SetParent(this);
  MemoFileName->SetBounds(8, 296, 284, 22);
  MemoFileName->SetAnchors(TAnchors(akLeft | akRight | akBottom));
  MemoFileName->OnChange = [this](TObject *) { UpdateControls(); };

  btnDeleteFile = new TButton(this);
  btnDeleteFile->SetName("btnDeleteFile");
  btnDeleteFile->SetParent(this);
  btnDeleteFile->SetCaption("Delete");
  btnDeleteFile->SetBounds(8, 344, 75, 25);
  btnDeleteFile->SetAnchors(TAnchors(akLeft | akBottom));
  btnDeleteFile->SetEnabled(false);
  btnDeleteFile->OnClick = [this](TObject *s) { btnDeleteFileClick(s); };

  ButtonOk = new TBitBtn(this);
  ButtonOk->SetName("ButtonOk");
  ButtonOk->SetParent(this);
  ButtonOk->SetKind(bkOK);
  ButtonOk->SetModalResult(mrNone); // Accept closes when the name may go
  ButtonOk->SetBounds(136, 344, 75, 25);
  ButtonOk->SetAnchors(TAnchors(akRight | akBottom));
  ButtonOk->OnClick = [this](TObject *) { Accept(); };
  ButtonCancel = new TBitBtn(this);
  ButtonCancel->SetName("ButtonCancel");
  ButtonCancel->SetParent(this);
  ButtonCancel->SetKind(bkCancel);
  ButtonCancel->SetBounds(217, 344, 75, 25);
  ButtonCancel->SetAnchors(TAnchors(akRight | akBottom));

  OnShow = [this](TObject *s) { FormShow(s); };
  // Must come last: it reaches ShowSelection and UpdateControls, which use the tree, the name line
  // and both buttons.
  SetSaveMode(false);
}

TSimpleFTPBrowser::~TSimpleFTPBrowser() {
  // The tree belongs to the form and outlives this destructor body, so it must let go of the
  // filter before the filter is deleted.
  if (TreeView && TreeView->Tree())
    TreeView->Tree()->removeEventFilter(enter_);
  delete enter_;
  if (link_)
    link_->Disconnect();
}

// Takes effect only before the first showing, when FormShow copies the options into the new link.
void TSimpleFTPBrowser::SetTCPIPOptions(const STCPIPOptions &options) { options_ = options; }

void TSimpleFTPBrowser::SetSaveMode(bool save) {
  openMode_ = !save;
  MemoFileName->SetReadOnly(!save);
  MemoFileName->SetColor(save ? clWindow : clBtnFace);
  ShowSelection();
}

bool TSimpleFTPBrowser::PlausibleSaveName(const std::string &name, const std::vector<std::string> &folders) {
  if (name.empty() || name == ">")
    return false;
  // rfind with position 0 is a prefix test, here for a name that starts with two backslashes.
  if (name[0] == '/' || name.rfind("\\\\", 0) == 0)
    return false; // absolute
  if (name.size() >= 2 && name[1] == ':')
    return false; // a drive prefix
  if (HasDotDot(name))
    return false;
  // The folder list holds full relative paths, so "sub/a" is refused when that folder has been
  // listed, while "a" alone may still be used.
  return std::find(folders.begin(), folders.end(), name) == folders.end();
}

bool TSimpleFTPBrowser::Linked() { return link_ && (link_->GetPeer() != nullptr || link_->IsConnected()); }

// Takes over the block in either case: without a link it is deleted here.
void TSimpleFTPBrowser::Send(SDataBlock *block, SCommunicationInterface *through) {
  if (through)
    through->Send(block);
  else
    delete block;
}

void TSimpleFTPBrowser::FormShow(TObject *) {
  // The link is made at the first showing and kept for later ones; the tree is listed afresh each
  // time.
  if (!link_) {
    link_ = std::make_unique<SClientInterface>(this);
    link_->SetName("SimpleFTPBrowser");
    link_->TimeOut = options_.TimeOut;
    link_->NetworkMonitor = options_.NetworkMonitor;
    link_->SetAddress(options_.Host, options_.Port);
    if (options_.Peer) {
      // In process the engine answers into this link's own queue. The link settings below
      // belong to a connection of its own: in process they would retune the main window's.
      link_->SetPeer(options_.Peer);
    } else {
      link_->Connect();
      if (link_->IsConnected()) {
        link_->Send(new STCPIPSerialBlock(tcpPeerThreadConfig, 0, int32_t(2)));
        link_->Send(new STCPIPSerialBlock(tcpPeerThreadConfig, 2, "File Browser"));
      }
    }
  }
  ListRoot();
  ShowSelection();
}

void TSimpleFTPBrowser::ListRoot() {
  if (waiting_)
    return;
  // The whole tree is listed again: the paths of the old nodes go with them, so that a browser
  // shown again, or a top-level deletion, does not run the 16-bit path index out.
  TreeView->Clear();
  Paths.clear();
  FolderPaths.clear();
  ListFolder("", nullptr);
}

// PopIncoming hands over ownership, so each block must be deleted.
void TSimpleFTPBrowser::DropIncoming() {
  while (SDataBlock *b = link_->PopIncoming())
    delete b;
}

std::unique_ptr<SDataBlock> TSimpleFTPBrowser::WaitListing(int32_t tag) {
  QElapsedTimer clock;
  clock.start();
  // The form can be destroyed while the inner event loop runs. This reference tells so without
  // touching the form's members.
  const TComponentRef<TSimpleFTPBrowser> self(this);
  for (;;) {
    while (SDataBlock *b = link_->PopIncoming()) {
      std::unique_ptr<SDataBlock> owned(b);
      if (b->MessageType == tcpFTPdir && b->RequestTag == tag)
        return owned;
      // Anything else, a late listing included, is dropped.
    }
    // With a 10000 ms limit and 9950 ms gone, 50 ms are left, so the last round lasts 50 ms
    // instead of 100 and the wait does not overrun by a full poll.
    const qint64 left = g_listingWait.load() - clock.elapsed();
    if (left <= 0)
      return nullptr;
    // The event loop runs while waiting: timers fire, windows paint, and an engine in this
    // process serves the request from its own timer.
    QEventLoop loop;
    QTimer::singleShot(int(std::min<qint64>(kPollMs, left)), &loop, &QEventLoop::quit);
    loop.exec();
    // Alive is tested first, because link_ is a member and may be gone with the form.
    if (!self.Alive() || !link_)
      return nullptr;
  }
}

void TSimpleFTPBrowser::ListFolder(const std::string &path, TTreeNode *parent) {
  if (!Linked() || waiting_)
    return;
  // Clears out what earlier requests left behind, such as a reply that came after its wait had
  // ended.
  DropIncoming();
  // The mask keeps the tag non-negative. Each request gets a new tag, so a late reply to an
  // earlier one is not taken for this folder's.
  const int32_t tag = ++lastTag_ & 0x7FFFFFFF;
  auto *request = new STCPIPSerialBlock(tcpFTPdir_request, 0, int32_t(Kind & 0xFF), 1, path);
  request->SetRequestTag(tag);
  link_->Send(request);
  // Removes the placeholder, or the old entries when a folder is listed again after a deletion.
  // Without a usable reply the folder stays empty.
  TreeView->DeleteChildren(parent);
  // Set before the wait, whose event loop can deliver clicks that open further folders or ask for
  // the root again.
  waiting_ = true;
  const TComponentRef<TSimpleFTPBrowser> self(this);
  std::unique_ptr<SDataBlock> reply = WaitListing(tag);
  // The form must be known to exist before waiting_ is written.
  if (!self.Alive())
    return;
  waiting_ = false;
  if (!reply)
    return;
  SFTPDir listing;
  STCPIPSerialBlock msg(*reply);
  if (!DeserializeDirListing(listing, msg))
    return; // a listing that cannot be read is dropped
  for (const SFTPData &e : listing) {
    // The last index given out is 0xFFFE; entries beyond that are left out of the tree, since a
    // larger index would run into the flag bits.
    if (Paths.size() >= kMaxPaths)
      break;
    const bool folder = (e.Attributes & faDirectory) != 0;
    if (folder && (e.Name == "." || e.Name == ".."))
      continue;
    // At the top level the path is the bare name; "a.cfg" inside "sub" becomes "sub/a.cfg".
    const std::string full = path.empty() ? e.Name : path + "/" + e.Name;
    Paths.push_back(full);
    const intptr_t index = intptr_t(Paths.size() - 1);
    if (folder) {
      FolderPaths.push_back(full);
      TTreeNode *n = TreeView->AddChild(parent, e.Name, index + kUnlisted);
      n->SetImageIndex(imgFolderNew);
      n->SetSelectedIndex(imgFolderNew);
      // The empty child lets the folder be opened before its contents are known. Its data of -1 is
      // neither file nor folder.
      TreeView->AddChild(n, "", -1);
    } else {
      // The label may be a description, but the path is still built from the name and found
      // through the index.
      TTreeNode *n = TreeView->AddChild(parent, e.Description.empty() ? e.Name : e.Description, index);
      n->SetImageIndex(imgFile);
      n->SetSelectedIndex(imgFile);
    }
  }
  TreeView->AlphaSort();
}

std::string TSimpleFTPBrowser::PathOf(intptr_t data) const {
  if (data < 0)
    return {};
  // The mask strips the folder flags: 0x10005 (unlisted) and 0x20005 (listed) both lead to
  // Paths[5]. Negative data gives an empty path.
  const std::size_t index = std::size_t(data & 0xFFFF);
  return index < Paths.size() ? Paths[index] : std::string();
}

void TSimpleFTPBrowser::TreeViewExpanded(TObject *, TTreeNode *node) {
  const intptr_t data = node->Data();
  if (data >= kUnlisted && !(data & kListed)) {
    if (waiting_) {
      node->Collapse(); // opened while another listing is awaited: it stays unlisted
      return;
    }
    const intptr_t index = data - kUnlisted;
    // Marked as listed before the request goes out, so that another expand event, from the wait or
    // from Expand below, does not list the folder again. Index 5 goes from 0x10005 to 0x20005.
    node->SetData(index | kListed);
    ListFolder(PathOf(index), node);
    node->Expand();
  }
  node->SetImageIndex(imgFolderOpen);
  node->SetSelectedIndex(imgFolderOpen);
}

void TSimpleFTPBrowser::TreeViewCollapsed(TObject *, TTreeNode *node) {
  // A folder not yet listed keeps its "new" picture, also when TreeViewExpanded collapses it again
  // during a wait.
  if (node->Data() >= kUnlisted && (node->Data() & kListed)) {
    node->SetImageIndex(imgFolder);
    node->SetSelectedIndex(imgFolder);
  }
}

void TSimpleFTPBrowser::TreeViewChange(TObject *, TTreeNode *) { ShowSelection(); }

void TSimpleFTPBrowser::ShowSelection() {
  TTreeNode *n = TreeView->Selected();
  const bool file = n && IsFile(n->Data());
  // Open mode shows ">" for a folder or no selection. Save mode also shows a folder's path, as a
  // start for typing a name below it; the bare path itself is refused by PlausibleSaveName.
  if (openMode_)
    MemoFileName->SetText(file ? PathOf(n->Data()) : ">");
  else
    MemoFileName->SetText(n ? PathOf(n->Data()) : ">");
  // Needed even when the text stays the same, because the buttons also depend on the selected
  // node.
  UpdateControls();
}

void TSimpleFTPBrowser::UpdateControls() {
  TTreeNode *n = TreeView->Selected();
  const bool file = n && IsFile(n->Data());
  // Save mode: only a name the engine may write under; open mode: a file.
  ButtonOk->SetEnabled(openMode_ ? file : PlausibleSaveName(MemoFileName->Text(), FolderPaths));
  btnDeleteFile->SetEnabled(file && AccessLevel >= 3);
}

void TSimpleFTPBrowser::Accept() {
  // Enter in the tree arrives here without passing through the button, so the button's state has
  // to be checked.
  if (!ButtonOk->Enabled())
    return;
  if (openMode_) {
    TTreeNode *n = TreeView->Selected();
    if (!n || !IsFile(n->Data()))
      return;
    chosen_ = PathOf(n->Data());
  } else {
    // The name is stored before it is checked, so ChosenName counts only once the dialog has
    // closed with mrOk.
    chosen_ = MemoFileName->Text();
    if (!PlausibleSaveName(chosen_, FolderPaths))
      return;
  }
  SetModalResult(mrOk);
}

void TSimpleFTPBrowser::btnDeleteFileClick(TObject *) {
  TTreeNode *n = TreeView->Selected();
  // Repeats the conditions of the button, and also requires a link, since the folder is listed
  // again afterwards.
  if (!Linked() || !n || !IsFile(n->Data()) || AccessLevel < 3)
    return;
  if (MessageDlg("Do you want to delete file?", mtConfirmation, mbYes | mbNo) != mrYes)
    return;
  const std::string path = PathOf(n->Data());
  // Bit 0x100 marks the request as a deletion; a plain listing sends just the low byte of Kind.
  // With Kind 3 the value is 0x103.
  auto *request = new STCPIPSerialBlock(tcpFTPdir_request, 0, int32_t((Kind & 0xFF) | 0x100), 1, path);
  Send(request, DeleteLink ? DeleteLink : link_.get());
  if (TTreeNode *parent = n->Parent()) {
    // The selection moves to the parent before ListFolder deletes the children, the selected
    // file's node among them.
    TreeView->SetSelected(parent);
    ListFolder(PathOf(parent->Data()), parent);
    parent->Expand();
  } else {
    // A top-level file has no parent node, so the whole tree is rebuilt and its path indices start
    // again at 0.
    ListRoot();
  }
  ShowSelection();
}

bool BrowseRemoteFile(TComponent *owner, const STCPIPOptions &options, const std::string &caption, int32_t kind,
                      bool save, std::string &chosen, SCommunicationInterface *deleteLink, int32_t accessLevel) {
  TSimpleFTPBrowser browser(owner);
  browser.SetTCPIPOptions(options);
  browser.SetCaption(caption);
  browser.Kind = kind;
  browser.DeleteLink = deleteLink;
  browser.AccessLevel = accessLevel;
  if (save)
    browser.SetSaveMode(true);
  // chosen is written only after OK; on cancel the caller's string keeps its value.
  if (browser.ShowModal() != mrOk)
    return false;
  chosen = browser.ChosenName();
  return true;
}
