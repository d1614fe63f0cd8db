// The window as a whole: its layout, the tree, the general settings, the access level, the file
// actions and closing. The command, grid and shape pages are in PulseConfigForm*.cpp beside it.
#include "gui/editing/PulseConfigForm.h"

#include "components/ControlSetup.h"
#include "components/Plot1D.h"
#include "core/MailBox.h"
#include "core/PlotTrace.h"
#include "gui/editing/EditSend.h"
#include "gui/editing/DialogParts.h"
#include "gui/editing/PulseConfigEditMessage.h"
#include "gui/shell/CommandInterpreter.h"
#include "gui/shell/CorvaneForm.h"
#include "gui/shell/FTPBrowser.h"
#include "gui/shell/GUIClient.h"
#include "platform/vcl/BitBtn.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/CheckBox.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Image.h"
#include "platform/vcl/ImgList.h"
#include "platform/vcl/Label.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/Memo.h"
#include "platform/vcl/Messages.h"
#include "platform/vcl/PageControl.h"
#include "platform/vcl/Shape.h"
#include "platform/vcl/Splitter.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/ToolBar.h"
#include "ppl/PulseConfig.h"

#include <algorithm>
#include <cstdio>

using namespace cfpedit;

namespace {

// The significant digits the list offers, from "1 ps" (-12) to "1 ms" (-3).
constexpr int kFirstDigit = -12, kLastDigit = -3;

// The pictures of the tree: the configuration, a command, a pattern.
void PaintTreeIcons(TImageList &images) {
  // TColor keeps blue in the high byte and red in the low one, so 0x80C0FF is a light orange (red
  // FF, green C0, blue 80) and not a light blue. The coordinates assume the 16 x 16 cells of
  // ImagesTree.
  images.SetPicture(TFormPulseConfig::imgRoot, [](TCanvas &c) {
    c.Pen = TPen{TColor(0x404040), 1, psSolid, pmCopy};
    c.Brush = TBrush{TColor(0x80C0FF), bsSolid};
    c.Rectangle(2, 2, 14, 14);
    // One pulse as a single line: the baseline at y 10, up to y 5 between x 7 and 10, then back
    // down.
    c.MoveTo(4, 10), c.LineTo(7, 10), c.LineTo(7, 5), c.LineTo(10, 5), c.LineTo(10, 10), c.LineTo(13, 10);
  });
  images.SetPicture(TFormPulseConfig::imgCommand, [](TCanvas &c) {
    c.Pen = TPen{TColor(0x804000), 2, psSolid, pmCopy};
    c.MoveTo(1, 12), c.LineTo(5, 12), c.LineTo(5, 4), c.LineTo(11, 4), c.LineTo(11, 12), c.LineTo(15, 12);
  });
  images.SetPicture(TFormPulseConfig::imgPattern, [](TCanvas &c) {
    c.Pen = TPen{TColor(0x008000), 1, psSolid, pmCopy};
    c.Brush = TBrush{TColor(0xC0F0C0), bsSolid};
    // Three bars, 3 pixels high with gaps of 2: rows 2 to 4, 7 to 9 and 12 to 14, which just fit
    // in the 16 pixel cell.
    for (int y : {2, 7, 12})
      c.Rectangle(3, y, 13, y + 3);
  });
}

// The order of items matters beyond looks: ShowConfig turns settings into item indexes and
// ConfigOptionChanged turns the indexes back into settings. Inserting or moving an entry changes
// what is shown and sent unless both are changed with it.
TComboBox *MakeCombo(TComponent *owner, TWinControl *parent, std::initializer_list<const char *> items, int left,
                     int top, int width, TComboBoxStyle style = csDropDownList) {
  auto *c = new TComboBox(owner);
  c->SetParent(parent);
  c->SetStyle(style);
  c->SetBounds(left, top, width, 22);
  for (const char *i : items)
    c->Items().Add(i);
  // No change handler is attached yet, so filling the list cannot send an edit. The combo belongs
  // to owner, and callers keep a plain pointer.
  return c;
}

} // namespace

// Controls of all four pages are created here, before ShowConfig or SetAccessLevel can run. Those
// two use controls from several pages without checking for null, so a page cannot be built lazily
// on first use.
TFormPulseConfig::TFormPulseConfig(TComponent *owner) : TForm(owner) {
  SetName("FormPulseConfig");
  SetCaption("Pulse configuration");
  SetClientSize(820, 560);

  PanelBottom = new TPanel(this);
  PanelBottom->SetParent(this);
  PanelBottom->SetAlign(alBottom);
  PanelBottom->SetHeight(38);
  ButtonOk = new TButton(this);
  ButtonOk->SetName("ButtonOk");
  ButtonOk->SetParent(PanelBottom);
  ButtonOk->SetCaption("OK");
  // As the default button it also gets a click when Enter is pressed in another control, which is
  // why ButtonOkClick tests the focus.
  ButtonOk->SetDefault(true);
  ButtonOk->SetBounds(560, 6, 80, 26);
  ButtonOk->OnClick = [this](TObject *s) { ButtonOkClick(s); };
  BitBtn2 = new TBitBtn(this);
  BitBtn2->SetParent(PanelBottom);
  BitBtn2->SetKind(bkCancel);
  BitBtn2->SetCaption("Cancel");
  // The kind brings its own caption and modal result, so SetKind has to come before the lines that
  // replace them.
  BitBtn2->SetModalResult(mrNone);
  BitBtn2->SetBounds(646, 6, 80, 26);
  BitBtn2->SetEnabled(false);
  BitBtn2->OnClick = [this](TObject *s) { ButtonOkClick(s); };
  BitBtn1 = new TBitBtn(this);
  BitBtn1->SetParent(PanelBottom);
  BitBtn1->SetKind(bkHelp);
  BitBtn1->SetBounds(732, 6, 80, 26);
  BitBtn1->SetEnabled(false);

  // The panel and the splitter both align to the top. Creating the panel first puts the splitter
  // beneath it, where dragging resizes the panel.
  BuildTopPanel();
  Splitter1 = new TSplitter(this);
  Splitter1->SetParent(this);
  Splitter1->SetAlign(alTop);

  PageControl = new TPageControl(this);
  PageControl->SetName("PageControl");
  PageControl->SetParent(this);
  // The page area gets what the other panels leave: 560 - 38 - 170 = 352 pixels, less the splitter
  // and borders. The group boxes of the general page end at 344, so a higher top panel would soon
  // cut them off.
  PageControl->SetAlign(alClient);
  auto sheet = [this](const char *name) {
    auto *t = new TTabSheet(this);
    t->SetName(name);
    t->SetPageControl(PageControl);
    // The tabs stay hidden because the tree chooses the page. A visible tab would let the user
    // open the pattern or shape page with no pattern selected.
    t->SetTabVisible(false);
    return t;
  };
  // The order of creation gives the sheets their page indexes, and the pg constants passed to
  // SetActivePageIndex must follow it.
  tsGeneral = sheet("tsGeneral");
  tsPattern = sheet("tsPattern");
  tsTable = sheet("tsTable");
  tsShape = sheet("tsShape");
  BuildGeneralPage();
  BuildCommandPage();
  BuildTablePage();
  BuildShapePage();
  PageControl->SetActivePageIndex(pgGeneral);
}

