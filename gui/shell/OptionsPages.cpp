// The options dialog's window: the tree, the caption above the page, the thirty editor pages on
// a stack without tabs, the help box and the buttons.
#include "components/ControlSetup.h"
#include "components/SpinEdit.h"
#include "gui/shell/OptionsForm.h"

#include <utility>

namespace {

// The page of each type code: the order of the pages on the stack is not that of the codes.
constexpr int kTypePage[OptionTypeCount] = {0,  1,  2,  3,  4,  5,  9,  7,  6,  8,  10, 11, 12, 13, 14,
                                            15, 16, 21, 17, 18, 19, 20, 22, 23, 24, 25, 26, 27, 28, 29};

const std::vector<std::string> kNoneTo5 = {"None", "1", "2", "3", "4", "5"};

} // namespace

int TFormOptionsNew::PageOfType(int32_t type) { return type >= 0 && type < OptionTypeCount ? kTypePage[type] : 0; }

TFormOptionsNew::TFormOptionsNew(TComponent *owner) : TForm(owner), SOptionsStore() {
  SetName("FormOptionsNew");
  SetCaption("Options");
  SetDialogBorder(true);
  BuildDialog();
  BuildPages();
}

TTabSheet *TFormOptionsNew::Page(int type) { return Pages[PageOfType(type)]; }

TButton *TFormOptionsNew::NewButton(TWinControl *parent, const std::string &name, const std::string &caption, int left,
                                    int top, int width, TNotifyEvent click) {
  auto *b = new TButton(this);
  b->SetName(name);
  b->SetParent(parent);
  b->SetCaption(caption);
  b->SetBounds(left, top, width, 25);
  b->OnClick = std::move(click);
  return b;
}

void TFormOptionsNew::BuildDialog() {
  SetClientSize(660, 430);
  TreeView = new TTreeView(this);
  TreeView->SetName("TreeView");
  TreeView->SetParent(this);
  TreeView->SetBounds(8, 8, 250, 414);
  TreeView->SetReadOnly(true);
  nodes_.assign(OptionCount, nullptr);
  for (const STreeNode &n : Tree) {
    TTreeNode *parent = n.Parent >= 0 ? nodes_[std::size_t(n.Parent)] : nullptr;
    const std::string &text = Items[std::size_t(n.Index)].Caption;
    nodes_[std::size_t(n.Index)] = parent ? TreeView->AddChild(parent, text, n.Index) : TreeView->AddRoot(text, n.Index);
  }
  TreeView->OnChange = [this](TObject *s, TTreeNode *node) { TreeViewChange(s, node); };

  lOption = new TLabel(this);
  lOption->SetName("lOption");
  lOption->SetParent(this);
  lOption->SetLeft(268);
  lOption->SetTop(10);
  TFont bold = *lOption->Font();
  bold.Style = fsBold;
  lOption->SetFont(bold);

  PageControl1 = new TPageControl(this);
  PageControl1->SetName("PageControl1");
  PageControl1->SetParent(this);
  PageControl1->SetBounds(266, 30, 386, 200);
  for (int page = 0; page < OptionTypeCount; ++page) {
    int type = 0;
    while (kTypePage[type] != page)
      ++type;
    auto *t = new TTabSheet(this);
    t->SetName(FindOptionType(type)->Page);
    t->SetCaption(FindOptionType(type)->Page);
    t->SetPageControl(PageControl1);
    t->SetTabVisible(false); // the kind chooses the page, never the operator
    Pages[page] = t;
  }
  PageControl1->SetActivePage(Pages[0]);

  btnDefault = NewButton(this, "btnDefault", "Default", 266, 236, 80, [this](TObject *s) { btnDefaultClick(s); });

  GroupBoxHelp = new TGroupBox(this);
  GroupBoxHelp->SetName("GroupBoxHelp");
  GroupBoxHelp->SetParent(this);
  GroupBoxHelp->SetCaption("Help");
  GroupBoxHelp->SetBounds(266, 266, 386, 120);
  MemoHelp = new TMemo(this);
  MemoHelp->SetName("MemoHelp");
  MemoHelp->SetParent(GroupBoxHelp);
  MemoHelp->SetBounds(8, 18, 370, 94);
  MemoHelp->SetReadOnly(true);
  MemoHelp->SetBorderStyle(bsNone);
  MemoHelp->SetColor(clBtnFace);

  btnOK = NewButton(this, "btnOK", "OK", 488, 394, 78, {});
  btnOK->SetModalResult(mrOk);
  btnOK->SetDefault(true);
  btnCancel = NewButton(this, "btnCancel", "Cancel", 574, 394, 78, {});
  btnCancel->SetModalResult(mrCancel);
  btnCancel->SetCancel(true);
  OnClose = [this](TObject *s, TCloseAction &a) { FormClose(s, a); };
}

