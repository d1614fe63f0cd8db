// The options window: the options store as a form of the main window, so that windows reach the
// options through it (they take the store as SOptionsStore&), and the options dialog on it.
//
// The dialog shows the options in a tree of groups and one editor page per kind of option (the
// pages sit on a stack without tabs; the kind picks the page). It works on the edited copy:
// opening copies the committed values in, OK copies them back out, Cancel drops them.
#pragma once
#include "options/OptionsStore.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/Shape.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/TreeView.h"

#include <cstdint>
#include <string>
#include <vector>

class SSpinEdit;

class TFormOptionsNew : public TForm, public SOptionsStore {
public:
  explicit TFormOptionsNew(TComponent *owner);

  // Opens the dialog modally: copy in, the shown option, then on OK the page read back, the
  // configuration history made relative and the copy committed. Returns the modal result.
  TModalResult Execute();

  void FormShow(TObject *sender);
  // With the modal result OK: the page read back, the history made relative, the copy committed.
  void FormClose(TObject *sender, TCloseAction &action);
  void TreeViewChange(TObject *sender, TTreeNode *node);
  void btnDefaultClick(TObject *sender);
  void btnDirBrowseClick(TObject *sender);
  void btnColorClick(TObject *sender);
  void btnFileBrowseClick(TObject *sender);
  void btnChangeFontClick(TObject *sender);
  void cbAutoSaveClick(TObject *sender);
  void cbLWDrawItem(TWinControl *control, int index, const TRect &rect, TOwnerDrawState state);
  void cbSymbolSizeDrawItem(TWinControl *control, int index, const TRect &rect, TOwnerDrawState state);

  // Fills the page of the option's kind from the edited copy and shows its help.
  void ShowOptionItem(int index);
  // Reads the page back into the edited copy.
  void EditorToItem(int index);
  // A configuration file named for the history relative to the configuration folder: a path
  // that is not absolute stays (a Windows-era "\a.cfg" or "C:\a.cfg" too); an absolute one under
  // base, matched as whole path components, becomes the rest after base; any other absolute
  // path gives the empty text (it leaves the history). An empty base leaves the path.
  static std::string MakeRelativePath(const std::string &base, const std::string &path);
  static void FillComboBox(const std::vector<std::string> &list, TComboBox *box);
  // Refills the box, keeping the selected index while it is inside the new list.
  static void FillListBox(const std::vector<std::string> &list, TListBox *box);
  // The buttons of the file-list and item-list pages: they change the edited item's list.
  void FileListAction(TObject *sender);
  void ItemListAction(TObject *sender);

  // The page of each type code (page index = position in PageControl1).
  static int PageOfType(int32_t type);

  TTreeView *TreeView = nullptr;
  TLabel *lOption = nullptr;
  TPageControl *PageControl1 = nullptr;
  TTabSheet *Pages[OptionTypeCount] = {}; // by page index
  TButton *btnDefault = nullptr, *btnOK = nullptr, *btnCancel = nullptr;
  TGroupBox *GroupBoxHelp = nullptr;
  TMemo *MemoHelp = nullptr;
  SSpinEdit *DoubleEdit = nullptr, *IntEdit = nullptr, *PointsEdit = nullptr;

  TEdit *eDir = nullptr, *eFile = nullptr;
  TButton *btnDirBrowse = nullptr, *btnFileBrowse = nullptr, *btnColor = nullptr, *btnChangeFont = nullptr;
  TMemo *eMemo = nullptr;
  TCheckBox *cbBool = nullptr;
  TShape *shpColor = nullptr;
  TLabel *lblFont = nullptr;
  TComboBox *cbLW = nullptr, *cbSymbolSize = nullptr, *cbViewerHorizVert = nullptr, *cbPriority = nullptr,
            *cbDeviceThread = nullptr, *cbResolution = nullptr, *cbWelcomeScreen = nullptr, *cbNetworkRole = nullptr,
            *cbNetDataProtocol = nullptr, *cbMessagePriority = nullptr, *cbSavePath = nullptr,
            *cbTransFormat = nullptr, *cbCompressionPrecision = nullptr, *cbAutoSaveFormat = nullptr,
            *cbExceptionList = nullptr;
  TCheckBox *cbAllowXSh = nullptr, *cbAllowYSh = nullptr, *cbAllowXSc = nullptr, *cbAllowYSc = nullptr;
  TCheckBox *cbASCIIHeader = nullptr, *cbASCIIXcol = nullptr, *cbHorizRes = nullptr;
  TCheckBox *eShowTime = nullptr, *eShowDate = nullptr, *eShowSender = nullptr;
  TCheckBox *cbTabSetup = nullptr, *cbTabVariables = nullptr, *cbTabQueue = nullptr, *cbTabDevices = nullptr,
            *cbTabINI = nullptr, *cbTabMode = nullptr, *cbTabDB = nullptr;
  TCheckBox *cbAutoSave = nullptr;
  TSpeedButton *btnViewStateVB = nullptr, *btnViewStateSB = nullptr, *btnViewStateLSB = nullptr,
               *btnViewStateArray = nullptr;
  TSpeedButton *btnFile = nullptr, *btnTCPIP = nullptr, *btnMATLAB = nullptr;
  TListBox *lbFileList = nullptr, *lbItemsList = nullptr;
  TButton *btnFileListMoveUp = nullptr, *btnFileListMoveDn = nullptr, *btnFileListDel = nullptr,
          *btnFileListDelAll = nullptr, *btnFileListAdd = nullptr;
  TButton *btnItemListAdd = nullptr, *btnItemListDel = nullptr, *btnItemListDelAll = nullptr,
          *btnItemListMoveUp = nullptr, *btnItemListMoveDn = nullptr;

private:
  // One value of a bit set: a box or a button and what it adds when checked or pressed.
  struct SBit {
    TCheckBox *Box = nullptr;
    TSpeedButton *Button = nullptr;
    int32_t Value = 0;
    bool On() const;
    void Set(bool on) const;
  };

  void BuildDialog();
  void BuildPages();
  TTabSheet *Page(int type);
  TComboBox *NewCombo(int type, TWinControl *parent, int top, const std::vector<std::string> &choices);
  TCheckBox *NewBit(int type, TWinControl *parent, int left, int top, const std::string &caption, int32_t value);
  TSpeedButton *NewToggle(int type, TWinControl *parent, int left, int top, int width, const std::string &caption,
                          int32_t value);
  TButton *NewButton(TWinControl *parent, const std::string &name, const std::string &caption, int left, int top,
                     int width, TNotifyEvent click);
  // The page's controls from an item's values (showing, and Default on a copy set to defaults).
  void ShowValues(const SOptionItem &item);
  void ShowFont(const SOptionItem &item);
  std::string HelpText(const SOptionItem &item) const;
  // Delete, delete all, up and down on the edited item's list shown in `box`; false for any
  // other button.
  bool EditList(TObject *sender, TButton *del, TButton *delAll, TButton *up, TButton *down, TListBox *box);

  std::vector<SBit> bits_[OptionTypeCount]; // by type
  TComboBox *combos_[OptionTypeCount] = {}; // the combo box of a choice type
  std::vector<TTreeNode *> nodes_;          // the tree node of each option (null: none)
};