// C++ destroys the members right after this body and the TForm base, with the controls it owns,
// after them. Left to its owner, the plot would therefore outlive traces held as members.
TFormPulseConfig::~TFormPulseConfig() {
  // The controls belong to the window; the traces the plot points into go after it.
  delete ShapePlot;
  ShapePlot = nullptr;
}

void TFormPulseConfig::BuildTopPanel() {
  PanelTop = new TPanel(this);
  PanelTop->SetParent(this);
  PanelTop->SetAlign(alTop);
  PanelTop->SetHeight(170);
  PanelLeft = new TPanel(this);
  PanelLeft->SetParent(PanelTop);
  PanelLeft->SetAlign(alLeft);
  // The toolbar's eight buttons of 51 pixels take 408, so 420 leaves little room for another one
  // in the same row.
  PanelLeft->SetWidth(420);

  ToolBar1 = new TToolBar(this);
  ToolBar1->SetName("ToolBar1");
  ToolBar1->SetParent(PanelLeft);
  ToolBar1->SetAlign(alTop);
  ToolBar1->SetHeight(52);
  ToolBar1->SetButtonSize(51, 24);
  // The handler comes in as a member pointer and is captured by value, so it stays valid after
  // this function returns. An empty hint leaves hints off for the button.
  auto tool = [this](const char *name, const char *caption, const char *hint, TToolButtonStyle style,
                     void (TFormPulseConfig::*run)(TObject *)) {
    auto *b = new TToolButton(this);
    b->SetName(name);
    b->SetParent(ToolBar1);
    b->SetStyle(style);
    b->SetCaption(caption);
    if (*hint) {
      b->SetHint(hint);
      b->SetShowHint(true);
    }
    b->OnClick = [this, run](TObject *s) { (this->*run)(s); };
    return b;
  };
  ButtonLoadConfig = tool("ButtonLoadConfig", "Load", "Load configuration", tbsButton,
                          &TFormPulseConfig::ButtonLoadConfigClick);
  ButtonReloadConfig = tool("ButtonReloadConfig", "Revert", "Revert configuration", tbsButton,
                            &TFormPulseConfig::ButtonReloadConfigClick);
  ButtonSaveConfig = tool("ButtonSaveConfig", "Save", "Save configuration", tbsButton,
                          &TFormPulseConfig::ButtonSaveConfigClick);
  ButtonSaveAsConfig = tool("ButtonSaveAsConfig", "Save as", "Save configuration as ...", tbsButton,
                            &TFormPulseConfig::ButtonSaveAsConfigClick);
  ButtonAssignConfig = tool("ButtonAssignConfig", "Assign", "", tbsButton, &TFormPulseConfig::ButtonAssignConfigClick);
  // The three access buttons share one handler, which ignores the sender and reads the button
  // states through GetAccessLevel.
  ToolButtonBasic = tool("ToolButtonBasic", "Basic", "Basic access", tbsCheck, &TFormPulseConfig::RadioGroupAccessClick);
  ToolButtonAdvanced =
      tool("ToolButtonAdvanced", "Advanced", "Advanced access", tbsCheck, &TFormPulseConfig::RadioGroupAccessClick);
  ToolButtonExpert = tool("ToolButtonExpert", "Expert", "Expert access", tbsCheck, &TFormPulseConfig::RadioGroupAccessClick);
  // Grouping makes the check buttons behave like radio buttons: pressing one releases its
  // neighbours. GetAccessLevel counts on at most one being down.
  for (TToolButton *b : {ToolButtonBasic, ToolButtonAdvanced, ToolButtonExpert})
    b->SetGrouped(true);
  // Matches the level 1 that FormShow sets, so the buttons show a valid choice from the start.
  ToolButtonBasic->SetDown(true);

  Shape1 = new TShape(this);
  Shape1->SetParent(PanelLeft);
  Shape1->SetBounds(6, 62, 408, 96);
  Shape1->SetBrushColor(clInfoBk);
  Image1 = new TImage(this);
  Image1->SetParent(PanelLeft);
  Image1->SetBounds(14, 70, 32, 32);
  Image1->Picture()->SetSize(32, 32);
  {
    TCanvas *c = Image1->Picture()->Canvas();
    c->Brush = TBrush{clInfoBk, bsSolid};
    c->FillRect(TRect{0, 0, 32, 32});
    c->Pen = TPen{TColor(0xC08000), 2, psSolid, pmCopy};
    c->Brush = TBrush{TColor(0xFFE0C0), bsSolid};
    c->Ellipse(2, 2, 30, 30);
    c->Font.Style = fsBold;
    c->Font.Size = 14;
    c->Font.Color = TColor(0xC08000);
    // With a clear brush the text is drawn without a background box, so the filled circle stays
    // visible around the letter.
    c->Brush = TBrush{TColor(0xFFE0C0), bsClear};
    c->TextOut(13, 5, "i");
  }
  Label16 = AddLabel(PanelLeft, "Press SHIFT-ENTER to set phys.channels", 54, 74, 262);
  Label15 = AddLabel(PanelLeft, "Double click to edit state, polarity and link", 54, 100, 262);

  ImagesTree = new TImageList(this, 16, 16);
  PaintTreeIcons(*ImagesTree);
  TreeViewCFP = new TTreeView(this);
  TreeViewCFP->SetName("TreeViewCFP");
  TreeViewCFP->SetParent(PanelTop);
  // Takes what PanelLeft leaves, about 820 - 420 = 400 pixels, and grows with the window.
  TreeViewCFP->SetAlign(alClient);
  TreeViewCFP->SetReadOnly(true);
  TreeViewCFP->SetShowRoot(false);
  TreeViewCFP->SetImages(ImagesTree);
  // This event does the navigation: a new selection, by the user or by SetSelected, switches the
  // page and the current pattern.
  TreeViewCFP->OnChange = [this](TObject *s, TTreeNode *n) { TreeViewCFPChange(s, n); };
}

