// The pulse configuration window: a tree of the pulse commands and their patterns and a page per
// node (the general settings with the command list; a command with its pattern settings; a
// pattern's channel grid; a shaped pattern's parameters with a preview). It shows the main
// window's copy of the configuration and never changes it: every edit leaves as one message
// for the engine, and UpdateFromConfig brings in what the engine's echo changed.
#pragma once
#include "gui/shell/ConfigWindows.h"
#include "net/ClientInterface.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Grids.h"
#include "platform/vcl/TreeView.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SPattern;
class SPlot1D;
struct SPlotTraceWithAllocate;
class SPulseCommand;
class SPulseConfig;
class SSpecImage;
class SSpinEdit;
class TBitBtn;
class TButton;
class TCheckBox;
class TComboBox;
class TEdit;
class TGroupBox;
class TImage;
class TImageList;
class TLabel;
class TListBox;
class TMemo;
class TPageControl;
class TPanel;
class TShape;
class TSpeedButton;
class TSplitter;
class TTabSheet;
class TToolBar;
class TToolButton;

// The preview of one shape: the window length, the sample step and 1000 points of the in-phase
// and quadrature traces (the 800 synthesised points with 100 zero points on each side).
struct SShapePreview {
  static constexpr int kPoints = 1000, kShapePoints = 800, kLeadPoints = 100;
  double Window = 0, Step = 0;
  std::vector<double> X, I, Q;
};
// The window length of a shape: 0.8 ms, or a few periods of the shape's frequency (p1, or the
// larger of p1 and p2 for a sweep), each frequency counted as at least 1 Hz.
double ShapeWindowLength(int32_t code, const double *pars);
void ComputeShapePreview(const SPattern &pattern, SShapePreview &out);

class TFormPulseConfig : public TForm, public SPulseConfigView {
public:
  // The node pictures: the configuration, a command, a pattern.
  enum { imgRoot = 0, imgCommand = 1, imgPattern = 2 };
  // The pages of the page control.
  enum { pgGeneral = 0, pgPattern = 1, pgTable = 2, pgShape = 3 };
  // What the in-grid spin edit edits.
  enum { ekNone = 0, ekLead = 1, ekTrail = 2, ekMaxLength = 3, ekDutyCycle = 4, ekLength = 5 };

  explicit TFormPulseConfig(TComponent *owner);
  ~TFormPulseConfig() override;

  // Set by the opener before the window is shown: the main window's copies, read only here.
  SPulseConfig *PulseConfig = nullptr;
  SSpecImage *SpecImage = nullptr;
  // The link settings every remote file browser of the window gets.
  STCPIPOptions BrowserOptions;

  // --- window, tree, general settings, files
  // Shows the window; when it was hidden, FormShow fills it first.
  void Show();
  void FormShow(TObject *sender);
  // Rebuilds the general page and the whole tree from the copy; sends nothing.
  void ShowConfig();
  TTreeNode *SetCommandNode(TTreeNode *parent, TTreeNode *node, SPulseCommand *command);
  TTreeNode *SetPatternNode(TTreeNode *parent, TTreeNode *node, SPattern *pattern);
  void TreeViewCFPChange(TObject *sender, TTreeNode *node);
  // Brings in what the copy's change flags mark after it read a message; sends nothing.
  void UpdateFromConfig();
  // The main window's call after its copy read a message: the image for the channel picker,
  // then the refresh above (the change flags say what changed, whatever `full` says).
  void UpdateFromConfig(SSpecImage *image, int32_t full) override;
  void SetAccessLevel(int32_t level) override;
  int32_t GetAccessLevel() const;
  void RadioGroupAccessClick(TObject *sender);
  void ConfigOptionChanged(TObject *sender);
  void Root_ButtonNameApplyClick(TObject *sender);
  void ButtonLoadConfigClick(TObject *sender);
  void ButtonReloadConfigClick(TObject *sender);
  void ButtonSaveConfigClick(TObject *sender);
  void ButtonSaveAsConfigClick(TObject *sender);
  void ButtonAssignConfigClick(TObject *sender);
  void ButtonOkClick(TObject *sender);
  // The text of a pattern's tree node.
  static std::string PatternNodeText(const SPattern &pattern);

