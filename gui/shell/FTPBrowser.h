// The remote file browser: a modal dialog in which the operator picks a file on the engine's
// computer, or names one to be written there (configurations, pulse configurations, templates,
// experiments, pattern files). It never touches the local file system: it asks the engine for
// folder listings over a link of its own and shows them as a tree filled as folders open. The
// caller reads the chosen relative path ("sub/a.cfg", a top-level file just its name) after OK.
#pragma once
#include "net/ClientInterface.h"
#include "platform/vcl/BitBtn.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/TreeView.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SDataBlock;

class TSimpleFTPBrowser : public TForm {
public:
  // Node data: a file's path index; a folder not yet listed index + kUnlisted (it carries one
  // placeholder child, data -1); a listed folder index | kListed.
  static constexpr intptr_t kUnlisted = 0x10000, kListed = 0x20000;
  // Node pictures.
  enum { imgFolder, imgFolderOpen, imgFile, imgFolderNew };

  explicit TSimpleFTPBrowser(TComponent *owner);
  ~TSimpleFTPBrowser() override;

  // The caller's link: host, port, time-out, in-process peer and network monitor. With a peer
  // the browser's requests are handled in this process; without one it connects over TCP.
  void SetTCPIPOptions(const STCPIPOptions &options);
  // Save mode: a new name may be typed into the name line.
  void SetSaveMode(bool save);
  bool SaveMode() const { return !openMode_; }
  // The listing kind; its low byte picks the folder, the rest is the caller's own.
  int32_t Kind = 0;
  // The chosen relative path once the dialog closed with OK.
  const std::string &ChosenName() const { return chosen_; }
  // A deletion leaves through this link (the main window's, at the operator's level) when set,
  // and is offered only at Expert level.
  SCommunicationInterface *DeleteLink = nullptr;
  int32_t AccessLevel = 3;
  // The longest wait for one listing, in ms (10 s; tests shorten it).
  static void SetListingWait(int ms);

  // Whether a typed save name may be sent: not empty, not ">", not a listed folder, and no
  // "..", absolute path or drive prefix.
  static bool PlausibleSaveName(const std::string &name, const std::vector<std::string> &folders);

  // The handlers.
  void FormShow(TObject *sender);
  void TreeViewExpanded(TObject *sender, TTreeNode *node);
  void TreeViewCollapsed(TObject *sender, TTreeNode *node);
  void TreeViewChange(TObject *sender, TTreeNode *node);
  void btnDeleteFileClick(TObject *sender);
  // OK, a double click (open mode) or Enter: takes the chosen name and closes when allowed.
  void Accept();

  std::vector<std::string> Paths;
  std::vector<std::string> FolderPaths; // the folders listed so far
  TTreeView *TreeView = nullptr;
  TEdit *MemoFileName = nullptr;
  TBitBtn *ButtonOk = nullptr, *ButtonCancel = nullptr;
  TButton *btnDeleteFile = nullptr;
  TImageList *ImageListTree = nullptr;
  SClientInterface *Link() const { return link_.get(); }

private:
  bool Linked();
  void ListFolder(const std::string &path, TTreeNode *parent);
  void ListRoot();
  // The listing that answers `tag`, or null after the wait; other blocks are dropped.
  std::unique_ptr<SDataBlock> WaitListing(int32_t tag);
  void DropIncoming();
  std::string PathOf(intptr_t data) const;
  static bool IsFile(intptr_t data) { return data >= 0 && data < kUnlisted; }
  void ShowSelection(); // the name line follows the selection
  void UpdateControls();
  void Send(SDataBlock *block, SCommunicationInterface *through);

  STCPIPOptions options_;
  std::unique_ptr<SClientInterface> link_;
  std::string chosen_;
  bool openMode_ = true;
  bool waiting_ = false;
  int32_t lastTag_ = 0;
  class SEnterFilter *enter_ = nullptr;
};

// A browser owned by `owner` with the caller's link, caption and listing kind (save: a name may
// be typed), shown modally and freed; true with the chosen name after OK. A deletion goes
// through deleteLink at the given level.
bool BrowseRemoteFile(TComponent *owner, const STCPIPOptions &options, const std::string &caption, int32_t kind,
                      bool save, std::string &chosen, SCommunicationInterface *deleteLink = nullptr,
                      int32_t accessLevel = 3);