void TFormPulseConfig::BuildGeneralPage() {
  GroupBoxGeneral = new TGroupBox(this);
  GroupBoxGeneral->SetParent(tsGeneral);
  GroupBoxGeneral->SetCaption("Sequence and General Settings");
  GroupBoxGeneral->SetBounds(6, 4, 400, 236);
  TWinControl *g = GroupBoxGeneral;
  Root_EditConfigName = new TEdit(this);
  Root_EditConfigName->SetParent(g);
  Root_EditConfigName->SetBounds(10, 22, 350, 22);
  Root_EditConfigName->SetText("-");
  Root_ButtonNameApply = new TSpeedButton(this);
  Root_ButtonNameApply->SetParent(g);
  Root_ButtonNameApply->SetCaption("OK");
  Root_ButtonNameApply->SetBounds(364, 22, 28, 22);
  Root_ButtonNameApply->OnClick = [this](TObject *s) { Root_ButtonNameApplyClick(s); };

  // One handler serves the settings below and tells them apart by sender. A new control needs both
  // an entry in the loops further down and a branch in ConfigOptionChanged, or its changes go
  // nowhere.
  auto changed = [this](TObject *s) { ConfigOptionChanged(s); };
  AddLabel(g, "Pattern position", 10, 52, 120);
  AddLabel(g, "EOS", 10, 76);
  Root_ComboBoxEOS = MakeCombo(this, g, {"Begin", "End"}, 70, 72, 90);
  AddLabel(g, "EOR", 10, 102);
  Root_ComboBoxEOR = MakeCombo(this, g, {"Begin", "End"}, 70, 98, 90);
  AddLabel(g, "RepTime", 10, 128);
  Root_ComboBoxRepTime = MakeCombo(this, g, {"Begin", "End", "None"}, 70, 124, 90);
  AddLabel(g, "Significant digit", 180, 52, 108);
  // The entries run in powers of ten from kFirstDigit to kLastDigit without a gap, so index and
  // digit differ by 12: "1 ns" is index 3 and digit -9.
  Root_ComboSignificantDigit = MakeCombo(
      this, g, {"1 ps", "10 ps", "100 ps", "1 ns", "10 ns", "100 ns", "1 us", "10 us", "100 us", "1 ms"}, 290, 48, 100);
  Root_CheckBoxKeepDwellTime = new TCheckBox(this);
  Root_CheckBoxKeepDwellTime->SetParent(g);
  Root_CheckBoxKeepDwellTime->SetCaption("Dwell time");
  Root_CheckBoxKeepDwellTime->SetHint("Keep internal pulse engine time intervals to be multiples of the dwell time");
  Root_CheckBoxKeepDwellTime->SetShowHint(true);
  Root_CheckBoxKeepDwellTime->SetBounds(180, 78, 100, 20);
  EditDwellTime = CreateFloatSpinEdit(g, 290, 76, 100, 22, L"s", 1e-9, 0, 1e-3, 1e-10, 1e-10);
  AddLabel(g, "Sequence-On-Hardware", 180, 106, 180);
  Root_cbSeqOnHardware = MakeCombo(
      this, g, {"None", "Inner cycle shots:  [1 1 2 2]", "Outer cycle shots:   [1 2 1 2]"}, 180, 124, 210);
  Root_CheckBoxSoftSynchro = new TCheckBox(this);
  Root_CheckBoxSoftSynchro->SetParent(g);
  Root_CheckBoxSoftSynchro->SetCaption("Synchronized by Software");
  Root_CheckBoxSoftSynchro->SetHint("Rep. rate is controlled by software");
  Root_CheckBoxSoftSynchro->SetShowHint(true);
  Root_CheckBoxSoftSynchro->SetBounds(10, 166, 250, 20);
  Root_ComboBoxSoftSynchroType =
      MakeCombo(this, g,
                {"At the Start of Experiment", "At Every Run (Sequence)", "Adaptive", "Wait for Sequence Duration",
                 "Adaptive + 50% Rep. Time"},
                10, 192, 250);

  GroupBoxRepTime = new TGroupBox(this);
  GroupBoxRepTime->SetParent(tsGeneral);
  GroupBoxRepTime->SetCaption("Rep.Time Parameters");
  GroupBoxRepTime->SetBounds(6, 244, 400, 100);
  AddLabel(GroupBoxRepTime, "Minimum", 10, 24);
  AddLabel(GroupBoxRepTime, "Maximum", 10, 48);
  AddLabel(GroupBoxRepTime, "Increment", 10, 72);
  EditRepTimeMin = CreateFloatSpinEdit(GroupBoxRepTime, 100, 20, 140, 22, L"s", 0, 0, 1000, 1e-6, 1e-9);
  EditRepTimeMax = CreateFloatSpinEdit(GroupBoxRepTime, 100, 44, 140, 22, L"s", 0, 0, 100000, 1e-6, 1e-9);
  EditRepTimeIncrement = CreateFloatSpinEdit(GroupBoxRepTime, 100, 68, 140, 22, L"s", 0, 0, 1000, 1e-6, 1e-9);
  // The handlers are attached after the controls have their items and starting values, so building
  // the page sends nothing.
  for (SSpinEdit *e : {EditDwellTime, EditRepTimeMin, EditRepTimeMax, EditRepTimeIncrement})
    SetEventAndHint(e, changed, "");
  for (TComboBox *c : {Root_ComboBoxEOS, Root_ComboBoxEOR, Root_ComboBoxRepTime, Root_ComboSignificantDigit,
                       Root_cbSeqOnHardware, Root_ComboBoxSoftSynchroType})
    c->OnChange = changed;
  for (TCheckBox *c : {Root_CheckBoxKeepDwellTime, Root_CheckBoxSoftSynchro})
    c->OnClick = changed;

  GroupBoxCommands = new TGroupBox(this);
  GroupBoxCommands->SetParent(tsGeneral);
  GroupBoxCommands->SetCaption("Commands");
  GroupBoxCommands->SetBounds(412, 4, 390, 340);
  lbRootCommands = new TListBox(this);
  lbRootCommands->SetName("lbRootCommands");
  lbRootCommands->SetParent(GroupBoxCommands);
  lbRootCommands->SetBounds(10, 22, 180, 306);
  lbRootCommands->OnClick = [this](TObject *s) { lbRootCommandsClick(s); };
  // This combo can be typed into, so a command may get a name outside the four offered.
  Root_ComboCommandName = MakeCombo(this, GroupBoxCommands, {"detect", "reptime", "eos", "eor"}, 200, 22, 180, csDropDown);
  Root_ComboCommandName->SetText("- enter -");
  // The three command buttons share one handler and so have to be told apart by sender.
  auto button = [this](const char *caption, int top) {
    TButton *b = AddButton(GroupBoxCommands, caption, 200, top, 90, 26);
    b->OnClick = [this](TObject *s) { Root_ButtonCommandsClick(s); };
    return b;
  };
  Root_ButtonAddCommand = button("Add", 54);
  Root_ButtonRenameCommand = button("Rename", 84);
  Root_ButtonDelete = button("Delete", 114);
  AddLabel(GroupBoxCommands, "Comment", 200, 150);
  eRootCommandComment = new TEdit(this);
  eRootCommandComment->SetParent(GroupBoxCommands);
  eRootCommandComment->SetBounds(200, 168, 180, 22);
  eRootCommandComment->SetReadOnly(true);
}