  // --- commands and pattern settings
  void lbRootCommandsClick(TObject *sender);
  void Root_ButtonCommandsClick(TObject *sender);
  void ShowCommandPage(SPulseCommand *command);
  void btnCommSetShadowClick(TObject *sender);
  void Comm_ChangePatterns(TObject *sender);
  void Comm_ListBoxPatternClick(TObject *sender);
  void Pattern_OptionsChange(TObject *sender);
  void UpdatePatternControls(int32_t level, const SPattern *pattern);
  // The syntax lines of a command ("detect" has its own).
  static std::string CommandSyntax(const SPulseCommand &command);
  // The largest default state a pattern accepts: its last state (its last shape record for a
  // shaped pattern), at least 0.
  static int32_t DefaultStateMaximum(const SPattern &pattern, int32_t shownStates);

  // --- channel grid
  void ShowPatternTable();
  void dgChannelsDrawCell(TObject *sender, int col, int row, const TRect &rect, TGridDrawState state);
  void dgChannelsSelectCell(TObject *sender, int col, int row, bool &canSelect);
  void dgChannelsTopLeftChanged(TObject *sender);
  void dgChannelsDblClick(TObject *sender);
  void EditDeviceKeyDown(TObject *sender, uint16_t &key, TShiftState shift);
  void Channel_OptionsChange(TObject *sender);
  void HideGridEditor();
  // The text a grid cell shows (what dgChannelsDrawCell draws); red is set for an unresolved
  // address.
  std::string CellText(int col, int row, bool *red = nullptr) const;
  int StateColumns() const { return mStates; }
  TWinControl *ShownEditor() const { return mEditor; }
  int EditorKind() const { return mEditorKind; }

  // --- shaped patterns
  void ShowShapePage();
  void lbSelShapePropClick(TObject *sender);
  void SendShapeParameter(TObject *sender);
  void PatternShapeChange(TObject *sender);
  void btnSelectPatternFileClick(TObject *sender);
  void btnPhysChannelClick(TObject *sender);
  void ShowShapeParameters(const SPattern &pattern);

  SPulseCommand *CurrentCommand() const { return mCurrentCommand; }
  SPattern *CurrentPattern() const { return mCurrentPattern; }

  // Top panel, tree and tool bar.
  TPanel *PanelTop = nullptr, *PanelLeft = nullptr, *PanelBottom = nullptr;
  TToolBar *ToolBar1 = nullptr;
  TToolButton *ButtonLoadConfig = nullptr, *ButtonReloadConfig = nullptr, *ButtonSaveConfig = nullptr,
              *ButtonSaveAsConfig = nullptr, *ButtonAssignConfig = nullptr, *ToolButtonBasic = nullptr,
              *ToolButtonAdvanced = nullptr, *ToolButtonExpert = nullptr;
  TImage *Image1 = nullptr;
  TShape *Shape1 = nullptr;
  TLabel *Label15 = nullptr, *Label16 = nullptr;
  TTreeView *TreeViewCFP = nullptr;
  TImageList *ImagesTree = nullptr, *ImagesTools = nullptr;
  TSplitter *Splitter1 = nullptr;
  TPageControl *PageControl = nullptr;
  TTabSheet *tsGeneral = nullptr, *tsPattern = nullptr, *tsTable = nullptr, *tsShape = nullptr;
  TButton *ButtonOk = nullptr;
  TBitBtn *BitBtn1 = nullptr, *BitBtn2 = nullptr;

  // General page.
  TGroupBox *GroupBoxGeneral = nullptr, *GroupBoxRepTime = nullptr, *GroupBoxCommands = nullptr;
  TEdit *Root_EditConfigName = nullptr;
  TSpeedButton *Root_ButtonNameApply = nullptr;
  TComboBox *Root_ComboBoxEOS = nullptr, *Root_ComboBoxEOR = nullptr, *Root_ComboBoxRepTime = nullptr,
            *Root_ComboSignificantDigit = nullptr, *Root_cbSeqOnHardware = nullptr,
            *Root_ComboBoxSoftSynchroType = nullptr;
  TCheckBox *Root_CheckBoxKeepDwellTime = nullptr, *Root_CheckBoxSoftSynchro = nullptr;
  SSpinEdit *EditDwellTime = nullptr, *EditRepTimeMin = nullptr, *EditRepTimeMax = nullptr,
            *EditRepTimeIncrement = nullptr;
  TListBox *lbRootCommands = nullptr;
  TComboBox *Root_ComboCommandName = nullptr;
  TButton *Root_ButtonAddCommand = nullptr, *Root_ButtonRenameCommand = nullptr, *Root_ButtonDelete = nullptr;
  TEdit *eRootCommandComment = nullptr;