TComboBox *TFormOptionsNew::NewCombo(int type, TWinControl *parent, int top, const std::vector<std::string> &choices) {
  auto *c = new TComboBox(this);
  c->SetParent(parent);
  c->SetStyle(csDropDownList);
  c->SetBounds(12, top, 250, 22);
  FillComboBox(choices, c);
  if (type >= 0)
    combos_[type] = c;
  return c;
}

TCheckBox *TFormOptionsNew::NewBit(int type, TWinControl *parent, int left, int top, const std::string &caption,
                                   int32_t value) {
  auto *b = new TCheckBox(this);
  b->SetParent(parent);
  b->SetCaption(caption);
  b->SetBounds(left, top, 240, 20);
  bits_[type].push_back({b, nullptr, value});
  return b;
}

TSpeedButton *TFormOptionsNew::NewToggle(int type, TWinControl *parent, int left, int top, int width,
                                         const std::string &caption, int32_t value) {
  auto *b = new TSpeedButton(this);
  b->SetParent(parent);
  b->SetCaption(caption);
  b->SetBounds(left, top, width, 25);
  // Each button stays down on its own: a group of one that may go up again.
  static int group = 1000;
  b->SetGroupIndex(++group);
  b->SetAllowAllUp(true);
  if (type >= 0)
    bits_[type].push_back({nullptr, b, value});
  return b;
}