// ---- showing the copy ----------------------------------------------------------------------

void TFormPulseConfig::Show() {
  // FormShow runs only when the window goes from hidden to shown, and before it appears, so the
  // user sees filled controls. Calling Show on a visible window keeps the selection and the access
  // level.
  const bool shown = Showing();
  if (!shown)
    FormShow(this);
  TForm::Show();
}

// Opening the window rebuilds the tree and falls back to basic access, whatever level was set
// before it was hidden. The level is only set locally; no request goes to the client.
void TFormPulseConfig::FormShow(TObject *) {
  ShowConfig();
  SetAccessLevel(1);
}

// Only the list index is clamped; the spin edits get the digit as it is. Digit -9 selects index 3,
// while -15 selects index 0 ("1 ps") and still reaches the fields as -15. Callers must make sure
// PulseConfig is not null.
void TFormPulseConfig::ShowSignificantDigit(bool withIncrement) {
  const int digit = PulseConfig->SignificantDigit;
  Root_ComboSignificantDigit->SetItemIndex(std::clamp(digit, kFirstDigit, kLastDigit) - kFirstDigit);
  for (SSpinEdit *e : {EditDwellTime, EditRepTimeMin, EditRepTimeMax})
    e->SetLastSignificantDigit(digit);
  if (withIncrement)
    EditRepTimeIncrement->SetLastSignificantDigit(digit);
}