  // Command page.
  TGroupBox *GroupBoxCommandInfo = nullptr, *GroupBoxPatterns = nullptr, *gbPatternSet = nullptr;
  TMemo *MemoCommandSyntax = nullptr, *Memo1 = nullptr;
  TEdit *eCommShadow = nullptr;
  TButton *btnCommSetShadow = nullptr;
  TListBox *Comm_ListBoxPattern = nullptr;
  TEdit *Comm_EditPatternName = nullptr, *ePattDescription = nullptr;
  TButton *Comm_ButtonAddPattern = nullptr, *Comm_ButtonRenamePattern = nullptr, *Comm_ButtonDeletePattern = nullptr;
  TCheckBox *cbPattBit = nullptr, *cbPattShape = nullptr, *cbPattDisable = nullptr, *Patt_CheckMovable = nullptr;
  SSpinEdit *EditPatternChannels = nullptr, *EditPatternStates = nullptr, *EditDefaultStatePattern = nullptr,
            *EditOffsetValue = nullptr, *EditOffsetMin = nullptr, *EditOffsetMax = nullptr,
            *EditOffsetDefault = nullptr, *EditTailValue = nullptr, *EditTailMin = nullptr, *EditTailMax = nullptr,
            *EditTailDefault = nullptr;

  // Channel grid and its editors.
  TDrawGrid *dgChannels = nullptr;
  TComboBox *GridTypeCombo = nullptr;
  TEdit *GridAddressEdit = nullptr;
  SSpinEdit *GridSpinEdit = nullptr;

  // Shape page.
  TPanel *pPattShape = nullptr;
  TComboBox *cbPattShapeType = nullptr;
  TEdit *ePatternFile = nullptr, *ePattShapePhysChannel = nullptr;
  TSpeedButton *btnSelectPatternFile = nullptr, *btnPhysChannel = nullptr;
  SSpinEdit *EditShapeSets = nullptr;
  TGroupBox *GroupBoxDefaults = nullptr, *GroupBoxShapeChannel = nullptr;
  TListBox *lbSelShapeProp = nullptr;
  SSpinEdit *EditShapeValue = nullptr, *EditShapeMinValue = nullptr, *EditShapeMaxValue = nullptr,
            *EditShapeIncrement = nullptr, *EditShapeMinIncrement = nullptr;
  TCheckBox *cbUse = nullptr;
  SSpinEdit *EditShapeLead = nullptr, *EditShapeTrail = nullptr, *EditShapeMaxLength = nullptr,
            *EditShapeDutyCycle = nullptr;
  SPlot1D *ShapePlot = nullptr;
  std::unique_ptr<SPlotTraceWithAllocate> ShapeTraceI, ShapeTraceQ;

private:
  void BuildTopPanel();
  void BuildGeneralPage();
  void BuildCommandPage();
  void BuildTablePage();
  void BuildShapePage();
  void ShowSignificantDigit(bool withIncrement);
  void Send(std::unique_ptr<class STCPIPSerialBlock> message);
  void LogError(const std::string &text);
  // Fills the pattern settings from the copy (Comm_ListBoxPattern's entry); sends nothing.
  void FillPatternSettings();
  void RefreshPatterns(TTreeNode *commandNode, SPulseCommand &command);
  void RefreshShownPattern();
  // The current command and pattern again from the selected node (the copy's objects may have
  // moved when it read the echo).
  void TakeSelection();
  void PlaceEditor();
  void ShowEditor(TWinControl *editor, int col, int row);
  bool BrowseFile(const std::string &caption, int32_t kind, bool save, std::string &chosen);

  int32_t mAccessLevel = 1;
  SPulseCommand *mCurrentCommand = nullptr;
  SPattern *mCurrentPattern = nullptr;
  int mCurrentChannel = -1;
  TWinControl *mEditor = nullptr;
  int mEditorCol = -1, mEditorRow = -1;
  int mEditorKind = ekNone;
  int mStates = 0;
  // Above 0 while controls are filled from the copy: their handlers send nothing then.
  int mFilling = 0;
  TTreeNode *mRoot = nullptr;
};