void TFormOptionsNew::BuildPages() {
  auto named = [](TComponent *c, const char *name) { c->SetName(name); };

  // 1 directory, 22 file: a line and a browse button.
  eDir = new TEdit(this);
  named(eDir, "eDir");
  eDir->SetParent(Page(1));
  eDir->SetBounds(12, 12, 270, 22);
  btnDirBrowse = NewButton(Page(1), "btnDirBrowse", "Browse", 290, 10, 80, [this](TObject *s) { btnDirBrowseClick(s); });
  eFile = new TEdit(this);
  named(eFile, "eFile");
  eFile->SetParent(Page(22));
  eFile->SetBounds(12, 12, 270, 22);
  btnFileBrowse =
      NewButton(Page(22), "btnFileBrowse", "Browse", 290, 10, 80, [this](TObject *s) { btnFileBrowseClick(s); });

  eMemo = new TMemo(this);
  named(eMemo, "eMemo");
  eMemo->SetParent(Page(2));
  eMemo->SetBounds(12, 12, 358, 170);
  eMemo->SetScrollBars(ssVertical);

  cbBool = new TCheckBox(this);
  named(cbBool, "cbBool");
  cbBool->SetParent(Page(3));
  cbBool->SetCaption("Yes / No");
  cbBool->SetBounds(12, 12, 200, 20);

  shpColor = new TShape(this);
  named(shpColor, "shpColor");
  shpColor->SetParent(Page(4));
  shpColor->SetBounds(12, 12, 60, 40);
  btnColor = NewButton(Page(4), "btnColor", "Set", 84, 20, 80, [this](TObject *s) { btnColorClick(s); });

  cbLW = NewCombo(5, Page(5), 12, kNoneTo5);
  named(cbLW, "cbLW");
  cbLW->SetStyle(csOwnerDrawFixed);
  cbLW->OnDrawItem = [this](TWinControl *c, int i, const TRect &r, TOwnerDrawState s) { cbLWDrawItem(c, i, r, s); };
  cbSymbolSize = NewCombo(8, Page(8), 12, kNoneTo5);
  named(cbSymbolSize, "cbSymbolSize");
  cbSymbolSize->SetStyle(csOwnerDrawFixed);
  cbSymbolSize->SetItemHeight(18);
  cbSymbolSize->OnDrawItem = [this](TWinControl *c, int i, const TRect &r, TOwnerDrawState s) {
    cbSymbolSizeDrawItem(c, i, r, s);
  };

  // The three value editors, their limits set from the shown option.
  IntEdit = CreateIntSpinEdit(Page(6), 12, 12, 160, 22, 0, 0, 1, 1, 1);
  named(IntEdit, "IntEdit");
  DoubleEdit = CreateFloatSpinEdit(Page(7), 12, 12, 160, 22, L"s", 1, 0, 0, 1, 1);
  named(DoubleEdit, "DoubleEdit");

  cbViewerHorizVert = NewCombo(9, Page(9), 12, FindOptionType(9)->Choices);
  named(cbViewerHorizVert, "cbViewerHorizVert");

  auto *scale = new TGroupBox(this);
  scale->SetParent(Page(10));
  scale->SetCaption("Allow relative change in:");
  scale->SetBounds(12, 8, 240, 120);
  cbAllowXSh = NewBit(10, scale, 10, 20, "X shift", 1);
  cbAllowYSh = NewBit(10, scale, 10, 44, "Y shift", 2);
  cbAllowXSc = NewBit(10, scale, 10, 68, "X scale", 4);
  cbAllowYSc = NewBit(10, scale, 10, 92, "Y scale", 8);
  named(cbAllowXSh, "cbAllowXSh");
  named(cbAllowYSh, "cbAllowYSh");
  named(cbAllowXSc, "cbAllowXSc");
  named(cbAllowYSc, "cbAllowYSc");

  cbPriority = NewCombo(11, Page(11), 12, FindOptionType(11)->Choices);
  named(cbPriority, "cbPriority");
  cbDeviceThread = NewCombo(12, Page(12), 12, FindOptionType(12)->Choices);
  named(cbDeviceThread, "cbDeviceThread");
  cbResolution = NewCombo(13, Page(13), 12, FindOptionType(13)->Choices);
  named(cbResolution, "cbResolution");

  cbASCIIHeader = NewBit(15, Page(15), 12, 12, "Save header with string", 1);
  cbASCIIXcol = NewBit(15, Page(15), 12, 36, "Save X column", 2);
  named(cbASCIIHeader, "cbASCIIHeader");
  named(cbASCIIXcol, "cbASCIIXcol");

  cbWelcomeScreen = NewCombo(16, Page(16), 12, FindOptionType(16)->Choices);
  named(cbWelcomeScreen, "cbWelcomeScreen");

  // 17 data compression: the flag, the points and the vertical resolution.
  cbHorizRes = new TCheckBox(this);
  named(cbHorizRes, "cbHorizRes");
  cbHorizRes->SetParent(Page(17));
  cbHorizRes->SetCaption("Reduce horizontal resolution to");
  cbHorizRes->SetBounds(12, 14, 210, 20);
  PointsEdit = CreateIntSpinEdit(Page(17), 226, 12, 90, 22, 200, 100, 5000, 1, 1);
  named(PointsEdit, "PointsEdit");
  auto *points = new TLabel(this);
  points->SetParent(Page(17));
  points->SetCaption("points");
  points->SetLeft(322);
  points->SetTop(16);
  auto *vertical = new TLabel(this);
  vertical->SetParent(Page(17));
  vertical->SetCaption("Vertical resolution");
  vertical->SetLeft(12);
  vertical->SetTop(50);
  cbCompressionPrecision =
      NewCombo(-1, Page(17), 68, {"32 bit (highest precision)", "16 bit", "8 bit (fastest transfer)"});
  named(cbCompressionPrecision, "cbCompressionPrecision");

  btnViewStateVB = NewToggle(18, Page(18), 12, 12, 80, "Values", 2);
  btnViewStateSB = NewToggle(18, Page(18), 96, 12, 80, "Scales", 4);
  btnViewStateLSB = NewToggle(18, Page(18), 180, 12, 80, "Link scales", 8);
  btnViewStateArray = NewToggle(18, Page(18), 264, 12, 80, "Array", 16);
  named(btnViewStateVB, "btnViewStateVB");
  named(btnViewStateSB, "btnViewStateSB");
  named(btnViewStateLSB, "btnViewStateLSB");
  named(btnViewStateArray, "btnViewStateArray");

  lblFont = new TLabel(this);
  named(lblFont, "lblFont");
  lblFont->SetParent(Page(19));
  lblFont->SetLeft(12);
  lblFont->SetTop(12);
  lblFont->SetCaption("Lorem ipsum");
  btnChangeFont =
      NewButton(Page(19), "btnChangeFont", "Change font", 12, 140, 100, [this](TObject *s) { btnChangeFontClick(s); });

  cbNetworkRole = NewCombo(20, Page(20), 12, FindOptionType(20)->Choices);
  named(cbNetworkRole, "cbNetworkRole");
  cbNetworkRole->SetHint("This instance of Corvane role");
  cbNetworkRole->SetShowHint(true);
  cbNetDataProtocol = NewCombo(21, Page(21), 12, FindOptionType(21)->Choices);
  named(cbNetDataProtocol, "cbNetDataProtocol");
  cbNetDataProtocol->SetEnabled(false);

  eShowTime = NewBit(23, Page(23), 12, 12, "Show time", 1);
  eShowDate = NewBit(23, Page(23), 12, 36, "Show date", 2);
  eShowSender = NewBit(23, Page(23), 12, 60, "Show sender", 4);
  named(eShowTime, "eShowTime");
  named(eShowDate, "eShowDate");
  named(eShowSender, "eShowSender");

  cbMessagePriority = NewCombo(24, Page(24), 12, FindOptionType(24)->Choices);
  named(cbMessagePriority, "cbMessagePriority");
  cbSavePath = NewCombo(26, Page(26), 12, FindOptionType(26)->Choices);
  named(cbSavePath, "cbSavePath");

  // 27 auto-save: the switch, the three targets and the format.
  cbAutoSave = new TCheckBox(this);
  named(cbAutoSave, "cbAutoSave");
  cbAutoSave->SetParent(Page(27));
  cbAutoSave->SetCaption("Enable");
  cbAutoSave->SetBounds(12, 12, 120, 20);
  cbAutoSave->OnClick = [this](TObject *s) { cbAutoSaveClick(s); };
  btnFile = NewToggle(-1, Page(27), 12, 40, 74, "Save to file", 256);
  btnTCPIP = NewToggle(-1, Page(27), 88, 40, 164, "Transfer to Remote Server", 512);
  btnMATLAB = NewToggle(-1, Page(27), 254, 40, 124, "Transfer to MATLAB", 1024);
  named(btnFile, "btnFile");
  named(btnTCPIP, "btnTCPIP");
  named(btnMATLAB, "btnMATLAB");
  cbAutoSaveFormat = NewCombo(-1, Page(27), 76, {"TDMS", "EXP / D01", "EXP / D01 / DAT", "EXP / D02"});
  named(cbAutoSaveFormat, "cbAutoSaveFormat");

  cbTabSetup = NewBit(28, Page(28), 12, 8, "Setup", 1);
  cbTabVariables = NewBit(28, Page(28), 12, 30, "QuickSet", 2);
  cbTabQueue = NewBit(28, Page(28), 12, 52, "Queue", 4);
  cbTabDevices = NewBit(28, Page(28), 12, 74, "Devices", 8);
  cbTabINI = NewBit(28, Page(28), 12, 96, "Configurations", 32);
  cbTabMode = NewBit(28, Page(28), 12, 118, "Op. modes", 128);
  cbTabDB = NewBit(28, Page(28), 12, 140, "Database", 256);
  named(cbTabSetup, "cbTabSetup");
  named(cbTabVariables, "cbTabVariables");
  named(cbTabQueue, "cbTabQueue");
  named(cbTabDevices, "cbTabDevices");
  named(cbTabINI, "cbTabINI");
  named(cbTabMode, "cbTabMode");
  named(cbTabDB, "cbTabDB");

  // 14 file list and 25 item list: the list, its buttons beside it; names to add above it.
  auto listPage = [this, named](TListBox *&box, const char *name, TTabSheet *page, int top) {
    box = new TListBox(this);
    named(box, name);
    box->SetParent(page);
    box->SetBounds(12, top, 250, 166 - top);
  };
  auto listButton = [this](TButton *&b, TTabSheet *page, const char *name, const char *caption, int top,
                           void (TFormOptionsNew::*action)(TObject *)) {
    b = NewButton(page, name, caption, 272, top, 100, [this, action](TObject *s) { (this->*action)(s); });
  };
  listPage(lbFileList, "lbFileList", Page(14), 8);
  listButton(btnFileListAdd, Page(14), "btnFileListAdd", "Add...", 8, &TFormOptionsNew::FileListAction);
  listButton(btnFileListDel, Page(14), "btnFileListDel", "Delete", 38, &TFormOptionsNew::FileListAction);
  listButton(btnFileListDelAll, Page(14), "btnFileListDelAll", "Delete all", 68, &TFormOptionsNew::FileListAction);
  listButton(btnFileListMoveUp, Page(14), "btnFileListMoveUp", "Move up", 98, &TFormOptionsNew::FileListAction);
  listButton(btnFileListMoveDn, Page(14), "btnFileListMoveDn", "Move down", 128, &TFormOptionsNew::FileListAction);
  cbExceptionList = NewCombo(-1, Page(25), 8, {});
  named(cbExceptionList, "cbExceptionList");
  cbExceptionList->SetStyle(csDropDown); // a name of the list or one typed
  listPage(lbItemsList, "lbItemsList", Page(25), 36);
  listButton(btnItemListAdd, Page(25), "btnItemListAdd", "Add", 8, &TFormOptionsNew::ItemListAction);
  listButton(btnItemListDel, Page(25), "btnItemListDel", "Delete", 38, &TFormOptionsNew::ItemListAction);
  listButton(btnItemListDelAll, Page(25), "btnItemListDelAll", "Delete all", 68, &TFormOptionsNew::ItemListAction);
  listButton(btnItemListMoveUp, Page(25), "btnItemListMoveUp", "Move up", 98, &TFormOptionsNew::ItemListAction);
  listButton(btnItemListMoveDn, Page(25), "btnItemListMoveDn", "Move down", 128, &TFormOptionsNew::ItemListAction);

  cbTransFormat = NewCombo(29, Page(29), 12, FindOptionType(29)->Choices);
  named(cbTransFormat, "cbTransFormat");
}