// Full rebuild from PulseConfig, unlike UpdateFromConfig, which touches changed items. It drops
// all nodes and the selection and ends on the general page.
void TFormPulseConfig::ShowConfig() {
  if (!PulseConfig)
    return;
  // Setting controls fires the same events as the user does, and mFilling keeps
  // ConfigOptionChanged from sending them as edits. It is a counter because fills nest:
  // SetSelected below enters TreeViewCFPChange, which raises it again. Every raise needs its
  // matching decrement on each way out.
  ++mFilling;
  HideGridEditor();
  // Both pointers refer to objects inside the configuration and may be stale by now, so they are
  // cleared before the tree changes and its events can run.
  mCurrentCommand = nullptr;
  mCurrentPattern = nullptr;
  TreeViewCFP->Clear();
  SPulseConfig &c = *PulseConfig;
  Root_EditConfigName->SetText(c.GetName());
  SetCaption("Pulse configuration [" + Root_EditConfigName->Text() + "]");
  mRoot = TreeViewCFP->AddRoot(Root_EditConfigName->Text(), 0);
  mRoot->SetImageIndex(imgRoot);
  mRoot->SetSelectedIndex(imgRoot);

  // The digit goes first, so the values that follow are set into fields that already have the
  // right resolution.
  ShowSignificantDigit(true);
  EditDwellTime->SetValue(double(c.DwellTime));
  Root_CheckBoxKeepDwellTime->SetChecked(c.KeepDwellTime);
  EditRepTimeMin->SetValue(double(c.RepTimeMin));
  EditRepTimeMax->SetValue(double(c.RepTimeMax));
  EditRepTimeIncrement->SetValue(double(c.RepTimeIncrement));
  Root_CheckBoxSoftSynchro->SetChecked(c.SoftSync);
  Root_ComboBoxSoftSynchroType->SetItemIndex(c.SyncType);
  Root_ComboBoxEOS->SetItemIndex(c.EosPosition != 0 ? 1 : 0);
  Root_ComboBoxEOR->SetItemIndex(c.EorPosition != 0 ? 1 : 0);
  // Values other than 0 and 1 show as the third entry: 2 and -1 both give "None".
  Root_ComboBoxRepTime->SetItemIndex(c.RepTimePosition == 0 ? 0 : c.RepTimePosition == 1 ? 1 : 2);
  Root_cbSeqOnHardware->SetItemIndex(c.SeqOnHardwareReps == 0 ? 0 : c.SeqOnHardwareReps == 1 ? 1 : 2);

  lbRootCommands->Items().Clear();
  // The loop must go by reference. SetCommandNode stores the address of the command in the node,
  // and the address of a loop copy would dangle after the pass.
  for (SPulseCommand &command : c.Commands) {
    SetCommandNode(mRoot, nullptr, &command);
    lbRootCommands->Items().Add(command.GetName());
  }
  // Opens the general page through TreeViewCFPChange. This happens while mFilling is still raised.
  TreeViewCFP->SetSelected(mRoot);
  mRoot->Expand();
  --mFilling;
}

// The text must begin with the pattern's name, since RefreshPatterns recognises a node by that
// prefix. A pattern p0 with 4 channels of 2 states gives "p0  4 channel(s), 2 state(s)"; a movable
// one has "(mov)" after the name.
std::string TFormPulseConfig::PatternNodeText(const SPattern &p) {
  const char *movable = p.Movable ? "(mov) " : "";
  char text[600];
  if (p.PatternType == ptShape) {
    // Text beyond 599 characters is cut and still terminated, so a very long name loses the end of
    // the text and does not overrun the buffer.
    std::snprintf(text, sizeof text, "%s %s  shaped pulse", p.GetName().c_str(), movable);
  } else {
    // The first channel stands for the whole pattern, and a pattern without channels counts as 0
    // states because front() on an empty list is undefined.
    const int states = p.Channels.empty() ? 0 : int(p.Channels.front().States.size());
    std::snprintf(text, sizeof text, "%s %s %i channel(s), %i state(s)", p.GetName().c_str(), movable,
                  int(p.Channels.size()), states);
  }
  return text;
}

// With a null node it appends a new one to parent; otherwise it reuses the node, keeping its place
// in the tree, and rebuilds its children. The node holds the command's bare address and does not
// own it, so it has to be set again whenever the configuration's objects move.
TTreeNode *TFormPulseConfig::SetCommandNode(TTreeNode *parent, TTreeNode *node, SPulseCommand *command) {
  if (node) {
    TreeViewCFP->DeleteChildren(node);
    node->SetText(command->GetName());
    node->SetData(intptr_t(command));
  } else {
    node = TreeViewCFP->AddChild(parent, command->GetName(), intptr_t(command));
  }
  // The image is also the type tag. TreeViewCFPChange and TakeSelection decide from it whether the
  // node's data is a command or a pattern, so a wrong image would lead to a cast to the wrong
  // type.
  node->SetImageIndex(imgCommand);
  node->SetSelectedIndex(imgCommand);
  for (SPattern &p : command->Patterns)
    SetPatternNode(node, nullptr, &p);
  // The old pointer may refer to an object that has moved. UpdateFromConfig gets it back from the
  // selection through TakeSelection.
  mCurrentCommand = nullptr;
  node->Expand();
  return node;
}

// Works like SetCommandNode one level down: null appends, an existing node is renamed and pointed
// at the new address. The pattern must stay in place as long as the node carries it.
TTreeNode *TFormPulseConfig::SetPatternNode(TTreeNode *parent, TTreeNode *node, SPattern *pattern) {
  const std::string text = PatternNodeText(*pattern);
  if (node) {
    TreeViewCFP->DeleteChildren(node);
    node->SetText(text);
    node->SetData(intptr_t(pattern));
  } else {
    node = TreeViewCFP->AddChild(parent, text, intptr_t(pattern));
  }
  node->SetImageIndex(imgPattern);
  node->SetSelectedIndex(imgPattern);
  // A rebuilt pattern may have other channels, so a remembered channel index no longer counts.
  mCurrentChannel = -1;
  node->Expand(true);
  return node;
}

void TFormPulseConfig::TreeViewCFPChange(TObject *, TTreeNode *node) {
  HideGridEditor();
  // Cleared before the node is looked at, so a command, the root or no selection at all leaves no
  // current pattern. The return for a null node comes before mFilling is raised and keeps the
  // counter balanced.
  mCurrentPattern = nullptr;
  if (!node)
    return;
  ++mFilling;
  switch (node->ImageIndex()) {
  case imgPattern:
    mCurrentPattern = reinterpret_cast<SPattern *>(node->Data());
    // A pattern node hangs under its command's node, so the parent's data gives the command.
    mCurrentCommand = node->Parent() ? reinterpret_cast<SPulseCommand *>(node->Parent()->Data()) : nullptr;
    if (mCurrentPattern->PatternType == ptShape)
      ShowShapePage();
    else
      ShowPatternTable();
    break;
  case imgCommand:
    PageControl->SetActivePageIndex(pgPattern);
    ShowCommandPage(reinterpret_cast<SPulseCommand *>(node->Data()));
    break;
  default:
    PageControl->SetActivePageIndex(pgGeneral);
    break;
  }
  --mFilling;
}

// Reads the pointers again from the selected node without switching the page or closing an editor,
// which going through TreeViewCFPChange would do. The nodes must have their new addresses first.
// With the root selected nothing changes.
void TFormPulseConfig::TakeSelection() {
  TTreeNode *n = TreeViewCFP->Selected();
  if (!n)
    return;
  if (n->ImageIndex() == imgPattern) {
    mCurrentPattern = reinterpret_cast<SPattern *>(n->Data());
    mCurrentCommand = n->Parent() ? reinterpret_cast<SPulseCommand *>(n->Parent()->Data()) : nullptr;
  } else if (n->ImageIndex() == imgCommand) {
    mCurrentCommand = reinterpret_cast<SPulseCommand *>(n->Data());
  }
}

// A null image keeps the one already held; the controls are refreshed in either case.
void TFormPulseConfig::UpdateFromConfig(SSpecImage *image, int32_t) {
  if (image)
    SpecImage = image;
  UpdateFromConfig();
}

// Applies what the change flags report and leaves the rest alone, so an update from outside does
// not collapse the tree or move the selection. Commands are compared by position, address and
// name.
void TFormPulseConfig::UpdateFromConfig() {
  if (!PulseConfig)
    return;
  SPulseConfig &c = *PulseConfig;
  // The flags are stored from index 0 while item ids start at kFirstItem, hence the subtraction.
  // Ids below kFirstItem would read before the start.
  auto changed = [&c](int id) { return c.ChangeFlags[id - SPulseConfig::kFirstItem] != 0; };
  ++mFilling;
  // 1. the root node
  if (!mRoot) {
    // An update can come before the window was first shown, when ShowConfig has not yet made a
    // root. The command walk below needs one.
    mRoot = TreeViewCFP->AddRoot(c.GetName(), 0);
    mRoot->SetImageIndex(imgRoot);
    mRoot->SetSelectedIndex(imgRoot);
  } else if (changed(kConfigName)) {
    mRoot->SetText(c.GetName());
  }
  // 2. the significant digit (the increment keeps its digit until ShowConfig)
  if (changed(kSignificantDigit))
    ShowSignificantDigit(false);
  // 3. the other general settings
  if (changed(kEosPosition))
    Root_ComboBoxEOS->SetItemIndex(c.EosPosition != 0 ? 1 : 0);
  if (changed(kEorPosition))
    Root_ComboBoxEOR->SetItemIndex(c.EorPosition != 0 ? 1 : 0);
  if (changed(76))
    Root_ComboBoxRepTime->SetItemIndex(c.RepTimePosition == 0 ? 0 : c.RepTimePosition == 1 ? 1 : 2);
  if (changed(kDwellTime))
    EditDwellTime->SetValue(double(c.DwellTime));
  if (changed(kKeepDwellTime))
    Root_CheckBoxKeepDwellTime->SetChecked(c.KeepDwellTime);
  if (changed(kRepTimeMin))
    EditRepTimeMin->SetValue(double(c.RepTimeMin));
  if (changed(kRepTimeMax))
    EditRepTimeMax->SetValue(double(c.RepTimeMax));
  if (changed(kRepTimeIncrement))
    EditRepTimeIncrement->SetValue(double(c.RepTimeIncrement));
  if (changed(72))
    Root_CheckBoxSoftSynchro->SetChecked(c.SoftSync);
  if (changed(73))
    Root_ComboBoxSoftSynchroType->SetItemIndex(c.SyncType);
  // 4. the commands, walked with the root node's children
  if (changed(79) || changed(kCommandBody)) {
    // Example with A, B, C where B goes and C moves into its slot: n is 2, node 0 matches, node 1
    // has the right address but still reads B and is rebuilt as C, and the surplus third node is
    // deleted at the end.
    const int n = int(c.Commands.size());
    for (int i = 0; i < n; ++i) {
      SPulseCommand &command = c.Commands[std::size_t(i)];
      if (i < lbRootCommands->Items().Count())
        lbRootCommands->Items().SetStrings(i, command.GetName());
      else
        lbRootCommands->Items().Add(command.GetName());
      if (i < mRoot->Count()) {
        TTreeNode *child = mRoot->Item(i);
        // Address and name are both needed. A matching address alone may be a reused slot, and a
        // changed address with the same name would leave the node pointing at an old object.
        if (child->Data() == intptr_t(&command)) {
          if (child->Text() != command.GetName())
            SetCommandNode(mRoot, child, &command);
          else if (command.ChangedMask != 0)
            RefreshPatterns(child, command);
        } else {
          SetCommandNode(mRoot, child, &command);
        }
      } else {
        SetCommandNode(mRoot, nullptr, &command);
      }
    }
    // The first n nodes are right by now, so the surplus is at the end. Deleting from the back
    // keeps the indexes of the others valid.
    while (mRoot->Count() > n)
      TreeViewCFP->Delete(mRoot->Item(mRoot->Count() - 1));
    while (lbRootCommands->Items().Count() > n)
      lbRootCommands->Items().Delete(lbRootCommands->Items().Count() - 1);
  }
  // The copy's objects may have moved: take them again from the (kept) selection.
  TakeSelection();
  // Lowered before the selection step, as both TreeViewCFPChange and RefreshShownPattern raise it
  // themselves. If the selected node was deleted above and nothing is selected, the root takes
  // over.
  --mFilling;
  // 6. a selection always
  if (!TreeViewCFP->Selected())
    TreeViewCFP->SetSelected(mRoot);
  else
    RefreshShownPattern();
}

// The same walk as for the commands, one level down, for a command whose node is kept. Rows and
// nodes are matched by position and the surplus is removed from the end.
void TFormPulseConfig::RefreshPatterns(TTreeNode *commandNode, SPulseCommand &command) {
  const int n = int(command.Patterns.size());
  // The pattern list box shows one command at a time. Updating it for another command would mix
  // the names of two.
  const bool listed = mCurrentCommand == &command;
  for (int j = 0; j < n; ++j) {
    SPattern &p = command.Patterns[std::size_t(j)];
    if (listed) {
      if (j < Comm_ListBoxPattern->Items().Count())
        Comm_ListBoxPattern->Items().SetStrings(j, p.GetName());
      else
        Comm_ListBoxPattern->Items().Add(p.GetName());
    }
    // Null once the command has more patterns than nodes; SetPatternNode then appends.
    TTreeNode *child = j < commandNode->Count() ? commandNode->Item(j) : nullptr;
    // rfind with position 0 tests for a prefix. The whole text cannot be compared, because it also
    // holds counts that may have changed: "p0  4 channel(s), 2 state(s)" still matches p0 when the
    // pattern now has 5 channels.
    if (child && child->Data() == intptr_t(&p) && child->Text().rfind(p.GetName(), 0) == 0) {
      if (p.ChangedMask != 0) {
        // The text may carry new counts; the node itself stays.
        child->SetText(PatternNodeText(p));
        if (listed)
          FillPatternSettings();
      }
    } else {
      SetPatternNode(commandNode, child, &p);
      if (listed)
        FillPatternSettings();
    }
  }
  while (commandNode->Count() > n)
    TreeViewCFP->Delete(commandNode->Item(commandNode->Count() - 1));
  if (listed)
    while (Comm_ListBoxPattern->Items().Count() > n)
      Comm_ListBoxPattern->Items().Delete(Comm_ListBoxPattern->Items().Count() - 1);
}

// Runs after TakeSelection, so mCurrentPattern already points at the present object. It returns
// early unless a pattern node is selected.
void TFormPulseConfig::RefreshShownPattern() {
  TTreeNode *n = TreeViewCFP->Selected();
  if (!n || !mCurrentPattern || n->ImageIndex() != imgPattern)
    return;
  // Nothing is redrawn unless the pattern or its command has changes; without a command the
  // pattern's own mask decides.
  if (mCurrentPattern->ChangedMask == 0 && (!mCurrentCommand || mCurrentCommand->ChangedMask == 0))
    return;
  ++mFilling;
  // The grid or the shape page shows the pattern anew; an open editor stays where it is.
  if (mCurrentPattern->PatternType == ptShape) {
    if (PageControl->ActivePageIndex() != pgShape)
      ShowShapePage();
    else
      ShowShapePage();
  } else if (PageControl->ActivePageIndex() != pgTable) {
    // Another page is open although the pattern is not a shape, for instance after its type
    // changed, so the table page is brought up.
    ShowPatternTable();
  } else {
    const int states = mCurrentPattern->Channels.empty() ? 0 : int(mCurrentPattern->Channels.front().States.size());
    // The grid has a heading row, so 4 channels need 5 rows. If rows or states no longer fit, the
    // editor is hidden before the table is rebuilt, since its cell may be gone. With the same size
    // a repaint is enough and the user's open editor survives.
    if (states != mStates || dgChannels->RowCount() != int(mCurrentPattern->Channels.size()) + 1) {
      HideGridEditor();
      ShowPatternTable();
    } else {
      dgChannels->Invalidate();
      if (GridSpinEdit->Visible())
        GridSpinEdit->Invalidate();
    }
  }
  --mFilling;
}

// ---- access ----------------------------------------------------------------------------------

void TFormPulseConfig::SetAccessLevel(int32_t level) {
  // Zero and negative levels count as basic. Levels above 3 are kept in mAccessLevel and treated
  // as expert.
  if (level <= 0)
    level = 1;
  mAccessLevel = level;
  ToolButtonBasic->SetDown(level <= 1);
  ToolButtonAdvanced->SetDown(level == 2);
  ToolButtonExpert->SetDown(level >= 3);
  const bool advanced = level > 1, expert = level >= 3;
  // Listed as TControl pointers because the controls have different types. A control in neither
  // list, such as EditDwellTime or ButtonAssignConfig, keeps its state here.
  for (TControl *c : std::initializer_list<TControl *>{
           ButtonLoadConfig, ButtonSaveConfig, ButtonSaveAsConfig, ButtonReloadConfig, Root_ComboBoxEOS,
           Root_ComboBoxEOR, EditRepTimeMin, EditRepTimeMax, EditRepTimeIncrement, Root_CheckBoxSoftSynchro,
           Root_ComboBoxSoftSynchroType, dgChannels, EditShapeSets})
    c->SetEnabled(advanced);
  // The shape page's channel row is sent only at the expert level: it is enabled there only.
  for (TControl *c : std::initializer_list<TControl *>{
           Root_ComboBoxRepTime, lbRootCommands, Root_ComboCommandName, Root_ButtonAddCommand,
           Root_ButtonRenameCommand, Root_ButtonDelete, Comm_EditPatternName, Comm_ButtonAddPattern,
           Comm_ButtonRenamePattern, Comm_ButtonDeletePattern, EditPatternChannels, EditPatternStates,
           EditDefaultStatePattern, btnPhysChannel, cbUse, EditShapeLead, EditShapeTrail, EditShapeMaxLength,
           EditShapeDutyCycle})
    c->SetEnabled(expert);
  UpdatePatternControls(level, nullptr);
  // A grid editor left open from the previous level would otherwise stay over a grid that may now
  // be disabled.
  HideGridEditor();
}

// Reads the buttons and not mAccessLevel. After a click the buttons show the level asked for,
// while mAccessLevel and the enabled controls still have the old one until SetAccessLevel is
// called.
int32_t TFormPulseConfig::GetAccessLevel() const {
  if (ToolButtonExpert->Down())
    return 3;
  if (ToolButtonAdvanced->Down())
    return 2;
  return 1;
}

void TFormPulseConfig::RadioGroupAccessClick(TObject *) {
  // Only a request: the main window answers with SetAccessLevel when the level changes.
  if (GUIClient)
    GUIClient->PushIncoming(NewLocalClientState(GUIClient, 1, GetAccessLevel()));
}

// ---- sending ---------------------------------------------------------------------------------

void TFormPulseConfig::Send(std::unique_ptr<STCPIPSerialBlock> message) { expedit::Send(std::move(message)); }

// The text goes in as an argument to "%s", so a percent sign in it is printed and not read as a
// format.
void TFormPulseConfig::LogError(const std::string &text) { GetMailBox()->Post("TFormPulseConfig", mlError, "%s", text.c_str()); }

// Sends the changed setting and does not write to PulseConfig; the copy shown here changes when an
// update arrives through UpdateFromConfig. Some settings go as an edit message, others as a
// console line, depending on the branch.
void TFormPulseConfig::ConfigOptionChanged(TObject *sender) {
  if (mFilling)
    return;
  auto one = [this](const SSerialBlock &item) { Send(ConfigEdit({item})); };
  if (sender == Root_ComboBoxEOS) {
    one(SSerialBlock(kEosPosition, int32_t(Root_ComboBoxEOS->ItemIndex() != 0 ? 1 : 0)));
  } else if (sender == Root_ComboBoxEOR) {
    one(SSerialBlock(kEorPosition, int32_t(Root_ComboBoxEOR->ItemIndex() != 0 ? 1 : 0)));
  } else if (sender == Root_ComboBoxRepTime) {
    const int i = Root_ComboBoxRepTime->ItemIndex();
    // "Begin" sends .spec.puls.rtpos=0; and "End" sends 1. Anything else, also index -1 when
    // nothing is selected, sends 2.
    Send(ConsoleLine(".spec.puls.rtpos=" + std::to_string(i == 0 ? 0 : i == 1 ? 1 : 2) + ";"));
  } else if (sender == Root_CheckBoxKeepDwellTime) {
    one(SSerialBlock(kKeepDwellTime, int32_t(Root_CheckBoxKeepDwellTime->Checked() ? 1 : 0)));
  } else if (sender == EditDwellTime) {
    one(Extended(kDwellTime, EditDwellTime->GetValue()));
  } else if (sender == Root_ComboSignificantDigit) {
    // The reverse of ShowSignificantDigit: index 3, "1 ns", is sent as -9. The 12 has to follow
    // kFirstDigit if the list ever starts elsewhere.
    one(SSerialBlock(kSignificantDigit, int32_t(Root_ComboSignificantDigit->ItemIndex() - 12)));
  } else if (sender == EditRepTimeIncrement) {
    one(Extended(kRepTimeIncrement, EditRepTimeIncrement->GetValue()));
  } else if (sender == EditRepTimeMin) {
    one(Extended(kRepTimeMin, EditRepTimeMin->GetValue()));
  } else if (sender == EditRepTimeMax) {
    one(Extended(kRepTimeMax, EditRepTimeMax->GetValue()));
  } else if (sender == Root_CheckBoxSoftSynchro) {
    Send(ConsoleLine(Root_CheckBoxSoftSynchro->Checked() ? ".spec.puls.softsync=1;" : ".spec.puls.softsync=0;"));
  } else if (sender == Root_ComboBoxSoftSynchroType) {
    const int i = Root_ComboBoxSoftSynchroType->ItemIndex();
    // Indexes 0 to 3 go out as they are; the last entry and an empty selection both give 4.
    Send(ConsoleLine(".spec.puls.synctype=" + std::to_string(i >= 0 && i <= 3 ? i : 4) + ";"));
  } else if (sender == Root_cbSeqOnHardware) {
    one(SSerialBlock(kSeqOnHardware, int32_t(Root_cbSeqOnHardware->ItemIndex())));
  }
}

// The name is sent by this button alone. The edit field has no change handler, so half-typed names
// are not sent.
void TFormPulseConfig::Root_ButtonNameApplyClick(TObject *) {
  Send(ConfigEdit({SSerialBlock(kConfigName, Root_EditConfigName->Text())}));
}

// ---- files -----------------------------------------------------------------------------------

bool TFormPulseConfig::BrowseFile(const std::string &caption, int32_t kind, bool save, std::string &chosen) {
  // The result tells whether to go on: callers use chosen only after true, so leaving the browser
  // without a choice sends no request.
  return BrowseRemoteFile(this, BrowserOptions, caption, kind, save, chosen, GUIClient, mAccessLevel);
}

void TFormPulseConfig::ButtonLoadConfigClick(TObject *) {
  std::string name;
  if (BrowseFile("Select configuration file", kPulseConfigFiles, false, name))
    Send(FileRequest(false, kPulseConfigFiles, name));
}

void TFormPulseConfig::ButtonSaveAsConfigClick(TObject *) {
  std::string name;
  if (BrowseFile("Select configuration file", kPulseConfigFiles, true, name))
    Send(FileRequest(true, kPulseConfigFiles, name));
}

// Sends the save request at once, without the browser that Save as opens.
void TFormPulseConfig::ButtonSaveConfigClick(TObject *) { Send(FileRequest(true, kPulseConfigFiles, "")); }

void TFormPulseConfig::ButtonReloadConfigClick(TObject *) { Send(FileRequest(false, kPulseConfigFiles, "")); }

void TFormPulseConfig::ButtonAssignConfigClick(TObject *) { Send(ConfigEdit({SSerialBlock(kAssign, int32_t(0))})); }

void TFormPulseConfig::ButtonOkClick(TObject *) {
  // Enter in another control runs the default button without focusing it: that is no close.
  if (!ButtonOk->Focused())
    return;
  const TForm *main = OwnerForm(this);
  // The window does not close itself but asks the main window to act. The message is posted and
  // not sent, so this click handler has returned before the main window deals with it.
  PostMessage(main ? main->Handle() : 0, WM_CHILDWINDOW, 0, cwcPulseConfig);
}
